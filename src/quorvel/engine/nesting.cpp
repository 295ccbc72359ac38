#include "quorvel/engine/nesting.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace item_ops {

namespace {

using Level = NestingPlace::Level;

void push_children(const dravine::Table& table, std::size_t level, std::vector<Level>& stack) {
    for (auto entry : table.iter())
        stack.emplace_back(&entry.item, level);
}

// The entries of `table` that have headers of their own: a value adds no segment.
void push_headed(const dravine::Table& table, std::size_t level, std::vector<Level>& stack) {
    for (auto entry : table.iter())
        if (!entry.item.is_value()) stack.emplace_back(&entry.item, level);
}

// The segments the deepest header below `x` adds to the key of the table holding it: a table one,
// an array of tables one for itself and its elements together. `stack` is scratch room.
std::size_t header_depth(const dravine::Item& x, std::vector<Level>& stack) {
    std::size_t deepest = 0;
    stack.assign(1, Level{&x, 0});
    while (!stack.empty()) {
        const auto [item, level] = stack.back();
        stack.pop_back();
        if (const dravine::Table* table = item->as_table()) {
            deepest = std::max(deepest, level + 1);
            push_headed(*table, level + 1, stack);
        } else if (const auto* tables = item->as_array_of_tables()) {
            deepest = std::max(deepest, level + 1);
            for (const dravine::Item& element : tables->values)
                if (const dravine::Table* table = element.as_table())
                    push_headed(*table, level + 1, stack);
        }
    }
    return deepest;
}

// The arrays and inline tables nested in the text of `x` written as a value: a table becomes an
// inline table, an array of tables an array of inline tables. `stack` is scratch room.
std::size_t value_depth(const dravine::Item& x, std::vector<Level>& stack) {
    std::size_t deepest = 0;
    stack.assign(1, Level{&x, 0});
    while (!stack.empty()) {
        const auto [item, level] = stack.back();
        stack.pop_back();
        const std::size_t inner = level + 1;
        if (const dravine::Value* value = item->as_value()) {
            if (const dravine::Array* array = value->as_array()) {
                deepest = std::max(deepest, inner);
                for (const dravine::Item& element : array->values)
                    stack.emplace_back(&element, inner);
            } else if (const dravine::InlineTable* table = value->as_inline_table()) {
                deepest = std::max(deepest, inner);
                for (auto entry : table->iter())
                    stack.emplace_back(&entry.item, inner);
            }
        } else if (const dravine::Table* table = item->as_table()) {
            deepest = std::max(deepest, inner);
            push_children(*table, inner, stack);
        } else if (const auto* tables = item->as_array_of_tables()) {
            deepest = std::max(deepest, inner);
            for (const dravine::Item& element : tables->values)
                stack.emplace_back(&element, inner);
        }
    }
    return deepest;
}

bool is_container_value(const dravine::Item& item) {
    const dravine::Value* value = item.as_value();
    return value != nullptr &&
           (value->as_array() != nullptr || value->as_inline_table() != nullptr);
}

}  // namespace

NestingPlace::NestingPlace(const dravine::Item& root, std::span<const Key> path) {
    const dravine::Item* at = &root;
    for (std::size_t i = 0; i < path.size() && at != nullptr; ++i) {
        at = find_path(*at, path.subspan(i, 1));
        if (at != nullptr) enter(*at, path[i].is_text());
    }
}

NestingPlace NestingPlace::root_entry(const dravine::Item& container) {
    NestingPlace place;
    place.enter(container, true);
    return place;
}

void NestingPlace::enter(const dravine::Item& at, bool text) {
    // The segments of the header key over the container, then, once the path enters a value,
    // the arrays and inline tables around the place.
    if (containers_ == 0 && text) ++segments_;
    if (is_container_value(at)) ++containers_;
    array_of_tables_ = at.is_array_of_tables();
}

engine::Status NestingPlace::check(const dravine::Item& x) {
    // A scalar opens nothing: where its container stands, it stands too.
    if (x.is_value() && !is_container_value(x)) return std::nullopt;
    bool fits = true;
    if (containers_ > 0) {
        fits = containers_ + value_depth(x, stack_) <= kMaxTextNesting;
    } else if (array_of_tables_) {
        // The element shares the array's key; only the tables below it add segments.
        fits = segments_ + header_depth(x, stack_) <= kMaxTextNesting + 1;
    } else if (x.is_value()) {
        fits = value_depth(x, stack_) <= kMaxTextNesting;
    } else {
        fits = segments_ + header_depth(x, stack_) <= kMaxTextNesting;
    }
    if (fits) return std::nullopt;
    return engine::EngineError::value_error(
        "value nested too deeply for TOML text (at most 80 levels)");
}

engine::Status NestingPlace::check_all(std::span<const dravine::Item> xs) {
    for (const dravine::Item& x : xs)
        if (auto error = check(x)) return error;
    return std::nullopt;
}

engine::Status check_nesting(const dravine::Item& root, std::span<const Key> path,
                             const dravine::Item& x) {
    return NestingPlace(root, path).check(x);
}

engine::Status check_nesting(const dravine::Item& root, std::span<const Key> path,
                             std::span<const dravine::Item> xs) {
    return NestingPlace(root, path).check_all(xs);
}

}  // namespace item_ops
