// Cuts TOML text into delimiter-level tokens in one pass. Never fails: content checks
// (bad characters, escapes, lone CR, unterminated strings) belong to later stages.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "toml_syntax/token.hpp"

namespace toml_syntax {

class Lexer {
  public:
    // `text` is the whole input; lexing starts after a leading UTF-8 byte-order mark.
    explicit Lexer(std::string_view text) noexcept;

    // The next token; the end-of-input token once at the end, then nothing.
    std::optional<Token> next() noexcept;

    // Every remaining token; the list ends with exactly one end-of-input token.
    std::vector<Token> into_vec();

  private:
    friend class TokenStream;

    std::string_view text_;  // the whole input, for offsets
    std::size_t pos_ = 0;    // start of the text not yet cut
    bool done_ = false;
};

}  // namespace toml_syntax
