#pragma once

// Slice deletion and slice assignment on an array value or an array of tables, with the layout
// around the edited stretch kept as the single-element edits keep it. The slice arrives
// normalised for the current length (start, stop and step as PySlice_AdjustIndices leaves
// them); the caller derives the invalidation from the positions and lengths itself.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dravine/tree.hpp"
#include "quorvel/engine/engine_error.hpp"
#include "quorvel/engine/list_ops.hpp"

namespace list_ops {

// The number of positions of a normalised slice, as PySlice_AdjustIndices counts them; 0 for
// step 0. Never overflows, whatever the values.
std::size_t slice_length(std::int64_t start, std::int64_t stop, std::int64_t step) noexcept;

// The positions of a normalised slice in slice order, counted out as the interpreter does: no
// position past the last one is ever computed, so a step near the integer limit is fine.
std::vector<std::size_t> collect_slice_indices(std::int64_t start, std::int64_t stop,
                                               std::int64_t step);

// What a slice edit leaves for the caller: an array of tables left without tables writes
// nothing, not even its key, until settle_empty_array_of_tables turns it into `key = []`.
struct SliceEdit {
    bool emptied_tables = false;
};

// Removes the elements at the positions (any order, repeats allowed; positions past the end are
// ignored) of a list in `doc`. Never fails.
SliceEdit item_delitem_slice(dravine::DocumentMut& doc, ArrayLike list,
                             std::vector<std::size_t> positions);

// Replaces the slice by the items: a step-1 slice by any number of them, an extended slice one
// for one (ValueError "attempt to assign sequence of size {} to extended slice of size {}").
// Every item is converted first; any failure comes before the first change.
// Removing elements this way keeps what deleting them keeps; the text a removal keeps from
// replaced elements stays above the new ones.
engine::Result<SliceEdit> item_setitem_slice(dravine::DocumentMut& doc, ArrayLike list,
                                             std::int64_t start, std::int64_t stop,
                                             std::int64_t step, std::vector<dravine::Item> items);

}  // namespace list_ops
