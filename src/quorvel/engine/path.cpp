/*
 * Walks a path of keys from a root item one step at a time, with the read and write forms sharing
 * one step template. Each text step tries the key's hinted position first and falls back to a
 * lookup by text, treating placeholder (none) entries as absent. The find forms return null at the
 * first failed step, the navigate forms turn that null into the KeyError, and chain_of keeps every
 * item the walk passes.
 */
#include "quorvel/engine/path.hpp"

#include "dravine/index.hpp"

namespace item_ops {

std::size_t Key::hash() const noexcept {
    if (const auto* t = as_text()) return std::hash<std::string>{}(*t);
    // Mixed so that an index does not land on the bucket of a short text by accident.
    return std::hash<std::size_t>{}(*as_index()) ^ 0x9e3779b97f4a7c15ULL;
}

engine::EngineError path_no_longer_valid() {
    return engine::EngineError::key_error("path no longer valid");
}

namespace {

// The entries of a table or inline table.
template <class ItemT>
auto* entries_in(ItemT& item) noexcept {
    using Map =
        std::conditional_t<std::is_const_v<ItemT>, const dravine::ItemMap, dravine::ItemMap>;
    // Stays null when the item is neither a table nor an inline table, so the hint check below is
    // skipped and the lookup decides.
    Map* map = nullptr;
    if (auto* t = item.as_table())
        map = &t->items;
    else if (auto* t = item.as_inline_table())
        map = &t->items;
    return map;
}

// One step of a walk; shared by the read and write forms.
template <class ItemT>
ItemT* step(ItemT& current, const Key& key) noexcept {
    // Only arrays and arrays of tables take an index; a position at or past the length fails, so
    // index 3 of a three-element array gives null.
    if (const auto* i = key.as_index()) {
        if (auto* array = current.as_array()) {
            return *i < array->values.size() ? &array->values[*i] : nullptr;
        }
        if (auto* tables = current.as_array_of_tables()) {
            return *i < tables->values.size() ? &tables->values[*i] : nullptr;
        }
        return nullptr;
    }
    const std::string& text = *key.as_text();
    // The hint counts only while the entry at that position still has the same key text; when the
    // entry has moved, the lookup by text below decides.
    if (const std::size_t at = key.hint(); at != Key::kNoHint) {
        // Placeholders are absent to a walk, as to the lookups below.
        if (auto* map = entries_in(current);
            map && at < map->size() && map->key_at(at).get() == text) {
            ItemT* found = &map->value_at(at);
            return found->is_none() ? nullptr : found;
        }
    }
    if constexpr (std::is_const_v<ItemT>) {
        return dravine::index(current, text);
    } else {
        // The write form filters placeholder entries itself, so both forms treat a none entry as
        // missing.
        dravine::Item* found = dravine::index_existing_mut(current, text);
        return found != nullptr && !found->is_none() ? found : nullptr;
    }
}

}  // namespace

const dravine::Item* find_path(const dravine::Item& root, std::span<const Key> path) {
    // An empty path makes no step and names the root itself.
    const dravine::Item* current = &root;
    for (const Key& key : path) {
        current = step(*current, key);
        if (current == nullptr) return nullptr;
    }
    return current;
}

dravine::Item* find_path_mut(dravine::Item& root, std::span<const Key> path) {
    dravine::Item* current = &root;
    for (const Key& key : path) {
        current = step(*current, key);
        if (current == nullptr) return nullptr;
    }
    return current;
}

std::vector<dravine::Item*> chain_of(dravine::Item& root, std::span<const Key> path) {
    std::vector<dravine::Item*> chain;
    // Room for the root plus one item per segment.
    chain.reserve(path.size() + 1);
    chain.push_back(&root);
    for (const Key& key : path) {
        dravine::Item* next = step(*chain.back(), key);
        // Any failed step yields an empty chain, never a partial one, so callers test emptiness
        // alone.
        if (next == nullptr) return {};
        chain.push_back(next);
    }
    return chain;
}

engine::Result<const dravine::Item*> navigate_path(const dravine::Item& root,
                                                   std::span<const Key> path) {
    if (const dravine::Item* found = find_path(root, path)) return found;
    return path_no_longer_valid();
}

engine::Result<dravine::Item*> navigate_path_mut(dravine::Item& root, std::span<const Key> path) {
    if (dravine::Item* found = find_path_mut(root, path)) return found;
    return path_no_longer_valid();
}

}  // namespace item_ops
