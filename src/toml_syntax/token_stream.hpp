// The tokens of a lexer cut on demand, for the grammar: the same tokens, in the same order, as
// `Lexer::into_vec` gives, without storing them all. Internal to the syntax layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "toml_syntax/lexer.hpp"
#include "toml_syntax/token.hpp"

namespace toml_syntax {

// A cursor over the remaining tokens of a lexer. Tokens are cut a small batch at a time into a
// buffer that stays in cache, so taking one is cheap and the cutting loop stays tight. Reads
// past the last token give an end-of-input token at the end of the text; once the end token
// is taken the stream is exhausted.
class TokenStream {
  public:
    explicit TokenStream(const Lexer& lexer) noexcept;

    bool exhausted() const noexcept { return next_ >= filled_ && ended_; }
    const Token& peek() const noexcept { return next_ < filled_ ? batch_[next_] : past_end_; }
    TokenKind peek_kind() const noexcept { return peek().kind; }
    // The token after the next one.
    const Token& peek_second() const noexcept {
        return next_ + 1 < filled_ ? batch_[next_ + 1] : past_end_;
    }

    [[gnu::always_inline]] Token take() noexcept {
        if (next_ >= filled_) return past_end_;
        const Token t = batch_[next_];
        ++next_;
        if (!is_trivia(t.kind)) last_significant_end_ = t.span.end;
        // Two tokens of lookahead stay buffered until the text is cut to its end.
        if (filled_ - next_ < 2 && !ended_) [[unlikely]]
            refill();
        return t;
    }

    // End of the last token taken that is not whitespace, a line end, a comment or the end.
    std::size_t last_significant_end() const noexcept { return last_significant_end_; }

  private:
    static constexpr std::uint32_t kBatch = 64;

    static bool is_trivia(TokenKind k) noexcept {
        return k == TokenKind::Whitespace || k == TokenKind::Newline || k == TokenKind::Comment ||
               k == TokenKind::EndOfInput;
    }

    // Moves the unread tokens to the front and cuts more behind them.
    [[gnu::noinline]] void refill() noexcept;

    std::string_view text_;
    std::size_t pos_;  // start of the text not yet cut
    bool ended_;       // the end token is in the batch (or the lexer had given it)
    std::uint32_t next_ = 0;
    std::uint32_t filled_ = 0;
    std::size_t last_significant_end_ = 0;
    Token past_end_;
    Token batch_[kBatch];
};

}  // namespace toml_syntax
