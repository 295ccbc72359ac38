#pragma once

// Where what the program adds is written. A new table takes its place in the document's written
// order (dravine::WrittenOrder) after the table before it in the tree, or, when it was given
// the position of the table it precedes, just before that one. Comment lines that follow the
// document's last table with no blank line between belong to that table; the parser keeps them
// at the start of the trailing text, which is written at the very end: tables added after it
// are written after them. A first line added to a file of comment lines alone goes after its
// first comment lines, and one added before the header that came first in a file just read
// parts it from that header by a blank line.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "dravine/document.hpp"
#include "dravine/tree.hpp"
#include "quorvel/engine/path.hpp"

namespace added_tables {

// The map position where entries appended to `container` start: its size for a table, 0 for
// any other item.
inline std::size_t append_position(const dravine::Item& container) {
    const dravine::Table* table = container.as_table();
    return table != nullptr ? table->items.size() : 0;
}

// After entries were stored in `container`, the item of `doc` at `path`: those from map position
// `first_new` on are new, the keys `replaced` held entries before, and the keys `made_lines`
// held entries that wrote no line and now write one.
void after_entries_stored(dravine::DocumentMut& doc, std::span<const item_ops::Key> path,
                          dravine::Item& container, std::size_t first_new,
                          std::span<const std::string> replaced = {},
                          std::span<const std::string> made_lines = {});

// After an item was stored at the entry `key` of `container`, the item of `doc` at `path`:
// `first_new` is its append_position before, `existed` whether the key held an entry, `value`
// whether a value was stored. A value stored over an entry needs no look at the entry.
void after_entry_set(dravine::DocumentMut& doc, std::span<const item_ops::Key> path,
                     dravine::Item& container, std::size_t first_new, std::string_view key,
                     bool existed, bool value);

// After `count` tables were put into the array of tables `list`, the item of `doc` at `path`,
// from position `first` on; `after_last`: after the tables it had. Tables that an edit placed in
// the written order itself are left where they are. Where headers are out of tree order, new
// tables after another one take the position of the table written last among that one's.
void after_tables_stored(dravine::DocumentMut& doc, std::span<const item_ops::Key> path,
                         dravine::Item& list, std::size_t first, std::size_t count,
                         bool after_last);

// After the tables `olds` of an array of tables were replaced by `news` (its elements now): the
// new tables take the written places of the old ones, which leave the order.
void after_tables_replaced(dravine::DocumentMut& doc, std::span<dravine::Item> news,
                           std::span<const dravine::Item> olds);

// After a dotted table at `path` (the table `item`) was emptied and given a header of its own:
// it takes its place in the written order.
void after_table_made_header(dravine::DocumentMut& doc, std::span<const item_ops::Key> path,
                             dravine::Item& item);

}  // namespace added_tables
