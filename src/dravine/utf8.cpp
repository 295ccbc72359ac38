/*
 * Checks UTF-8 one character at a time. char_len decides from the lead byte how long the character
 * is and which range its second byte must fall in. valid_prefix skips runs of ASCII eight bytes at
 * a time and stops at the first bad character. char_count fails on any bad character.
 */
#include "dravine/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace dravine::utf8 {

namespace {

// The length of the well-formed character at the start of `s`, or 0.
std::size_t char_len(std::string_view s) noexcept {
    // Callers pass a non-empty view; both loops test i < size before calling.
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        // Narrowing the second byte rejects overlong forms, surrogates and code points past
        // U+10FFFF; e.g. after E0 only A0..BF is accepted.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // A character cut off by the end of the text counts as malformed.
    if (s.size() < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
    }
    return len;
}

}  // namespace

std::size_t valid_prefix(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        // Eight ASCII bytes at a time.
        if (text.size() - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            // No byte of the word has its high bit set, so all eight bytes are one-byte
            // characters.
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const std::size_t len = char_len(text.substr(i));
        if (len == 0) return i;
        i += len;
    }
    return i;
}

std::optional<std::size_t> char_count(std::string_view text) noexcept {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const std::size_t len = char_len(text.substr(i));
        if (len == 0) return std::nullopt;
        i += len;
    }
    return count;
}

}  // namespace dravine::utf8
