#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "toml_syntax/event.hpp"
#include "toml_syntax/source.hpp"

namespace toml_syntax {

void EventList::reserve(std::size_t n) {
    if (n <= buf_.capacity()) return;
    std::allocator<Event> alloc;
    Event* const fresh = alloc.allocate(n);
    const std::size_t size = buf_.size();
    if (size != 0) std::memcpy(static_cast<void*>(fresh), buf_.begin_, size * sizeof(Event));
    if (buf_.begin_) alloc.deallocate(buf_.begin_, buf_.capacity());
    buf_.begin_ = fresh;
    buf_.end_ = fresh + size;
    buf_.cap_ = fresh + n;
}

void EventList::grow(Span s) {
    // Like any other list too large for memory: a capacity failure, not a syntax error.
    if ((s.start | s.end) >= EventSpan::kLimit) throw std::bad_alloc();
    if (buf_.end_ == buf_.cap_) reserve(buf_.size() < 32 ? 64 : 2 * buf_.size());
}

}  // namespace toml_syntax

namespace toml_syntax::detail {
namespace {

constexpr Expected kHash[] = {Expected::literal("#")};
constexpr Expected kPrintable[] = {Expected::description("printable characters")};
constexpr Expected kLineFeed[] = {Expected::literal("\n")};

}  // namespace

void report_too_deep(Span open, ErrorSink& errors) {
    errors.report_error(ParseError{
        std::nullopt, open, "cannot recurse further; max recursion depth met", std::nullopt});
}

void broken_token_span() {
    throw std::logic_error("token spans are valid");
}

void validate_comment(std::string_view source, Span s, ErrorSink& e) {
    check_token_span(source, s);
    const std::string_view text = source.substr(s.start, s.end - s.start);
    if (text.empty() || text.front() != '#') {
        e.report_error(ParseError{s, Span::at(s.start), "missing comment start", kHash});
        if (text.empty()) return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b != '\t' && (b < 0x20 || b == 0x7F)) {
            e.report_error(
                ParseError{s, Span::at(s.start + i), "invalid comment character", kPrintable});
        }
    }
}

void report_lone_cr(Span cr, ErrorSink& e) {
    e.report_error(
        ParseError{cr, Span::at(cr.end), "carriage return must be followed by newline", kLineFeed});
}

}  // namespace toml_syntax::detail
