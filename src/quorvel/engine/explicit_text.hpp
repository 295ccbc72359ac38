#pragma once

// The text a decor side or trailing text holds of its own (dravine::explicit_text).

#include "dravine/raw_string.hpp"

namespace engine {

using dravine::explicit_text;

}  // namespace engine
