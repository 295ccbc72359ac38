#pragma once

// The order in which the writer puts the pieces of a document: each table's header line, then
// the key/value lines of its body, table after table in doc_position order. An edit that takes
// pieces out finds here what is written around them.

#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>

#include "dravine/tree.hpp"

namespace dravine {

// A piece that belongs to none of the items asked about.
inline constexpr std::size_t kStays = static_cast<std::size_t>(-1);

// One line the writer puts, a table's header or a key/value line, with the text before it.
struct WrittenPiece {
    OptionalRaw* prefix;
    // The asked-about item the line is written for (the item itself or one below it), or kStays.
    std::size_t gone;
    // A header, or a line of a body whose table is not asked about. False for the lines of an
    // asked-about table's own body, which are written under its header.
    bool stands_alone;
    // The header of a table of an array of tables: the array's key in its table; else null.
    Key* array_key;
    bool header;
};

// A borrowed callable, so that the walk is compiled once for every caller.
template <class Signature>
class FunctionRef;
template <class R, class... Args>
class FunctionRef<R(Args...)> {
  public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>) FunctionRef(F&& f)
    noexcept
        : object_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* o, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...);
          }) {}
    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

  private:
    void* object_;
    R (*call_)(void*, Args...);
};

// Calls visit(piece) for the pieces of root's document in written order, until visit returns
// false, or until the piece after the last piece of the `gone` items (entries of tables in
// root's tree, or tables of its arrays of tables) has been visited.
void for_each_written_piece(Table& root, std::span<const Item* const> gone,
                            FunctionRef<bool(const WrittenPiece&)> visit);

// Whether the writer puts root's tables in the order of a depth-first walk of the tree, where a
// table without a doc_position takes that of the table before it.
bool written_in_tree_order(const Table& root);

// The text before the first line the writer puts for root's document (a key/value line of the
// root, or the first header in written order); null when it writes no line.
OptionalRaw* first_written_prefix(Table& root);

// The prefix of the first piece written for any of the `items` (as for for_each_written_piece) when
// every piece written from there to the end of the document belongs to one of them and some
// other piece is written before it; null otherwise.
OptionalRaw* first_place_if_written_last(Table& root, std::span<const Item* const> items);

}  // namespace dravine
