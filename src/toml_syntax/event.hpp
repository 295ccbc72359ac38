// Grammar events and the receivers that consume them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "toml_syntax/error.hpp"
#include "toml_syntax/span.hpp"

namespace toml_syntax {

// Codes 0..16, in the order of the `EventReceiver` operations.
enum class EventKind : std::uint8_t {
    StdTableOpen,
    StdTableClose,
    ArrayTableOpen,
    ArrayTableClose,
    InlineTableOpen,
    InlineTableClose,
    ArrayOpen,
    ArrayClose,
    SimpleKey,
    KeySep,
    KeyValSep,
    Scalar,
    ValueSep,
    Whitespace,
    Comment,
    Newline,
    Error,
};

// Events are stored by the million, so they are packed: 40-bit offsets (the event list refuses
// a text of 2^40 bytes or more, see `EventList`) and a one-byte quote style.

// The span of an event; reads like a `Span` and converts to one.
struct [[gnu::packed]] EventSpan {
    static constexpr std::size_t kLimit = std::size_t{1} << 40;

    std::uint64_t start : 40;
    std::uint64_t end : 40;

    constexpr EventSpan(Span s = {}) noexcept : start(s.start), end(s.end) {}
    constexpr operator Span() const noexcept { return {start, end}; }
    constexpr bool empty() const noexcept { return start == end; }
    constexpr std::size_t len() const noexcept { return end > start ? end - start : 0; }
    friend constexpr bool operator==(EventSpan a, EventSpan b) noexcept {
        return a.start == b.start && a.end == b.end;
    }
    // Exact for either order, so a comparison with a `Span` needs no conversion.
    friend constexpr bool operator==(EventSpan a, Span b) noexcept {
        return a.start == b.start && a.end == b.end;
    }
};

// An optional `QuoteStyle` in one byte: the style's code, or 0 when absent.
class EventQuote {
  public:
    constexpr EventQuote(std::optional<QuoteStyle> q = std::nullopt) noexcept
        : code_(q ? static_cast<std::uint8_t>(*q) : 0) {}
    constexpr EventQuote(std::nullopt_t) noexcept {}
    constexpr EventQuote(QuoteStyle q) noexcept : code_(static_cast<std::uint8_t>(q)) {}

    constexpr bool has_value() const noexcept { return code_ != 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr QuoteStyle operator*() const noexcept { return static_cast<QuoteStyle>(code_); }
    constexpr operator std::optional<QuoteStyle>() const noexcept {
        if (has_value()) return **this;
        return std::nullopt;
    }
    friend constexpr bool operator==(EventQuote, EventQuote) = default;

    // The stored byte.
    constexpr std::uint8_t code() const noexcept { return code_; }

  private:
    std::uint8_t code_ = 0;
};

// One grammar event; only SimpleKey and Scalar carry a quote style. An empty span stands for
// a piece the grammar supplied and marks where it is missing. Aligned to four bytes, so that the
// packed offsets are read with word loads.
struct alignas(4) Event {
    EventSpan span;
    EventQuote quote;
    EventKind kind;

    friend constexpr bool operator==(const Event&, const Event&) = default;
};
static_assert(sizeof(Event) == 12);

// What the grammar drives. `array_open` and `inline_table_open` answer whether the container
// is accepted; on false the grammar skips it, its content becoming error events.
class EventReceiver {
  public:
    virtual void std_table_open(Span span, ErrorSink& errors) = 0;
    virtual void std_table_close(Span span, ErrorSink& errors) = 0;
    virtual void array_table_open(Span span, ErrorSink& errors) = 0;
    virtual void array_table_close(Span span, ErrorSink& errors) = 0;
    virtual bool inline_table_open(Span span, ErrorSink& errors) = 0;
    virtual void inline_table_close(Span span, ErrorSink& errors) = 0;
    virtual bool array_open(Span span, ErrorSink& errors) = 0;
    virtual void array_close(Span span, ErrorSink& errors) = 0;
    virtual void simple_key(Span span, std::optional<QuoteStyle> quote, ErrorSink& errors) = 0;
    virtual void key_sep(Span span, ErrorSink& errors) = 0;
    virtual void key_val_sep(Span span, ErrorSink& errors) = 0;
    virtual void scalar(Span span, std::optional<QuoteStyle> quote, ErrorSink& errors) = 0;
    virtual void value_sep(Span span, ErrorSink& errors) = 0;
    virtual void whitespace(Span span, ErrorSink& errors) = 0;
    virtual void comment(Span span, ErrorSink& errors) = 0;
    virtual void newline(Span span, ErrorSink& errors) = 0;
    virtual void error(Span span, ErrorSink& errors) = 0;

  protected:
    EventReceiver() = default;
    EventReceiver(const EventReceiver&) = default;
    EventReceiver& operator=(const EventReceiver&) = default;
    ~EventReceiver() = default;
};

// The events of one parse, owned. The array is allocated uninitialised with malloc, so its pages
// are touched only as events are written into them, and it grows and shrinks with realloc, which
// moves large blocks by remapping their pages rather than copying them.
class EventBuffer {
  public:
    EventBuffer() = default;
    EventBuffer(EventBuffer&& other) noexcept
        : begin_(std::exchange(other.begin_, nullptr)),
          end_(std::exchange(other.end_, nullptr)),
          cap_(std::exchange(other.cap_, nullptr)) {}
    EventBuffer& operator=(EventBuffer&& other) noexcept {
        EventBuffer moved(std::move(other));
        std::swap(begin_, moved.begin_);
        std::swap(end_, moved.end_);
        std::swap(cap_, moved.cap_);
        return *this;
    }
    ~EventBuffer() { std::free(begin_); }

    const Event* data() const noexcept { return begin_; }
    const Event* begin() const noexcept { return begin_; }
    const Event* end() const noexcept { return end_; }
    std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - begin_); }
    bool empty() const noexcept { return begin_ == end_; }
    const Event& operator[](std::size_t i) const noexcept { return begin_[i]; }

  private:
    friend class EventList;

    std::size_t capacity() const noexcept { return static_cast<std::size_t>(cap_ - begin_); }

    // Pointers rather than counts: stores of events cannot alias them.
    Event* begin_ = nullptr;
    Event* end_ = nullptr;
    Event* cap_ = nullptr;
};

// Takes the events of a parse piece by piece while the grammar runs (see
// `EventList::hand_over`).
class EventConsumer {
  public:
    virtual void take(std::span<const Event> events) = 0;

  protected:
    EventConsumer() = default;
    EventConsumer(const EventConsumer&) = default;
    EventConsumer& operator=(const EventConsumer&) = default;
    ~EventConsumer() = default;
};

// Stores every event in order; accepts every container. The operations of this receiver and of
// the two below are forced inline: the grammar calls one per token, and a call would cost as
// much as the work.
class EventList final : public EventReceiver {
  public:
    EventList() = default;

    // Makes room for `n` events in all (never less than already held).
    void reserve(std::size_t n);
    // Makes room for the events of a text of `bytes` bytes, as commonly written; texts with more
    // events grow the list as they go.
    void reserve_for_text(std::size_t bytes);
    // Gives back the room reserved beyond the events held.
    void shrink_to_fit();
    std::span<const Event> events() const noexcept { return {buf_.begin_, buf_.end_}; }
    EventBuffer take() noexcept { return std::move(buf_); }

    // From now on, where a line of the document's level begins with at least `piece` events
    // held, the events held go to `consumer` and are dropped: the list then holds one piece of
    // the text at a time instead of all of it, and a piece never splits a line. The grammar
    // reports such places through `at_line_start` (or `next_line` on its straight paths); the
    // last piece is handed over by `pass_on`.
    void hand_over(EventConsumer& consumer, std::size_t piece) noexcept {
        consumer_ = &consumer;
        piece_ = piece;
    }
    [[gnu::always_inline]] void at_line_start() {
        if (consumer_ && buf_.size() >= piece_) [[unlikely]]
            pass_on();
    }
    // For a straight path at the end of a line of the document's level: commits `at`, passes
    // the piece on if it is due, and makes room for `k` events.
    [[gnu::always_inline]] Event* next_line(Event* at, std::size_t k) {
        commit(at);
        at_line_start();
        return room_for(k);
    }
    // Hands the events held to the consumer and drops them.
    void pass_on();

    // Appends through a write position the caller keeps in a local, for the grammar's
    // straight-line paths: stores through the list's own pointer would make the compiler reload
    // it, and the chain leading to it, after every event. `room_for(k)` makes room for `k`
    // events and gives the position; `put` writes one event there (its offsets below
    // `EventSpan::kLimit`) and gives the next; `commit` hands the position back. No other
    // append may come between `room_for` and `commit`.
    [[gnu::always_inline]] Event* room_for(std::size_t k) {
        if (static_cast<std::size_t>(buf_.cap_ - buf_.end_) < k) [[unlikely]]
            make_room(k);
        return buf_.end_;
    }
    void commit(Event* at) noexcept { buf_.end_ = at; }
    [[gnu::always_inline]] static Event* put(Event* at, Span s, EventKind k,
                                             std::uint8_t quote = 0) noexcept {
        // Two plain stores of the event's bytes (offsets, then the end's top bits, quote and
        // kind): compilers write packed bit-fields a byte at a time.
        static_assert(std::endian::native == std::endian::little);
        const std::uint64_t low = s.start | std::uint64_t{s.end} << 40;
        const std::uint32_t high = static_cast<std::uint32_t>(s.end >> 24) |
                                   std::uint32_t{quote} << 16 |
                                   std::uint32_t{static_cast<std::uint8_t>(k)} << 24;
        char* const bytes = reinterpret_cast<char*>(at);
        std::memcpy(bytes, &low, sizeof low);
        std::memcpy(bytes + sizeof low, &high, sizeof high);
        return at + 1;
    }

    [[gnu::always_inline]] void std_table_open(Span s, ErrorSink&) override {
        push(s, EventKind::StdTableOpen);
    }
    [[gnu::always_inline]] void std_table_close(Span s, ErrorSink&) override {
        push(s, EventKind::StdTableClose);
    }
    [[gnu::always_inline]] void array_table_open(Span s, ErrorSink&) override {
        push(s, EventKind::ArrayTableOpen);
    }
    [[gnu::always_inline]] void array_table_close(Span s, ErrorSink&) override {
        push(s, EventKind::ArrayTableClose);
    }
    [[gnu::always_inline]] bool inline_table_open(Span s, ErrorSink&) override {
        push(s, EventKind::InlineTableOpen);
        return true;
    }
    [[gnu::always_inline]] void inline_table_close(Span s, ErrorSink&) override {
        push(s, EventKind::InlineTableClose);
    }
    [[gnu::always_inline]] bool array_open(Span s, ErrorSink&) override {
        push(s, EventKind::ArrayOpen);
        return true;
    }
    [[gnu::always_inline]] void array_close(Span s, ErrorSink&) override {
        push(s, EventKind::ArrayClose);
    }
    [[gnu::always_inline]] void simple_key(Span s, std::optional<QuoteStyle> q,
                                           ErrorSink&) override {
        push(s, EventKind::SimpleKey, q);
    }
    [[gnu::always_inline]] void key_sep(Span s, ErrorSink&) override { push(s, EventKind::KeySep); }
    [[gnu::always_inline]] void key_val_sep(Span s, ErrorSink&) override {
        push(s, EventKind::KeyValSep);
    }
    [[gnu::always_inline]] void scalar(Span s, std::optional<QuoteStyle> q, ErrorSink&) override {
        push(s, EventKind::Scalar, q);
    }
    [[gnu::always_inline]] void value_sep(Span s, ErrorSink&) override {
        push(s, EventKind::ValueSep);
    }
    [[gnu::always_inline]] void whitespace(Span s, ErrorSink&) override {
        push(s, EventKind::Whitespace);
    }
    [[gnu::always_inline]] void comment(Span s, ErrorSink&) override {
        push(s, EventKind::Comment);
    }
    [[gnu::always_inline]] void newline(Span s, ErrorSink&) override {
        push(s, EventKind::Newline);
    }
    [[gnu::always_inline]] void error(Span s, ErrorSink&) override { push(s, EventKind::Error); }

  private:
    [[gnu::always_inline]] void push(Span s, EventKind k,
                                     std::optional<QuoteStyle> q = std::nullopt) {
        // Offsets past the packed width mean a text too large to parse (checked per event, so
        // that no caller can store a truncated span).
        if (((s.start | s.end) >= EventSpan::kLimit) | (buf_.end_ == buf_.cap_)) [[unlikely]]
            grow(s);
        buf_.end_ = put(buf_.end_, s, k, EventQuote(q).code());
    }
    // Out of line so that the append above stays small enough to inline into the grammar.
    [[gnu::noinline]] void grow(Span s);
    [[gnu::noinline]] void make_room(std::size_t k);

    EventBuffer buf_;
    EventConsumer* consumer_ = nullptr;
    std::size_t piece_ = 0;
};

namespace detail {
// Reports the refusal of a container opened too deep.
void report_too_deep(Span open, ErrorSink& errors);
// Checks of ValidateWhitespace, shared by every instantiation.
[[noreturn]] void broken_token_span();
inline void check_token_span(std::string_view source, Span s) {
    // A malformed span is a broken invariant (the lexer cannot make one), not a syntax error.
    if (s.start > s.end || !is_char_boundary(source, s.start) || !is_char_boundary(source, s.end)) {
        broken_token_span();
    }
}
void validate_comment(std::string_view source, Span s, ErrorSink& errors);
void report_lone_cr(Span cr, ErrorSink& errors);
}  // namespace detail

// A link of the receiver chain that passes every event on to `Inner`, the next receiver; links
// override what they look at. Naming the concrete type of `Inner` lets the calls along the chain
// be direct.
template <class Inner>
class ForwardingReceiver : public EventReceiver {
  public:
    explicit ForwardingReceiver(Inner& inner) noexcept : inner_(&inner) {}

    Inner& inner() const noexcept { return *inner_; }

    [[gnu::always_inline]] void std_table_open(Span s, ErrorSink& e) override {
        inner_->std_table_open(s, e);
    }
    [[gnu::always_inline]] void std_table_close(Span s, ErrorSink& e) override {
        inner_->std_table_close(s, e);
    }
    [[gnu::always_inline]] void array_table_open(Span s, ErrorSink& e) override {
        inner_->array_table_open(s, e);
    }
    [[gnu::always_inline]] void array_table_close(Span s, ErrorSink& e) override {
        inner_->array_table_close(s, e);
    }
    [[gnu::always_inline]] bool inline_table_open(Span s, ErrorSink& e) override {
        return inner_->inline_table_open(s, e);
    }
    [[gnu::always_inline]] void inline_table_close(Span s, ErrorSink& e) override {
        inner_->inline_table_close(s, e);
    }
    [[gnu::always_inline]] bool array_open(Span s, ErrorSink& e) override {
        return inner_->array_open(s, e);
    }
    [[gnu::always_inline]] void array_close(Span s, ErrorSink& e) override {
        inner_->array_close(s, e);
    }
    [[gnu::always_inline]] void simple_key(Span s, std::optional<QuoteStyle> q,
                                           ErrorSink& e) override {
        inner_->simple_key(s, q, e);
    }
    [[gnu::always_inline]] void key_sep(Span s, ErrorSink& e) override { inner_->key_sep(s, e); }
    [[gnu::always_inline]] void key_val_sep(Span s, ErrorSink& e) override {
        inner_->key_val_sep(s, e);
    }
    [[gnu::always_inline]] void scalar(Span s, std::optional<QuoteStyle> q, ErrorSink& e) override {
        inner_->scalar(s, q, e);
    }
    [[gnu::always_inline]] void value_sep(Span s, ErrorSink& e) override {
        inner_->value_sep(s, e);
    }
    [[gnu::always_inline]] void whitespace(Span s, ErrorSink& e) override {
        inner_->whitespace(s, e);
    }
    [[gnu::always_inline]] void comment(Span s, ErrorSink& e) override { inner_->comment(s, e); }
    [[gnu::always_inline]] void newline(Span s, ErrorSink& e) override { inner_->newline(s, e); }
    [[gnu::always_inline]] void error(Span s, ErrorSink& e) override { inner_->error(s, e); }

  protected:
    Inner* inner_;
};

// Bounds the nesting of arrays and inline tables (one shared counter): a container opened
// deeper than `max_depth` is refused with an error.
template <class Inner = EventReceiver>
class RecursionGuard final : public ForwardingReceiver<Inner> {
    using ForwardingReceiver<Inner>::inner_;

  public:
    RecursionGuard(Inner& inner, std::uint32_t max_depth) noexcept
        : ForwardingReceiver<Inner>(inner), max_depth_(max_depth) {}

    std::int64_t depth() const noexcept { return depth_; }

    [[gnu::always_inline]] bool inline_table_open(Span s, ErrorSink& e) override {
        return enter(inner_->inline_table_open(s, e), s, e);
    }
    [[gnu::always_inline]] void inline_table_close(Span s, ErrorSink& e) override {
        leave();
        inner_->inline_table_close(s, e);
    }
    [[gnu::always_inline]] bool array_open(Span s, ErrorSink& e) override {
        return enter(inner_->array_open(s, e), s, e);
    }
    [[gnu::always_inline]] void array_close(Span s, ErrorSink& e) override {
        leave();
        inner_->array_close(s, e);
    }

  private:
    bool enter(bool accepted, Span s, ErrorSink& e) {
        ++depth_;
        if (accepted && depth_ > static_cast<std::int64_t>(max_depth_)) {
            detail::report_too_deep(s, e);
            return false;
        }
        return accepted;
    }
    // Never below zero: a stray close must not buy extra nesting for later containers.
    void leave() noexcept {
        if (depth_ > 0) --depth_;
    }

    std::int64_t depth_ = 0;
    std::uint32_t max_depth_;
};

// Checks the text of comments and line ends: control characters in comments, lone CR.
template <class Inner = EventReceiver>
class ValidateWhitespace final : public ForwardingReceiver<Inner> {
    using ForwardingReceiver<Inner>::inner_;

  public:
    ValidateWhitespace(Inner& inner, std::string_view source) noexcept
        : ForwardingReceiver<Inner>(inner), source_(source) {}

    [[gnu::always_inline]] void whitespace(Span s, ErrorSink& e) override {
        detail::check_token_span(source_, s);
        inner_->whitespace(s, e);
    }
    [[gnu::always_inline]] void comment(Span s, ErrorSink& e) override {
        detail::validate_comment(source_, s, e);
        inner_->comment(s, e);
    }
    [[gnu::always_inline]] void newline(Span s, ErrorSink& e) override {
        detail::check_token_span(source_, s);
        if (s.len() == 1 && source_[s.start] == '\r') detail::report_lone_cr(s, e);
        inner_->newline(s, e);
    }

  private:
    std::string_view source_;
};

// The chain every parse of the document model uses.
using StandardChain = RecursionGuard<ValidateWhitespace<EventList>>;

}  // namespace toml_syntax
