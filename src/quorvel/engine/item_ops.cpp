#include "quorvel/engine/item_ops.hpp"

namespace item_ops {

std::optional<std::size_t> item_len(const dravine::Item& item) {
    if (auto table = item.as_table_like()) return table->len();
    if (const dravine::Array* array = item.as_array()) return array->len();
    if (const auto* tables = item.as_array_of_tables()) return tables->len();
    return std::nullopt;
}

}  // namespace item_ops
