// Whole-document parsing on arbitrary bytes: no crash; a failure always has its text; a parsed
// document writes back its own text (carriage returns around nodes and a missing final line feed
// aside) and that text parses to an equal tree that writes the same text again. Every string,
// number and boolean holds what the decoders make of its written form: the builder reads the
// common ones straight from the text, and must agree with them. A parse that finds its tables in
// tree order finds so truly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "../tests/cpp/dravine/plain_tree.hpp"
#include "dravine/document.hpp"
#include "dravine/parser.hpp"
#include "dravine/written_order.hpp"
#include "toml_syntax/decoder.hpp"
#include "toml_syntax/source.hpp"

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

struct FailingSink final : toml_syntax::ErrorSink {
    void report_error(toml_syntax::ParseError) override { check(false); }
};

// The value the decoders give for a written scalar, in the tree's own form; nothing for a
// multi-line string, which the builder always leaves to them.
template <class T>
std::optional<T> decoded(std::string_view written) {
    using toml_syntax::QuoteStyle;
    std::optional<QuoteStyle> quote;
    if (written.starts_with("\"\"\"") || written.starts_with("'''")) return std::nullopt;
    if (written.starts_with('"')) quote = QuoteStyle::BasicString;
    if (written.starts_with('\'')) quote = QuoteStyle::LiteralString;
    const toml_syntax::Raw raw{written, toml_syntax::Span{0, written.size()}, quote};
    toml_syntax::DecodedText text;
    FailingSink sink;
    const toml_syntax::ScalarKind kind = raw.decode_scalar(text, sink);
    using Tag = toml_syntax::ScalarKind::Tag;
    if constexpr (std::is_same_v<T, dravine::CompactString>) {
        check(kind.tag == Tag::String);
        return dravine::CompactString(text.view());
    } else if constexpr (std::is_same_v<T, bool>) {
        check(kind.tag == Tag::Boolean);
        return kind.boolean_value();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        check(kind.tag == Tag::Integer);
        return toml_syntax::parse_integer(text.view(), kind.radix());
    } else {
        check(kind.tag == Tag::Float);
        return toml_syntax::parse_float(text.view());
    }
}

template <class T>
void check_scalar(const dravine::Value& value) {
    const auto* f = value.get_if<dravine::Formatted<T>>();
    if (!f || !f->repr) return;
    const std::optional<std::string_view> written = f->repr->raw.as_str();
    if (!written) return;
    const std::optional<T> expected = decoded<T>(*written);
    if (!expected) return;
    if constexpr (std::is_same_v<T, double>) {
        check(*expected == f->value || (*expected != *expected && f->value != f->value));
    } else {
        check(*expected == f->value);
    }
}

void check_scalars(const dravine::Item& item) {
    if (const dravine::Value* v = item.as_value()) {
        check_scalar<dravine::CompactString>(*v);
        check_scalar<std::int64_t>(*v);
        check_scalar<double>(*v);
        check_scalar<bool>(*v);
        if (const dravine::Array* a = v->as_array())
            for (const dravine::Item& e : a->values)
                check_scalars(e);
        if (const dravine::InlineTable* t = v->as_inline_table())
            for (auto e : t->iter_items())
                check_scalars(e.item);
    } else if (const dravine::Table* t = item.as_table()) {
        for (auto e : t->iter())
            check_scalars(e.item);
    } else if (const dravine::ArrayOfTables* aot = item.as_array_of_tables()) {
        for (const dravine::Item& e : aot->values)
            check_scalars(e);
    }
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
    check_scalars(parsed.value().as_item());
    // The written order kept for edits puts the headers as the text has them.
    {
        dravine::DocumentMut& doc = parsed.value();
        dravine::WrittenOrder& order = doc.written_order();
        check(order.matches(doc.as_table()));
        std::int64_t last = 0;
        for (const dravine::Table* t = order.next_written(doc.as_table()); t != nullptr;
             t = order.next_written(*t)) {
            check(t->doc_position.has_value() && *t->doc_position > last);
            last = *t->doc_position;
        }
    }
    const std::string out = parsed.value().to_string();

    std::string_view in = text;
    if (in.starts_with("\xEF\xBB\xBF")) in.remove_prefix(3);
    if (!may_respell_keys(in)) {
        const std::string a = without_cr(in), b = without_cr(out);
        check(b == a);
    }

    auto again = dravine::DocumentMut::from_str(out);
    check(again.ok());
    check(plain_tree::plain(again.value().as_item()) ==
          plain_tree::plain(parsed.value().as_item()));
    check(again.value().to_string() == out);
    return 0;
}
