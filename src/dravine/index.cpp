/*
 * Looks up entries of a table or inline-table item by key text, through the item's own map. Reads
 * hide placeholder entries. A changeable lookup appends a missing key as a placeholder, turning a
 * none item into an inline table first. The existing-only variant never changes the tree.
 */
#include "dravine/index.hpp"

namespace dravine {

namespace {

ItemMap* entries_of(Item& item) noexcept {
    if (Table* t = item.as_table()) return &t->items;
    if (InlineTable* t = item.as_inline_table()) return &t->items;
    return nullptr;
}

}  // namespace

const Item* index(const Item& item, std::string_view key) {
    const ItemMap* map = nullptr;
    if (const Table* t = item.as_table())
        map = &t->items;
    else if (const InlineTable* t = item.as_inline_table())
        map = &t->items;
    if (!map) return nullptr;
    const Item* found = map->get(key);
    return found && !found->is_none() ? found : nullptr;
}

Item* index_mut(Item& item, std::string_view key) {
    if (item.is_none()) {
        InlineTable table;
        table.items.entry(Key(key)).insert(Item());
        item = Item(Value(std::move(table)));
    }
    ItemMap* map = entries_of(item);
    if (!map) return nullptr;
    // A present key, placeholder or not, is handed back as it stands; only an absent key is
    // appended.
    if (auto i = map->get_index_of(key)) return &map->value_at(*i);
    return &map->entry(Key(key)).insert(Item());
}

Item* index_existing_mut(Item& item, std::string_view key) {
    ItemMap* map = entries_of(item);
    return map ? map->get(key) : nullptr;
}

}  // namespace dravine
