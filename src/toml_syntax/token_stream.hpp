// The tokens of a lexer cut on demand, for the grammar: the same tokens, in the same order, as
// `Lexer::into_vec` gives, without storing them all. Internal to the syntax layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "toml_syntax/cut.hpp"
#include "toml_syntax/lexer.hpp"
#include "toml_syntax/token.hpp"

namespace toml_syntax {

// A cursor over the remaining tokens of a lexer, one token of lookahead cut ahead. Reads past the
// last token give an end-of-input token at the end of the text; once the end token is taken the
// stream is exhausted. The grammar's straight-line paths read the text itself and then move the
// stream past what they read with `resume_at`.
class TokenStream {
  public:
    explicit TokenStream(const Lexer& lexer) noexcept;

    bool exhausted() const noexcept { return exhausted_; }
    Token peek() const noexcept { return Token{Span{start_, end_}, kind_}; }
    TokenKind peek_kind() const noexcept { return kind_; }
    // The token after the next one.
    Token peek_second() const noexcept;

    [[gnu::always_inline]] Token take() noexcept {
        const Token t = peek();
        if (t.kind == TokenKind::EndOfInput) [[unlikely]] {
            exhausted_ = true;
            return t;
        }
        if (!is_trivia(t.kind)) significant_end_ = t.span.end;
        cut_at(t.span.end);
        return t;
    }

    // End of the last token taken that is not whitespace, a line end, a comment or the end.
    std::size_t last_significant_end() const noexcept { return significant_end_; }

    // The whole input; offsets are into it.
    std::string_view text() const noexcept { return text_; }
    // Continues with the token at `pos`, after the tokens up to it were read from the text;
    // `significant_end` is the end of the last significant one among them.
    void resume_at(std::size_t pos, std::size_t significant_end) noexcept {
        significant_end_ = significant_end;
        cut_at(pos);
    }

  private:
    static constexpr bool is_trivia(TokenKind k) noexcept {
        return k == TokenKind::Whitespace || k == TokenKind::Newline || k == TokenKind::Comment;
    }
    // Cuts the token at `pos` into the next token (the end token at the end of the text).
    [[gnu::always_inline]] void cut_at(std::size_t pos) noexcept {
        if (pos >= text_.size()) [[unlikely]] {
            set_next(text_.size(), text_.size(), TokenKind::EndOfInput);
            return;
        }
        const Cut c = cut_token(text_, pos);
        set_next(pos, c.end, c.kind);
    }

    void set_next(std::size_t start, std::size_t end, TokenKind kind) noexcept {
        start_ = start;
        end_ = end;
        kind_ = kind;
    }

    std::string_view text_;
    // The next token, its offsets apart: stored one word at a time, they must not be read back
    // as one wider load, which would wait for both stores to reach the cache.
    std::size_t start_ = 0;
    TokenKind kind_ = TokenKind::EndOfInput;
    std::size_t end_ = 0;
    std::size_t significant_end_ = 0;
    bool exhausted_ = false;
};

}  // namespace toml_syntax
