#pragma once

// Copies of the elements of an array or an array of tables appended to a list of the same kind,
// or to the same list: what `+`, `*` and `*=` of a ListItem add. The size is checked against
// what memory can hold and every copy is made before the first change, so the list gets all the
// copies or none of them.

#include <cstddef>

#include "quorvel/engine/list_ops.hpp"

namespace list_ops {

// Whether `count` objects of `size` bytes each could be held at once: false when the product
// overflows or exceeds the machine's physical memory.
bool fits_in_memory(std::size_t count, std::size_t size) noexcept;

// Appends `times` copies of every element of `source` to `target`, in order; the two may be one
// list, whose elements are then copied as they were before the call. A copied value keeps its
// written form, the text around it and the comment after it; a copied table keeps its entries
// and the text around its header, and is written under a header of its own after the table
// before it, the tables below it following it. True when both are arrays or both arrays of
// tables; false, changing nothing, otherwise. std::bad_alloc before any change when the copies
// do not fit in memory.
bool append_copies(ArrayLike target, ConstArrayLike source, std::size_t times);

}  // namespace list_ops
