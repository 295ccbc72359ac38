#include "quorvel/engine/list_ops.hpp"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "dravine/line_text.hpp"
#include "ordmap/failure.hpp"
#include "quorvel/engine/added_tables.hpp"
#include "quorvel/engine/comments.hpp"
#include "quorvel/engine/explicit_text.hpp"
#include "quorvel/engine/kept_comments.hpp"
#include "quorvel/engine/text.hpp"

namespace list_ops {

using dravine::Array;
using dravine::ArrayOfTables;
using dravine::Item;
using dravine::OptionalRaw;
using dravine::RawString;
using dravine::Table;
using dravine::Value;
using engine::EngineError;
using engine::explicit_text;

namespace {

// Owned text is never empty: an empty one is stored as the empty state.
bool has_text(const OptionalRaw& raw) {
    return raw && raw->is_owned();
}

const Value& value_at(const Array& array, std::size_t index) {
    const Value* value = array.get(index);
    if (value == nullptr) ordmap::internal_failure("array element is not a value");
    return *value;
}
Value& value_at(Array& array, std::size_t index) {
    return const_cast<Value&>(value_at(std::as_const(array), index));
}

Table& table_at(ArrayOfTables& tables, std::size_t index) {
    Table* table = tables.get_mut(index);
    if (table == nullptr) ordmap::internal_failure("array of tables element is not a table");
    return *table;
}

// Whether the comment part of a slot's text (what stands before its first line break) is empty.
bool slot_has_no_comment(std::string_view text) {
    const std::size_t nl = text.find('\n');
    return nl == std::string_view::npos || nl == 0;
}

// The text after the last line break, with that line break: the line layout of an element.
std::string line_layout(std::string_view text) {
    return std::string("\n").append(text.substr(text.rfind('\n') + 1));
}

EngineError not_a_value(std::string_view kind) {
    return EngineError::type_error(engine::concat({"cannot convert ", kind, " to a TOML value"}));
}

// The same conversion as the subscript code's, kept here so that the list edits need no Python.
engine::Result<Value> to_value(Item item) {
    const std::string_view kind = item.type_name();  // a fixed text: still there after a failure
    if (auto value = item.into_value()) return std::move(*value);
    return not_a_value(kind);
}

std::optional<std::int64_t> position_of(const ArrayOfTables& tables, std::size_t index) {
    const Table* table = tables.get(index);
    return table != nullptr ? table->doc_position : std::nullopt;
}

// The elements an insertion at p moved, none when it appended.
std::optional<Affected> shifted_by_insert(std::size_t p, std::size_t n) {
    if (p >= n) return std::nullopt;
    return Affected::range(p, n + 1);
}

void push_value(Array& array, Value value, std::vector<std::string>& saved) {
    std::string comment = comments::take_value_inline_comment(value);
    apply_multiline_decor(array, value);
    make_room(array.values, 1);
    array.values.emplace_back(std::move(value));
    saved.push_back(std::move(comment));
}

void push_table(ArrayOfTables& tables, Table table) {
    admit_table(table, std::nullopt);
    make_room(tables.values, 1);
    tables.push(std::move(table));
    fix_inserted_aot_spacing(tables, tables.len() - 1);
}

}  // namespace

engine::Result<ConstArrayLike> as_array_like(const Item& item, std::string_view op) {
    if (const Array* array = item.as_array()) return ConstArrayLike(array);
    if (const ArrayOfTables* tables = item.as_array_of_tables()) return ConstArrayLike(tables);
    return EngineError::type_error(
        engine::concat({"'", item.type_name(), "' does not support ", op}));
}

engine::Result<ArrayLike> as_array_like_mut(Item& item, std::string_view op) {
    if (Array* array = item.as_array()) return ArrayLike(array);
    if (ArrayOfTables* tables = item.as_array_of_tables()) return ArrayLike(tables);
    return EngineError::type_error(
        engine::concat({"'", item.type_name(), "' does not support ", op}));
}

engine::Result<Table> require_table(Item item) {
    const std::string kind(item.type_name());
    if (auto table = item.into_table()) return std::move(*table);
    return EngineError::type_error(
        engine::concat({"cannot append ", kind, " to array of tables (expected a table/dict)"}));
}

engine::Result<std::size_t> require_array_index(const Item& item, std::int64_t index) {
    const Array* array = item.as_array();
    const ArrayOfTables* tables = item.as_array_of_tables();
    if (array != nullptr || tables != nullptr) {
        const auto length =
            static_cast<std::int64_t>(array != nullptr ? array->len() : tables->len());
        const std::int64_t p = index < 0 ? index + length : index;
        if (p < 0 || p >= length) return EngineError::index_error("index out of range");
        return static_cast<std::size_t>(p);
    }
    if (item.as_table_like()) return EngineError::key_error(std::to_string(index));
    return EngineError::type_error(
        engine::concat({"TOML ", item.type_name(),
                        " item is not subscriptable (use .value to get the Python object)"}));
}

// ---- Layout operations ----

std::optional<std::string> strip_last_suffix(Array& array) {
    if (array.values.empty()) return std::nullopt;
    OptionalRaw& suffix = value_at(array, array.values.size() - 1).decor().suffix;
    if (!has_text(suffix)) return std::nullopt;
    std::string text(explicit_text(suffix));
    suffix = RawString();
    return text;
}

void apply_last_suffix(Array& array, const std::optional<std::string>& saved) {
    if (!saved || array.values.empty()) return;
    value_at(array, array.values.size() - 1).decor().suffix = RawString(*saved);
}

std::optional<std::string> save_first_prefix(const Array& array) {
    if (array.values.empty()) return std::nullopt;
    const OptionalRaw& prefix = value_at(array, 0).decor().prefix;
    if (!has_text(prefix)) return std::nullopt;
    const std::string_view text = explicit_text(prefix);
    if (text.find('\n') == std::string_view::npos) return std::string(text);
    return line_layout(text);
}

void apply_first_prefix(Array& array, const std::optional<std::string>& saved) {
    if (!saved || array.values.empty()) return;
    value_at(array, 0).decor().prefix = RawString(*saved);
}

void space_former_first(Array& array, std::size_t index) {
    if (index >= array.values.size()) return;
    OptionalRaw& prefix = value_at(array, index).decor().prefix;
    if (explicit_text(prefix).find('\n') != std::string_view::npos) return;
    if (index + 1 < array.values.size()) {
        const OptionalRaw& next = value_at(array, index + 1).decor().prefix;
        if (next && explicit_text(next).find('\n') == std::string_view::npos) {
            prefix = *next;
            return;
        }
    }
    prefix.reset();
}

std::optional<std::string> element_line_layout(const Array& array) {
    if (array.values.empty()) {
        if (array.emptied_layout.is_empty()) return std::nullopt;
        // The closing bracket left on a line of its own keeps the elements on theirs.
        if (explicit_text(array.trailing).find('\n') == std::string_view::npos) return std::nullopt;
        return std::string(explicit_text(array.emptied_layout));
    }
    const std::string_view first = explicit_text(value_at(array, 0).decor().prefix);
    if (first.find('\n') == std::string_view::npos) return std::nullopt;
    return line_layout(first);
}

void apply_multiline_decor(const Array& array, Value& value) {
    std::optional<std::string> layout = element_line_layout(array);
    if (!layout) return;
    value.decor().prefix = RawString(*layout);
    value.decor().suffix = RawString();
}

void keep_emptied_layout(Array& array) {
    const std::optional<std::string> layout =
        array.values.empty() ? std::nullopt : element_line_layout(array);
    array.emptied_layout = layout ? RawString(*layout) : RawString();
}

RemovalDecor save_removal_decor(const Array& array, bool remove_first, bool remove_last) {
    RemovalDecor saved;
    if (array.values.empty()) return saved;
    if (remove_first && array.values.size() > 1)
        saved.first_prefix = std::string(explicit_text(value_at(array, 0).decor().prefix));
    if (remove_last) {
        saved.last_suffix =
            std::string(explicit_text(value_at(array, array.values.size() - 1).decor().suffix));
    }
    return saved;
}

void apply_removal_decor(Array& array, const RemovalDecor& saved) {
    if (array.values.empty()) {
        // The last element's text ran on to the closing bracket, which stays on its line; the
        // comment on the element's line goes with it.
        if (saved.last_suffix && saved.last_suffix->find('\n') != std::string::npos &&
            explicit_text(array.trailing).empty()) {
            array.trailing = RawString(comments::PrefixParts::with_inline(*saved.last_suffix, ""));
        }
        return;
    }
    if (saved.first_prefix) {
        OptionalRaw& prefix = value_at(array, 0).decor().prefix;
        const std::string_view text = explicit_text(prefix);
        const std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) {
            prefix = RawString(*saved.first_prefix);
        } else {
            // What stood before the first line break was the inline comment of the removed
            // element before this one.
            prefix = RawString(std::string("\n").append(text.substr(nl + 1)));
        }
    }
    if (saved.last_suffix && !saved.last_suffix->empty()) {
        const std::string_view trailing = array.trailing.is_owned() ? *array.trailing.as_str() : "";
        const comments::PrefixParts now = comments::PrefixParts::split(trailing);
        if (saved.last_suffix->find('\n') != std::string::npos && now.block.empty() &&
            now.indent.empty()) {
            // The removed element's text ran on to the closing bracket: it stays, but the comment
            // on the removed element's line goes with it, and the new last element's own comment
            // (put into the trailing text by the restore) takes its place.
            array.trailing =
                RawString(comments::PrefixParts::with_inline(*saved.last_suffix, now.inline_part));
        } else {
            array.trailing = RawString(std::string(trailing).append(*saved.last_suffix));
        }
    }
}

std::optional<std::string> take_last_suffix(Array& array,
                                            std::vector<std::string>& saved_comments) {
    std::optional<std::string> suffix = strip_last_suffix(array);
    if (!suffix || saved_comments.empty() || !saved_comments.back().empty()) return suffix;
    const std::size_t nl = suffix->find('\n');
    const std::string_view line = std::string_view(*suffix).substr(0, nl);
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line[start] != '#') return suffix;
    saved_comments.back() = std::string(line);
    suffix->erase(0, line.size());
    return suffix;
}

std::vector<std::string> save_last_comment(const Array& array) {
    std::vector<std::string> saved;
    saved.reserve(2);  // room for the element an append adds: one allocation per append
    if (!array.values.empty())
        saved.push_back(comments::PrefixParts::split(explicit_text(array.trailing)).inline_part);
    return saved;
}

void finish_append(Array& array, std::size_t first, std::vector<std::string>& saved,
                   std::optional<std::string> last) {
    if (!array.trailing_comma && !array.values.empty() && !saved.empty() && !saved.back().empty()) {
        const std::string comment = std::exchange(saved.back(), std::string());
        last = comments::PrefixParts::with_inline(last.value_or(std::string()), comment);
    }
    comments::restore_inline_comments(array, saved, first);
    apply_last_suffix(array, last);
}

void put_kept(Array& array, std::size_t index, std::string_view kept, bool began_with_blank) {
    if (kept.empty()) return;
    if (index < array.values.size()) {
        OptionalRaw& prefix = value_at(array, index).decor().prefix;
        prefix = RawString(comments::with_kept(explicit_text(prefix), kept));
    } else {
        comments::keep_before_closing(array.trailing, kept,
                                      array.values.empty() && !began_with_blank);
    }
}

void fix_inserted_aot_spacing(ArrayOfTables& tables, std::size_t index) {
    const std::size_t n = tables.len();
    // The first header takes the spacing the document gives it; the one after it is adjusted.
    const std::size_t t = index > 1 ? index : 1;
    if (t >= n) return;
    const Table* neighbour = nullptr;
    if (t > 1) {
        neighbour = &table_at(tables, t - 1);
    } else if (t + 1 < n) {
        neighbour = &table_at(tables, t + 1);
    }
    bool wants = true;
    if (neighbour != nullptr) {
        const OptionalRaw& p = neighbour->decor.prefix;
        // Unset and span-valued prefixes are written with the default blank line.
        if (p && !p->is_span()) wants = explicit_text(p).starts_with('\n');
    }
    OptionalRaw& prefix = table_at(tables, t).decor.prefix;
    const std::string_view text = explicit_text(prefix);
    if (wants) {
        if (!text.starts_with('\n')) prefix = RawString(std::string("\n").append(text));
    } else if (!prefix || prefix->is_span() || text == "\n") {
        prefix = RawString();
    }
}

// ---- Element edits ----

void make_room(std::vector<Item>& elements, std::size_t more) {
    const std::size_t needed = elements.size() + more;
    if (needed <= elements.capacity()) return;
    const std::size_t grown = elements.capacity() < elements.max_size() / 4
                                  ? elements.capacity() * 4
                                  : elements.max_size();
    elements.reserve(std::max(needed, grown));
}

engine::Result<Converted> convert_elements(ConstArrayLike list, std::vector<Item> items) {
    if (list.is_array_of_tables()) {
        std::vector<Table> tables;
        tables.reserve(items.size());
        for (Item& item : items) {
            auto table = require_table(std::exchange(item, Item()));
            if (auto* error = std::get_if<EngineError>(&table)) return std::move(*error);
            tables.push_back(std::get<Table>(std::move(table)));
        }
        return Converted(std::move(tables));
    }
    std::vector<Value> values;
    values.reserve(items.size());
    for (Item& item : items) {
        auto value = to_value(std::exchange(item, Item()));
        if (auto* error = std::get_if<EngineError>(&value)) return std::move(*error);
        values.push_back(std::get<Value>(std::move(value)));
    }
    return Converted(std::move(values));
}

void clear_doc_positions(Table& table) {
    std::vector<Table*> work{&table};
    while (!work.empty()) {
        Table* current = work.back();
        work.pop_back();
        current->doc_position.reset();
        for (std::size_t i = 0; i < current->items.size(); ++i) {
            Item& child = current->items.value_at(i);
            if (Table* t = child.as_table()) {
                work.push_back(t);
            } else if (ArrayOfTables* tables = child.as_array_of_tables()) {
                for (Item& element : tables->values)
                    if (Table* t = element.as_table()) work.push_back(t);
            }
        }
    }
}

void admit_table(Table& table, std::optional<std::int64_t> position) {
    // An element of an array of tables is written under a [[name]] header of its own: never as
    // dotted lines, never left out as implicit. Positions it held elsewhere would put it, or a
    // table below it, among other headers than its neighbours.
    table.dotted = false;
    table.implicit = false;
    clear_doc_positions(table);
    table.doc_position = position;
}

void replace_value(Array& array, std::size_t index, Value value) {
    const std::string comment = comments::take_value_inline_comment(value);
    array.replace(index, std::move(value));
    if (!comment.empty()) comments::set_array_inline_comment(array, index, comment);
}

void replace_table(dravine::DocumentMut& doc, ArrayOfTables& tables, std::size_t index,
                   Table table) {
    const Table& old = table_at(tables, index);
    table.decor.prefix = has_text(old.decor.prefix) ? *old.decor.prefix : RawString();
    admit_table(table, old.doc_position);
    doc.structure_changed();
    const Item replaced = std::exchange(tables.values[index], Item(std::move(table)));
    added_tables::after_tables_replaced(doc, std::span(&tables.values[index], 1),
                                        std::span(&replaced, 1));
}

engine::Status item_append(ArrayLike list, Item item) {
    if (ArrayOfTables* tables = list.as_array_of_tables()) {
        auto table = require_table(std::move(item));
        if (auto* error = std::get_if<EngineError>(&table)) return std::move(*error);
        push_table(*tables, std::get<Table>(std::move(table)));
        return std::nullopt;
    }
    // Converted in place, so that the value moves only once more, into the array.
    const std::string_view kind = item.type_name();
    std::optional<Value> value = item.into_value();
    if (!value) return not_a_value(kind);
    // Only the old last slot and the new one change: appending costs the same at any length.
    Array& array = *list.as_array();
    Value& added = *value;
    if (!has_text(added.decor().suffix) && slot_has_no_comment(explicit_text(array.trailing)) &&
        (array.values.empty() || !has_text(value_at(array, array.len() - 1).decor().suffix))) {
        // No comment anywhere near the end, and no text after the last element to move: the
        // general steps below would leave every slot as it is.
        apply_multiline_decor(array, added);
        if (slot_has_no_comment(explicit_text(added.decor().prefix))) {
            make_room(array.values, 1);
            array.values.emplace_back(std::move(added));
            return std::nullopt;
        }
    }
    const std::size_t first = array.values.empty() ? 0 : array.values.size() - 1;
    std::vector<std::string> saved = save_last_comment(array);
    const std::optional<std::string> last = take_last_suffix(array, saved);
    push_value(array, std::move(added), saved);
    finish_append(array, first, saved, last);
    return std::nullopt;
}

engine::Status item_extend(ArrayLike list, std::vector<Item> items) {
    auto converted = convert_elements(list, std::move(items));
    if (auto* error = std::get_if<EngineError>(&converted)) return std::move(*error);
    Converted& elements = std::get<Converted>(converted);
    if (ArrayOfTables* tables = list.as_array_of_tables()) {
        for (Table& table : std::get<std::vector<Table>>(elements))
            push_table(*tables, std::move(table));
        return std::nullopt;
    }
    Array& array = *list.as_array();
    const std::size_t first = array.values.empty() ? 0 : array.values.size() - 1;
    std::vector<std::string> saved = save_last_comment(array);
    const std::optional<std::string> last = take_last_suffix(array, saved);
    auto& values = std::get<std::vector<Value>>(elements);
    make_room(array.values, values.size());
    saved.reserve(saved.size() + values.size());
    for (Value& value : values)
        push_value(array, std::move(value), saved);
    finish_append(array, first, saved, last);
    return std::nullopt;
}

engine::Result<std::optional<Affected>> item_insert(ArrayLike list, std::int64_t position,
                                                    Item item) {
    const std::size_t n = list.len();
    std::size_t p = n;
    if (position < 0) {
        const auto back = static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(position);
        p = back >= n ? 0 : n - static_cast<std::size_t>(back);
    } else if (static_cast<std::uint64_t>(position) < n) {
        p = static_cast<std::size_t>(position);
    }

    if (ArrayOfTables* tables = list.as_array_of_tables()) {
        auto converted = require_table(std::move(item));
        if (auto* error = std::get_if<EngineError>(&converted)) return std::move(*error);
        Table& table = std::get<Table>(converted);
        // Written just before the table that now follows it.
        admit_table(table, position_of(*tables, p));
        tables->insert(p, std::move(table));
        fix_inserted_aot_spacing(*tables, p);
        return shifted_by_insert(p, n);
    }
    auto converted = to_value(std::move(item));
    if (auto* error = std::get_if<EngineError>(&converted)) return std::move(*error);
    Value& value = std::get<Value>(converted);
    Array& array = *list.as_array();
    // Only the slot before the new element and its own can change: the slots after it move with
    // their elements.
    const std::size_t from = p > 0 ? p - 1 : 0;
    std::vector<std::string> saved = comments::save_inline_comments(array, from, p);
    const std::optional<std::string> last = p == n ? take_last_suffix(array, saved) : std::nullopt;
    // The new element takes the line layout of the element that was first, which keeps its own
    // on a line of its own and otherwise is spaced like the elements after it.
    const std::optional<std::string> first = p == 0 ? save_first_prefix(array) : std::nullopt;
    std::string comment = comments::take_value_inline_comment(value);
    apply_multiline_decor(array, value);
    array.values.emplace(array.values.begin() + static_cast<std::ptrdiff_t>(p), std::move(value));
    if (p == 0 && n > 0) space_former_first(array, 1);
    saved.push_back(std::move(comment));
    if (p == n) {
        // Inserted at the end, the element is laid out as an appended one.
        finish_append(array, from, saved, last);
    } else {
        comments::restore_inline_comments(array, saved, from);
    }
    apply_first_prefix(array, first);
    return shifted_by_insert(p, n);
}

engine::Result<Removed> item_remove_at(dravine::DocumentMut& doc, ArrayLike list,
                                       std::size_t index) {
    const std::size_t n = list.len();
    if (index >= n) return EngineError::index_error("array index out of range");
    const Affected affected =
        index == n - 1 ? Affected::key(item_ops::Key::index(index)) : Affected::range(index, n);
    if (ArrayOfTables* tables = list.as_array_of_tables()) {
        const std::size_t at[] = {index};
        kept_comments::keep_for_tables(doc, *tables, at);
        Item removed(tables->remove(index));
        return Removed{std::move(removed), affected, tables->is_empty()};
    }
    Array& array = *list.as_array();
    if (n == 1) keep_emptied_layout(array);
    const std::string kept = comments::take_not_owned(value_at(array, index).decor().prefix);
    // Only the slot before the removed element can change: it becomes the slot the removed
    // element's was, and the slots after it move with their elements.
    const std::size_t from = index > 0 ? index - 1 : 0;
    const std::vector<std::string> saved = comments::save_inline_comments(array, from, index);
    const RemovalDecor decor = save_removal_decor(array, index == 0, index == n - 1);
    Item removed(array.remove(index));
    comments::restore_inline_comments(array, saved, from);
    apply_removal_decor(array, decor);
    comments::drop_removed_last_comment(array);
    const bool began_with_blank = index == 0 && dravine::line_text::starts_with_blank_line(kept);
    if (index == 0 && !array.values.empty() && !began_with_blank)
        comments::drop_leading_blank_lines(value_at(array, 0).decor().prefix);
    put_kept(array, index, kept, began_with_blank);
    return Removed{std::move(removed), affected, false};
}

engine::Result<std::size_t> pop_position(std::size_t length, std::optional<std::int64_t> index) {
    if (!index) {
        if (length == 0) return EngineError::index_error("pop from empty array");
        return length - 1;
    }
    const auto n = static_cast<std::int64_t>(length);
    const std::int64_t p = *index < 0 ? *index + n : *index;
    if (p < 0 || p >= n) return EngineError::index_error("index out of range");
    return static_cast<std::size_t>(p);
}

engine::Result<Removed> list_pop(dravine::DocumentMut& doc, ArrayLike list,
                                 std::optional<std::int64_t> index) {
    auto position = pop_position(list.len(), index);
    if (auto* error = std::get_if<EngineError>(&position)) return std::move(*error);
    return item_remove_at(doc, list, std::get<std::size_t>(position));
}

void remove_all(ArrayLike list) {
    if (Array* array = list.as_array()) {
        const bool had_elements = !array->values.empty();
        if (had_elements) keep_emptied_layout(*array);
        array->clear();
        if (had_elements) comments::drop_removed_last_comment(*array);
    } else {
        list.as_array_of_tables()->clear();
    }
}

bool settle_empty_array_of_tables(Item& item, dravine::Key* key) {
    const ArrayOfTables* tables = item.as_array_of_tables();
    if (tables == nullptr || !tables->is_empty()) return false;
    item = Item(Value(Array()));
    if (key != nullptr) {
        // The spacing inside a header's brackets does not fit a key/value line; text the tables
        // left before the line (a whole line or more) stays.
        const std::string_view kept = explicit_text(key->leaf_decor.prefix);
        key->leaf_decor.suffix.reset();
        if (kept.find('\n') == std::string_view::npos) key->leaf_decor.prefix.reset();
    }
    return true;
}

void item_set_multiline(ArrayLike list, std::size_t indent) {
    Array* array = list.as_array();
    if (array == nullptr || array->values.empty()) return;
    // Every new text is made before the first is stored, and storing moves without allocating:
    // an allocation that fails leaves the array as it was.
    static_assert(std::is_nothrow_move_assignable_v<dravine::Decor> &&
                  std::is_nothrow_move_assignable_v<RawString>);
    const std::string prefix = std::string("\n").append(indent, ' ');
    std::vector<dravine::Decor> decors;
    decors.reserve(array->values.size());
    for (std::size_t i = 0; i < array->values.size(); ++i)
        decors.emplace_back(prefix, "");
    RawString trailing("\n");
    for (std::size_t i = 0; i < decors.size(); ++i)
        value_at(*array, i).decor() = std::move(decors[i]);
    array->trailing_comma = true;
    array->trailing = std::move(trailing);
}

}  // namespace list_ops
