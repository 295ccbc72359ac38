// The input of one parse and the raw key/scalar texts cut out of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "toml_syntax/error.hpp"
#include "toml_syntax/event.hpp"
#include "toml_syntax/lexer.hpp"
#include "toml_syntax/span.hpp"

namespace toml_syntax {


// Output of the decoders. Both pushes answer whether they succeeded.
class StringBuilder {
  public:
    virtual void clear() = 0;
    virtual bool push_str(std::string_view text) = 0;
    virtual bool push_char(char32_t ch) = 0;

  protected:
    StringBuilder() = default;
    StringBuilder(const StringBuilder&) = default;
    StringBuilder& operator=(const StringBuilder&) = default;
    ~StringBuilder() = default;
};

enum class IntegerRadix : std::uint8_t { Dec = 0, Hex = 1, Oct = 2, Bin = 3 };

// What `Raw::decode_scalar` found: a tag plus one payload byte (the boolean's value or the
// integer's radix).
struct ScalarKind {
    enum class Tag : std::uint8_t { String = 0, Boolean = 1, DateTime = 2, Float = 3, Integer = 4 };

    Tag tag = Tag::String;
    std::uint8_t payload = 0;

    static constexpr ScalarKind string() noexcept { return {Tag::String, 0}; }
    static constexpr ScalarKind boolean(bool v) noexcept {
        return {Tag::Boolean, static_cast<std::uint8_t>(v)};
    }
    static constexpr ScalarKind datetime() noexcept { return {Tag::DateTime, 0}; }
    static constexpr ScalarKind floating() noexcept { return {Tag::Float, 0}; }
    static constexpr ScalarKind integer(IntegerRadix r) noexcept {
        return {Tag::Integer, static_cast<std::uint8_t>(r)};
    }

    constexpr bool boolean_value() const noexcept { return payload != 0; }
    constexpr IntegerRadix radix() const noexcept { return static_cast<IntegerRadix>(payload); }
    friend constexpr bool operator==(const ScalarKind&, const ScalarKind&) = default;
};

// The text of one key or scalar: its slice of the source, its span and its quoting.
struct Raw {
    std::string_view text;
    Span span;
    std::optional<QuoteStyle> quote;

    // Decoders measure error positions from the start of `text`; they report through a
    // ShiftedErrorSink so the caller's sink sees offsets into the whole input.
    void decode_key(StringBuilder& out, ErrorSink& errors) const;
    ScalarKind decode_scalar(StringBuilder& out, ErrorSink& errors) const;
};

// The whole input text of one parse, borrowed for the parse.
class Source {
  public:
    explicit Source(std::string_view text) noexcept : text_(text) {}

    std::string_view text() const noexcept { return text_; }

    Lexer lex() const noexcept { return Lexer(text_); }

    // The raw text under a span; nothing when the span is reversed, past the text, or not on
    // character boundaries.
    // Inline: the builder asks for every key and scalar.
    std::optional<Raw> get(Span span, std::optional<QuoteStyle> quote) const noexcept {
        if (span.end < span.start) return std::nullopt;
        if (!is_char_boundary(text_, span.start) || !is_char_boundary(text_, span.end)) {
            return std::nullopt;
        }
        return Raw{text_.substr(span.start, span.end - span.start), span, quote};
    }
    std::optional<Raw> get(const Event& event) const noexcept { return get(event.span, event.quote); }

  private:
    std::string_view text_;
};

}  // namespace toml_syntax
