#pragma once

// A removed table entry or table takes only its own lines (seam.hpp). Just before the removal,
// the text before its lines that is not its own moves to where the document goes on after them:
// the start of what is then written next in their place (the next key/value line of the same
// body, the next table header in the order the writer puts tables, or the document's end), with
// the blank lines around them in the shape they had. What is written next is learnt from the
// document's written order and from the entries beside the removed ones, never by walking the
// document: a removal costs what its own entries and tables cost.

#include <cstddef>
#include <span>
#include <string>

#include "dravine/document.hpp"
#include "dravine/tree.hpp"
#include "quorvel/engine/path.hpp"

namespace kept_comments {

// Before the entries at map positions `entries` (ascending) leave `container`, the table of
// `doc` at `path`. Positions out of range are ignored; a container that is no table changes
// nothing.
void keep_for_entries(dravine::DocumentMut& doc, std::span<const item_ops::Key> path,
                      dravine::Item& container, std::span<const std::size_t> entries);
// The same for the one entry at `at`.
void keep_for_entry(dravine::DocumentMut& doc, std::span<const item_ops::Key> path,
                    dravine::Item& container, std::size_t at);

// Before the tables at `positions` leave `tables`, an array of tables of `doc`. Positions out of
// range and repeated ones are ignored. When every table goes, the array is then written as a
// key/value line (list_ops::settle_empty_array_of_tables); what they leave stays where it stood.
void keep_for_tables(dravine::DocumentMut& doc, dravine::ArrayOfTables& tables,
                     std::span<const std::size_t> positions);

// Before the tables from `start` to `stop` of `tables` are replaced by new ones: what removing
// them leaves stays, but for the text before the first one's header, which is returned for the
// first new table to take.
std::string keep_for_replaced_tables(dravine::DocumentMut& doc, dravine::ArrayOfTables& tables,
                                     std::size_t start, std::size_t stop);

}  // namespace kept_comments
