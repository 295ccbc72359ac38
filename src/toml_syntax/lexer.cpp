#include "toml_syntax/lexer.hpp"

#include "toml_syntax/cut.hpp"

namespace toml_syntax {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

Lexer::Lexer(std::string_view text) noexcept
    : text_(text), pos_(text.starts_with(kBom) ? kBom.size() : 0) {}

std::optional<Token> Lexer::next() noexcept {
    const std::size_t n = text_.size();
    const std::size_t start = pos_;
    if (start >= n) {
        if (done_) return std::nullopt;
        done_ = true;
        return Token{Span::at(n), TokenKind::EndOfInput};
    }
    const Cut c = cut_token(text_, start);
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
        const Cut c = cut_token(text, start);
        tokens.push_back(Token{Span{start, c.end}, c.kind});
        start = c.end;
    }
    pos_ = text.size();
    done_ = true;
    tokens.push_back(Token{Span::at(text.size()), TokenKind::EndOfInput});
    return tokens;
}

}  // namespace toml_syntax
