#pragma once

// Selecting an entry of a table or of an inline-table value by its key text.

#include <string_view>

#include "dravine/tree.hpp"

namespace dravine {

// The entry's item in a table or an inline-table value; nothing when the key is absent, when
// its item is a placeholder, or when the item holds no keys.
const Item* index(const Item& item, std::string_view key);

// The changeable entry's item in a table or an inline-table value, a missing key being appended
// first as a placeholder; a placeholder item first becomes an inline table holding that one
// entry. Nothing (and no change) for any other item.
Item* index_mut(Item& item, std::string_view key);

// The changeable entry's item, whatever it holds, when the key is present in a table or an
// inline-table value; nothing otherwise. Never adds an entry, so a failing path walk for
// writing leaves the tree as it was.
Item* index_existing_mut(Item& item, std::string_view key);

}  // namespace dravine
