#pragma once

// Where a table stands in the written document, told by the tables around it in the tree, so
// that removing one table of many need not walk the whole document. Headers read from a text
// carry their places in it (doc_position, counted from 1), and an edit only ever gives a table a
// place another table already has: when a table's headers take the places from p to q, and the
// table after it in its own table or array of tables takes place q + 1, nothing else is written
// between them.

#include <cstddef>
#include <optional>

#include "dravine/document.hpp"
#include "dravine/tree.hpp"

namespace table_neighbours {

// What is written after a table and the tables below it: the text before the next header, or
// null for the document's end.
struct After {
    dravine::OptionalRaw* next;
    // The place of the table's header. With nothing after it, no other table has a place from
    // there on (DocumentMut::set_last_position, once it is removed).
    std::int64_t first;
};

// For the table held by the entry `at` of `container`, and for table `index` of an array of
// tables: what is written after it, when its headers stand together, none below it keeps comment
// lines of its own text (only its own header's text matters), something is written before it,
// and the tables around it tell it all. Otherwise none: the document must be walked.
std::optional<After> after_entry(dravine::DocumentMut& doc, const dravine::Table& container,
                                 std::size_t at);
std::optional<After> after_array_table(dravine::DocumentMut& doc,
                                       const dravine::ArrayOfTables& tables, std::size_t index);

}  // namespace table_neighbours
