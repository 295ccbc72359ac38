// Grammar events and the receivers that consume them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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

// One grammar event; only SimpleKey and Scalar carry a quote style. An empty span stands for
// a piece the grammar supplied and marks where it is missing.
struct Event {
    Span span;
    std::optional<QuoteStyle> quote;
    EventKind kind;

    friend constexpr bool operator==(const Event&, const Event&) = default;
};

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

// Stores every event in order; accepts every container.
class EventList final : public EventReceiver {
  public:
    EventList() = default;

    void reserve(std::size_t n) { events_.reserve(n); }
    const std::vector<Event>& events() const noexcept { return events_; }
    std::vector<Event> take() noexcept { return std::move(events_); }

    void std_table_open(Span s, ErrorSink&) override { push(s, EventKind::StdTableOpen); }
    void std_table_close(Span s, ErrorSink&) override { push(s, EventKind::StdTableClose); }
    void array_table_open(Span s, ErrorSink&) override { push(s, EventKind::ArrayTableOpen); }
    void array_table_close(Span s, ErrorSink&) override { push(s, EventKind::ArrayTableClose); }
    bool inline_table_open(Span s, ErrorSink&) override {
        push(s, EventKind::InlineTableOpen);
        return true;
    }
    void inline_table_close(Span s, ErrorSink&) override { push(s, EventKind::InlineTableClose); }
    bool array_open(Span s, ErrorSink&) override {
        push(s, EventKind::ArrayOpen);
        return true;
    }
    void array_close(Span s, ErrorSink&) override { push(s, EventKind::ArrayClose); }
    void simple_key(Span s, std::optional<QuoteStyle> q, ErrorSink&) override {
        push(s, EventKind::SimpleKey, q);
    }
    void key_sep(Span s, ErrorSink&) override { push(s, EventKind::KeySep); }
    void key_val_sep(Span s, ErrorSink&) override { push(s, EventKind::KeyValSep); }
    void scalar(Span s, std::optional<QuoteStyle> q, ErrorSink&) override {
        push(s, EventKind::Scalar, q);
    }
    void value_sep(Span s, ErrorSink&) override { push(s, EventKind::ValueSep); }
    void whitespace(Span s, ErrorSink&) override { push(s, EventKind::Whitespace); }
    void comment(Span s, ErrorSink&) override { push(s, EventKind::Comment); }
    void newline(Span s, ErrorSink&) override { push(s, EventKind::Newline); }
    void error(Span s, ErrorSink&) override { push(s, EventKind::Error); }

  private:
    [[gnu::always_inline]] void push(Span s, EventKind k,
                                     std::optional<QuoteStyle> q = std::nullopt) {
        if (events_.size() == events_.capacity()) [[unlikely]]
            grow();
        events_.push_back(Event{s, q, k});
    }
    // Out of line so that the append above stays small enough to inline into the grammar.
    [[gnu::noinline]] void grow() { events_.reserve(events_.empty() ? 64 : 2 * events_.size()); }

    std::vector<Event> events_;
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

// Bounds the nesting of arrays and inline tables (one shared counter): a container opened
// deeper than `max_depth` is refused with an error. `Inner` is the next receiver of the chain;
// naming its concrete type lets the calls along the chain be direct.
template <class Inner = EventReceiver>
class RecursionGuard final : public EventReceiver {
  public:
    RecursionGuard(Inner& inner, std::uint32_t max_depth) noexcept
        : inner_(&inner), max_depth_(max_depth) {}

    std::int64_t depth() const noexcept { return depth_; }

    void std_table_open(Span s, ErrorSink& e) override { inner_->std_table_open(s, e); }
    void std_table_close(Span s, ErrorSink& e) override { inner_->std_table_close(s, e); }
    void array_table_open(Span s, ErrorSink& e) override { inner_->array_table_open(s, e); }
    void array_table_close(Span s, ErrorSink& e) override { inner_->array_table_close(s, e); }
    bool inline_table_open(Span s, ErrorSink& e) override {
        return enter(inner_->inline_table_open(s, e), s, e);
    }
    void inline_table_close(Span s, ErrorSink& e) override {
        leave();
        inner_->inline_table_close(s, e);
    }
    bool array_open(Span s, ErrorSink& e) override { return enter(inner_->array_open(s, e), s, e); }
    void array_close(Span s, ErrorSink& e) override {
        leave();
        inner_->array_close(s, e);
    }
    void simple_key(Span s, std::optional<QuoteStyle> q, ErrorSink& e) override {
        inner_->simple_key(s, q, e);
    }
    void key_sep(Span s, ErrorSink& e) override { inner_->key_sep(s, e); }
    void key_val_sep(Span s, ErrorSink& e) override { inner_->key_val_sep(s, e); }
    void scalar(Span s, std::optional<QuoteStyle> q, ErrorSink& e) override {
        inner_->scalar(s, q, e);
    }
    void value_sep(Span s, ErrorSink& e) override { inner_->value_sep(s, e); }
    void whitespace(Span s, ErrorSink& e) override { inner_->whitespace(s, e); }
    void comment(Span s, ErrorSink& e) override { inner_->comment(s, e); }
    void newline(Span s, ErrorSink& e) override { inner_->newline(s, e); }
    void error(Span s, ErrorSink& e) override { inner_->error(s, e); }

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

    Inner* inner_;
    std::int64_t depth_ = 0;
    std::uint32_t max_depth_;
};

// Checks the text of comments and line ends: control characters in comments, lone CR.
template <class Inner = EventReceiver>
class ValidateWhitespace final : public EventReceiver {
  public:
    ValidateWhitespace(Inner& inner, std::string_view source) noexcept
        : inner_(&inner), source_(source) {}

    void std_table_open(Span s, ErrorSink& e) override { inner_->std_table_open(s, e); }
    void std_table_close(Span s, ErrorSink& e) override { inner_->std_table_close(s, e); }
    void array_table_open(Span s, ErrorSink& e) override { inner_->array_table_open(s, e); }
    void array_table_close(Span s, ErrorSink& e) override { inner_->array_table_close(s, e); }
    bool inline_table_open(Span s, ErrorSink& e) override {
        return inner_->inline_table_open(s, e);
    }
    void inline_table_close(Span s, ErrorSink& e) override { inner_->inline_table_close(s, e); }
    bool array_open(Span s, ErrorSink& e) override { return inner_->array_open(s, e); }
    void array_close(Span s, ErrorSink& e) override { inner_->array_close(s, e); }
    void simple_key(Span s, std::optional<QuoteStyle> q, ErrorSink& e) override {
        inner_->simple_key(s, q, e);
    }
    void key_sep(Span s, ErrorSink& e) override { inner_->key_sep(s, e); }
    void key_val_sep(Span s, ErrorSink& e) override { inner_->key_val_sep(s, e); }
    void scalar(Span s, std::optional<QuoteStyle> q, ErrorSink& e) override {
        inner_->scalar(s, q, e);
    }
    void value_sep(Span s, ErrorSink& e) override { inner_->value_sep(s, e); }
    void whitespace(Span s, ErrorSink& e) override {
        detail::check_token_span(source_, s);
        inner_->whitespace(s, e);
    }
    void comment(Span s, ErrorSink& e) override {
        detail::validate_comment(source_, s, e);
        inner_->comment(s, e);
    }
    void newline(Span s, ErrorSink& e) override {
        detail::check_token_span(source_, s);
        if (s.len() == 1 && source_[s.start] == '\r') detail::report_lone_cr(s, e);
        inner_->newline(s, e);
    }
    void error(Span s, ErrorSink& e) override { inner_->error(s, e); }

  private:
    Inner* inner_;
    std::string_view source_;
};

// The chain every parse of the document model uses.
using StandardChain = RecursionGuard<ValidateWhitespace<EventList>>;

}  // namespace toml_syntax
