#pragma once

// Where a table stands in the written document, told by the tables around it in the tree, so
// that removing one table of many need not walk the whole document. While the tables are written
// in tree order (DocumentMut::tables_in_tree_order), what is written after a table and the tables
// below it is the next table the tree walk meets.

#include <cstddef>
#include <optional>

#include "dravine/document.hpp"
#include "dravine/tree.hpp"

namespace table_neighbours {

// What is written after a table and the tables below it: the text before the next header, or
// null for the document's end.
struct After {
    dravine::OptionalRaw* next;
};

// For the table held by the entry `at` of `container`, and for table `index` of an array of
// tables: what is written after it, when it writes a header, none of the headers below it has
// comment lines to keep (so that only its own header's text matters), something is written
// before it, and the tables around it tell what follows. Otherwise none: the document must be
// walked.
std::optional<After> after_entry(dravine::DocumentMut& doc, const dravine::Table& container,
                                 std::size_t at);
std::optional<After> after_array_table(dravine::DocumentMut& doc,
                                       const dravine::ArrayOfTables& tables, std::size_t index);

// Whether the root table writes a key/value line: those come before every header. Its entries
// are looked at from both ends at once: a parsed line stands near the front, an added one near
// the back.
bool root_writes_lines(const dravine::Table& root);

}  // namespace table_neighbours
