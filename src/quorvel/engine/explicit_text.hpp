#pragma once

// The text a decor side or trailing text holds of its own. Only owned text counts: empty, unset
// and span-valued texts read as "" (an unset side is written as its place's default).

#include <string_view>

#include "dravine/raw_string.hpp"

namespace engine {

inline std::string_view explicit_text(const dravine::RawString& raw) {
    return raw.is_owned() ? *raw.as_str() : std::string_view();
}
inline std::string_view explicit_text(const dravine::OptionalRaw& raw) {
    return raw ? explicit_text(*raw) : std::string_view();
}

}  // namespace engine
