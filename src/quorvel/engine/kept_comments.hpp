#pragma once

// A removed table entry or table takes only its own comment lines. The text before it is kept in
// its prefix; the part of that text which is not its own (comments::not_owned_part) moves, just
// before the removal, to the start of what is then written next in its place: the next key/value
// line, the next table header (in the order the writer puts tables), or the document's end.
// Nothing else changes, so a removal whose entry owns all the text before it writes what it
// wrote before.

#include <cstddef>
#include <span>
#include <string_view>

#include "dravine/document.hpp"
#include "dravine/tree.hpp"

namespace kept_comments {

// Before the entry `key` leaves `container`, a table of the document's tree. A missing key, or a
// container that is no table, changes nothing.
void keep_for_entry(dravine::DocumentMut& doc, dravine::Item& container, std::string_view key);

// Before the tables at `positions` leave `tables`, an array of tables of the document's tree.
// Positions out of range and repeated ones are ignored. Whether a kept text went before the
// header of the table that stays first, when the first one goes: that table then starts as the
// removed first one did, and needs no other adjustment.
bool keep_for_tables(dravine::DocumentMut& doc, dravine::ArrayOfTables& tables,
                     std::span<const std::size_t> positions);

}  // namespace kept_comments
