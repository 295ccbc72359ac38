#include "toml_syntax/token_stream.hpp"

#include <limits>

#include "toml_syntax/cut.hpp"

namespace toml_syntax {
namespace {

bool is_trivia(TokenKind k) noexcept {
    return k == TokenKind::Whitespace || k == TokenKind::Newline || k == TokenKind::Comment ||
           k == TokenKind::EndOfInput;
}

// End of the last significant token among `tokens[0, n)`, or `fallback`.
std::size_t significant_end(const Token* tokens, std::uint32_t n, std::size_t fallback) noexcept {
    while (n-- > 0) {
        if (!is_trivia(tokens[n].kind)) return tokens[n].span.end;
    }
    return fallback;
}

}  // namespace

TokenStream::TokenStream(const Lexer& lexer) noexcept
    : text_(lexer.text_),
      pos_(lexer.pos_),
      // A lexer that already gave its end token has no tokens left: an empty list, read as one
      // whose end is at offset 0.
      past_end_{Span::at(lexer.done_ ? 0 : lexer.text_.size()), TokenKind::EndOfInput} {
    if (lexer.done_) {
        refill_after_ = std::numeric_limits<std::uint32_t>::max();
        batch_[0] = batch_[1] = past_end_;
    } else {
        refill();
    }
}

std::size_t TokenStream::last_significant_end() const noexcept {
    return significant_end(batch_, next_, dropped_significant_end_);
}

void TokenStream::refill() noexcept {
    dropped_significant_end_ = significant_end(batch_, next_, dropped_significant_end_);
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
    next_ = 0;
    if (n < kBatch) {
        batch_[n++] = past_end_;  // the end token
        refill_after_ = std::numeric_limits<std::uint32_t>::max();
    } else {
        refill_after_ = n - 2;
    }
    filled_ = n;
    batch_[n] = batch_[n + 1] = past_end_;
}

}  // namespace toml_syntax
