#include "toml_syntax/lexer.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace toml_syntax {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Bytes that end an unquoted run.
constexpr std::array<bool, 256> kUnquotedStop = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("\t\n\r #,.=[]{}"))
        t[c] = true;
    return t;
}();

bool at(std::string_view s, std::size_t i, std::string_view needle) noexcept {
    return s.size() - i >= needle.size() &&
           std::memcmp(s.data() + i, needle.data(), needle.size()) == 0;
}

// End of a closing triple quote at `i`: after it plus at most two more of the same quote.
std::size_t after_closer(std::string_view s, std::size_t i, char q) noexcept {
    i += 3;
    for (int extra = 0; extra < 2 && i < s.size() && s[i] == q; ++extra)
        ++i;
    return i;
}

// Word-at-a-time search: strings and comments are long runs of bytes none of which matter.
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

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
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        const std::uint64_t hits = (bytes_equal(w, cs) | ...);
        if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
    }
    for (; i < n; ++i) {
        if (((s[i] == cs) || ...)) return i;
    }
    return n;
}

std::size_t lex_ml_basic(std::string_view s, std::size_t i) noexcept {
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

std::size_t lex_basic(std::string_view s, std::size_t i) noexcept {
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

std::size_t lex_ml_literal(std::string_view s, std::size_t i) noexcept {
    const std::size_t found = s.find("'''", i);
    return found == std::string_view::npos ? s.size() : after_closer(s, found, '\'');
}

std::size_t lex_literal(std::string_view s, std::size_t i) noexcept {
    i = find_any<'\'', '\n'>(s, i);
    return i < s.size() && s[i] == '\'' ? i + 1 : i;
}

}  // namespace

Lexer::Lexer(std::string_view text) noexcept
    : text_(text), pos_(text.starts_with(kBom) ? kBom.size() : 0) {}

namespace {

struct Cut {
    std::size_t end;
    TokenKind kind;
};

// Cuts one token starting at `start` (< s.size()).
inline Cut cut(std::string_view s, std::size_t start) noexcept {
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
            ++i;
            while (i < n && !kUnquotedStop[static_cast<unsigned char>(s[i])])
                ++i;
            kind = TokenKind::Unquoted;
            break;
    }
    return {i, kind};
}

}  // namespace

std::optional<Token> Lexer::next() noexcept {
    const std::size_t n = text_.size();
    const std::size_t start = pos_;
    if (start >= n) {
        if (done_) return std::nullopt;
        done_ = true;
        return Token{Span::at(n), TokenKind::EndOfInput};
    }
    const Cut c = cut(text_, start);
    pos_ = c.end;
    return Token{Span{start, c.end}, c.kind};
}

std::vector<Token> Lexer::into_vec() {
    std::vector<Token> tokens;
    if (done_) return tokens;
    // At most one token per byte, plus the end token; reserving does not touch the memory.
    tokens.reserve(text_.size() - pos_ + 1);
    // A local copy: stores into the list could otherwise alias the text's view.
    const std::string_view text = text_;
    for (std::size_t start = pos_; start < text.size();) {
        const Cut c = cut(text, start);
        tokens.push_back(Token{Span{start, c.end}, c.kind});
        start = c.end;
    }
    pos_ = text.size();
    done_ = true;
    tokens.push_back(Token{Span::at(text.size()), TokenKind::EndOfInput});
    return tokens;
}

}  // namespace toml_syntax
