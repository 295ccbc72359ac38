#pragma once

#include <bit>
#include <cstddef>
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

[[noreturn]] void span_outside_source(std::string_view source, Span span);

template <class T>
class SpareOptional;

// One piece of raw text: empty, an owned non-empty text, or (only while a parse builds its tree)
// a span of the text being parsed.
//
// One word, because every key and value holds several: owned texts of up to 7 bytes (most decor
// and many written forms) and spans of texts below 1 GiB sit in the word itself, anything else
// behind a pointer. A fourth state, "unset", is used only by SpareOptional, so that an optional
// raw text costs no more than a text.
class RawString {
  public:
    enum class Kind : std::uint8_t { Empty, Owned, SourceSpan };

    RawString() noexcept : w_(kEmptyTag) {}
    explicit RawString(std::string_view text) : RawString() { assign(text); }
    explicit RawString(const std::string& text) : RawString(std::string_view(text)) {}
    explicit RawString(const char* text) : RawString(std::string_view(text)) {}
    static RawString from_span(Span span) {
        RawString r;
        if (span.start < kSpanLimit && span.end < kSpanLimit) {
            r.w_ =
                kShortSpanTag | (std::uint64_t{span.start} << 4) | (std::uint64_t{span.end} << 34);
        } else {
            r.w_ = reinterpret_cast<std::uintptr_t>(new Span(span)) | kLongSpanTag;
        }
        return r;
    }

    // Owned text of a slice of `source` made by the grammar, which cuts only inside the text and
    // on character boundaries: the span is checked against the bounds alone. No span is kept,
    // so nothing needs replacing later.
    [[gnu::always_inline]] static RawString from_source(std::string_view source, Span span) {
        RawString r;
        if (span.start > span.end || span.end > source.size()) span_outside_source(source, span);
        const std::size_t n = span.end - span.start;
        if constexpr (std::endian::native == std::endian::little) {
            // A short text with a word of source from its start: one load, masked.
            if (n <= kInline && source.size() - span.start >= sizeof(std::uint64_t)) {
                if (n == 0) return r;
                std::uint64_t bytes;
                std::memcpy(&bytes, source.data() + span.start, sizeof bytes);
                const std::uint64_t mask = (std::uint64_t{1} << (8 * n)) - 1;
                r.w_ = kInlineTag | (std::uint64_t{n} << 3) | ((bytes & mask) << 8);
                return r;
            }
        }
        return from_long_text(source.substr(span.start, n));
    }

    RawString(const RawString& other) : RawString() { copy_from(other); }
    RawString(RawString&& other) noexcept : w_(std::exchange(other.w_, kEmptyTag)) {}
    RawString& operator=(const RawString& other) {
        if (this != &other) {
            RawString copy(other);
            reset();
            w_ = std::exchange(copy.w_, kEmptyTag);
        }
        return *this;
    }
    RawString& operator=(RawString&& other) noexcept {
        if (this != &other) {
            reset();
            w_ = std::exchange(other.w_, kEmptyTag);
        }
        return *this;
    }
    ~RawString() { reset(); }

    Kind kind() const noexcept {
        switch (tag()) {
            case kEmptyTag:
                return Kind::Empty;
            case kShortSpanTag:
            case kLongSpanTag:
                return Kind::SourceSpan;
            default:
                return Kind::Owned;
        }
    }
    bool is_empty() const noexcept { return w_ == kEmptyTag; }
    bool is_owned() const noexcept { return tag() == kHeapTag || tag() == kInlineTag; }
    bool is_span() const noexcept { return tag() == kShortSpanTag || tag() == kLongSpanTag; }

    // The text without a source: Owned gives its text, Empty "", a span nothing.
    std::optional<std::string_view> as_str() const noexcept {
        if (is_owned()) return owned_text();
        if (is_empty()) return std::string_view();
        return std::nullopt;
    }
    std::optional<Span> span() const noexcept {
        if (is_span()) return span_value();
        return std::nullopt;
    }

    // A span becomes Empty (empty span, not examined) or Owned (a copy of the covered bytes).
    // A span outside the source is a broken invariant: InternalFailure, nothing changed.
    void despan(std::string_view source) {
        if (is_span()) despan_span(source);
    }

    // Writes the text with every carriage return left out; a span writes its covered bytes when a
    // source is given, else the default.
    void encode_with_default(std::string& out, std::optional<std::string_view> source,
                             std::string_view default_text) const;
    // For writers that store a short text as one word: whether the text sits in the word, and
    // then its bytes as a word that, stored, puts them first (the bytes past the text are zero).
    bool is_inline() const noexcept { return tag() == kInlineTag; }
    std::uint64_t inline_word() const noexcept {
        if constexpr (std::endian::native == std::endian::little) {
            return w_ >> 8;
        } else {
            return w_ & ~std::uint64_t{0xFF};
        }
    }
    std::size_t inline_size() const noexcept { return (w_ >> 3) & kTagMask; }
    bool is_heap() const noexcept { return tag() == kHeapTag; }
    std::string_view heap_text() const noexcept {
        return std::string_view(heap()->data(), heap()->size);
    }

    // Asks for the text's memory ahead of a read (a text in the word needs nothing).
    void prefetch() const noexcept {
        if (tag() == kHeapTag) __builtin_prefetch(heap());
    }

    std::string debug() const;

    friend bool operator==(const RawString& a, const RawString& b) noexcept;

  private:
    template <class T>
    friend class SpareOptional;
    friend struct Repr;

    // The low three bits of the word: a heap text (the word is the pointer), Empty, unset, an
    // inline text (its length in the next three bits, its bytes in the other seven bytes), a span
    // in the word (start and end in 30 bits each), or a span behind a pointer.
    static constexpr std::uint64_t kHeapTag = 0;
    static constexpr std::uint64_t kEmptyTag = 1;
    static constexpr std::uint64_t kUnsetTag = 2;
    static constexpr std::uint64_t kInlineTag = 3;
    static constexpr std::uint64_t kShortSpanTag = 4;
    static constexpr std::uint64_t kLongSpanTag = 5;
    static constexpr std::uint64_t kTagMask = 7;
    static constexpr std::size_t kInline = 7;
    static constexpr std::size_t kSpanLimit = std::size_t{1} << 30;
    // Where the inline bytes sit: the byte holding the tag bits is the word's lowest.
    static constexpr std::size_t kInlineOffset = std::endian::native == std::endian::little ? 1 : 0;
    static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 8 && alignof(Span) >= 8);

    // A heap text: its size, then its bytes.
    struct HeapText {
        std::size_t size;
        char* data() noexcept { return reinterpret_cast<char*>(this + 1); }
        const char* data() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    };

    void despan_span(std::string_view source);

    static RawString unset_state() noexcept {
        RawString r;
        r.w_ = kUnsetTag;
        return r;
    }
    bool is_unset_state() const noexcept { return w_ == kUnsetTag; }

    std::uint64_t tag() const noexcept { return w_ & kTagMask; }
    const HeapText* heap() const noexcept { return reinterpret_cast<const HeapText*>(w_); }
    const Span* long_span() const noexcept { return reinterpret_cast<const Span*>(w_ & ~kTagMask); }
    Span span_value() const noexcept {
        if (tag() == kLongSpanTag) return *long_span();
        constexpr std::uint64_t k30 = (std::uint64_t{1} << 30) - 1;
        return Span{static_cast<std::size_t>((w_ >> 4) & k30),
                    static_cast<std::size_t>((w_ >> 34) & k30)};
    }
    std::string_view owned_text() const noexcept {
        if (tag() == kHeapTag) return std::string_view(heap()->data(), heap()->size);
        return std::string_view(reinterpret_cast<const char*>(&w_) + kInlineOffset,
                                (w_ >> 3) & kTagMask);
    }
    // Only from Empty.
    void assign(std::string_view text) {
        if (text.empty()) return;
        if (text.size() <= kInline) {
            // Shifted in rather than copied through memory: a narrow store followed by a wide
            // load of the same word stalls.
            std::uint64_t w = kInlineTag | (std::uint64_t{text.size()} << 3);
            for (std::size_t i = 0; i < text.size(); ++i) {
                const std::size_t byte = i + kInlineOffset;
                const std::size_t shift =
                    8 * (std::endian::native == std::endian::little ? byte : 7 - byte);
                w |= std::uint64_t{static_cast<unsigned char>(text[i])} << shift;
            }
            w_ = w;
        } else {
            auto* h = static_cast<HeapText*>(::operator new(sizeof(HeapText) + text.size()));
            h->size = text.size();
            std::memcpy(h->data(), text.data(), text.size());
            w_ = reinterpret_cast<std::uintptr_t>(h);
        }
    }
    void copy_from(const RawString& other) {
        if (other.tag() == kHeapTag) {
            assign(other.owned_text());
        } else if (other.tag() == kLongSpanTag) {
            w_ = reinterpret_cast<std::uintptr_t>(new Span(*other.long_span())) | kLongSpanTag;
        } else {
            w_ = other.w_;
        }
    }
    // Inline down to the test, so that clearing a text held in the word costs no call: only
    // heap texts and long spans own memory.
    [[gnu::always_inline]] void reset() noexcept {
        if (tag() == kHeapTag || tag() == kLongSpanTag) release();
        w_ = kEmptyTag;
    }
    [[gnu::noinline]] static RawString from_long_text(std::string_view text) {
        RawString r;
        r.assign(text);
        return r;
    }
    [[gnu::noinline]] void release() noexcept {
        if (tag() == kHeapTag) {
            ::operator delete(reinterpret_cast<HeapText*>(w_));
        } else {
            delete long_span();
        }
    }

    std::uint64_t w_;
};

static_assert(sizeof(RawString) == 8);

// An optional raw text (or written form) that keeps "unset" in a spare state of the text itself,
// so it is no larger than the text. Behaves as std::optional<T>, also when moved from: an unset
// one stays unset, a set one is left holding an empty text.
template <class T>
class SpareOptional {
  public:
    using value_type = T;

    SpareOptional() noexcept : v_(T::unset_state()) {}
    SpareOptional(std::nullopt_t) noexcept : SpareOptional() {}
    SpareOptional(T v) noexcept : v_(std::move(v)) {}
    SpareOptional(const SpareOptional&) = default;
    SpareOptional(SpareOptional&& other) noexcept : v_(std::move(other.v_)) {
        if (!has_value()) other.reset();
    }
    SpareOptional& operator=(const SpareOptional&) = default;
    SpareOptional& operator=(SpareOptional&& other) noexcept {
        if (this != &other) {
            v_ = std::move(other.v_);
            if (!has_value()) other.reset();
        }
        return *this;
    }
    SpareOptional& operator=(std::nullopt_t) noexcept {
        reset();
        return *this;
    }
    SpareOptional& operator=(T v) noexcept {
        v_ = std::move(v);
        return *this;
    }
    ~SpareOptional() = default;

    bool has_value() const noexcept { return !v_.is_unset_state(); }
    explicit operator bool() const noexcept { return has_value(); }
    void reset() noexcept { v_ = T::unset_state(); }
    template <class... Args>
    T& emplace(Args&&... args) {
        v_ = T(std::forward<Args>(args)...);
        return v_;
    }

    T& operator*() noexcept { return v_; }
    const T& operator*() const noexcept { return v_; }
    T* operator->() noexcept { return &v_; }
    const T* operator->() const noexcept { return &v_; }
    T& value() {
        if (!has_value()) throw std::bad_optional_access();
        return v_;
    }
    const T& value() const {
        if (!has_value()) throw std::bad_optional_access();
        return v_;
    }

    friend bool operator==(const SpareOptional& a, const SpareOptional& b) noexcept {
        if (a.has_value() != b.has_value()) return false;
        return !a.has_value() || a.v_ == b.v_;
    }
    friend bool operator==(const SpareOptional& a, std::nullopt_t) noexcept {
        return !a.has_value();
    }

  private:
    T v_;
};

using OptionalRaw = SpareOptional<RawString>;

// The text a decor side or trailing text holds of its own. Only owned text counts: empty, unset
// and span-valued texts read as "" (an unset side is written as its place's default).
inline std::string_view explicit_text(const RawString& raw) {
    return raw.is_owned() ? *raw.as_str() : std::string_view();
}
inline std::string_view explicit_text(const OptionalRaw& raw) {
    return raw ? explicit_text(*raw) : std::string_view();
}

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
    OptionalRaw prefix;
    OptionalRaw suffix;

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
    static Repr from_span(Span span) { return Repr(RawString::from_span(span)); }

    // Writes against a source that must be given; carriage returns left out.
    void encode(std::string& out, std::string_view source) const;
    std::string debug() const { return raw.debug(); }
    friend bool operator==(const Repr&, const Repr&) = default;

  private:
    template <class T>
    friend class SpareOptional;
    static Repr unset_state() noexcept { return Repr(RawString::unset_state()); }
    bool is_unset_state() const noexcept { return raw.is_unset_state(); }
};

using OptionalRepr = SpareOptional<Repr>;

// Default written forms of scalars (the value's text when it has none of its own).
void write_default_repr(std::string& out, std::string_view value);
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
    OptionalRepr repr;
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
