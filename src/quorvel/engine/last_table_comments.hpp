#pragma once

// Comment lines that follow the last table's lines with no blank line between belong to that
// table; the parser keeps them at the start of the document's trailing text, which is written
// at the very end. A table the program adds where the writer puts it last would stand between
// them and their table: the lines move in front of its header instead, so that they stay right
// after the table they belong to. A block after a blank line stays at the end of the document.

#include <cstddef>

#include "dravine/document.hpp"
#include "dravine/tree.hpp"

namespace last_table_comments {

// The map position where entries appended to `container` start: its size for a table, 0 for
// any other item.
inline std::size_t append_position(const dravine::Item& container) {
    const dravine::Table* table = container.as_table();
    return table != nullptr ? table->items.size() : 0;
}

// The functions below past their glance at the trailing text.
void after_entries_added_slow(dravine::DocumentMut& doc, const dravine::Item& container,
                              std::size_t first_new);
void after_elements_added_slow(dravine::DocumentMut& doc, const dravine::Item& list,
                               std::size_t first_new);

// After entries were appended to the table `container` of `doc` (those from map position
// `first_new` on): when the tables among them are written last, the comment lines move in front
// of the first one. A glance unless the trailing text starts with a comment line.
inline void after_entries_added(dravine::DocumentMut& doc, const dravine::Item& container,
                                std::size_t first_new) {
    if (!doc.trailing().is_empty()) after_entries_added_slow(doc, container, first_new);
}

// The same after tables were appended to the array of tables `list` (from `first_new` on).
inline void after_elements_added(dravine::DocumentMut& doc, const dravine::Item& list,
                                 std::size_t first_new) {
    if (!doc.trailing().is_empty()) after_elements_added_slow(doc, list, first_new);
}

}  // namespace last_table_comments
