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

template <class T>
class SpareOptional;

// One piece of raw text: empty, an owned non-empty text, or (only while a parse builds its tree)
// a span of the text being parsed.
//
// Kept to 16 bytes because every key and value holds several: owned texts of up to 15 bytes
// (most decor and short written forms) sit inline, longer ones on the heap. A fourth state,
// "unset", is used only by SpareOptional, so that an optional raw text costs no more than a text.
class RawString {
  public:
    enum class Kind : std::uint8_t { Empty, Owned, SourceSpan };

    RawString() noexcept : bytes_{}, tag_(kEmptyTag) {}
    explicit RawString(std::string_view text) : RawString() { assign(text); }
    explicit RawString(const std::string& text) : RawString(std::string_view(text)) {}
    explicit RawString(const char* text) : RawString(std::string_view(text)) {}
    static RawString from_span(Span span) noexcept {
        RawString r;
        put64(r.bytes_, span.start);
        put56(r.bytes_ + 8, span.end);
        r.tag_ = kSpanTag;
        return r;
    }

    RawString(const RawString& other) : RawString() { copy_from(other); }
    RawString(RawString&& other) noexcept : RawString() { take_from(other); }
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
    ~RawString() {
        if (tag_ == kHeapTag) delete[] heap_data();
    }

    Kind kind() const noexcept {
        if (tag_ == kEmptyTag) return Kind::Empty;
        return tag_ == kSpanTag ? Kind::SourceSpan : Kind::Owned;
    }
    bool is_empty() const noexcept { return tag_ == kEmptyTag; }
    bool is_owned() const noexcept { return tag_ != kEmptyTag && tag_ <= kHeapTag; }
    bool is_span() const noexcept { return tag_ == kSpanTag; }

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
    template <class T>
    friend class SpareOptional;
    friend struct Repr;

    // tag_: 0 Empty, 1 to kInline an inline text of that length, then heap, span, unset.
    static constexpr std::uint8_t kEmptyTag = 0;
    static constexpr std::uint8_t kInline = 15;
    static constexpr std::uint8_t kHeapTag = 16;
    static constexpr std::uint8_t kSpanTag = 17;
    static constexpr std::uint8_t kUnsetTag = 18;

    void despan_span(std::string_view source);

    static RawString unset_state() noexcept {
        RawString r;
        r.tag_ = kUnsetTag;
        return r;
    }
    bool is_unset_state() const noexcept { return tag_ == kUnsetTag; }

    static void put64(char* p, std::uint64_t v) noexcept { std::memcpy(p, &v, 8); }
    static std::uint64_t get64(const char* p) noexcept {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    // Sizes and span ends fit in 7 bytes.
    static void put56(char* p, std::uint64_t v) noexcept {
        for (int i = 0; i < 7; ++i)
            p[i] = static_cast<char>(v >> (8 * i));
    }
    static std::uint64_t get56(const char* p) noexcept {
        std::uint64_t v = 0;
        for (int i = 0; i < 7; ++i)
            v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        return v;
    }

    char* heap_data() const noexcept {
        char* p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    Span span_value() const noexcept { return Span{get64(bytes_), get56(bytes_ + 8)}; }
    std::string_view owned_text() const noexcept {
        return tag_ == kHeapTag ? std::string_view(heap_data(), get56(bytes_ + 8))
                                : std::string_view(bytes_, tag_);
    }
    // Only from Empty.
    void assign(std::string_view text) {
        if (text.empty()) return;
        if (text.size() <= kInline) {
            std::memcpy(bytes_, text.data(), text.size());
            tag_ = static_cast<std::uint8_t>(text.size());
        } else {
            char* data = new char[text.size()];
            std::memcpy(data, text.data(), text.size());
            std::memcpy(bytes_, &data, sizeof data);
            put56(bytes_ + 8, text.size());
            tag_ = kHeapTag;
        }
    }
    void copy_from(const RawString& other) {
        if (other.tag_ == kHeapTag) {
            assign(other.owned_text());
        } else {
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            tag_ = other.tag_;
        }
    }
    // Moves the other's state here (this is Empty) and leaves it Empty.
    void take_from(RawString& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        tag_ = std::exchange(other.tag_, kEmptyTag);
    }
    void reset() noexcept {
        if (tag_ == kHeapTag) delete[] heap_data();
        tag_ = kEmptyTag;
    }

    // Inline text; or a heap pointer and a 7-byte size; or a span start and a 7-byte end.
    alignas(8) char bytes_[15];
    std::uint8_t tag_;
};

static_assert(sizeof(RawString) == 16);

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
    static Repr from_span(Span span) noexcept { return Repr(RawString::from_span(span)); }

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
