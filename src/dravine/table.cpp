/*
 * Tables and inline tables of a TOML document share one ordered key map (ItemMap) and differ in
 * what it may hold. A Table may keep placeholder (none) items, which its lookups hide, while an
 * InlineTable must hold only values and fails internally otherwise. Conversion from Table or
 * ArrayOfTables to the inline form runs through a work stack of InlineTable pointers:
 * make_value_shallow turns one level into values and queues each new inline table, and
 * drain_conversions repeats this until the stack is empty, clearing entry formatting on the way.
 * Sorting uses an explicit stack too, not recursion.
 */
#include <utility>
#include <vector>

#include "dravine/lines.hpp"
#include "dravine/tree.hpp"

namespace dravine {
namespace {

// Only entries that hold a value are touched; their key decor (leaf and dotted parts) and the
// value's decor are cleared, while entries holding tables, arrays of tables or placeholders keep
// theirs.
void reset_entry_format(ItemMap& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        Item& item = items.value_at(i);
        if (Value* v = item.as_value()) {
            Key& key = items.key_ref(i);
            key.leaf_decor.clear();
            key.dotted_decor.clear();
            v->decor().clear();
        }
    }
}

InlineTable inline_shell(ItemMap&& items) {
    InlineTable out;
    out.items = std::move(items);
    return out;
}

// Makes an item a value in place, one level deep: a table becomes an inline table holding the
// table's entries (queued in `work` for the same conversion), an array of tables becomes an
// array of such inline tables. Values and placeholders stay.
void make_value_shallow(Item& item, std::vector<InlineTable*>& work) {
    if (Table* t = item.as_table()) {
        // The entries are moved out before the assignment, because assigning to item destroys the
        // table t points into.
        item = Item(Value(inline_shell(std::move(t->items))));
        // The queued pointer stays usable because the later steps only replace items in place and
        // never insert or remove map entries.
        work.push_back(item.as_inline_table());
    } else if (ArrayOfTables* aot = item.as_array_of_tables()) {
        Array array;
        array.values = std::move(aot->values);
        item = Item(Value(std::move(array)));
        // Elements are converted through the stored array, so pointers queued for them point into
        // the array's final storage, not into the moved-from array of tables.
        Array& stored = *item.as_array();
        for (Item& element : stored.values)
            make_value_shallow(element, work);
        stored.fmt();
    }
}

// Converts every entry under the inline table to a value and resets the entries' format,
// level by level.
void drain_conversions(std::vector<InlineTable*>& work) {
    // The stack is last in, first out, so nesting depth costs stack entries, not call frames.
    while (!work.empty()) {
        InlineTable* t = work.back();
        work.pop_back();
        for (std::size_t i = 0; i < t->items.size(); ++i)
            make_value_shallow(t->items.value_at(i), work);
        // Reset runs after the loop, once every entry is a value, so former tables, now inline
        // table values, get their decor cleared too; run earlier, reset_entry_format would skip
        // them.
        reset_entry_format(t->items);
    }
}

void finish_inline_conversion(InlineTable& root) {
    // Only root's entries are converted and reset; root's own decor is left alone.
    std::vector<InlineTable*> work{&root};
    drain_conversions(work);
}

[[noreturn]] void not_a_value_in_inline_table() {
    ordmap::internal_failure("inline table should hold only values");
}

}  // namespace

// ---- Table ----

Table Table::from_pairs(std::vector<std::pair<std::string, Item>> pairs) {
    // Keys are built from plain text, so they carry no decor.
    Table out;
    for (auto& [text, item] : pairs)
        out.items.insert_full(Key(std::move(text)), std::move(item));
    return out;
}

std::size_t Table::len() const {
    return items.live_size();
}

// A placeholder entry reads as absent here, though key() below still finds its key.
const Item* Table::get(std::string_view text) const {
    const Item* item = items.get(text);
    return item && !item->is_none() ? item : nullptr;
}

Item* Table::get_mut(std::string_view text) {
    Item* item = items.get(text);
    return item && !item->is_none() ? item : nullptr;
}

// Unlike get(), this finds keys whose item is a placeholder.
const Key* Table::key(std::string_view text) const {
    auto i = items.get_index_of(text);
    return i ? &items.key_ref(*i) : nullptr;
}

Key* Table::key_mut(std::string_view text) {
    auto i = items.get_index_of(text);
    return i ? &items.key_ref(*i) : nullptr;
}

std::optional<EntryRef<true>> Table::get_key_value(std::string_view text) const {
    auto i = items.get_index_of(text);
    if (!i || items.value_at(*i).is_none()) return std::nullopt;
    return EntryRef<true>{items.key_ref(*i), items.value_at(*i)};
}

std::optional<EntryRef<false>> Table::get_key_value_mut(std::string_view text) {
    auto i = items.get_index_of(text);
    if (!i || items.value_at(*i).is_none()) return std::nullopt;
    return EntryRef<false>{items.key_ref(*i), items.value_at(*i)};
}

std::optional<Item> Table::insert(std::string_view text, Item item) {
    // An existing key keeps its place in the order but has its format reset; the old item is
    // handed back, a placeholder included.
    if (auto i = items.get_index_of(text)) {
        items.key_ref(*i).fmt();
        return std::exchange(items.value_at(*i), std::move(item));
    }
    // A new key is built from plain text, so it has no decor.
    items.insert_full(Key(text), std::move(item));
    return std::nullopt;
}

std::optional<Item> Table::insert_formatted(const Key& key, Item item) {
    if (auto i = items.get_index_of(key.get())) {
        // Unlike insert(), the stored key is replaced by the given one, so its decor is kept.
        items.key_ref(*i) = key;
        return std::exchange(items.value_at(*i), std::move(item));
    }
    items.insert_full(key, std::move(item));
    return std::nullopt;
}

std::optional<Item> Table::remove(std::string_view text) {
    auto removed = items.shift_remove_full(text);
    if (!removed) return std::nullopt;
    Item& item = std::get<2>(*removed);
    // A placeholder was never visible: dropping it removes nothing the caller could see.
    if (item.is_none()) return std::nullopt;
    return std::move(item);
}

void Table::fmt() {
    reset_entry_format(items);
    removed_indent = RawString();
}

// Each level is sorted by key, descending only into child tables marked dotted; other child tables
// keep their own order.
void Table::sort_values() {
    std::vector<Table*> work{this};
    while (!work.empty()) {
        Table* t = work.back();
        work.pop_back();
        t->items.sort_keys();
        // Children are pushed from last to first, so popping visits them in sorted order.
        for (std::size_t i = t->items.size(); i-- > 0;) {
            Table* child = t->items.value_at(i).as_table();
            if (child != nullptr && child->dotted) work.push_back(child);
        }
    }
}

KeyValueLines Table::get_values() const {
    return detail::collect_lines(items, false);
}

// The entries are moved out, then every level below is turned into values with entry decor
// cleared.
InlineTable Table::into_inline_table() && {
    InlineTable out = inline_shell(std::move(items));
    finish_inline_conversion(out);
    return out;
}

Array ArrayOfTables::into_array() && {
    // Wrapping self in an Item lets make_value_shallow replace it in place with an Array and queue
    // its element tables; after draining, the Array is moved out of the wrapper.
    Item self(std::move(*this));
    std::vector<InlineTable*> work;
    make_value_shallow(self, work);
    drain_conversions(work);
    return std::move(*self.as_array());
}

// ---- InlineTable ----

InlineTable InlineTable::from_pairs(std::vector<std::pair<std::string, Value>> pairs) {
    InlineTable out;
    for (auto& [text, value] : pairs)
        out.items.insert_full(Key(std::move(text)), Item(std::move(value)));
    return out;
}

std::size_t InlineTable::len() const {
    // Counts values only, skipping placeholders, and treats any table or array of tables as an
    // internal failure; count_items() counts via live_size instead.
    std::size_t n = 0;
    for (const auto& b : items.buckets()) {
        if (b.value.is_table() || b.value.is_array_of_tables()) not_a_value_in_inline_table();
        n += b.value.is_value() ? 1 : 0;
    }
    return n;
}

std::size_t InlineTable::count_items() const {
    return items.live_size();
}

Entries<true> InlineTable::iter() const {
    len();  // checks that every entry is a value or a placeholder
    return Entries<true>(items, true);
}

Entries<false> InlineTable::iter_mut() {
    len();
    return Entries<false>(items, true);
}

const Value* InlineTable::get(std::string_view text) const {
    // Lookup goes through as_value, so an entry that is not a value yields null.
    const Item* item = items.get(text);
    return item ? item->as_value() : nullptr;
}

Value* InlineTable::get_mut(std::string_view text) {
    Item* item = items.get(text);
    return item ? item->as_value() : nullptr;
}

const Key* InlineTable::key(std::string_view text) const {
    auto i = items.get_index_of(text);
    return i ? &items.key_ref(*i) : nullptr;
}

Key* InlineTable::key_mut(std::string_view text) {
    auto i = items.get_index_of(text);
    return i ? &items.key_ref(*i) : nullptr;
}

std::optional<EntryRef<true>> InlineTable::get_key_value(std::string_view text) const {
    auto i = items.get_index_of(text);
    if (!i || items.value_at(*i).is_none()) return std::nullopt;
    return EntryRef<true>{items.key_ref(*i), items.value_at(*i)};
}

std::optional<EntryRef<false>> InlineTable::get_key_value_mut(std::string_view text) {
    auto i = items.get_index_of(text);
    if (!i || items.value_at(*i).is_none()) return std::nullopt;
    return EntryRef<false>{items.key_ref(*i), items.value_at(*i)};
}

std::optional<Value> InlineTable::remove(std::string_view text) {
    auto removed = items.shift_remove_full(text);
    if (!removed) return std::nullopt;
    // A removed entry yields something only when into_value gives it a value.
    return std::get<2>(*removed).into_value();
}

std::optional<Item> InlineTable::insert_item(std::string_view text, Item item) {
    // The item is reduced to a value before the map is touched, so a placeholder fails without
    // changing the table.
    std::optional<Value> value = item.into_value();
    if (!value) ordmap::internal_failure("cannot store a none item in an inline table");
    if (auto i = items.get_index_of(text)) {
        items.key_ref(*i).fmt();
        Item old = std::exchange(items.value_at(*i), Item(std::move(*value)));
        // A replaced placeholder is not returned, so the caller sees nullopt just as for a new
        // key.
        if (auto old_value = old.into_value()) return Item(std::move(*old_value));
        return std::nullopt;
    }
    items.insert_full(Key(text), Item(std::move(*value)));
    return std::nullopt;
}

std::optional<Item> InlineTable::remove_item(std::string_view text) {
    if (auto value = remove(text)) return Item(std::move(*value));
    return std::nullopt;
}

void InlineTable::fmt() {
    reset_entry_format(items);
    emptied_layout = RawString();
}

// Same stack walk as Table::sort_values, following child inline tables marked dotted.
void InlineTable::sort_values() {
    std::vector<InlineTable*> work{this};
    while (!work.empty()) {
        InlineTable* t = work.back();
        work.pop_back();
        t->items.sort_keys();
        for (std::size_t i = t->items.size(); i-- > 0;) {
            InlineTable* child = t->items.value_at(i).as_inline_table();
            if (child != nullptr && child->dotted) work.push_back(child);
        }
    }
}

KeyValueLines InlineTable::get_values() const {
    return detail::collect_lines(items, true);
}

ItemMap::Entry InlineTable::entry_format(const Key& key) {
    // An existing entry is made a value first; if that leaves a placeholder it becomes an empty
    // inline table, so an existing key never comes back holding a none item.
    if (auto i = items.get_index_of(key.get())) {
        Item& item = items.value_at(*i);
        item.make_value();
        if (item.is_none()) item = Item(Value(InlineTable()));
    }
    return items.entry(key);
}

Table InlineTable::into_table() && {
    Table out;
    // Entries move over as they are, then fmt() clears key and value decor of value entries and
    // resets removed_indent; nested inline tables stay inline.
    out.items = std::move(items);
    out.fmt();
    return out;
}

}  // namespace dravine
