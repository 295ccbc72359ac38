#pragma once

// The builder that turns the grammar's event list into the format-preserving tree. Every text it
// stores is first a span into the parsed text. A container's children are never named by a later
// error, so their texts become owned text as soon as the container closes; the rest is replaced
// afterwards by the caller (despan_document, or a whole-tree despan).

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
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
    // Takes `n` events already looked at through `peek`.
    void advance(std::size_t n) noexcept { pos_ += n; }
    void skip_rest() noexcept { pos_ = events_.size(); }

    // The bit of an event kind in a set of kinds.
    static constexpr std::uint32_t bit(EventKind k) noexcept {
        return std::uint32_t{1} << static_cast<unsigned>(k);
    }

    // How many events of the kinds in `counted` (a set of `bit`s) lie ahead at the current
    // nesting level, up to the event that closes it (or a header, when `stop_at_headers`),
    // looking at most `limit` events ahead. Only a size to reserve for: the builder still decides
    // what the events make. `stopped_at`, when given, receives where the count stopped.
    std::size_t count_ahead(std::uint32_t counted, bool stop_at_headers, std::size_t limit,
                            std::size_t* stopped_at = nullptr) const noexcept {
        // The kinds that open or close a level or start a header line are the first eight:
        // runs of other events are counted four at a time without a branch per event.
        static_assert(static_cast<unsigned>(EventKind::ArrayClose) == 7);
        auto plain = [&](std::size_t at) -> unsigned {
            return static_cast<unsigned>(events_[at].kind) > 7 ? 1 : 0;
        };
        auto counts = [&](std::size_t at) -> std::size_t {
            return (counted >> static_cast<unsigned>(events_[at].kind)) & 1;
        };
        std::size_t count = 0;
        std::size_t depth = 0;
        const std::size_t end = std::min(events_.size(), pos_ + std::min(limit, events_.size()));
        std::size_t i = pos_;
        while (i < end) {
            if (depth == 0) {
                while (end - i >= 4 &&
                       (plain(i) & plain(i + 1) & plain(i + 2) & plain(i + 3)) != 0) {
                    count += counts(i) + counts(i + 1) + counts(i + 2) + counts(i + 3);
                    i += 4;
                }
                if (i == end) break;
                count += counts(i);
            } else {
                while (end - i >= 4 && (plain(i) & plain(i + 1) & plain(i + 2) & plain(i + 3)) != 0)
                    i += 4;
                if (i == end) break;
            }
            const EventKind k = events_[i].kind;
            if (k == EventKind::ArrayOpen || k == EventKind::InlineTableOpen) {
                ++depth;
            } else if (k == EventKind::ArrayClose || k == EventKind::InlineTableClose) {
                if (depth == 0) break;
                --depth;
            } else if (stop_at_headers &&
                       (k == EventKind::StdTableOpen || k == EventKind::ArrayTableOpen)) {
                break;
            }
            ++i;
        }
        if (stopped_at) *stopped_at = i;
        return count;
    }

    // The event at an absolute position (from the start of the list), if any.
    const Event* at(std::size_t i) const noexcept {
        return i < events_.size() ? &events_[i] : nullptr;
    }
    // The position of the next header at or after `from` (the list's size when none).
    std::size_t next_header(std::size_t from) const noexcept {
        for (std::size_t i = from; i < events_.size(); ++i) {
            const EventKind k = events_[i].kind;
            if (k == EventKind::StdTableOpen || k == EventKind::ArrayTableOpen) return i;
        }
        return events_.size();
    }

  private:
    std::span<const Event> events_;
    std::size_t pos_ = 0;
};

// Everything the builder needs while walking one event list.
struct Context {
    Events events;
    Source source;
    ErrorSink& sink;
    // Written forms stay spans, and containers get their spans, for the messages of errors
    // found later. Without it every text is owned at once and no span is set: the build for a
    // text the builder finds no error in.
    bool keep_spans = true;
};

// The written form of a scalar or key read from a span.
inline Repr written_form(const Context& cx, Span span) {
    return cx.keep_spans ? Repr::from_span(span)
                         : Repr(RawString::from_source(cx.source.text(), span));
}

// Sets a container's span, when spans are kept.
inline void set_span(const Context& cx, std::optional<Span>& slot, Span span) {
    if (cx.keep_spans) slot = span;
}

// The owned text of a span of the parsed text. For decor, which no error names: owned at once
// rather than replaced later. Inlined: it is called for every decor side, and a call costs
// about as much as the work.
[[gnu::always_inline]] inline RawString owned_text(const Context& cx, Span span) {
    // Most decor is empty: no need to look at the text.
    if (span.start == span.end && span.end <= cx.source.text().size()) return RawString();
    return RawString::from_source(cx.source.text(), span);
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

    KeyPath(std::vector<Key>&& parent_keys, std::string&& last_text)
        : parents(std::move(parent_keys)), last(std::move(last_text)) {}
    KeyPath(std::vector<Key>&& parent_keys, Key&& last_key)
        : parents(std::move(parent_keys)), last(std::move(last_key)) {}
};

namespace key {
// Reads the key path starting at the simple_key event just taken into `out`. False, with `out`
// untouched, after the error "recursion limit" (81 or more segments).
bool on_key(const Event& first, Context& cx, std::optional<KeyPath>& out);
// The key of a simple_key event that is a whole key path by itself, leaf decor unset.
Key single_key(const Event& event, Context& cx);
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
    // Whether spans are left for despan_document to replace.
    bool has_spans = true;
    // Whether the headers came in the order a depth-first walk of the tree meets their tables.
    bool tables_in_tree_order = true;
    // The tables of headers and the implicit tables made for them, in the order they were made
    // (those an error dropped or a later header took over among them).
    // Each with whether it is a table of an array of tables.
    std::vector<std::pair<Table*, bool>> made_tables = {};
    // The table of the first header, if any, and the key texts of its header.
    Table* first_header = nullptr;
    std::vector<std::string> first_header_path = {};
    bool first_header_in_array = false;
};

namespace document {
class State;

// Builds the tree of a document from its events, given piece by piece as the context's `events`.
// A piece ends where a line of the document's level begins, or at the end of the text.
class Builder {
  public:
    explicit Builder(Context& cx);
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    ~Builder();

    // Reads the context's events to their end.
    void feed();
    // Whether the walk stopped before the end of a piece, after an error; later pieces are
    // not read.
    bool stopped() const noexcept;
    // The tree, once every piece was read.
    ParsedDocument finish();

  private:
    std::unique_ptr<State> state_;
};

// Walks the whole event list of a document into its tree.
ParsedDocument document(Context& cx);
}  // namespace document

ParsedDocument parse_document(std::string_view text, ErrorSink& sink);

// Makes the value's own texts owned and unsets its span; the children of an array or inline
// table are left as they are, since the builder made them owned when the container closed
// (those of a dotted key's implicit inline table excepted, which are made owned here).
void despan_closed_value(Value& value, std::string_view source);

// Replaces the spans left in a parsed document: those of tables, keys and the values of tables.
void despan_document(ParsedDocument& parsed, std::string_view source);

// One value, always; errors (including anything around the value) go to the sink.
Value parse_value(std::string_view text, ErrorSink& sink);

}  // namespace dravine::parser
