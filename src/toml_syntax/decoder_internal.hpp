// Helpers shared by the decoders: error reporting relative to one raw text.
#pragma once

#include <optional>
#include <string_view>

#include "toml_syntax/error.hpp"
#include "toml_syntax/source.hpp"

namespace toml_syntax::detail {

// Reports errors about one raw text; the context is the whole text unless told otherwise.
class Reporter {
  public:
    Reporter(std::string_view raw, ErrorSink& sink) noexcept : raw_(raw), sink_(sink) {}

    void error(std::string_view description, Span unexpected,
               std::optional<ExpectedList> expected) const {
        sink_.report_error(
            ParseError{Span{0, raw_.size()}, unexpected, std::string(description), expected});
    }
    void error_no_context(std::string_view description, Span unexpected,
                          std::optional<ExpectedList> expected) const {
        sink_.report_error(
            ParseError{std::nullopt, unexpected, std::string(description), expected});
    }

    // A push that failed is reported, never fatal.
    void push_str(StringBuilder& out, std::string_view text) const {
        if (!out.push_str(text)) alloc_failed();
    }
    void push_char(StringBuilder& out, char32_t c) const {
        if (!out.push_char(c)) alloc_failed();
    }

    std::string_view raw() const noexcept { return raw_; }

  private:
    void alloc_failed() const {
        error_no_context("could not allocate for string", Span{0, raw_.size()}, std::nullopt);
    }

    std::string_view raw_;
    ErrorSink& sink_;
};

inline constexpr ExpectedList kNothing{};

constexpr bool is_digit(unsigned char c) noexcept {
    return c >= '0' && c <= '9';
}
constexpr bool is_hex_digit(unsigned char c) noexcept {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace toml_syntax::detail
