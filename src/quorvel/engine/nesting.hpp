#pragma once

// What TOML text can nest: a value of at most 80 arrays and inline tables one inside the other,
// a header key of at most 80 segments. A node stored deep in a document can take its text past
// either limit although it converted within them; this tells before the node is stored.

#include <span>

#include "dravine/tree.hpp"
#include "quorvel/engine/engine_error.hpp"
#include "quorvel/engine/path.hpp"

namespace item_ops {

inline constexpr std::size_t kMaxTextNesting = 80;

// ValueError when `x`, stored in the container that `path` names (a table, an inline table, an
// array or an array of tables), would be written as text that does not read back. The path
// resolves; walks use an explicit stack.
engine::Status check_nesting(const dravine::Item& root, std::span<const Key> path,
                             const dravine::Item& x);

}  // namespace item_ops
