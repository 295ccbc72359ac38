#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "toml_syntax/span.hpp"

namespace toml_literals {

using toml_syntax::QuoteStyle;

// The quoting chosen for a new string value, and whether a line feed follows the opening
// delimiter (only for the multi-line forms; the reader drops it again).
struct StringStyle {
    QuoteStyle style;
    bool newline_after_open;
    bool operator==(const StringStyle&) const = default;
};

// One scan of a string value's bytes, then the plainest TOML form that holds it.
class TomlStringBuilder {
  public:
    explicit TomlStringBuilder(std::string_view text) noexcept;
    StringStyle as_default() const noexcept;
    std::string_view text() const noexcept { return text_; }

  private:
    std::string_view text_;
    bool has_control_ = false;  // < 0x20 except tab and LF, or DEL (so CR counts)
    bool has_backslash_ = false;
    bool has_newline_ = false;
    std::size_t max_single_run_ = 0;
    std::size_t max_double_run_ = 0;
};

// One scan of a key's bytes, then bare or the plainest quoting that holds it.
class TomlKeyBuilder {
  public:
    explicit TomlKeyBuilder(std::string_view text) noexcept;
    // nullopt: bare.
    std::optional<QuoteStyle> as_default() const noexcept;
    std::string_view text() const noexcept { return text_; }

  private:
    std::string_view text_;
    bool can_be_bare_ = false;
    bool has_single_quote_ = false;
    bool has_double_quote_ = false;
    bool has_control_ = false;  // < 0x20 except tab, or DEL (LF and CR count)
    bool has_backslash_ = false;
};

// Appends `text` to `out` between the delimiters of `style` (none for a bare key), escaping what
// the basic forms need. `newline_after_open` adds an LF after a multi-line opener.
void write_toml_value(std::string_view text, std::optional<QuoteStyle> style,
                      bool newline_after_open, std::string& out);

// The default written form of a new string value / key.
std::string to_toml_string(std::string_view text);
std::string to_toml_key(std::string_view key);

}  // namespace toml_literals
