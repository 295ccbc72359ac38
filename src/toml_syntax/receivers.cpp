#include <stdexcept>

#include "toml_syntax/event.hpp"
#include "toml_syntax/source.hpp"

namespace toml_syntax {
namespace {

constexpr Expected kHash[] = {Expected::literal("#")};
constexpr Expected kPrintable[] = {Expected::description("printable characters")};
constexpr Expected kLineFeed[] = {Expected::literal("\n")};

void check_span(std::string_view source, Span s) {
    if (s.start > s.end || !is_char_boundary(source, s.start) || !is_char_boundary(source, s.end)) {
        throw std::logic_error("token spans are valid");
    }
}

}  // namespace

bool RecursionGuard::enter(bool accepted, Span s, ErrorSink& e) {
    ++depth_;
    if (accepted && depth_ > static_cast<std::int64_t>(max_depth_)) {
        e.report_error(ParseError{std::nullopt, s,
                                  "cannot recurse further; max recursion depth met", std::nullopt});
        return false;
    }
    return accepted;
}

void ValidateWhitespace::whitespace(Span s, ErrorSink& e) {
    check_span(source_, s);
    inner_->whitespace(s, e);
}

void ValidateWhitespace::comment(Span s, ErrorSink& e) {
    check_span(source_, s);
    const std::string_view text = source_.substr(s.start, s.end - s.start);
    if (text.empty() || text.front() != '#') {
        e.report_error(ParseError{s, Span::at(s.start), "missing comment start", kHash});
        if (text.empty()) {
            inner_->comment(s, e);
            return;
        }
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b != '\t' && (b < 0x20 || b == 0x7F)) {
            e.report_error(
                ParseError{s, Span::at(s.start + i), "invalid comment character", kPrintable});
        }
    }
    inner_->comment(s, e);
}

void ValidateWhitespace::newline(Span s, ErrorSink& e) {
    check_span(source_, s);
    if (s.len() == 1 && source_[s.start] == '\r') {
        e.report_error(ParseError{s, Span::at(s.end), "carriage return must be followed by newline",
                                  kLineFeed});
    }
    inner_->newline(s, e);
}

}  // namespace toml_syntax
