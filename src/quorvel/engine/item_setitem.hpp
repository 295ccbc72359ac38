#pragma once

// Assignment through an item's subscript: a text key on a table-like item, an index on an array
// or array of tables. Each reports the key whose old item it replaced, for the caller to stamp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dravine/document.hpp"
#include "dravine/tree.hpp"
#include "quorvel/engine/engine_error.hpp"
#include "quorvel/engine/list_ops.hpp"
#include "quorvel/engine/path.hpp"

namespace item_ops {

// Whether the key named an entry before (its references go stale).
engine::Result<bool> item_setitem_str(dravine::Item& item, std::string_view key, dravine::Item&& x);

// The replaced position as an index key. Range errors come before `x` is looked at. `doc` is the
// document the item is in.
engine::Result<Key> item_setitem_int(dravine::DocumentMut& doc, dravine::Item& item,
                                     std::int64_t index, dravine::Item x);

// The subscript code finds positions with the list edits' own check.
using list_ops::require_array_index;

}  // namespace item_ops
