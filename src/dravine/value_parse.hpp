#pragma once

// Parsing one TOML value on its own.

#include <string_view>

#include "dravine/toml_error.hpp"
#include "dravine/tree.hpp"

namespace dravine {

// Exactly one value with nothing around it. The value owns all its text and has no decor of its
// own, whatever surrounded it.
ParseResult<Value> value_from_str(std::string_view text);

}  // namespace dravine
