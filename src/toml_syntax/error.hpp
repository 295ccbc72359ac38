// Syntax errors and the sinks that receive them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "toml_syntax/span.hpp"

namespace toml_syntax {

// One thing an error says was expected: a literal token text or a descriptive phrase.
struct Expected {
    enum class Kind : std::uint8_t { Literal, Description };

    Kind kind;
    std::string_view text;  // always a static text

    static constexpr Expected literal(std::string_view t) noexcept { return {Kind::Literal, t}; }
    static constexpr Expected description(std::string_view t) noexcept {
        return {Kind::Description, t};
    }
    friend constexpr bool operator==(const Expected&, const Expected&) = default;
};

// Expected lists are fixed tables; an absent list differs from an empty one.
using ExpectedList = std::span<const Expected>;

struct ParseError {
    std::optional<Span> context;
    std::optional<Span> unexpected;
    std::string description;
    std::optional<ExpectedList> expected;
};

class ErrorSink {
  public:
    virtual void report_error(ParseError error) = 0;

  protected:
    ErrorSink() = default;
    ErrorSink(const ErrorSink&) = default;
    ErrorSink& operator=(const ErrorSink&) = default;
    ~ErrorSink() = default;
};

// Decoders measure positions from the start of a key or scalar text; this sink moves them
// back into the whole input before passing them on.
class ShiftedErrorSink final : public ErrorSink {
  public:
    ShiftedErrorSink(ErrorSink& inner, std::size_t offset) noexcept
        : inner_(&inner), offset_(offset) {}

    void report_error(ParseError error) override {
        if (error.context) error.context = shift(*error.context);
        if (error.unexpected) error.unexpected = shift(*error.unexpected);
        inner_->report_error(std::move(error));
    }

  private:
    Span shift(Span s) const noexcept { return {s.start + offset_, s.end + offset_}; }

    ErrorSink* inner_;
    std::size_t offset_;
};

}  // namespace toml_syntax
