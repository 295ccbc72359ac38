#pragma once

// The single failure a parse returns, and the error sink that keeps the first problem reported.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "toml_syntax/error.hpp"
#include "toml_syntax/span.hpp"

namespace dravine {

using toml_syntax::Span;

// Where an error is, in characters (not bytes): its offset from the start of the text, 0-based,
// and the line and column of that offset, 1-based. An error past the end of the text counts the
// places beyond it as characters.
struct TextPosition {
    std::size_t offset;
    std::size_t line;
    std::size_t column;
};

class TomlError {
  public:
    // The message is the description, then ", expected " and the expected items when the error
    // has an expected list; the position is the error's unexpected span.
    TomlError(std::shared_ptr<const std::string> text, const toml_syntax::ParseError& error);

    const std::optional<Span>& span() const noexcept { return span_; }
    const std::string& message() const noexcept { return message_; }
    // The whole parsed text as given (a byte-order mark included); null when none is kept.
    const std::shared_ptr<const std::string>& input() const noexcept { return text_; }

    // The full failure text, always ending with a line feed: header with line and column, the
    // source line with a gutter, carets, then the message. Without a position or a text, the
    // message line alone.
    std::string display() const;

    // The position of the error's span, derived from its start alone; empty without a position
    // or a text. display()'s column keeps its own rule, in bytes where the error cuts a character.
    std::optional<TextPosition> position() const noexcept;

  private:
    std::optional<Span> span_;
    std::string message_;
    std::shared_ptr<const std::string> text_;
};

// Keeps the first error of one parse. The parsed text is copied once, when that error arrives.
class TomlSink final : public toml_syntax::ErrorSink {
  public:
    explicit TomlSink(std::string_view text) noexcept : text_(text) {}

    void report_error(toml_syntax::ParseError error) override;

    bool has_error() const noexcept { return first_.has_value(); }
    const std::optional<TomlError>& error() const noexcept { return first_; }
    std::optional<TomlError> take_error() noexcept { return std::exchange(first_, std::nullopt); }

  private:
    std::optional<TomlError> first_;
    std::string_view text_;
    std::shared_ptr<const std::string> copy_;
};

// The outcome of a parse: the parsed thing or the failure.
template <class T>
class ParseResult {
  public:
    ParseResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    ParseResult(TomlError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const TomlError& error() const& { return std::get<1>(v_); }
    TomlError&& error() && { return std::get<1>(std::move(v_)); }

  private:
    std::variant<T, TomlError> v_;
};

}  // namespace dravine
