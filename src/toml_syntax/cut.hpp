// Cutting one token off the front of the text: the lexer's rules, shared by the token list and
// by the token stream the grammar reads from. Internal to the syntax layer.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "toml_syntax/token.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace toml_syntax::cut_detail {

// Bytes that end an unquoted run.
inline constexpr std::array<bool, 256> kUnquotedStop = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("\t\n\r #,.=[]{}"))
        t[c] = true;
    return t;
}();

// Bytes that start an unquoted token, leaving out UTF-8 continuation bytes (which start no
// token in a well-formed text), so that a span ending before one is on a character boundary.
inline constexpr std::array<bool, 256> kUnquotedStart = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = (c < 0x80 || c >= 0xC0);
    for (unsigned char c : std::string_view("\t\n\r #,.=[]{}\"'"))
        t[c] = false;
    return t;
}();

// End of the run of blanks at `i`.
inline std::size_t skip_blanks(std::string_view s, std::size_t i) noexcept {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return i;
}

inline bool at(std::string_view s, std::size_t i, std::string_view needle) noexcept {
    return s.size() - i >= needle.size() &&
           std::memcmp(s.data() + i, needle.data(), needle.size()) == 0;
}

// End of a closing triple quote at `i`: after it plus at most two more of the same quote.
inline std::size_t after_closer(std::string_view s, std::size_t i, char q) noexcept {
    i += 3;
    for (int extra = 0; extra < 2 && i < s.size() && s[i] == q; ++extra)
        ++i;
    return i;
}

// Word-at-a-time search: strings and comments are long runs of bytes none of which matter.
inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kHighs = 0x8080808080808080u;

// High bit set in each byte of `w` equal to `c`; exact for the lowest such byte, which is
// all the callers use (a borrow can only mark bytes above a true match).
constexpr std::uint64_t bytes_equal(std::uint64_t w, char c) noexcept {
    const std::uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
    return (x - kOnes) & ~x & kHighs;
}

// Index of the first byte at or after `i` that is one of `cs`, or `s.size()`.
template <char... cs>
std::size_t find_any(std::string_view s, std::size_t i) noexcept {
    static_assert(std::endian::native == std::endian::little);
    const std::size_t n = s.size();
    const char* const p = s.data();
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i hits = (_mm_cmpeq_epi8(v, _mm_set1_epi8(cs)) | ...);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
#endif
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        const std::uint64_t hits = (bytes_equal(w, cs) | ...);
        if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
    }
    for (; i < n; ++i) {
        if (((p[i] == cs) || ...)) return i;
    }
    return n;
}

// End of the unquoted run that starts before `i`: the first stop byte at or after `i`.
inline std::size_t unquoted_end(std::string_view s, std::size_t i) noexcept {
    const std::size_t n = s.size();
#if defined(__SSE2__)
    const char* const p = s.data();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // "[" and "{", "]" and "}" differ only in the 0x20 bit.
        const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
        const __m128i hits =
            _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')) | _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')) |
            _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')) | _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')) |
            _mm_cmpeq_epi8(v, _mm_set1_epi8('#')) | _mm_cmpeq_epi8(v, _mm_set1_epi8(',')) |
            _mm_cmpeq_epi8(v, _mm_set1_epi8('.')) | _mm_cmpeq_epi8(v, _mm_set1_epi8('=')) |
            _mm_cmpeq_epi8(folded, _mm_set1_epi8('{')) | _mm_cmpeq_epi8(folded, _mm_set1_epi8('}'));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
#endif
    while (i < n && !kUnquotedStop[static_cast<unsigned char>(s[i])])
        ++i;
    return i;
}

inline std::size_t lex_ml_basic(std::string_view s, std::size_t i) noexcept {
    const std::size_t n = s.size();
    for (;;) {
        i = find_any<'"', '\\'>(s, i);
        if (i >= n) return n;
        if (s[i] == '"') {
            if (at(s, i, R"(""")")) return after_closer(s, i, '"');
            ++i;
            continue;
        }
        ++i;  // a backslash escapes the next backslash or quote
        if (i < n && (s[i] == '\\' || s[i] == '"')) ++i;
    }
}

inline std::size_t lex_basic(std::string_view s, std::size_t i) noexcept {
    const std::size_t n = s.size();
    for (;;) {
        i = find_any<'"', '\n', '\\'>(s, i);
        if (i >= n) return n;
        if (s[i] == '"') return i + 1;
        if (s[i] == '\n') return i;
        ++i;
        if (i < n && (s[i] == '\\' || s[i] == '"')) ++i;
    }
}

inline std::size_t lex_ml_literal(std::string_view s, std::size_t i) noexcept {
    const std::size_t found = s.find("'''", i);
    return found == std::string_view::npos ? s.size() : after_closer(s, found, '\'');
}

inline std::size_t lex_literal(std::string_view s, std::size_t i) noexcept {
    i = find_any<'\'', '\n'>(s, i);
    return i < s.size() && s[i] == '\'' ? i + 1 : i;
}

}  // namespace toml_syntax::cut_detail

namespace toml_syntax {

struct Cut {
    std::size_t end;
    TokenKind kind;
};

// Cuts one token starting at `start` (< s.size()).
[[gnu::always_inline]] inline Cut cut_token(std::string_view s, std::size_t start) noexcept {
    using namespace cut_detail;
    const std::size_t n = s.size();
    std::size_t i = start;
    TokenKind kind;
    const char c = s[i];
    switch (c) {
        case ' ':
        case '\t':
            ++i;
            while (i < n && (s[i] == ' ' || s[i] == '\t'))
                ++i;
            kind = TokenKind::Whitespace;
            break;
        case '\n':
            ++i;
            kind = TokenKind::Newline;
            break;
        case '\r':
            i += (i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
            kind = TokenKind::Newline;
            break;
        case '#':
            i = find_any<'\n', '\r'>(s, i + 1);
            kind = TokenKind::Comment;
            break;
        case ',':
        case '.':
        case '=':
        case '[':
        case ']':
        case '{':
        case '}':
            ++i;
            kind = static_cast<TokenKind>(c);
            break;
        case '"':
            if (at(s, i, R"(""")")) {
                i = lex_ml_basic(s, i + 3);
                kind = TokenKind::MultiLineBasicString;
            } else {
                i = lex_basic(s, i + 1);
                kind = TokenKind::BasicString;
            }
            break;
        case '\'':
            if (at(s, i, "'''")) {
                i = lex_ml_literal(s, i + 3);
                kind = TokenKind::MultiLineLiteralString;
            } else {
                i = lex_literal(s, i + 1);
                kind = TokenKind::LiteralString;
            }
            break;
        default:
            i = unquoted_end(s, i + 1);
            kind = TokenKind::Unquoted;
            break;
    }
    return {i, kind};
}

}  // namespace toml_syntax
