#include "quorvel/engine/list_copies.hpp"

#include <unistd.h>

#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ordmap/failure.hpp"
#include "quorvel/engine/comments.hpp"

namespace list_ops {

using dravine::Array;
using dravine::ArrayOfTables;
using dravine::Item;
using dravine::OptionalRaw;
using dravine::RawString;
using dravine::Table;
using dravine::Value;

namespace {

constexpr std::size_t kMaxSize = std::numeric_limits<std::size_t>::max();

// What one added array element holds while the copies are made: the copy, its place in the
// list, and its comment twice (made, then kept for the restore).
constexpr std::size_t kBytesPerCopy = 2 * sizeof(Item) + 2 * sizeof(std::string);

std::size_t physical_memory() noexcept {
    static const std::size_t bytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long page = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || page <= 0) return kMaxSize;
        const auto n = static_cast<std::size_t>(pages);
        const auto size = static_cast<std::size_t>(page);
        return n > kMaxSize / size ? kMaxSize : n * size;
    }();
    return bytes;
}

// The number of elements `times` copies of `count` elements add to a list of `length`;
// std::bad_alloc when the list could not hold them.
std::size_t added_count(std::size_t length, std::size_t count, std::size_t times) {
    if (times > kMaxSize / count) throw std::bad_alloc();
    const std::size_t added = count * times;
    if (added > kMaxSize - length || !fits_in_memory(length + added, kBytesPerCopy))
        throw std::bad_alloc();
    return added;
}

std::string_view owned_text(const OptionalRaw& raw) {
    return raw && raw->is_owned() ? *raw->as_str() : std::string_view();
}

const Value& value_at(const Array& array, std::size_t index) {
    const Value* value = array.get(index);
    if (value == nullptr) ordmap::internal_failure("array element is not a value");
    return *value;
}

// The text before a copy: the element's own line layout and comment lines, without the comment
// of the element before it, which the slots carry. The first element of a one-line array stood
// right after "[": after another element its copy takes the writer's default space.
OptionalRaw own_prefix(const OptionalRaw& prefix, bool first) {
    const std::string_view text = owned_text(prefix);
    if (text.find('\n') != std::string_view::npos)
        return RawString(comments::PrefixParts::with_inline(text, ""));
    if (first) return std::nullopt;
    return prefix;
}

void copy_values(Array& target, const Array& source, std::size_t times) {
    const std::size_t count = source.values.size();
    if (count == 0) return;
    const std::size_t added = added_count(target.values.size(), count, times);

    // Each element as its copies are written, and the comment after it.
    std::vector<std::string> after = comments::save_inline_comments(source);
    std::vector<Value> patterns;
    patterns.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Value value = value_at(source, i);
        value.decor().prefix = own_prefix(value.decor().prefix, i == 0);
        if (i + 1 == count && !source.trailing_comma) {
            // With no comma after it, the last element's suffix runs on to "]": the comment on
            // its line is its own, the rest ends the array and stays there.
            std::string comment = comments::take_value_inline_comment(value);
            if (after[i].empty()) after[i] = std::move(comment);
            value.decor().suffix = RawString();
        }
        patterns.push_back(std::move(value));
    }
    std::vector<Item> made;
    made.reserve(added);
    std::vector<std::string> made_comments;
    made_comments.reserve(added);
    for (std::size_t t = 0; t < times; ++t) {
        for (std::size_t i = 0; i < count; ++i) {
            made.emplace_back(patterns[i]);
            made_comments.push_back(after[i]);
        }
    }
    std::vector<std::string> saved = save_last_comment(target);
    saved.reserve(saved.size() + added);
    make_room(target.values, added);

    // Every copy is made and every container has its room: from here on nothing big is asked of
    // memory.
    const std::size_t first = target.values.empty() ? 0 : target.values.size() - 1;
    const std::optional<std::string> last = take_last_suffix(target, saved);
    std::move(made.begin(), made.end(), std::back_inserter(target.values));
    std::move(made_comments.begin(), made_comments.end(), std::back_inserter(saved));
    finish_append(target, first, saved, last);
}

void copy_tables(ArrayOfTables& target, const ArrayOfTables& source, std::size_t times) {
    const std::size_t count = source.len();
    if (count == 0) return;
    const std::size_t added = added_count(target.len(), count, times);

    // The copies leave every header position behind: each is written after the table before it,
    // its own tables after it, as a table appended to the array is.
    std::vector<Table> patterns;
    patterns.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Table* table = source.get(i);
        if (table == nullptr) ordmap::internal_failure("array of tables element is not a table");
        patterns.push_back(*table);
        admit_table(patterns.back(), std::nullopt);
    }
    std::vector<Item> made;
    made.reserve(added);
    for (std::size_t t = 0; t < times; ++t) {
        for (const Table& table : patterns)
            made.emplace_back(table);
    }
    make_room(target.values, added);

    for (Item& item : made) {
        target.values.push_back(std::move(item));
        fix_inserted_aot_spacing(target, target.len() - 1);
    }
}

}  // namespace

bool fits_in_memory(std::size_t count, std::size_t size) noexcept {
    if (size != 0 && count > kMaxSize / size) return false;
    return count * size <= physical_memory();
}

bool append_copies(ArrayLike target, ConstArrayLike source, std::size_t times) {
    if (times == 0) return true;
    if (Array* array = target.as_array()) {
        if (source.as_array() == nullptr) return false;
        copy_values(*array, *source.as_array(), times);
        return true;
    }
    if (source.as_array_of_tables() == nullptr) return false;
    copy_tables(*target.as_array_of_tables(), *source.as_array_of_tables(), times);
    return true;
}

}  // namespace list_ops
