#include "quorvel/engine/dict_ops.hpp"

#include <cstddef>
#include <utility>

#include "dravine/index.hpp"
#include "dravine/line_text.hpp"
#include "ordmap/failure.hpp"
#include "quorvel/engine/comments.hpp"
#include "quorvel/engine/entry_layout.hpp"
#include "quorvel/engine/explicit_text.hpp"
#include "quorvel/engine/kept_comments.hpp"
#include "quorvel/engine/text.hpp"

namespace dict_ops {

namespace {

using dravine::Item;
using engine::EngineError;

// Whether `key` names the first entry in table order that is no placeholder.
bool is_first_key(const dravine::Table& table, std::string_view key) {
    for (auto entry : table.iter())
        return entry.text() == key;
    return false;
}

// The position of the last entry whose item passes `wanted`, looked for from the end.
template <class Wanted>
std::optional<std::size_t> last_position(const dravine::ItemMap& map, Wanted&& wanted) {
    const auto entries = map.buckets();
    for (std::size_t i = entries.size(); i-- > 0;)
        if (wanted(entries[i].value)) return i;
    return std::nullopt;
}

// The position of the last entry that holds a value.
std::optional<std::size_t> last_value_position(const dravine::InlineTable& table) {
    return last_position(table.items, [](const Item& item) { return item.is_value(); });
}

// Text kept from a removed entry (comments::take_not_owned) put before the entry now at `at`, or
// before the closing brace.
void put_kept(dravine::InlineTable& table, std::size_t at, std::string_view kept,
              bool began_with_blank) {
    if (at < table.items.size()) {
        dravine::OptionalRaw& prefix = table.items.key_ref(at).leaf_decor.prefix;
        prefix = dravine::RawString(comments::with_kept(engine::explicit_text(prefix), kept));
    } else {
        comments::keep_before_closing(table.trailing, kept,
                                      table.items.size() == 0 && !began_with_blank);
    }
}

// The last entry of a table without a comma after it holds the text up to the closing brace in
// its value's suffix. When that text runs over lines, removing the entry leaves it, but for the
// comment on the entry's own line: the entry now last puts its own comment (which the restore
// left before the brace) there.
void keep_text_before_brace(dravine::InlineTable& table, const dravine::Value& removed) {
    const std::string_view ran_on = engine::explicit_text(removed.decor().suffix);
    if (ran_on.find('\n') == std::string_view::npos) return;
    const comments::PrefixParts now =
        comments::PrefixParts::split(engine::explicit_text(table.trailing));
    if (!now.block.empty() || !now.indent.empty()) return;
    table.trailing =
        dravine::RawString(comments::PrefixParts::with_inline(ran_on, now.inline_part));
}

void store_table(Item& container, std::string_view key, Item x) {
    clear_doc_positions(x);
    Item* slot = dravine::index_mut(container, key);
    if (slot == nullptr) ordmap::internal_failure("table entry could not be made");
    *slot = std::move(x);
    dravine::Table& table = *container.as_table();
    if (dravine::Key* stored = table.key_mut(key)) stored->leaf_decor.clear();
    if (is_first_key(table, key)) return;
    if (dravine::Table* t = slot->as_table()) {
        ensure_leading_newline(t->decor.prefix);
    } else if (dravine::ArrayOfTables* tables = slot->as_array_of_tables()) {
        if (dravine::Table* first = tables->get_mut(0)) ensure_leading_newline(first->decor.prefix);
    }
}

// A scalar of the same kind is replaced field by field: the value and its written form come from
// `x`, each decor side that the old value sets stays. The common assignment, kept free of the
// variant's general moves.
template <class T>
bool replace_scalar(dravine::Value& current, dravine::Value& x) {
    auto* old = current.get_if<dravine::Formatted<T>>();
    auto* now = x.get_if<dravine::Formatted<T>>();
    if (old == nullptr || now == nullptr) return false;
    old->value = std::move(now->value);
    old->repr = std::move(now->repr);
    if (!old->decor.prefix) old->decor.prefix = std::move(now->decor.prefix);
    if (!old->decor.suffix) old->decor.suffix = std::move(now->decor.suffix);
    return true;
}

// Replaces a value by `x`, keeping each decor side the old value sets.
void replace_keeping_decor(dravine::Value& current, dravine::Value&& x) {
    if (replace_scalar<std::int64_t>(current, x) ||
        replace_scalar<dravine::CompactString>(current, x) || replace_scalar<double>(current, x) ||
        replace_scalar<bool>(current, x) || replace_scalar<dravine::Datetime>(current, x)) {
        return;
    }
    dravine::Decor& old = current.decor();
    if (old.prefix) x.decor().prefix = std::move(old.prefix);
    if (old.suffix) x.decor().suffix = std::move(old.suffix);
    current = std::move(x);
}

void store_value(Item& container, std::string_view key, Item x) {
    dravine::InlineTable* inline_table = container.as_inline_table();
    std::optional<std::vector<std::string>> saved_inline;
    std::size_t saved_from = 0;  // the slot of (*saved_inline)[0]
    std::optional<std::string> old_last;
    // The layout an appended entry takes from the last one.
    std::optional<entry_layout::InlineEntry> layout;
    if (inline_table != nullptr && !inline_table->contains_key(key)) {
        const std::size_t size = inline_table->items.size();
        const std::optional<std::size_t> last = last_value_position(*inline_table);
        // An appended key changes no slot before the old last value's (nor before the last
        // slot); a placeholder holding the key's place leaves it where it is.
        const bool appended = !inline_table->items.get_index_of(key);
        if (appended) saved_from = last ? *last : size - (size > 0);
        saved_inline = comments::save_inline_comments(*inline_table, saved_from, size);
        if (last) old_last = std::string(inline_table->items.key_at(*last).get());
        if (last && appended) layout = entry_layout::plan_inline_entry(*inline_table, *last);
    }
    std::optional<dravine::Value> value = x.into_value();
    if (!value) ordmap::internal_failure("a stored item must convert to a value");
    // One lookup serves both the old decor and the store; a missing key is appended.
    Item* slot = dravine::index_existing_mut(container, key);
    dravine::Value* current = slot != nullptr ? slot->as_value() : nullptr;
    // A value copied from a line of its own may carry a comment after it. Inside an inline
    // table that would run to the end of the line over the closing brace, so where the value's
    // suffix is written (no old suffix takes its place) the comment moves to the entry's comment
    // slot, which ends it with a line feed. A table on one line is left on one line (a line
    // break there is TOML 1.1 only): the comment stays behind, as does a line break after the
    // value, and the value takes the default space after it. (The text before a value holds no
    // line break: a table's value follows its "=" on the same line, and an element copied out of
    // an array leaves its line breaks behind.) A value made from Python has no decor to leave
    // behind, and is spared the walk over the table.
    dravine::Decor& decor = value->decor();
    std::string new_comment;
    if (inline_table != nullptr && decor.suffix && comments::is_one_line(*inline_table)) {
        decor.suffix.reset();
    } else if (inline_table != nullptr && !(current != nullptr && current->decor().suffix)) {
        new_comment = comments::take_value_inline_comment(*value);
    }
    const bool was_empty = inline_table != nullptr && inline_table->items.size() == 0;
    if (current != nullptr) {
        replace_keeping_decor(*current, std::move(*value));
    } else {
        const bool replaces_header = slot != nullptr && !slot->is_none() && container.is_table();
        if (slot == nullptr) slot = dravine::index_mut(container, key);
        if (slot == nullptr) ordmap::internal_failure("table entry could not be made");
        *slot = Item(std::move(*value));
        // The spacing a header gave its key (inside its brackets) does not fit a key/value
        // line: the line is written as a new key's is.
        if (dravine::Key* stored = replaces_header ? container.as_table()->key_mut(key) : nullptr)
            stored->leaf_decor.clear();
    }
    if (saved_inline) {
        if (was_empty) {
            comments::keep_opening_comment(*inline_table);
            entry_layout::lay_out_first_entry(*inline_table);
        }
        if (layout) {
            entry_layout::apply_inline_entry(*inline_table, inline_table->items.size() - 1, *layout,
                                             new_comment);
        }
        saved_inline->push_back(std::move(new_comment));
        const auto at = old_last ? inline_table->items.get_index_of(*old_last) : std::nullopt;
        // The value that ended the old last entry's line (the last one below a dotted entry).
        if (dravine::Value* v = at ? entry_layout::last_line_value(*inline_table, *at) : nullptr) {
            // A comment after the old last value (a multi-line table without a final comma)
            // stays after it: the comma now written there opens the slot it moves to.
            std::string comment = comments::take_value_inline_comment(*v);
            v->decor().suffix = dravine::RawString();
            if (!comment.empty() && (*saved_inline)[*at - saved_from].empty())
                (*saved_inline)[*at - saved_from] = std::move(comment);
        }
        comments::restore_inline_comments(*inline_table, *saved_inline, saved_from);
    } else if (!new_comment.empty() &&
               !comments::get_inline_table_inline_comment(*inline_table, key)) {
        // An existing entry keeps a comment of its own.
        comments::set_inline_table_inline_comment(*inline_table, key, new_comment);
    }
}

}  // namespace

bool set_with_decor_preservation(Item& container, std::string_view key, Item&& x) {
    if (x.is_value()) {
        // The common cases in a table take one lookup. A value replacing a value: the key, and
        // with it the block comment, stays where it is. A new key: appended with default layout.
        if (dravine::Table* table = container.as_table()) {
            auto [at, added] = table->items.insert_if_absent_with(
                key, [key] { return dravine::Key(key); }, std::move(x));
            if (added) {
                entry_layout::follow_table_lines(*table, at);
                return false;
            }
            if (dravine::Value* current = table->items.value_at(at).as_value()) {
                replace_keeping_decor(*current, std::move(*x.as_value()));
                return true;
            }
        }
    }
    const bool existed = dravine::index(container, key) != nullptr;
    std::optional<std::string> saved = comments::get_block_comment(container, key);
    if (container.is_table() && (x.is_table() || x.is_array_of_tables())) {
        store_table(container, key, std::move(x));
    } else {
        store_value(container, key, std::move(x));
    }
    if (saved && !comments::get_block_comment(container, key)) {
        // The new entry is stored either way; a comment that cannot be placed is let go.
        (void)comments::set_block_comment(container, key, std::string_view(*saved));
    }
    return existed;
}

void ensure_leading_newline(dravine::OptionalRaw& prefix) {
    if (prefix) {
        if (auto text = prefix->as_str(); text && !text->empty()) {
            if (text->front() == '\n') return;
            std::string joined;
            joined.reserve(text->size() + 1);
            joined.push_back('\n');
            joined.append(*text);
            prefix = dravine::RawString(std::move(joined));
            return;
        }
    }
    prefix = dravine::RawString("\n");
}

void clear_doc_positions(Item& item) {
    std::vector<Item*> work{&item};
    while (!work.empty()) {
        Item* current = work.back();
        work.pop_back();
        if (dravine::Table* table = current->as_table()) {
            table->doc_position.reset();
            for (std::size_t i = 0; i < table->items.size(); ++i) {
                Item& child = table->items.value_at(i);
                if (child.is_table() || child.is_array_of_tables()) work.push_back(&child);
            }
        } else if (dravine::ArrayOfTables* tables = current->as_array_of_tables()) {
            for (Item& child : tables->values)
                work.push_back(&child);
        }
    }
}

engine::Result<std::pair<Item, std::string>> table_pop(dravine::DocumentMut& doc,
                                                       std::span<const item_ops::Key> path,
                                                       Item& item, std::string_view key) {
    if (dravine::InlineTable* inline_table = item.as_inline_table()) {
        auto removed = inline_table_remove(*inline_table, key);
        if (!removed) return EngineError::key_error(std::string(key));
        return std::pair<Item, std::string>(Item(std::move(*removed)), std::string(key));
    }
    if (item.is_table()) {
        auto removed = table_remove(doc, path, item, key);
        if (!removed) return EngineError::key_error(std::string(key));
        return std::pair<Item, std::string>(std::move(*removed), std::string(key));
    }
    return item_ops::unsupported_op(item, "pop()");
}

std::optional<Item> table_remove(dravine::DocumentMut& doc, std::span<const item_ops::Key> path,
                                 Item& item, std::string_view key) {
    dravine::Table& table = *item.as_table();
    const auto at = table.items.get_index_of(key);
    if (!at) return std::nullopt;
    entry_layout::keep_removed_indent(table, *at);
    kept_comments::keep_for_entry(doc, path, item, *at);
    return table.remove(key);
}

std::optional<dravine::Value> inline_table_remove(dravine::InlineTable& table,
                                                  std::string_view key) {
    const std::optional<std::size_t> at = table.items.get_index_of(key);
    if (!at) return std::nullopt;
    const bool holds_value = std::as_const(table.items).value_at(*at).is_value();
    if (holds_value && table.items.size() == 1) entry_layout::keep_emptied_layout(table, *at);
    const std::string kept =
        holds_value ? comments::take_not_owned(table.items.key_ref(*at).leaf_decor.prefix)
                    : std::string();
    // The entry's place among the values, and the slots to restore from `from` on.
    std::optional<std::size_t> position;
    std::size_t from = 0;
    std::vector<std::string> saved;
    const bool plain = table.items.placeholder_count() == 0;
    if (plain) {
        // The entry's place among the values is its place in the map: of the restored slots only
        // the one before it, which the next entry's now is, can change.
        if (holds_value) position = *at;
        from = *at > 0 ? *at - 1 : 0;
        saved = comments::save_inline_comments(table, from, *at);
    } else {
        saved = comments::save_inline_comments(table);
        std::size_t i = 0;
        for (auto entry : table.iter_items()) {
            if (!entry.item.is_value()) continue;
            if (entry.text() == key) {
                position = i;
                break;
            }
            ++i;
        }
    }
    std::optional<dravine::Value> removed = table.remove(key);
    if (!removed) return std::nullopt;
    if (!plain && position && *position < saved.size()) {
        saved.erase(saved.begin() + static_cast<std::ptrdiff_t>(*position));
    }
    comments::restore_inline_comments(table, saved, from);
    if (position == 0) comments::drop_removed_first_comment(table);
    if (*at == table.items.size()) keep_text_before_brace(table, *removed);
    const bool began_with_blank = *at == 0 && dravine::line_text::starts_with_blank_line(kept);
    if (*at == 0 && table.items.size() > 0 && !began_with_blank)
        comments::drop_leading_blank_lines(table.items.key_ref(0).leaf_decor.prefix);
    if (!kept.empty()) put_kept(table, *at, kept, began_with_blank);
    return removed;
}

engine::Result<std::pair<std::string, Item>> item_popitem(dravine::DocumentMut& doc,
                                                          std::span<const item_ops::Key> path,
                                                          Item& item) {
    auto empty = [] { return EngineError::key_error("popitem(): dictionary is empty"); };
    if (dravine::InlineTable* inline_table = item.as_inline_table()) {
        std::optional<std::string> last = last_key(item);
        if (!last) return empty();
        auto removed = inline_table_remove(*inline_table, *last);
        if (!removed) return empty();
        return std::pair<std::string, Item>(std::move(*last), Item(std::move(*removed)));
    }
    if (item.is_table()) {
        std::optional<std::string> last = last_key(item);
        if (!last) return empty();
        auto removed = table_remove(doc, path, item, *last);
        if (!removed) return empty();
        return std::pair<std::string, Item>(std::move(*last), std::move(*removed));
    }
    return item_ops::unsupported_op(item, "popitem()");
}

std::optional<std::string> last_key(const Item& item) {
    const dravine::ItemMap* map = nullptr;
    std::optional<std::size_t> at;
    if (const dravine::Table* table = item.as_table()) {
        map = &table->items;
        at = last_position(*map, [](const Item& entry) { return !entry.is_none(); });
    } else if (const dravine::InlineTable* table = item.as_inline_table()) {
        map = &table->items;
        at = last_value_position(*table);
    }
    if (!at) return std::nullopt;
    return std::string(map->key_at(*at).get());
}

engine::Result<bool> item_has_key(const Item& item, std::string_view key) {
    if (auto table = item.as_table_like()) return table->contains_key(key);
    if (item.as_array() || item.is_array_of_tables()) {
        return EngineError::type_error("TOML array indices must be integers, not strings");
    }
    return EngineError::type_error(
        engine::concat({"TOML ", item.type_name(),
                        " item is not subscriptable (use .value to get the Python object)"}));
}

engine::Result<std::vector<std::string>> item_keys(const Item& item) {
    if (!item.as_table_like()) return item_ops::unsupported_op(item, "keys()");
    return item_ops::table_like_keys(item);
}

std::optional<PyObject*> extract_pop_default(PyObject* extra) noexcept {
    const Py_ssize_t n = extra ? PyTuple_GET_SIZE(extra) : 0;
    if (n == 0) return static_cast<PyObject*>(nullptr);
    if (n == 1) return PyTuple_GET_ITEM(extra, 0);
    PyErr_Format(PyExc_TypeError, "pop expected at most 2 arguments, got %zd", n + 1);
    return std::nullopt;
}

}  // namespace dict_ops
