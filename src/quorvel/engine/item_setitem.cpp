/*
 * Assigns through an item's subscript. A text key on a table or inline table goes through
 * dict_ops' decor-preserving set, while an index on an array or array of tables replaces one
 * element in place. Failures come back as the Result's EngineError, never as exceptions.
 */
#include "quorvel/engine/item_setitem.hpp"

#include <utility>

#include "dravine/index.hpp"
#include "quorvel/engine/dict_ops.hpp"
#include "quorvel/engine/list_ops.hpp"
#include "quorvel/engine/subscript.hpp"

namespace item_ops {

using engine::EngineError;

engine::Result<bool> item_setitem_str(dravine::Item& item, std::string_view key,
                                      dravine::Item&& x) {
    // Items that are not table-like get the subscript TypeError before anything is touched.
    if (!item.as_table_like()) return subscript_type_error(item);
    // A new key's entry is appended: its lines are asked for while the key is looked up.
    if (const dravine::Table* table = item.as_table()) table->items.prepare_append();
    return dict_ops::set_with_decor_preservation(item, key, std::move(x));
}

engine::Result<Key> item_setitem_int(dravine::DocumentMut& doc, dravine::Item& item,
                                     std::int64_t index, dravine::Item x) {
    if (!item.as_array() && !item.is_array_of_tables()) return subscript_type_error(item);
    // The range is checked before `x` is converted, so a bad index wins over a bad value.
    auto position = require_array_index(item, index);
    if (auto* error = std::get_if<EngineError>(&position)) return std::move(*error);
    const std::size_t p = std::get<std::size_t>(position);
    if (dravine::Array* array = item.as_array()) {
        // A plain array holds only values; a failed conversion returns before the array changes.
        auto converted = into_value(std::move(x));
        if (auto* error = std::get_if<EngineError>(&converted)) return std::move(*error);
        list_ops::replace_value(*array, p, std::get<dravine::Value>(std::move(converted)));
        return Key::index(p);
    }
    // Only a table may replace an element of an array of tables.
    auto table = list_ops::require_table(std::move(x));
    if (auto* error = std::get_if<EngineError>(&table)) return std::move(*error);
    list_ops::replace_table(doc, *item.as_array_of_tables(), p,
                            std::get<dravine::Table>(std::move(table)));
    // Reports the non-negative position `p`, whatever sign the caller's index had.
    return Key::index(p);
}

}  // namespace item_ops
