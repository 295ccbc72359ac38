#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "ordmap/failure.hpp"
#include "toml_dates/datetime.hpp"
#include "toml_syntax/span.hpp"

namespace dravine {

using ordmap::InternalFailure;
using toml_syntax::Span;

void append_without_cr_slow(std::string& out, std::string_view text);

// Appends the text with every carriage return left out.
inline void append_without_cr(std::string& out, std::string_view text) {
    // Decor texts are mostly a blank or two: scan short ones inline.
    if (text.size() <= 16) {
        for (char c : text) {
            if (c == '\r') {
                append_without_cr_slow(out, text);
                return;
            }
        }
        out.append(text);
        return;
    }
    append_without_cr_slow(out, text);
}

// One piece of raw text: empty, an owned non-empty text, or (only while a parse builds its tree)
// a span of the text being parsed.
//
// Kept to 24 bytes because every key and value holds several: owned texts of up to 16 bytes
// (most decor and short written forms) sit inline, longer ones on the heap.
class RawString {
  public:
    enum class Kind : std::uint8_t { Empty, Owned, SourceSpan };

    RawString() noexcept : span_() {}
    explicit RawString(std::string_view text) : span_() { assign(text); }
    explicit RawString(const std::string& text) : RawString(std::string_view(text)) {}
    explicit RawString(const char* text) : RawString(std::string_view(text)) {}
    static RawString from_span(Span span) noexcept {
        RawString r;
        r.span_ = span;
        r.kind_ = Kind::SourceSpan;
        return r;
    }

    RawString(const RawString& other) : span_() { copy_from(other); }
    RawString(RawString&& other) noexcept : span_() { take_from(other); }
    RawString& operator=(const RawString& other) {
        if (this != &other) {
            RawString copy(other);
            reset();
            take_from(copy);
        }
        return *this;
    }
    RawString& operator=(RawString&& other) noexcept {
        if (this != &other) {
            reset();
            take_from(other);
        }
        return *this;
    }
    ~RawString() { reset(); }

    Kind kind() const noexcept { return kind_; }
    bool is_empty() const noexcept { return kind() == Kind::Empty; }
    bool is_owned() const noexcept { return kind() == Kind::Owned; }
    bool is_span() const noexcept { return kind() == Kind::SourceSpan; }

    // The text without a source: Owned gives its text, Empty "", a span nothing.
    std::optional<std::string_view> as_str() const noexcept {
        if (is_owned()) return owned_text();
        if (is_empty()) return std::string_view();
        return std::nullopt;
    }
    std::optional<Span> span() const noexcept {
        if (is_span()) return span_;
        return std::nullopt;
    }

    // A span becomes Empty (empty span, not examined) or Owned (a copy of the covered bytes).
    // A span outside the source is a broken invariant: InternalFailure, nothing changed.
    void despan(std::string_view source);

    // Writes the text with every carriage return left out; a span writes its covered bytes when a
    // source is given, else the default.
    void encode_with_default(std::string& out, std::optional<std::string_view> source,
                             std::string_view default_text) const;
    // The same without a source text (a span writes the default), for the writer's hot path.
    void encode_without_source(std::string& out, std::string_view default_text) const {
        if (is_owned()) {
            append_without_cr(out, owned_text());
        } else if (is_span()) {
            append_without_cr(out, default_text);
        }
    }

    std::string debug() const;

    friend bool operator==(const RawString& a, const RawString& b) noexcept;

  private:
    static constexpr std::size_t kInline = 16;
    struct Heap {
        std::unique_ptr<char[]> data;
        std::size_t size;
    };

    bool is_heap() const noexcept { return is_owned() && inline_size_ > kInline; }
    std::string_view owned_text() const noexcept {
        return is_heap() ? std::string_view(heap_.data.get(), heap_.size)
                         : std::string_view(inline_, inline_size_);
    }
    // Only from Empty.
    void assign(std::string_view text) {
        if (text.empty()) return;
        if (text.size() <= kInline) {
            std::memcpy(inline_, text.data(), text.size());
            inline_size_ = static_cast<std::uint8_t>(text.size());
        } else {
            auto data = std::make_unique_for_overwrite<char[]>(text.size());
            std::memcpy(data.get(), text.data(), text.size());
            std::construct_at(&heap_, Heap{std::move(data), text.size()});
            inline_size_ = kInline + 1;
        }
        kind_ = Kind::Owned;
    }
    void copy_from(const RawString& other) {
        if (other.is_owned()) {
            assign(other.owned_text());
        } else {
            span_ = other.span_;
            kind_ = other.kind_;
        }
    }
    // Moves the other's state here (this is Empty) and leaves it Empty.
    void take_from(RawString& other) noexcept {
        if (other.is_heap()) {
            std::construct_at(&heap_, std::move(other.heap_));
            std::destroy_at(&other.heap_);
        } else if (other.is_owned()) {
            std::memcpy(inline_, other.inline_, kInline);
        } else {
            span_ = other.span_;
        }
        kind_ = std::exchange(other.kind_, Kind::Empty);
        inline_size_ = std::exchange(other.inline_size_, 0);
        other.span_ = Span{};
    }
    void reset() noexcept {
        if (is_heap()) std::destroy_at(&heap_);
        span_ = Span{};
        kind_ = Kind::Empty;
        inline_size_ = 0;
    }

    // Which member is live: span_ for Empty and SourceSpan, inline_ or heap_ for Owned (heap_
    // when inline_size_ is past kInline).
    union {
        Span span_;
        char inline_[kInline];
        Heap heap_;
    };
    Kind kind_ = Kind::Empty;
    std::uint8_t inline_size_ = 0;
};

[[noreturn]] void span_outside_source(std::string_view source, Span span);

// True at either end of the text and before any byte that does not continue a UTF-8 sequence.
inline bool on_char_boundary(std::string_view text, std::size_t at) noexcept {
    if (at == 0 || at == text.size()) return true;
    if (at > text.size()) return false;
    const auto byte = static_cast<unsigned char>(text[at]);
    return byte < 0x80 || byte > 0xBF;
}

// The bytes of the source a span covers, after checking the span against it. Inline: every
// despan of a parse goes through it.
inline std::string_view checked_slice(std::string_view source, Span span) {
    if (span.start <= span.end && span.end <= source.size() &&
        on_char_boundary(source, span.start) && on_char_boundary(source, span.end)) {
        return source.substr(span.start, span.end - span.start);
    }
    span_outside_source(source, span);
}

// The text around one node. An unset side takes the default of the node's place when written;
// an empty side writes nothing.
struct Decor {
    std::optional<RawString> prefix;
    std::optional<RawString> suffix;

    Decor() noexcept = default;
    // Both sides set; an empty text gives an empty side, never an unset one.
    Decor(std::string_view prefix_text, std::string_view suffix_text)
        : prefix(RawString(prefix_text)), suffix(RawString(suffix_text)) {}

    void clear() noexcept {
        prefix.reset();
        suffix.reset();
    }
    void set_prefix(std::string_view text) { prefix = RawString(text); }
    void set_suffix(std::string_view text) { suffix = RawString(text); }

    void prefix_encode(std::string& out, std::optional<std::string_view> source,
                       std::string_view default_text) const;
    void suffix_encode(std::string& out, std::optional<std::string_view> source,
                       std::string_view default_text) const;

    void despan(std::string_view source) {
        if (prefix) prefix->despan(source);
        if (suffix) suffix->despan(source);
    }

    std::string debug() const;
    friend bool operator==(const Decor&, const Decor&) = default;
};

// The written form of a scalar or a key.
struct Repr {
    RawString raw;

    Repr() noexcept = default;
    explicit Repr(std::string_view text) : raw(text) {}
    explicit Repr(std::string&& text) : raw(std::move(text)) {}
    explicit Repr(const char* text) : raw(text) {}
    explicit Repr(RawString r) noexcept : raw(std::move(r)) {}
    static Repr from_span(Span span) noexcept { return Repr(RawString::from_span(span)); }

    // Writes against a source that must be given; carriage returns left out.
    void encode(std::string& out, std::string_view source) const;
    std::string debug() const { return raw.debug(); }
    friend bool operator==(const Repr&, const Repr&) = default;
};

// Default written forms of scalars (the value's text when it has none of its own).
void write_default_repr(std::string& out, const std::string& value);
void write_default_repr(std::string& out, std::int64_t value);
void write_default_repr(std::string& out, double value);
void write_default_repr(std::string& out, bool value);
void write_default_repr(std::string& out, const toml_dates::Datetime& value);

template <class T>
Repr to_repr(const T& value) {
    std::string text;
    write_default_repr(text, value);
    return Repr(std::move(text));
}

// A scalar value with its written form and its decor.
template <class T>
struct Formatted {
    T value{};
    std::optional<Repr> repr;
    Decor decor;

    Formatted() = default;
    explicit Formatted(T v) : value(std::move(v)) {}

    // Appends the written form: an owned repr whole (carriage returns kept), an empty one as
    // nothing, otherwise the default form of the value.
    void write_display_repr(std::string& out) const {
        if (repr) {
            if (auto text = repr->raw.as_str()) {
                out.append(*text);
                return;
            }
        }
        write_default_repr(out, value);
    }
    std::string display_repr() const {
        std::string out;
        write_display_repr(out);
        return out;
    }

    void despan(std::string_view source) {
        decor.despan(source);
        if (repr) repr->raw.despan(source);
    }
};

// Debug text helpers for diagnostics.
std::string debug_quoted(std::string_view text);
std::string debug_span(Span span);

}  // namespace dravine
