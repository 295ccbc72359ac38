#include "quorvel/engine/slice_ops.hpp"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

#include "dravine/line_text.hpp"
#include "ordmap/failure.hpp"
#include "quorvel/engine/added_tables.hpp"
#include "quorvel/engine/comments.hpp"
#include "quorvel/engine/explicit_text.hpp"
#include "quorvel/engine/kept_comments.hpp"

namespace list_ops {

using dravine::Array;
using dravine::ArrayOfTables;
using dravine::Item;
using dravine::RawString;
using dravine::Table;
using dravine::Value;
using engine::EngineError;
using engine::explicit_text;

namespace {

// Removes the elements at the positions (ascending, distinct, in range) in one pass.
template <class T>
void erase_positions(std::vector<T>& elements, const std::vector<std::size_t>& positions) {
    if (positions.empty()) return;
    std::size_t out = positions.front();
    std::size_t next = 0;
    for (std::size_t i = positions.front(); i < elements.size(); ++i) {
        if (next < positions.size() && positions[next] == i) {
            ++next;
            continue;
        }
        elements[out++] = std::move(elements[i]);
    }
    elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(out), elements.end());
}

Value& value_at(Array& array, std::size_t index) {
    Value* value = array.get_mut(index);
    if (value == nullptr) ordmap::internal_failure("array element is not a value");
    return *value;
}

template <class T>
auto at(std::vector<T>& v, std::size_t i) {
    return v.begin() + static_cast<std::ptrdiff_t>(i);
}

// [start, stop) of the array replaced by the values (at least one).
void assign_array_run(Array& array, std::size_t start, std::size_t stop,
                      std::vector<Value> values) {
    const std::size_t length = array.values.size();
    const std::size_t n = values.size();
    // In an array laid out over lines each new element stands on a line of its own, as an
    // inserted or appended one does; on one line the new values keep their own decor.
    const std::optional<std::string> lines = element_line_layout(array);
    // The comment lines above the replaced elements that are not their own stay, above the new
    // ones, with the blank lines before the run.
    std::string kept;
    for (std::size_t p = start; p < stop; ++p) {
        const std::string taken = comments::take_not_owned(value_at(array, p).decor().prefix);
        if (p == start || taken.find('#') != std::string::npos)
            kept = dravine::line_text::put_before(kept, taken);
    }
    // The first new element stands on a line of its own where the first replaced one did.
    std::optional<std::string> layout;
    if (start < stop) {
        const std::string_view first_prefix = explicit_text(value_at(array, start).decor().prefix);
        if (first_prefix.find('\n') != std::string_view::npos)
            layout = std::string("\n").append(first_prefix.substr(first_prefix.rfind('\n') + 1));
    }
    // Only the slot before the run and the new elements' slots can change: the slots after the
    // run move with their elements.
    const std::size_t from = start > 0 ? start - 1 : 0;
    std::vector<std::string> saved = comments::save_inline_comments(array, from, start);
    const std::optional<std::string> first = start == 0 ? save_first_prefix(array) : std::nullopt;
    std::optional<std::string> last;
    if (stop == length) {
        // A replaced last element hands its suffix on; one that stays keeps its comment.
        last = start < stop ? strip_last_suffix(array) : take_last_suffix(array, saved);
    }
    array.values.erase(at(array.values, start), at(array.values, stop));

    std::vector<Item> inserted;
    std::vector<std::string> inserted_comments;
    inserted.reserve(n);
    inserted_comments.reserve(n);
    for (Value& value : values) {
        inserted_comments.push_back(comments::take_value_inline_comment(value));
        if (lines) value.decorate(*lines, "");
        inserted.emplace_back(std::move(value));
    }
    array.values.insert(at(array.values, start), std::make_move_iterator(inserted.begin()),
                        std::make_move_iterator(inserted.end()));
    saved.insert(saved.end(), std::make_move_iterator(inserted_comments.begin()),
                 std::make_move_iterator(inserted_comments.end()));

    apply_first_prefix(array, first);
    if (start == 0 && stop == 0 && length > 0) space_former_first(array, n);
    // Set before the restore, which puts the comment of the element before the run in front.
    if (layout) value_at(array, start).decor().prefix = RawString(*layout);
    if (stop == length) {
        // The new elements end the array, as appended ones would.
        finish_append(array, from, saved, std::move(last));
    } else {
        comments::restore_inline_comments(array, saved, from);
    }
    put_kept(array, start, kept);
}

// [start, stop) of the array of tables replaced by the tables (at least one).
void assign_table_run(dravine::DocumentMut& doc, ArrayOfTables& tables, std::size_t start,
                      std::size_t stop, std::vector<Table> news) {
    const std::size_t n = news.size();
    // The first new table takes the text before the first replaced header; what the others
    // leave stays where it stood.
    std::optional<std::string> header;
    if (start < stop) header = kept_comments::keep_for_replaced_tables(doc, tables, start, stop);
    // The new tables stand where the first replaced one stood, or before the one they precede.
    const Table* following = tables.get(start);
    const std::optional<std::int64_t> position =
        following != nullptr ? following->doc_position : std::nullopt;
    if (header) news.front().decor.prefix = RawString(*header);

    std::vector<Item> inserted;
    inserted.reserve(n);
    for (Table& table : news) {
        admit_table(table, position);
        inserted.emplace_back(std::move(table));
    }
    tables.values.insert(at(tables.values, start), std::make_move_iterator(inserted.begin()),
                         std::make_move_iterator(inserted.end()));
    if (start < stop) {
        // The new tables take the written place of the ones they replace, which go after.
        const std::span<Item> values(tables.values);
        added_tables::after_tables_replaced(doc, values.subspan(start, n),
                                            values.subspan(start + n, stop - start));
        tables.values.erase(at(tables.values, start + n), at(tables.values, stop + n));
    }

    // A new first table given the replaced one's header text keeps it, as does a single new
    // first table its own, and its successor its own.
    const std::size_t from = header ? start + 1 : start == 0 && n <= 1 ? 1 : start;
    for (std::size_t j = from; j < start + n; ++j)
        fix_inserted_aot_spacing(tables, j);
}

}  // namespace

std::size_t slice_length(std::int64_t start, std::int64_t stop, std::int64_t step) noexcept {
    // Differences in unsigned arithmetic: exact for any pair in order, never undefined.
    const auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
    if (step > 0 && start < stop) return (u(stop) - u(start) - 1) / u(step) + 1;
    if (step < 0 && stop < start) return (u(start) - u(stop) - 1) / (0 - u(step)) + 1;
    return 0;
}

std::vector<std::size_t> collect_slice_indices(std::int64_t start, std::int64_t stop,
                                               std::int64_t step) {
    const std::size_t count = slice_length(start, stop, step);
    std::vector<std::size_t> positions;
    positions.reserve(count);
    auto i = static_cast<std::uint64_t>(start);
    for (std::size_t k = 0; k < count; ++k) {
        positions.push_back(static_cast<std::size_t>(i));
        if (k + 1 < count) i += static_cast<std::uint64_t>(step);
    }
    return positions;
}

SliceEdit item_delitem_slice(dravine::DocumentMut& doc, ArrayLike list,
                             std::vector<std::size_t> positions) {
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    const std::size_t length = list.len();
    positions.erase(std::lower_bound(positions.begin(), positions.end(), length), positions.end());
    if (positions.empty()) return {};

    if (ArrayOfTables* tables = list.as_array_of_tables()) {
        kept_comments::keep_for_tables(doc, *tables, positions);
        erase_positions(tables->values, positions);
        return SliceEdit{tables->is_empty()};
    }
    Array& array = *list.as_array();
    if (positions.size() == length) keep_emptied_layout(array);
    // Only the slot before each run of removed elements can change: it becomes the slot of the
    // run's last element. The other slots move with their elements. Each is kept as (its place
    // after the removal, its inline part before).
    std::vector<std::pair<std::size_t, std::vector<std::string>>> kept;
    // The comment lines above the elements of a run that are not their own, by the place of the
    // element after the run (where the run's first element lands).
    std::vector<std::pair<std::size_t, std::string>> not_owned;
    std::size_t run_place = 0;
    bool starts_blank = false;  // the first element goes, and the array starts with a blank line
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const std::size_t p = positions[i];
        const bool run_start = i == 0 || positions[i - 1] != p - 1;
        if (run_start) {
            run_place = p - i;
            // i positions come before p, so the element before the run lands at p - 1 - i.
            if (p > 0)
                kept.emplace_back(p - 1 - i, comments::save_inline_comments(array, p - 1, p));
        }
        std::string taken = comments::take_not_owned(value_at(array, p).decor().prefix);
        if (p == 0) starts_blank = dravine::line_text::starts_with_blank_line(taken);
        // Within a run only comment lines stay: the blank lines around the run keep their shape.
        if (taken.empty() || (!run_start && taken.find('#') == std::string::npos)) continue;
        if (!not_owned.empty() && not_owned.back().first == run_place)
            not_owned.back().second =
                dravine::line_text::put_before(not_owned.back().second, taken);
        else
            not_owned.emplace_back(run_place, std::move(taken));
    }
    const RemovalDecor removal =
        save_removal_decor(array, positions.front() == 0, positions.back() == length - 1);
    erase_positions(array.values, positions);
    for (const auto& [slot, saved] : kept)
        comments::restore_inline_comments(array, saved, slot);
    apply_removal_decor(array, removal);
    comments::drop_removed_last_comment(array);
    if (positions.front() == 0 && !array.values.empty() && !starts_blank)
        comments::drop_leading_blank_lines(value_at(array, 0).decor().prefix);
    for (const auto& [index, text] : not_owned)
        put_kept(array, index, text, starts_blank);
    return {};
}

engine::Result<SliceEdit> item_setitem_slice(dravine::DocumentMut& doc, ArrayLike list,
                                             std::int64_t start, std::int64_t stop,
                                             std::int64_t step, std::vector<Item> items) {
    const std::size_t n = items.size();
    auto converted = convert_elements(list, std::move(items));
    if (auto* error = std::get_if<EngineError>(&converted)) return std::move(*error);
    Converted& elements = std::get<Converted>(converted);
    const std::size_t length = list.len();

    if (step == 1) {
        // As list assignment does: a stop before the start inserts at the start.
        const auto bound = [length](std::int64_t v, std::size_t low) {
            if (v < 0 || static_cast<std::size_t>(v) < low) return low;
            return std::min(static_cast<std::size_t>(v), length);
        };
        const std::size_t from = bound(start, 0);
        const std::size_t to = bound(stop, from);
        if (n == 0) {
            // Nothing put in: the same as deleting the slice.
            std::vector<std::size_t> positions(to - from);
            std::iota(positions.begin(), positions.end(), from);
            return item_delitem_slice(doc, list, std::move(positions));
        }
        if (ArrayOfTables* tables = list.as_array_of_tables()) {
            assign_table_run(doc, *tables, from, to,
                             std::get<std::vector<Table>>(std::move(elements)));
            return SliceEdit{};
        }
        assign_array_run(*list.as_array(), from, to,
                         std::get<std::vector<Value>>(std::move(elements)));
        return SliceEdit{};
    }

    const std::vector<std::size_t> positions = collect_slice_indices(start, stop, step);
    if (positions.size() != n) {
        return EngineError::value_error("attempt to assign sequence of size " + std::to_string(n) +
                                        " to extended slice of size " +
                                        std::to_string(positions.size()));
    }
    if (ArrayOfTables* tables = list.as_array_of_tables()) {
        auto& news = std::get<std::vector<Table>>(elements);
        for (std::size_t k = 0; k < n; ++k)
            replace_table(doc, *tables, positions[k], std::move(news[k]));
    } else {
        auto& values = std::get<std::vector<Value>>(elements);
        for (std::size_t k = 0; k < n; ++k)
            replace_value(*list.as_array(), positions[k], std::move(values[k]));
    }
    return SliceEdit{};
}

}  // namespace list_ops
