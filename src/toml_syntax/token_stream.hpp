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

    bool exhausted() const noexcept { return next_ >= filled_; }
    // Two slots after the last token hold the end token read past the end, so reads need no
    // bounds check.
    const Token& peek() const noexcept { return batch_[next_]; }
    TokenKind peek_kind() const noexcept { return batch_[next_].kind; }
    // The token after the next one.
    const Token& peek_second() const noexcept { return batch_[next_ + 1]; }

    [[gnu::always_inline]] Token take() noexcept {
        const Token t = batch_[next_];
        next_ += next_ < filled_ ? 1 : 0;
        // Two tokens of lookahead stay buffered until the text is cut to its end.
        if (next_ > refill_after_) [[unlikely]]
            refill();
        return t;
    }

    // End of the last token taken that is not whitespace, a line end, a comment or the end.
    std::size_t last_significant_end() const noexcept;

  private:
    static constexpr std::uint32_t kBatch = 64;

    // Moves the unread tokens to the front and cuts more behind them.
    [[gnu::noinline]] void refill() noexcept;

    std::string_view text_;
    std::size_t pos_;  // start of the text not yet cut
    std::uint32_t next_ = 0;
    std::uint32_t filled_ = 0;
    // `refill` is due once `next_` passes this; never, once the end token is in the batch.
    std::uint32_t refill_after_ = 0;
    // The last significant end among the tokens taken and already dropped from the batch.
    std::size_t dropped_significant_end_ = 0;
    Token past_end_;
    Token batch_[kBatch + 2];
};

}  // namespace toml_syntax
