// Decoding of key segments and scalar texts cut out of the source, and the conversion of
// decoded numbers. Positions in reported errors are relative to the start of the raw text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "toml_syntax/error.hpp"
#include "toml_syntax/source.hpp"

namespace toml_syntax {

// A decoded text: a view of text owned elsewhere (the source) until the first change, then an
// owned string. A text that decodes to a plain slice of the input is never copied.
class DecodedText final : public StringBuilder {
  public:
    DecodedText() noexcept = default;

    void clear() noexcept override;
    bool push_str(std::string_view text) override;
    bool push_char(char32_t c) override;

    std::string_view view() const noexcept {
        if (const auto* s = std::get_if<std::string>(&text_)) return *s;
        return std::get<std::string_view>(text_);
    }
    bool is_borrowed() const noexcept { return std::holds_alternative<std::string_view>(text_); }
    // The text as an owned string (moved out when owned).
    std::string take() &&;

  private:
    std::string& make_owned();
    std::variant<std::string_view, std::string> text_;
};

// Appends the UTF-8 encoding of a Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

// The string decoders; the caller passes an empty builder.
void decode_basic_string(std::string_view raw, StringBuilder& out, ErrorSink& errors);
void decode_literal_string(std::string_view raw, StringBuilder& out, ErrorSink& errors);
void decode_ml_basic_string(std::string_view raw, StringBuilder& out, ErrorSink& errors);
void decode_ml_literal_string(std::string_view raw, StringBuilder& out, ErrorSink& errors);
void decode_unquoted_key(std::string_view raw, StringBuilder& out, ErrorSink& errors);

// Classifies an unquoted scalar text and writes its normalised form.
ScalarKind decode_unquoted_scalar(std::string_view raw, StringBuilder& out, ErrorSink& errors);

// The nearest double to a decoded float text ("nan", "inf", with an optional sign, or a decimal
// with optional fraction and exponent, no underscores). Overflow gives an infinity and
// underflow a zero, both keeping the sign. nullopt when the text is no such number.
std::optional<double> parse_float(std::string_view text) noexcept;

// A decoded integer text (optional sign, then one or more digits of the radix, hexadecimal
// digits in either case) as a signed 64-bit value; nullopt when malformed or out of range.
std::optional<std::int64_t> parse_integer(std::string_view text, IntegerRadix radix) noexcept;

}  // namespace toml_syntax
