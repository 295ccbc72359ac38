#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
class RawString {
  public:
    enum class Kind : std::uint8_t { Empty, Owned, SourceSpan };

    RawString() noexcept = default;
    explicit RawString(std::string_view text) {
        if (!text.empty()) v_.emplace<std::string>(text);
    }
    explicit RawString(std::string&& text) {
        if (!text.empty()) v_.emplace<std::string>(std::move(text));
    }
    explicit RawString(const char* text) : RawString(std::string_view(text)) {}
    static RawString from_span(Span span) noexcept {
        RawString r;
        r.v_ = span;
        return r;
    }

    Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
    bool is_empty() const noexcept { return kind() == Kind::Empty; }
    bool is_owned() const noexcept { return kind() == Kind::Owned; }
    bool is_span() const noexcept { return kind() == Kind::SourceSpan; }

    // The text without a source: Owned gives its text, Empty "", a span nothing.
    std::optional<std::string_view> as_str() const noexcept {
        if (const auto* s = std::get_if<std::string>(&v_)) return std::string_view(*s);
        if (is_empty()) return std::string_view();
        return std::nullopt;
    }
    std::optional<Span> span() const noexcept {
        if (const auto* s = std::get_if<Span>(&v_)) return *s;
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
        if (const auto* s = std::get_if<std::string>(&v_)) {
            append_without_cr(out, *s);
        } else if (is_span()) {
            append_without_cr(out, default_text);
        }
    }

    std::string debug() const;

    friend bool operator==(const RawString& a, const RawString& b) noexcept;

  private:
    std::variant<std::monostate, std::string, Span> v_;
};

// The bytes of the source a span covers, after checking the span against it.
std::string_view checked_slice(std::string_view source, Span span);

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
