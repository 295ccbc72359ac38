#pragma once

// Edits of one table-like item (a Table, or an InlineTable value) that keep the text around its
// entries: a replaced entry keeps its place, key text, block comment and the old value's
// surrounding text; inline comments stay with their own entries. None of these advances a
// generation or stamps a trie: they return what the caller needs to do that.

#include <Python.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravine/document.hpp"
#include "dravine/tree.hpp"
#include "quorvel/engine/engine_error.hpp"
#include "quorvel/engine/path.hpp"
#include "quorvel/engine/subscript.hpp"

namespace dict_ops {

// Stores `x` under `key` in the table-like `container`; whether the key named an entry (not a
// placeholder) before. Does not fail.
bool set_with_decor_preservation(dravine::Item& container, std::string_view key, dravine::Item&& x);

// A header prefix that makes the header start on a line of its own after a blank line.
void ensure_leading_newline(dravine::OptionalRaw& prefix);

// Unsets the header position of every table in the item's subtree, so that a table stored at a
// new place is written where it now stands.
void clear_doc_positions(dravine::Item& item);

// Removes `key` of a table in `doc` (the item at `path`): (the removed item, the key text),
// KeyError(key) when missing, TypeError for an item that is no table. The comment lines above
// the entry that are not its own stay in the document (kept_comments).
engine::Result<std::pair<dravine::Item, std::string>> table_pop(dravine::DocumentMut& doc,
                                                                std::span<const item_ops::Key> path,
                                                                dravine::Item& item,
                                                                std::string_view key);

// Removes `key` of the table `item` (at `path`) in `doc`, as table_pop does, without its checks:
// the removed item, none for a missing key or a placeholder. A removed key/value line leaves its
// indentation for the keys added later (entry_layout::keep_removed_indent).
std::optional<dravine::Item> table_remove(dravine::DocumentMut& doc,
                                          std::span<const item_ops::Key> path, dravine::Item& item,
                                          std::string_view key);

// Removes `key` keeping every remaining entry's inline comment with it; nothing when the key
// holds no value.
std::optional<dravine::Value> inline_table_remove(dravine::InlineTable& table,
                                                  std::string_view key);

// The key of the entry popitem removes: the last entry of a table that is no placeholder, the
// last of an inline table that holds a value; none when there is none or the item is no table.
std::optional<std::string> last_key(const dravine::Item& item);

// Removes the last entry of a table in `doc`, as table_pop does: (key text, removed item);
// KeyError "popitem(): dictionary is empty".
engine::Result<std::pair<std::string, dravine::Item>> item_popitem(
    dravine::DocumentMut& doc, std::span<const item_ops::Key> path, dravine::Item& item);

engine::Result<bool> item_has_key(const dravine::Item& item, std::string_view key);

engine::Result<std::vector<std::string>> item_keys(const dravine::Item& item);

// Applies `action(key text)` to each key in table order; stops at the first failing action
// (one that returns false, with its Python error set). A non-table sets the keys() TypeError.
template <class Action>
engine::Status for_each_key(const dravine::Item& item, Action&& action, bool& action_failed) {
    action_failed = false;
    auto table = item.as_table_like();
    if (!table) return item_ops::unsupported_op(item, "keys()");
    for (auto entry : table->iter()) {
        if (entry.item.is_none()) continue;
        if (!action(entry.text())) {
            action_failed = true;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The optional default of pop(key, *default): nullopt with TypeError set for more than one.
// The inner value is null when no default was given (borrowed otherwise).
std::optional<PyObject*> extract_pop_default(PyObject* extra) noexcept;

}  // namespace dict_ops
