#pragma once

// The builder that turns the grammar's event list into the format-preserving tree. Every text it
// stores is a span into the parsed text; the caller replaces them by owned text afterwards.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dravine/tree.hpp"
#include "toml_syntax/error.hpp"
#include "toml_syntax/event.hpp"
#include "toml_syntax/source.hpp"

namespace dravine::parser {

using toml_syntax::ErrorSink;
using toml_syntax::Event;
using toml_syntax::EventKind;
using toml_syntax::Source;

// Nesting limit of arrays and inline tables, and of key segments (as parents of the last one).
inline constexpr std::uint32_t MAX_DEPTH = 80;

// Events of one parse, taken front to back.
class Events {
  public:
    explicit Events(std::span<const Event> events) noexcept : events_(events) {}

    const Event* peek(std::size_t ahead = 0) const noexcept {
        return pos_ + ahead < events_.size() ? &events_[pos_ + ahead] : nullptr;
    }
    bool next_is(EventKind kind, std::size_t ahead = 0) const noexcept {
        const Event* e = peek(ahead);
        return e && e->kind == kind;
    }
    const Event* next() noexcept { return pos_ < events_.size() ? &events_[pos_++] : nullptr; }
    void skip_rest() noexcept { pos_ = events_.size(); }

  private:
    std::span<const Event> events_;
    std::size_t pos_ = 0;
};

// Everything the builder needs while walking one event list.
struct Context {
    Events events;
    Source source;
    ErrorSink& sink;
};

// A raw text for a span: empty spans take no storage.
inline RawString raw_text(Span span) noexcept {
    return span.empty() ? RawString() : RawString::from_span(span);
}

// The span a key was read from (its written form while the parse runs).
inline Span key_span(const Key& key) noexcept {
    if (key.repr)
        if (auto s = key.repr->raw.span()) return *s;
    return Span{};
}

// The grammar's events for a text, run through the receiver chain (nesting guard, whitespace and
// comment checks). `whole_document` selects the document or the single-value grammar.
toml_syntax::EventBuffer collect_events(std::string_view text, ErrorSink& sink,
                                        bool whole_document);

// A key path: the segments before the last one, and the last one.
struct KeyPath {
    std::vector<Key> parents;
    Key last;
};

namespace key {
// Reads the key path starting at the simple_key event just taken. Nothing after the error
// "recursion limit" (81 or more segments).
std::optional<KeyPath> on_key(const Event& first, Context& cx);
}  // namespace key

namespace value {
// The next value of the event list; decor unset (the caller sets it).
Value value(Context& cx);
Value on_scalar(const Event& event, Context& cx);
}  // namespace value

namespace array {
Value on_array(const Event& open, Context& cx);
}

namespace inline_table {
Value on_inline_table(const Event& open, Context& cx);
}

// The tree of a whole document, always; errors go to the sink.
struct ParsedDocument {
    Item root;
    RawString trailing;
};

namespace document {
// Walks the whole event list of a document into its tree.
ParsedDocument document(Context& cx);
}  // namespace document

ParsedDocument parse_document(std::string_view text, ErrorSink& sink);

// One value, always; errors (including anything around the value) go to the sink.
Value parse_value(std::string_view text, ErrorSink& sink);

}  // namespace dravine::parser
