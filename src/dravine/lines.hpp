#pragma once

// Walks the key/value lines of a table body or an inline table without recursion.

#include <cstddef>
#include <utility>
#include <vector>

#include "dravine/tree.hpp"

namespace dravine::detail {

struct LineFrame {
    const ItemMap* map;
    std::size_t next;
    bool enter_all;
};

// Calls emit(path, value) for every key/value line of the map in written order, where path is
// the list of keys from the map down to the value (a std::vector<const Key*>). Dotted tables and
// dotted inline tables are entered; with enter_all_tables, every child table is (as for tables
// inside an inline table). emit returns false to stop the walk; the result tells whether the
// walk ran to its end. `frames` is scratch storage, reused across calls. `step(i)` is called as
// the walk reaches entry i of the root map.
template <class Emit, class Step>
bool walk_lines(const ItemMap& root, bool enter_all_tables, std::vector<const Key*>& path,
                std::vector<LineFrame>& frames, Emit&& emit, Step&& step) {
    const std::size_t base = path.size();
    const std::size_t bottom = frames.size();
    frames.push_back({&root, 0, enter_all_tables});
    while (frames.size() > bottom) {
        LineFrame& f = frames.back();
        if (f.next == f.map->size()) {
            frames.pop_back();
            if (frames.size() > bottom) path.pop_back();
            continue;
        }
        const std::size_t i = f.next++;
        if (frames.size() == bottom + 1) step(i);
        const bool enter_all = f.enter_all;
        const Key& key = f.map->key_ref(i);
        const Item& item = f.map->value_at(i);
        if (const Value* v = item.as_value()) {
            const InlineTable* it = v->as_inline_table();
            if (it != nullptr && it->dotted) {
                path.push_back(&key);
                frames.push_back({&it->items, 0, true});
            } else {
                path.push_back(&key);
                const bool go_on = emit(path, *v);
                path.pop_back();
                if (!go_on) {
                    path.resize(base);
                    frames.resize(bottom);
                    return false;
                }
            }
        } else if (const Table* t = item.as_table()) {
            if (t->dotted || enter_all) {
                path.push_back(&key);
                frames.push_back({&t->items, 0, enter_all});
            }
        }
    }
    return true;
}

template <class Emit>
bool walk_lines(const ItemMap& root, bool enter_all_tables, std::vector<const Key*>& path,
                std::vector<LineFrame>& frames, Emit&& emit) {
    return walk_lines(root, enter_all_tables, path, frames, std::forward<Emit>(emit),
                      [](std::size_t) {});
}

template <class Emit>
bool walk_lines(const ItemMap& root, bool enter_all_tables, std::vector<const Key*>& path,
                Emit&& emit) {
    std::vector<LineFrame> frames;
    return walk_lines(root, enter_all_tables, path, frames, std::forward<Emit>(emit));
}

// The last key of the first key/value line written for the map (entering every table with
// `enter_all_tables`, as inside an inline table), which holds the prefix before that line; null
// when it writes no line.
inline const Key* first_line_key(const ItemMap& root, bool enter_all_tables) {
    const Key* found = nullptr;
    std::vector<const Key*> path;
    walk_lines(root, enter_all_tables, path, [&](const std::vector<const Key*>& p, const Value&) {
        found = p.back();
        return false;
    });
    return found;
}

// The prefix of the first key/value line the entry at `at` of a table body or inline table writes
// where it stands (its line, or a dotted table's first line); null when it writes none there.
inline OptionalRaw* first_line_prefix(ItemMap& map, std::size_t at) {
    const Item& item = std::as_const(map).value_at(at);
    const Table* table = item.as_table();
    const InlineTable* inline_table = item.as_inline_table();
    const ItemMap* dotted = table != nullptr && table->dotted                 ? &table->items
                            : inline_table != nullptr && inline_table->dotted ? &inline_table->items
                                                                              : nullptr;
    if (dotted == nullptr) return item.is_value() ? &map.key_ref(at).leaf_decor.prefix : nullptr;
    // A map handed out for change: its keys may be written through.
    const Key* found = first_line_key(*dotted, inline_table != nullptr);
    return found != nullptr ? &const_cast<Key*>(found)->leaf_decor.prefix : nullptr;
}

// Whether a table's entry writes key/value lines where it stands in the table's body: a value,
// or a dotted table's lines.
inline bool writes_lines_here(const Item& item) {
    const Table* t = item.as_table();
    return item.is_value() || (t != nullptr && t->dotted);
}

inline KeyValueLines collect_lines(const ItemMap& root, bool enter_all_tables) {
    KeyValueLines out;
    std::vector<const Key*> path;
    walk_lines(root, enter_all_tables, path, [&](const std::vector<const Key*>& p, const Value& v) {
        out.push_back(KeyValueLine{p, &v});
        return true;
    });
    return out;
}

inline bool has_lines(const ItemMap& root, bool enter_all_tables) {
    std::vector<const Key*> path;
    return !walk_lines(root, enter_all_tables, path,
                       [](const std::vector<const Key*>&, const Value&) { return false; });
}

// Whether a table's entry writes at least one key/value line where it stands: a value, or a
// dotted table with a line (one that holds only tables writes none).
inline bool writes_a_line_here(const Item& item) {
    const Table* t = item.as_table();
    return item.is_value() || (t != nullptr && t->dotted && has_lines(t->items, false));
}

}  // namespace dravine::detail
