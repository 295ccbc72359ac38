// Whole-document parsing on arbitrary bytes: no crash; a failure always has its text; a parsed
// document writes back its own text (carriage returns around nodes and a missing final line feed
// aside) and that text parses to an equal tree that writes the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "../tests/cpp/dravine/plain_tree.hpp"
#include "dravine/document.hpp"
#include "dravine/parser.hpp"

namespace {

void check_at(bool ok, int line) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken at line %d\n", line);
        std::abort();
    }
}
#define check(ok) check_at((ok), __LINE__)

std::string without_cr(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out.push_back(c);
    return out;
}

struct NullSink final : toml_syntax::ErrorSink {
    void report_error(toml_syntax::ParseError) override {}
};

// A table keeps the key spelling of the line or header that first named it: dotted keys, and
// later [[x]] headers spelled differently from the first, may be written with another spelling.
bool may_respell_keys(std::string_view text) {
    NullSink sink;
    std::map<std::string, std::string> aot_headers;  // crude name -> header text
    std::optional<std::size_t> aot_start;
    for (const auto& e : dravine::parser::collect_events(text, sink, true)) {
        if (e.kind == toml_syntax::EventKind::KeySep) return true;
        if (e.kind == toml_syntax::EventKind::ArrayTableOpen) aot_start = e.span.start;
        if (e.kind == toml_syntax::EventKind::ArrayTableClose && aot_start) {
            const std::string header(text.substr(*aot_start, e.span.end - *aot_start));
            std::string name;
            for (char c : header)
                if (c != ' ' && c != '\t' && c != '"' && c != '\'') name.push_back(c);
            auto [it, fresh] = aot_headers.emplace(name, header);
            if (!fresh && it->second != header) return true;
            aot_start.reset();
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = dravine::DocumentMut::from_str(text);
    if (!parsed) {
        const std::string shown = parsed.error().display();
        check(!shown.empty() && shown.back() == '\n');
        return 0;
    }
    const std::string out = parsed.value().to_string();

    std::string_view in = text;
    if (in.starts_with("\xEF\xBB\xBF")) in.remove_prefix(3);
    if (!may_respell_keys(in)) {
        const std::string a = without_cr(in), b = without_cr(out);
        check(b == a || b == a + "\n");
    }

    auto again = dravine::DocumentMut::from_str(out);
    check(again.ok());
    check(plain_tree::plain(again.value().as_item()) ==
          plain_tree::plain(parsed.value().as_item()));
    check(again.value().to_string() == out);
    return 0;
}
