#pragma once

// Merging another table, mapping or list of pairs into a table, entry by entry with the table
// edit that keeps each existing key's place and decor. The merge is shallow: an existing key's
// whole value is replaced. Each merge reports the keys that held an entry before it wrote them,
// in writing order (a key written twice, twice), for the caller to stamp; a merge that stops
// part-way has reported the keys it replaced until then.

#include <Python.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dravine/tree.hpp"
#include "quorvel/capi/py_ref.hpp"
#include "quorvel/engine/engine_error.hpp"
#include "quorvel/engine/nesting.hpp"

namespace dict_ops {

using ExistingKeys = std::vector<std::string>;
using UpdatePairs = std::vector<std::pair<std::string, dravine::Item>>;

// A `Document`, a reference to a table, a `dict` (or subclass) or a `collections.abc.Mapping`:
// 1 or 0. An ordinary failure on the way counts as no; any other (an interrupt, exhausted
// memory) gives -1 with the Python error set.
int is_mapping_like(PyObject* obj) noexcept;

// (key, converted item) pairs of a `dict`, of a mapping's items(), or of an iterable of pairs.
// Nullopt with the Python error set; nothing is kept of a failed walk.
std::optional<UpdatePairs> extract_update_pairs(PyObject* obj) noexcept;
// The same over a `dict`'s own entries, each step under the dict's critical section.
std::optional<UpdatePairs> dict_to_pairs(PyObject* dict) noexcept;

// Copies every entry of the table-like `source` into the table-like `target`; a new key also
// takes the comment lines above it in the source, except in an inline table on one line. TypeError
// "TOML {} item does not support |" when either side is no table (before any change), or the error
// of a comment that could not be written (the entries written before it stay).
engine::Status merge_table_entries(dravine::Item& target, const dravine::Item& source,
                                   ExistingKeys& existing);

// ValueError when an entry of the table-like `source` would not fit `place`; a source that is no
// table passes, for its merge to refuse. Merges check every entry with these before writing any.
engine::Status check_entries_fit(const dravine::Item& source, item_ops::NestingPlace& place);
// ValueError when the item of a pair would not fit `place`.
engine::Status check_pairs_fit(const UpdatePairs& pairs, item_ops::NestingPlace& place);

// Stores each pair in order. Does not fail.
void apply_update_pairs(dravine::Item& target, UpdatePairs&& pairs, ExistingKeys& existing);

// A new `dict` of a mapping's entries, the values unconverted and every key through
// normalize_plain_dict_key. Null with the Python error set.
py::PyRef copy_mapping_to_pydict(PyObject* mapping) noexcept;

// A `str`, or a reference naming a TOML string, as a plain `str` of its text; any other key as
// it is. Null with the Python error set.
py::PyRef normalize_plain_dict_key(PyObject* key) noexcept;

}  // namespace dict_ops
