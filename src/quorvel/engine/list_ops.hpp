#pragma once

// Edits of an array value or an array of tables that keep the text around the elements: the line
// layout of a multi-line array, the text before its closing bracket, the inline comment after
// each element, and the blank line before each [[name]] header. Each edit reports which child
// references it invalidates; none advances a generation or stamps a trie.
//
// Values arrive converted; an array takes values (tables become inline tables), an array of
// tables takes tables (inline tables become tables). Every failure is found before the first
// change, so a failed edit leaves the tree as it was.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "dravine/document.hpp"
#include "dravine/tree.hpp"
#include "quorvel/engine/affected.hpp"
#include "quorvel/engine/engine_error.hpp"

namespace list_ops {

// The elements of an array (values) or of an array of tables (tables), seen in place. Valid
// while the item holding them is not moved or replaced.
template <bool Const>
class BasicArrayLike {
    using ArrayPtr = std::conditional_t<Const, const dravine::Array*, dravine::Array*>;
    using TablesPtr =
        std::conditional_t<Const, const dravine::ArrayOfTables*, dravine::ArrayOfTables*>;
    using Elements =
        std::conditional_t<Const, const std::vector<dravine::Item>, std::vector<dravine::Item>>;

  public:
    explicit BasicArrayLike(ArrayPtr array) noexcept : p_(array) {}
    explicit BasicArrayLike(TablesPtr tables) noexcept : p_(tables) {}
    template <bool OtherConst>
    requires(Const && !OtherConst) BasicArrayLike(const BasicArrayLike<OtherConst>& other)
    noexcept
        : p_(other.is_array_of_tables() ? Ptr(other.as_array_of_tables()) : Ptr(other.as_array())) {
    }

    bool is_array_of_tables() const noexcept { return p_.index() == 1; }
    ArrayPtr as_array() const noexcept { return is_array_of_tables() ? nullptr : std::get<0>(p_); }
    TablesPtr as_array_of_tables() const noexcept {
        return is_array_of_tables() ? std::get<1>(p_) : nullptr;
    }
    // The elements: values of an array, tables of an array of tables.
    Elements& elements() const noexcept {
        return is_array_of_tables() ? std::get<1>(p_)->values : std::get<0>(p_)->values;
    }
    std::size_t len() const noexcept { return elements().size(); }

  private:
    using Ptr = std::variant<ArrayPtr, TablesPtr>;
    Ptr p_;
};
using ArrayLike = BasicArrayLike<false>;
using ConstArrayLike = BasicArrayLike<true>;

// The array or array of tables an item holds; TypeError "'{kind}' does not support {op}" for any
// other kind (op such as "clear()", "slicing", "slice assignment").
engine::Result<ConstArrayLike> as_array_like(const dravine::Item& item, std::string_view op);
engine::Result<ArrayLike> as_array_like_mut(dravine::Item& item, std::string_view op);

// A table for an array of tables: a table as it is, an inline table made a new table; TypeError
// "cannot append {kind} to array of tables (expected a table/dict)" otherwise.
engine::Result<dravine::Table> require_table(dravine::Item item);

// The position a signed subscript names in an array or array of tables (negative counts from the
// end): IndexError "index out of range"; KeyError(decimal text) on a table or inline table;
// TypeError "TOML {kind} item is not subscriptable (...)" on anything else.
engine::Result<std::size_t> require_array_index(const dravine::Item& item, std::int64_t index);

// ---- Layout operations, shared with the slice edits ----

// The last element's suffix, taken out (left empty) when it is non-empty text.
std::optional<std::string> strip_last_suffix(dravine::Array& array);
void apply_last_suffix(dravine::Array& array, const std::optional<std::string>& saved);
// The line break and indentation before the first element, or its whole prefix when it holds no
// line break; none when that prefix is no text or empty.
std::optional<std::string> save_first_prefix(const dravine::Array& array);
void apply_first_prefix(dravine::Array& array, const std::optional<std::string>& saved);
// The element at `index`, first until elements were put before it, takes the spacing the element
// after it has (the default space when there is none, or when that one starts a line). One on a
// line of its own keeps its layout.
void space_former_first(dravine::Array& array, std::size_t index);
// The line layout (a line break and the indentation) a new element takes: the first element's
// when it stands on a line of its own, or in an array left empty by removals and still written
// over lines, the one its elements had (keep_emptied_layout). None in an array on one line.
std::optional<std::string> element_line_layout(const dravine::Array& array);
// In a multi-line array a new value takes that line layout, with no text after it.
void apply_multiline_decor(const dravine::Array& array, dravine::Value& value);
// Called before the removal of every element left: the array keeps the line layout they stand
// in, for the elements added after.
void keep_emptied_layout(dravine::Array& array);

// The first element's prefix and the last element's suffix, saved before a removal.
struct RemovalDecor {
    std::optional<std::string> first_prefix;
    std::optional<std::string> last_suffix;
    friend bool operator==(const RemovalDecor&, const RemovalDecor&) = default;
};
RemovalDecor save_removal_decor(const dravine::Array& array, bool remove_first, bool remove_last);
void apply_removal_decor(dravine::Array& array, const RemovalDecor& saved);

// A removed element takes only its own comment lines: the part of the text above it that is not
// its own (comments::take_not_owned, taken before the removal) goes before the element now at
// `index`, or before the closing bracket.
// `began_with_blank`: the array began with a blank line, which an array left empty keeps.
void put_kept(dravine::Array& array, std::size_t index, std::string_view kept,
              bool began_with_blank = false);

// Gives the header at `index` (1 for 0) the blank line before it that its neighbour has.
void fix_inserted_aot_spacing(dravine::ArrayOfTables& tables, std::size_t index);

// strip_last_suffix for elements that go after the old last one, which stays: a comment on its
// line is its inline comment, so it moves into `saved_comments` (one entry per element) and only
// the rest of the text (the line break before "]") is returned to follow the new last element.
std::optional<std::string> take_last_suffix(dravine::Array& array,
                                            std::vector<std::string>& saved_comments);

// For edits that only add elements after the last one, whose other slots stay as they are: the
// inline comment in the last element's slot (nothing for an empty array), to be restored from
// that slot on with comments::restore_inline_comments. Constant time, whatever the length.
std::vector<std::string> save_last_comment(const dravine::Array& array);
// The end of an edit that added elements after the old last one (slot `first`): the saved
// comments restored and the text taken from the old last element (`last`) put after the new
// one. With no comma after the last element, its comment stays in its own suffix, before that
// text, where the parser keeps it: in the slot after the text it would stand on a line of its own.
void finish_append(dravine::Array& array, std::size_t first, std::vector<std::string>& saved,
                   std::optional<std::string> last);

// ---- Element edits ----

// Room for `more` elements after the last. Storage that must grow grows at least fourfold:
// elements are 72-byte records, and with storage that only doubled, a long run of appends spent
// over a third of its time moving them and having the system hand out fresh pages for them.
// Room never written is address space only.
void make_room(std::vector<dravine::Item>& elements, std::size_t more);

// The converted elements of an edit: values for an array, tables for an array of tables.
using Converted = std::variant<std::vector<dravine::Value>, std::vector<dravine::Table>>;
// Converts every item for the list's kind; the first failure.
engine::Result<Converted> convert_elements(ConstArrayLike list, std::vector<dravine::Item> items);

// Unsets the header position of the table and of every table below it.
void clear_doc_positions(dravine::Table& table);
// A table about to enter an array of tables: written under its own header at `position` (none:
// after the table before it), its tables after it.
void admit_table(dravine::Table& table, std::optional<std::int64_t> position);

// Replaces element `index` (in range): a value keeps the old element's decor and brings its own
// inline comment into the element's slot; a table takes the old header's leading text (or none)
// and its place among the headers.
void replace_value(dravine::Array& array, std::size_t index, dravine::Value value);
// `doc` is the document the array is in: the new table takes the old one's written place.
void replace_table(dravine::DocumentMut& doc, dravine::ArrayOfTables& tables, std::size_t index,
                   dravine::Table table);

engine::Status item_append(ArrayLike list, dravine::Item item);
// All items are converted first: the first failure changes nothing.
engine::Status item_extend(ArrayLike list, std::vector<dravine::Item> items);
// Position clamped as by list.insert. The shifted range, none when inserted at the end.
engine::Result<std::optional<Affected>> item_insert(ArrayLike list, std::int64_t position,
                                                    dravine::Item item);

// A removed element. An array of tables left without tables writes nothing, not even its key:
// when `emptied_tables` is set, the caller settles the item with settle_empty_array_of_tables.
// `doc` is the document the list is in: a removed table's comment lines that are not its own
// stay in it (kept_comments).
struct Removed {
    dravine::Item item;
    Affected affected;
    bool emptied_tables = false;
};
// IndexError "array index out of range".
engine::Result<Removed> item_remove_at(dravine::DocumentMut& doc, ArrayLike list,
                                       std::size_t index);
// The position list_pop removes, found without removing it.
engine::Result<std::size_t> pop_position(std::size_t length, std::optional<std::int64_t> index);
// The last element without an index (IndexError "pop from empty array"); otherwise the index,
// negative counting from the end (IndexError "index out of range").
engine::Result<Removed> list_pop(dravine::DocumentMut& doc, ArrayLike list,
                                 std::optional<std::int64_t> index);

// Every element removed, for a list outside any document: the text around them goes with them.
void remove_all(ArrayLike list);

// An empty array of tables becomes an empty array value, written `key = []`; anything else is
// left alone. With the entry's key, the key's spacing is reset too (a header key carries none).
// Whether the item changed.
bool settle_empty_array_of_tables(dravine::Item& item, dravine::Key* key = nullptr);

// Each element on its own line, indented by `indent` spaces, with a trailing comma; an empty array
// and an array of tables are left alone. Running out of memory (std::bad_alloc) changes nothing.
void item_set_multiline(ArrayLike list, std::size_t indent);

// ---- Searches ----

// A comparison ran Python code that raised: its error is set and is the result.
struct ComparisonFailed {};

// `equal(element)` gives whether an element (a value item of an array, a table item of an array
// of tables) equals the operand, or nullopt when the comparison failed.
template <class Equal>
std::variant<std::size_t, ComparisonFailed> item_count(ConstArrayLike list, Equal&& equal) {
    std::size_t count = 0;
    for (const dravine::Item& element : list.elements()) {
        const std::optional<bool> same = equal(element);
        if (!same) return ComparisonFailed{};
        if (*same) ++count;
    }
    return count;
}

// The first equal position from start to stop (clamped as by list.index), or ValueError
// "value not in array".
template <class Equal>
std::variant<std::size_t, engine::EngineError, ComparisonFailed> item_index(
    ConstArrayLike list, Equal&& equal, std::optional<std::int64_t> start = std::nullopt,
    std::optional<std::int64_t> stop = std::nullopt) {
    const auto n = static_cast<std::int64_t>(list.len());
    const auto clamp = [n](std::optional<std::int64_t> bound, std::int64_t absent) {
        if (!bound) return absent;
        std::int64_t b = *bound;
        if (b < 0) b = b < -n ? 0 : b + n;
        return b > n ? n : b;
    };
    const std::int64_t from = clamp(start, 0);
    const std::int64_t to = clamp(stop, n);
    for (std::int64_t i = from; i < to; ++i) {
        const std::optional<bool> same = equal(list.elements()[static_cast<std::size_t>(i)]);
        if (!same) return ComparisonFailed{};
        if (*same) return static_cast<std::size_t>(i);
    }
    return engine::EngineError::value_error("value not in array");
}

}  // namespace list_ops
