#include "toml_syntax/token_stream.hpp"

#include "toml_syntax/cut.hpp"

namespace toml_syntax {

TokenStream::TokenStream(const Lexer& lexer) noexcept
    : text_(lexer.text_),
      pos_(lexer.pos_),
      ended_(lexer.done_),
      // A lexer that already gave its end token has no tokens left: an empty list, read as one
      // whose end is at offset 0.
      past_end_{Span::at(lexer.done_ ? 0 : lexer.text_.size()), TokenKind::EndOfInput} {
    refill();
}

void TokenStream::refill() noexcept {
    if (ended_) return;
    std::uint32_t n = 0;
    for (std::uint32_t i = next_; i < filled_; ++i)
        batch_[n++] = batch_[i];
    const std::string_view text = text_;
    std::size_t start = pos_;
    while (n < kBatch && start < text.size()) {
        const Cut c = cut_token(text, start);
        batch_[n++] = Token{Span{start, c.end}, c.kind};
        start = c.end;
    }
    pos_ = start;
    if (n < kBatch) {
        batch_[n++] = Token{Span::at(text.size()), TokenKind::EndOfInput};
        ended_ = true;
    }
    next_ = 0;
    filled_ = n;
}

}  // namespace toml_syntax
