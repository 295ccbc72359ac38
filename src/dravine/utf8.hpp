#pragma once

// UTF-8 checks for parse input and error positions.

#include <cstddef>
#include <optional>
#include <string_view>

namespace dravine::utf8 {

// The offset of the first byte that does not begin a well-formed character (shortest form, no
// surrogates, at most U+10FFFF), or the text's length when all of it is well formed.
std::size_t valid_prefix(std::string_view text) noexcept;

// The number of characters when the whole text is well-formed UTF-8; nothing otherwise.
std::optional<std::size_t> char_count(std::string_view text) noexcept;

}  // namespace dravine::utf8
