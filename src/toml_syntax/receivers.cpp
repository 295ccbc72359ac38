#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

#include "toml_syntax/event.hpp"
#include "toml_syntax/source.hpp"

namespace toml_syntax {

namespace {

// Sets the room of `buf` to exactly `n` events (`n` not below its size). Pages already written
// are kept; realloc remaps a large block instead of copying it.
void resize_storage(Event*& begin, Event*& end, Event*& cap, std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(Event)) throw std::bad_alloc();
    const std::size_t size = static_cast<std::size_t>(end - begin);
    void* const fresh = std::realloc(begin, std::max<std::size_t>(n, 1) * sizeof(Event));
    if (!fresh) throw std::bad_alloc();
    begin = static_cast<Event*>(fresh);
    end = begin + size;
    cap = begin + n;
}

}  // namespace

void EventList::reserve(std::size_t n) {
    if (n <= buf_.capacity()) return;
    resize_storage(buf_.begin_, buf_.end_, buf_.cap_, n);
}

void EventList::reserve_for_text(std::size_t bytes) {
    // Hand-written TOML has about one token per three bytes (lockfiles and configurations measure
    // 0.30 to 0.37), and the grammar adds an event only for a missing piece.
    reserve(bytes / 2 + 16);
}

void EventList::shrink_to_fit() {
    if (buf_.begin_ && buf_.end_ != buf_.cap_)
        resize_storage(buf_.begin_, buf_.end_, buf_.cap_, buf_.size());
}

void EventList::pass_on() {
    if (!consumer_) return;
    consumer_->take(events());
    buf_.end_ = buf_.begin_;
}

void EventList::grow(Span s) {
    // Like any other list too large for memory: a capacity failure, not a syntax error.
    if ((s.start | s.end) >= EventSpan::kLimit) throw std::bad_alloc();
    if (buf_.end_ == buf_.cap_) {
        const std::size_t size = buf_.size();
        reserve(size < 32 ? 64 : size + size / 2);
    }
}

void EventList::make_room(std::size_t k) {
    const std::size_t size = buf_.size();
    reserve(std::max(size < 32 ? 64 : size + size / 2, size + k));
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

namespace {

// Reports every fault of a comment found faulty.
[[gnu::noinline, gnu::cold]] void report_comment(std::string_view source, Span s, ErrorSink& e) {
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

}  // namespace

void validate_comment(std::string_view source, Span s, ErrorSink& e) {
    check_token_span(source, s);
    const char* const text = source.data() + s.start;
    const std::size_t size = s.end - s.start;
    // One pass without branches over the bytes (comments are almost always clean); the faults
    // are looked for again only when there is one.
    bool faulty = size == 0 || text[0] != '#';
    unsigned char bad = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        bad |= static_cast<unsigned char>((b < 0x20 && b != '\t') | (b == 0x7F));
    }
    if (faulty || bad != 0) report_comment(source, s, e);
}

void report_lone_cr(Span cr, ErrorSink& e) {
    e.report_error(
        ParseError{cr, Span::at(cr.end), "carriage return must be followed by newline", kLineFeed});
}

}  // namespace toml_syntax::detail
