/*
 * Gives access to and edits of Array and ArrayOfTables, both kept as a vector of Item. Getters
 * return null on a bad index, while replace and remove fail through ordmap's helpers. A removed or
 * replaced Item is unwrapped back to a Value or Table, and any other kind of item is an internal
 * failure.
 */
#include <string>
#include <utility>

#include "dravine/tree.hpp"

namespace dravine {
namespace {

// Shared by both remove methods so that they word the failure alike. For example, index 5 with 3
// elements gives "removal index (is 5) should be < len (is 3)".
[[noreturn]] void removal_index_failure(std::size_t index, std::size_t len) {
    ordmap::internal_failure("removal index (is " + std::to_string(index) +
                             ") should be < len (is " + std::to_string(len) + ")");
}

}  // namespace

// ---- Array ----

const Value* Array::get(std::size_t index) const {
    // An element that is not a Value also gives null, so a null result does not by itself mean the
    // index was out of range.
    return index < values.size() ? values[index].as_value() : nullptr;
}

Value* Array::get_mut(std::size_t index) {
    return index < values.size() ? values[index].as_value() : nullptr;
}

void Array::push_formatted(Value value) {
    values.emplace_back(std::move(value));
}

Value Array::replace_formatted(std::size_t index, Value value) {
    if (index >= values.size()) ordmap::index_out_of_bounds(index, values.size());
    Item old = std::exchange(values[index], Item(std::move(value)));
    if (Value* v = old.as_value()) return std::move(*v);
    ordmap::internal_failure("non-value item " + old.debug() + " in an array");
}

Value Array::replace(std::size_t index, Value value) {
    const Value* old = get(index);
    if (old == nullptr) {
        ordmap::internal_failure("index " + std::to_string(index) +
                                 " out of bounds (len = " + std::to_string(values.size()) + ")");
    }
    // The old element's decor is copied onto the new value, so the replacement keeps the spacing
    // and comments the old one had. replace_formatted keeps the new value's own decor instead.
    value.decor() = old->decor();
    return replace_formatted(index, std::move(value));
}

Value Array::remove(std::size_t index) {
    if (index >= values.size()) removal_index_failure(index, values.size());
    Item old = std::move(values[index]);
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(index));
    if (Value* v = old.as_value()) return std::move(*v);
    ordmap::internal_failure("non-value item " + old.debug() + " in an array");
}

// Resets the layout to a compact form: the first value gets an empty prefix and each later value a
// single space, with every suffix emptied. Non-value items are skipped and do not use up the
// "first" slot.
void Array::fmt() {
    bool first = true;
    for (Item& item : values) {
        if (Value* v = item.as_value()) {
            v->decorate(first ? "" : " ", "");
            first = false;
        }
    }
    trailing_comma = false;
    trailing = RawString();
    emptied_layout = RawString();
}

// ---- ArrayOfTables ----

const Table* ArrayOfTables::get(std::size_t index) const {
    return index < values.size() ? values[index].as_table() : nullptr;
}

Table* ArrayOfTables::get_mut(std::size_t index) {
    return index < values.size() ? values[index].as_table() : nullptr;
}

void ArrayOfTables::push(Table table) {
    values.emplace_back(std::move(table));
}

void ArrayOfTables::insert(std::size_t index, Table table) {
    // An index equal to the length appends at the end; only a larger index fails.
    if (index > values.size()) {
        ordmap::internal_failure("insertion index (is " + std::to_string(index) +
                                 ") should be <= len (is " + std::to_string(values.size()) + ")");
    }
    values.emplace(values.begin() + static_cast<std::ptrdiff_t>(index), std::move(table));
}

Table ArrayOfTables::remove(std::size_t index) {
    if (index >= values.size()) removal_index_failure(index, values.size());
    Item old = std::move(values[index]);
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(index));
    if (auto table = old.into_table()) return std::move(*table);
    ordmap::internal_failure("cannot have any other item in an array-of-tables");
}

Table ArrayOfTables::replace(std::size_t index, Table table) {
    if (index >= values.size()) ordmap::index_out_of_bounds(index, values.size());
    Item old = std::exchange(values[index], Item(std::move(table)));
    if (Table* t = old.as_table()) return std::move(*t);
    ordmap::internal_failure("non-table item " + old.debug() + " in an array of tables");
}

}  // namespace dravine
