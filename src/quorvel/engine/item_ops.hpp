#pragma once

// Operations on any item, whatever its kind.

#include <cstddef>
#include <optional>

#include "dravine/tree.hpp"

namespace item_ops {

// The entries of a table or inline table (placeholders and inline entries holding no value left
// out), the elements of an array or array of tables; nothing for none and scalars.
std::optional<std::size_t> item_len(const dravine::Item& item);

}  // namespace item_ops
