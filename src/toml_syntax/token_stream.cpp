#include "toml_syntax/token_stream.hpp"

#include "toml_syntax/cut.hpp"

namespace toml_syntax {

TokenStream::TokenStream(const Lexer& lexer) noexcept : text_(lexer.text_) {
    if (lexer.done_) {
        // A lexer that already gave its end token has no tokens left: an empty list, read as
        // one whose end is at offset 0.
        set_next(0, 0, TokenKind::EndOfInput);
        exhausted_ = true;
    } else {
        cut_at(lexer.pos_);
    }
}

Token TokenStream::peek_second() const noexcept {
    const std::size_t pos = end_;
    if (kind_ == TokenKind::EndOfInput || pos >= text_.size())
        return Token{Span::at(text_.size()), TokenKind::EndOfInput};
    const Cut c = cut_token(text_, pos);
    return Token{Span{pos, c.end}, c.kind};
}

}  // namespace toml_syntax
