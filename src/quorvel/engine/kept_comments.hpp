#pragma once

// A removed table entry or table takes only its own lines (seam.hpp). Just before the removal,
// the text before its lines that is not its own moves to where the document goes on after them:
// the start of what is then written next in their place (the next key/value line, the next table
// header in the order the writer puts tables, or the document's end), with the blank lines
// around them in the shape they had. The file's first comment lines move to the start of the
// document (the root's prefix), where whatever is added later is written after them.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "dravine/document.hpp"
#include "dravine/tree.hpp"

namespace kept_comments {

// Before the entry `key` leaves `container`, a table of the document's tree. A missing key, or a
// container that is no table, changes nothing.
void keep_for_entry(dravine::DocumentMut& doc, dravine::Item& container, std::string_view key);

// Before the tables at `positions` leave `tables`, an array of tables of the document's tree.
// Positions out of range and repeated ones are ignored. When every table goes, the array is then
// written as a key/value line (list_ops::settle_empty_array_of_tables), and the kept text goes
// before that line: into the prefix of the array's key.
void keep_for_tables(dravine::DocumentMut& doc, dravine::ArrayOfTables& tables,
                     std::span<const std::size_t> positions);

// Before the tables from `start` to `stop` of `tables` are replaced by new ones: what removing
// them would keep, followed by the first one's own comment lines, which the first new table
// takes as the text before its header.
std::string keep_for_replaced_tables(dravine::DocumentMut& doc, dravine::ArrayOfTables& tables,
                                     std::size_t start, std::size_t stop);

// Before the program adds an entry to the root table (`adds_root_line`: a key/value line, else a
// table): when the entry would be written before the document's first line (a first key/value
// line of the root while headers come first, or anything in a document that writes no line), the
// file's first comment lines move to the root's prefix, so that they stay first, and the header
// that came first is parted from the new line by a blank line.
void keep_file_block_first(dravine::DocumentMut& doc, bool adds_root_line);

}  // namespace kept_comments
