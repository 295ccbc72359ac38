#pragma once

// The order in which the writer puts the pieces of a document: each table's header line, then
// the key/value lines of its body, table after table in doc_position order. An edit that takes
// pieces out finds here what is written next in their place.

#include <span>
#include <vector>

#include "dravine/tree.hpp"

namespace dravine {

// Where an item stood in the written document: the prefix of its first piece (null when it
// writes nothing), and the prefix of the first piece written after that one which belongs to
// none of the items asked about (null when the end of the document comes next).
struct WrittenPlace {
    OptionalRaw* first = nullptr;
    OptionalRaw* next = nullptr;
};

// The places of the `gone` items, in their order: entries of tables in root's tree, or tables of
// its arrays of tables. A piece belongs to an item when it is written for the item or below it.
std::vector<WrittenPlace> written_places(Table& root, std::span<const Item* const> gone);

// The prefix of the first piece written for any of the `items` (as for written_places) when
// every piece written from there to the end of the document belongs to one of them and some
// other piece is written before it; null otherwise.
OptionalRaw* first_place_if_written_last(Table& root, std::span<const Item* const> items);

}  // namespace dravine
