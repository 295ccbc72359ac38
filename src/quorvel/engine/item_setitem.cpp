#include "quorvel/engine/item_setitem.hpp"

#include <utility>

#include "dravine/index.hpp"
#include "quorvel/engine/comments.hpp"
#include "quorvel/engine/dict_ops.hpp"
#include "quorvel/engine/subscript.hpp"
#include "quorvel/engine/text.hpp"

namespace item_ops {

namespace {

using engine::EngineError;

std::size_t list_length(const dravine::Item& item) {
    if (const dravine::Array* array = item.as_array()) return array->len();
    if (const auto* tables = item.as_array_of_tables()) return tables->len();
    return 0;
}

// A table for an array of tables: a table as it is, an inline table made a table.
engine::Result<dravine::Table> require_table(dravine::Item x) {
    const std::string kind(x.type_name());
    if (auto table = x.into_table()) return std::move(*table);
    return EngineError::type_error(
        engine::concat({"cannot append ", kind, " to array of tables (expected a table/dict)"}));
}

}  // namespace

engine::Result<std::size_t> require_array_index(const dravine::Item& item, std::int64_t index) {
    if (item.as_array() || item.is_array_of_tables()) {
        const auto length = static_cast<std::int64_t>(list_length(item));
        const std::int64_t p = index < 0 ? index + length : index;
        if (p < 0 || p >= length) return EngineError::index_error("index out of range");
        return static_cast<std::size_t>(p);
    }
    if (item.as_table_like()) return EngineError::key_error(std::to_string(index));
    return EngineError::type_error(
        engine::concat({"TOML ", item.type_name(),
                        " item is not subscriptable (use .value to get the Python object)"}));
}

engine::Result<bool> item_setitem_str(dravine::Item& item, std::string_view key,
                                      dravine::Item&& x) {
    if (!item.as_table_like()) return subscript_type_error(item);
    // A new key's entry is appended: its lines are asked for while the key is looked up.
    if (const dravine::Table* table = item.as_table()) table->items.prepare_append();
    return dict_ops::set_with_decor_preservation(item, key, std::move(x));
}

engine::Result<Key> item_setitem_int(dravine::Item& item, std::int64_t index, dravine::Item x) {
    if (!item.as_array() && !item.is_array_of_tables()) return subscript_type_error(item);
    auto position = require_array_index(item, index);
    if (auto* error = std::get_if<EngineError>(&position)) return std::move(*error);
    const std::size_t p = std::get<std::size_t>(position);
    if (dravine::Array* array = item.as_array()) {
        auto converted = into_value(std::move(x));
        if (auto* error = std::get_if<EngineError>(&converted)) return std::move(*error);
        dravine::Value& value = std::get<dravine::Value>(converted);
        const std::string comment = comments::take_value_inline_comment(value);
        array->replace(p, std::move(value));
        if (!comment.empty()) comments::set_array_inline_comment(*array, p, comment);
        return Key::index(p);
    }
    dravine::ArrayOfTables& tables = *item.as_array_of_tables();
    auto table = require_table(std::move(x));
    if (auto* error = std::get_if<EngineError>(&table)) return std::move(*error);
    dravine::Table& t = std::get<dravine::Table>(table);
    const dravine::Table* old = tables.get(p);
    const auto* old_prefix = old && old->decor.prefix ? &*old->decor.prefix : nullptr;
    if (old_prefix && old_prefix->is_owned()) {
        t.decor.prefix = *old_prefix;
    } else {
        t.decor.prefix = dravine::RawString();
    }
    // The new table takes the old one's place among the headers: without a position of its own
    // it would be written after its parent's header, out of order with its siblings.
    if (old != nullptr) t.doc_position = old->doc_position;
    // A table copied from dotted lines has no header of its own; an element of an array of
    // tables is written under one, or not at all.
    t.dotted = false;
    tables.replace(p, std::move(t));
    return Key::index(p);
}

}  // namespace item_ops
