#pragma once

// Operations on any item, whatever its kind, for the protocol every reference shares. None of
// them advances a generation or stamps a trie: they report what the caller must invalidate.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dravine/document.hpp"
#include "dravine/tree.hpp"
#include "quorvel/engine/affected.hpp"
#include "quorvel/engine/engine_error.hpp"
#include "quorvel/engine/list_ops.hpp"
#include "quorvel/engine/path.hpp"

namespace item_ops {

// The entries of a table or inline table (placeholders and inline entries holding no value left
// out), the elements of an array or array of tables; nothing for none and scalars.
std::optional<std::size_t> item_len(const dravine::Item& item);

// Python's truth of the item's value.
bool item_bool(const dravine::Item& item);

// "Item({kind}, {text})": the lone item's TOML text, white space trimmed at both ends.
std::string item_repr(const dravine::Item& item);

// The lone item's TOML text with white space (Unicode's) trimmed at both ends.
std::string item_text(const dravine::Item& item);

// Removes the entry `key` of a table or inline table in `doc` (the item at `path`): the key as
// the affected child. KeyError(key) when missing; the subscript TypeError for other kinds.
engine::Result<list_ops::Affected> item_delitem_str(dravine::DocumentMut& doc,
                                                    std::span<const Key> path, dravine::Item& item,
                                                    std::string_view key);

// Removes element `index` (negative from the end) of an array or array of tables in `doc`:
// IndexError "index out of range"; KeyError(decimal text) on a table; the subscript TypeError
// otherwise.
engine::Result<list_ops::Removed> item_delitem_int(dravine::DocumentMut& doc, dravine::Item& item,
                                                   std::int64_t index);

// Empties a table, inline table, array or array of tables of `doc` (the item at `path`), keeping
// what removing each of its entries in turn (elements: at once, as a slice deletion) would keep;
// TypeError "'{}' does not support clear()" for other kinds.
engine::Status item_clear(dravine::DocumentMut& doc, std::span<const Key> path,
                          dravine::Item& item);

// An array of tables that `container` holds under `key`, left with no table, becomes an empty
// array: with no table it has no header to show its key, `key = []` does.
// `container` is the item of `doc` at `path`.
void settle_emptied_array_of_tables(dravine::DocumentMut& doc, std::span<const Key> path,
                                    dravine::Item& container, std::string_view key);

// After a removal from `container` (the item of `doc` at `path`): a dotted or implicit table left
// empty has no line to show its key, so it becomes a table with a header of its own.
void keep_emptied_table_written(dravine::DocumentMut& doc, std::span<const Key> path,
                                dravine::Item& container);

}  // namespace item_ops
