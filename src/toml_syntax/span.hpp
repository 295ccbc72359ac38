// Byte ranges into the parsed text and the quoting style of keys and scalars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace toml_syntax {

// Half-open range of byte offsets into the whole input (a skipped BOM still counts).
// An empty span marks a position.
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;

    static constexpr Span at(std::size_t pos) noexcept { return {pos, pos}; }
    constexpr bool empty() const noexcept { return start == end; }
    constexpr std::size_t len() const noexcept { return end > start ? end - start : 0; }
    friend constexpr bool operator==(Span, Span) = default;
};

// Which of the four string forms a text uses. The codes equal those of the matching
// string token kinds, so the grammar passes a token kind on without translation.
// Absence (unquoted text) is `std::nullopt`.
enum class QuoteStyle : std::uint8_t {
    MultiLineLiteralString = 1,
    MultiLineBasicString = 2,
    BasicString = 0x22,
    LiteralString = 0x27,
};

// True when `pos` is the end of `text` or not a UTF-8 continuation byte.
constexpr bool is_char_boundary(std::string_view text, std::size_t pos) noexcept {
    if (pos == text.size()) return true;
    if (pos > text.size()) return false;
    return (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

}  // namespace toml_syntax
