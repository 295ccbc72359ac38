// Tokens: spans into the input tagged with a one-byte kind.
#pragma once

#include <cstdint>

#include "toml_syntax/span.hpp"

namespace toml_syntax {

// Punctuation and whitespace kinds are coded by their own character; string kinds share
// their codes with `QuoteStyle`. No kind is 0.
enum class TokenKind : std::uint8_t {
    MultiLineLiteralString = 1,
    MultiLineBasicString = 2,
    Unquoted = 3,
    EndOfInput = 4,
    Newline = 0x0A,
    Whitespace = 0x20,
    BasicString = 0x22,
    Comment = 0x23,
    LiteralString = 0x27,
    Comma = 0x2C,
    Dot = 0x2E,
    Equals = 0x3D,
    OpenBracket = 0x5B,
    CloseBracket = 0x5D,
    OpenBrace = 0x7B,
    CloseBrace = 0x7D,
};

struct Token {
    Span span;
    TokenKind kind;

    friend constexpr bool operator==(const Token&, const Token&) = default;
};

constexpr bool is_string_token(TokenKind k) noexcept {
    return k == TokenKind::BasicString || k == TokenKind::LiteralString ||
           k == TokenKind::MultiLineBasicString || k == TokenKind::MultiLineLiteralString;
}

constexpr bool is_key_token(TokenKind k) noexcept {
    return k == TokenKind::Unquoted || is_string_token(k);
}

}  // namespace toml_syntax
