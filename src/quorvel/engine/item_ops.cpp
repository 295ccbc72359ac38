/*
 * Operations on one TOML item as Python's container protocol asks for them: its length and truth,
 * its text and repr, and removal by string key, by integer index or of everything at once.
 * Removals go through dict_ops and list_ops with the whole document and the path to the item, so
 * comments, indentation and added-table placement can be settled against the document. A removal
 * from a table ends with keep_emptied_table_written, so a table left empty still writes a header
 * or `{}` instead of dropping its key from the text.
 */
#include "quorvel/engine/item_ops.hpp"

#include <numeric>
#include <vector>

#include "dravine/encode.hpp"
#include "dravine/lines.hpp"
#include "quorvel/engine/added_tables.hpp"
#include "quorvel/engine/comments.hpp"
#include "quorvel/engine/dict_ops.hpp"
#include "quorvel/engine/entry_layout.hpp"
#include "quorvel/engine/kept_comments.hpp"
#include "quorvel/engine/list_ops.hpp"
#include "quorvel/engine/slice_ops.hpp"
#include "quorvel/engine/subscript.hpp"
#include "quorvel/engine/text.hpp"

namespace item_ops {

namespace {

// The length of the Unicode white space character that ends (or starts) `text`, 0 for none.
std::size_t white_space_at_end(std::string_view text) {
    // One-byte white space is tested directly below; these longer characters are matched as whole
    // UTF-8 sequences at the end of the text.
    static constexpr std::string_view kMultiByte[] = {
        "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
        "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
        "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
    if (text.empty()) return 0;
    const char last = text.back();
    // Space, the controls from tab to carriage return and the four separators from \x1c to \x1f
    // are one byte each.
    if (last == ' ' || (last >= '\t' && last <= '\r') || (last >= '\x1c' && last <= '\x1f'))
        return 1;
    for (std::string_view space : kMultiByte)
        if (text.ends_with(space)) return space.size();
    return 0;
}

std::size_t white_space_at_start(std::string_view text) {
    // The same set as white_space_at_end, matched at the front instead.
    static constexpr std::string_view kMultiByte[] = {
        "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
        "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
        "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
    if (text.empty()) return 0;
    const char first = text.front();
    if (first == ' ' || (first >= '\t' && first <= '\r') || (first >= '\x1c' && first <= '\x1f'))
        return 1;
    for (std::string_view space : kMultiByte)
        if (text.starts_with(space)) return space.size();
    return 0;
}

}  // namespace

// Only tables, inline tables, arrays and arrays of tables have a length; a plain value gives
// nullopt.
std::optional<std::size_t> item_len(const dravine::Item& item) {
    if (auto table = item.as_table_like()) return table->len();
    if (const dravine::Array* array = item.as_array()) return array->len();
    if (const auto* tables = item.as_array_of_tables()) return tables->len();
    return std::nullopt;
}

// A value's truth follows its matching Python built-in: empty string, zero and false are false,
// and a date-time is always true.
bool item_bool(const dravine::Item& item) {
    if (const dravine::Value* value = item.as_value()) {
        if (const auto* s = value->get_if<dravine::Formatted<dravine::CompactString>>())
            return !s->value.str().empty();
        if (const auto* i = value->get_if<dravine::Formatted<std::int64_t>>()) return i->value != 0;
        // A NaN compares unequal to 0.0 and so is true, as in Python.
        if (const auto* f = value->get_if<dravine::Formatted<double>>()) return f->value != 0.0;
        if (const auto* b = value->get_if<dravine::Formatted<bool>>()) return b->value;
        if (value->get_if<dravine::Formatted<dravine::Datetime>>()) return true;
    }
    // A container is true only when non-empty; an item with neither a value nor a length is false.
    const auto n = item_len(item);
    return n && *n != 0;
}

// The encoded form trimmed at both ends, so an encoded text of "\n  x = 1\n" would become "x = 1".
std::string item_text(const dravine::Item& item) {
    std::string text = dravine::encode::to_string(item);
    std::string_view rest(text);
    // Each pass removes one whole character, which may be several bytes long, and stops at the
    // first that is not white space.
    while (std::size_t n = white_space_at_start(rest))
        rest.remove_prefix(n);
    while (std::size_t n = white_space_at_end(rest))
        rest.remove_suffix(n);
    return std::string(rest);
}

std::string item_repr(const dravine::Item& item) {
    return engine::concat({"Item(", item.type_name(), ", ", item_text(item), ")"});
}

// Only table-like items take a string key; anything else gets the subscript TypeError.
engine::Result<list_ops::Affected> item_delitem_str(dravine::DocumentMut& doc,
                                                    std::span<const Key> path, dravine::Item& item,
                                                    std::string_view key) {
    if (!item.as_table_like()) return subscript_type_error(item);
    auto removed = dict_ops::table_pop(doc, path, item, key);
    if (auto* error = std::get_if<engine::EngineError>(&removed)) return std::move(*error);
    keep_emptied_table_written(doc, path, item);
    return list_ops::Affected::key(Key::text(key));
}

engine::Status item_clear(dravine::DocumentMut& doc, std::span<const Key> path,
                          dravine::Item& item) {
    if (dravine::Table* table = item.as_table()) {
        // What removing each entry in turn would keep, then every entry at once; the last line's
        // indentation stays for keys added later.
        const std::size_t size = table->items.size();
        // Every index at once, so kept_comments treats all entries as removed together.
        std::vector<std::size_t> all(size);
        std::iota(all.begin(), all.end(), std::size_t{0});
        // Scanning from the end finds the last entry that writes lines in this table's body; its
        // indentation is the one kept.
        for (std::size_t at = size; at-- > 0;) {
            const dravine::Item& entry = std::as_const(table->items).value_at(at);
            if (dravine::detail::writes_lines_here(entry)) {
                entry_layout::keep_removed_indent(*table, at);
                break;
            }
        }
        kept_comments::keep_for_entries(doc, path, item, all);
        table->clear();
        keep_emptied_table_written(doc, path, item);
    } else if (dravine::InlineTable* inline_table = item.as_inline_table()) {
        // Always the first key until none remain; the key is copied first because removing the
        // entry frees the stored key it views.
        while (inline_table->items.size() > 0) {
            const std::string key(inline_table->items.key_at(0).get());
            (void)dict_ops::inline_table_remove(*inline_table, key);  // a placeholder goes too
        }
        keep_emptied_table_written(doc, path, item);
    } else if (auto list = list_ops::as_array_like_mut(item, "clear()");
               auto* elements = std::get_if<list_ops::ArrayLike>(&list)) {
        // An array or array of tables is cleared as a slice deletion of every index.
        std::vector<std::size_t> all(elements->len());
        std::iota(all.begin(), all.end(), std::size_t{0});
        (void)list_ops::item_delitem_slice(doc, *elements, std::move(all));
    } else {
        // Neither table nor array-like: the error that as_array_like_mut built under the name
        // clear().
        return std::get<engine::EngineError>(std::move(list));
    }
    return std::nullopt;
}

void settle_emptied_array_of_tables(dravine::DocumentMut& doc, std::span<const Key> path,
                                    dravine::Item& container, std::string_view key) {
    // Nothing happens unless the container is a table holding `key` and
    // settle_empty_array_of_tables reports a change.
    dravine::Table* table = container.as_table();
    dravine::Item* slot = table != nullptr ? table->get_mut(key) : nullptr;
    if (slot == nullptr || !list_ops::settle_empty_array_of_tables(*slot, table->key_mut(key)))
        return;
    // Its key now stands on a line of the table's body.
    const std::string replaced(key);
    // added_tables is told that this one key was stored anew among the table's entries.
    added_tables::after_entries_stored(doc, path, container, table->items.size(), {},
                                       std::span(&replaced, 1));
}

engine::Result<list_ops::Removed> item_delitem_int(dravine::DocumentMut& doc, dravine::Item& item,
                                                   std::int64_t index) {
    // A table-like item has no integer keys, so the index's text becomes the KeyError, e.g. `5`
    // for 5.
    if (item.as_table_like()) return engine::EngineError::key_error(std::to_string(index));
    auto list = list_ops::as_array_like_mut(item, "__delitem__");
    if (std::holds_alternative<engine::EngineError>(list)) return subscript_type_error(item);
    const auto length = static_cast<std::int64_t>(std::get<list_ops::ArrayLike>(list).len());
    // A negative index counts from the end: -1 with length 3 gives 2, while -4 stays negative and
    // fails below.
    const std::int64_t p = index < 0 ? index + length : index;
    if (p < 0 || p >= length) return engine::EngineError::index_error("index out of range");
    return list_ops::item_remove_at(doc, std::get<list_ops::ArrayLike>(list),
                                    static_cast<std::size_t>(p));
}

void keep_emptied_table_written(dravine::DocumentMut& doc, std::span<const Key> path,
                                dravine::Item& container) {
    if (dravine::Table* table = container.as_table()) {
        // Only a table with no header of its own, implicit or dotted, would vanish when empty;
        // clearing both flags makes it write a header.
        if ((table->implicit || table->dotted) && table->is_empty()) {
            const bool was_dotted = table->dotted;
            table->implicit = false;
            table->dotted = false;
            // A dotted table had no header line, so added_tables places the new one.
            if (was_dotted) added_tables::after_table_made_header(doc, path, container);
        }
    } else if (dravine::InlineTable* table = container.as_inline_table()) {
        // An empty dotted inline table would write nothing at all: `{}` keeps the key.
        if (table->dotted && table->count_items() == 0) table->set_dotted(false);
    }
}

}  // namespace item_ops
