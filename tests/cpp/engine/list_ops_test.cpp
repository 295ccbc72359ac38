/*
 * Tests the list edits on TOML arrays and arrays of tables by applying each one to the entry `p`
 * of a freshly parsed document and comparing the written text with an exact expected string. The
 * written text is then reparsed to check that it reads back the same. Small builders (num, table,
 * nums) make the items. The Edit factories wrap each operation in a closure that fetches the list
 * from whatever document it is given, so every row starts from its own parse. Further tests cover
 * slice index counting, the positions each edit reports as changed, errors that must leave the
 * document untouched, and searches that stop when a comparison fails.
 */
#include "quorvel/engine/list_ops.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "dravine/document.hpp"
#include "quorvel/engine/slice_ops.hpp"

namespace {

using namespace list_ops;
using dravine::Array;
using dravine::ArrayOfTables;
using dravine::DocumentMut;
using dravine::Item;
using dravine::Table;
using dravine::Value;
using engine::EngineError;

// Used as a slice step to show that index counting handles the largest step without overflowing.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A parse failure is recorded as a non-fatal test failure naming the text, and then value() is
// read.
DocumentMut parse(std::string_view text) {
    auto r = DocumentMut::from_str(text);
    if (!r) ADD_FAILURE() << "parse failed: " << text;
    return std::move(r).value();
}

// Dereferences the lookup result directly, so every source used with this helper must define `p`
// at the top level.
Item& entry(DocumentMut& doc) {
    return *doc.as_table_mut().get_mut("p");
}

// The string argument is the operation name put into the error text (e.g. "'string' does not
// support clear()"). std::get throws std::bad_variant_access if the accessor returns its error
// alternative instead.
ArrayLike list_of(DocumentMut& doc) {
    return std::get<ArrayLike>(as_array_like_mut(entry(doc), "test"));
}

// A non-empty suffix becomes the value's decor suffix, which is how these tests attach a trailing
// comment such as " # c" to a new element.
Item num(int v, std::string_view suffix = {}) {
    Value value(v);
    if (!suffix.empty()) value.decor().set_suffix(suffix);
    return Item(std::move(value));
}

// The table {a = <a>}; inside an array of tables it is written as a [[p]] header followed by `a =
// <a>`.
Item table(int a) {
    std::vector<std::pair<std::string, Item>> pairs;
    pairs.emplace_back("a", num(a));
    return Item(Table::from_pairs(std::move(pairs)));
}

// Plain integer items with no decor, in the order given.
std::vector<Item> nums(std::initializer_list<int> vs) {
    std::vector<Item> out;
    for (int v : vs)
        out.push_back(num(v));
    return out;
}

// Fails the test with the error's message when the result holds an EngineError; a success
// alternative passes silently.
template <class T>
void expect_ok(const engine::Result<T>& r) {
    if (const auto* e = std::get_if<EngineError>(&r)) ADD_FAILURE() << e->message;
}
// A Status that is set carries an error, so a set status is reported with its message.
void expect_ok(const engine::Status& s) {
    if (s) ADD_FAILURE() << s->message;
}

using Edit = std::function<void(DocumentMut&)>;

// Each factory copies its arguments into the closure and fetches the list from the document only
// when the closure runs, so one Edit can be applied to any freshly parsed document.
Edit append(Item x) {
    return [x](DocumentMut& d) { expect_ok(item_append(list_of(d), x)); };
}
Edit extend(std::vector<Item> xs) {
    return [xs](DocumentMut& d) { expect_ok(item_extend(list_of(d), xs)); };
}
Edit insert(std::int64_t at, Item x) {
    return [at, x](DocumentMut& d) { expect_ok(item_insert(list_of(d), at, x)); };
}
// Unlike append, extend and insert, removal also takes the whole document. Its Removed result is
// only checked for an error.
Edit remove(std::size_t at) {
    return [at](DocumentMut& d) { expect_ok(item_remove_at(d, list_of(d), at)); };
}
// An empty index pops the last element. A negative index counts from the end, so pop(-3) on three
// elements removes the first.
Edit pop(std::optional<std::int64_t> at) {
    return [at](DocumentMut& d) { expect_ok(list_pop(d, list_of(d), at)); };
}
// Chooses the replacer by the list's kind: an array of tables takes the item as a table together
// with the document, and a plain array takes it as a value. Item(x) makes a temporary copy to
// convert, and neither replacer's result is checked.
Edit replace(std::size_t at, Item x) {
    return [at, x](DocumentMut& d) {
        ArrayLike list = list_of(d);
        if (list.is_array_of_tables())
            replace_table(d, *list.as_array_of_tables(), at, *Item(x).into_table());
        else
            replace_value(*list.as_array(), at, *Item(x).into_value());
    };
}
// Slice assignment start:stop:step with xs as the new elements; the bounds are passed through
// unchanged.
Edit set_slice(std::int64_t start, std::int64_t stop, std::int64_t step, std::vector<Item> xs) {
    return [=](DocumentMut& d) {
        expect_ok(item_setitem_slice(d, list_of(d), start, stop, step, xs));
    };
}
// Deletion works from a list of concrete positions: collect_slice_indices turns 0:4:2 into {0, 2}.
// The result of item_delitem_slice is not checked.
Edit del_slice(std::int64_t start, std::int64_t stop, std::int64_t step) {
    return [=](DocumentMut& d) {
        item_delitem_slice(d, list_of(d), collect_slice_indices(start, stop, step));
    };
}
// Rewrites the array with one element per line at the given indent. The rows show that an empty
// array and an array of tables are left as written.
Edit multiline(std::size_t indent) {
    return [indent](DocumentMut& d) { item_set_multiline(list_of(d), indent); };
}

// One table-driven case: the source text, the edit made to its `p`, and the exact text expected
// once written.
struct Row {
    std::string source;
    Edit edit;
    std::string expected;
};

// Each edit on the entry `p` of the source gives the expected text, which reads back unchanged.
void run(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        DocumentMut doc = parse(row.source);
        row.edit(doc);
        const std::string text = doc.to_string();
        EXPECT_EQ(text, row.expected) << "source: " << row.source;
        // Rewriting the reparsed text must give the same string, which catches output that matches
        // once but does not round-trip.
        auto again = DocumentMut::from_str(text);
        ASSERT_TRUE(again) << "written text does not parse: " << text;
        EXPECT_EQ(again.value().to_string(), text);
    }
}

// Appending into a multi-line array copies the indentation and trailing-comma style of the
// existing elements. insert clamps out-of-range positions: insert(10) on two elements appends,
// insert(-10) prepends, and insert(-1) goes before the last element.
TEST(ArrayEdits, AppendExtendInsertKeepLayoutAndComments) {
    run({
        {"p = [1, 2]\n", append(num(3)), "p = [1, 2, 3]\n"},
        {"p = [\n  1,\n  2,\n]\n", append(num(3)), "p = [\n  1,\n  2,\n  3,\n]\n"},
        {"p = [\n  1,\n  2\n]\n", append(num(3)), "p = [\n  1,\n  2,\n  3\n]\n"},
        {"p = [1, 2 ]\n", append(num(3)), "p = [1, 2, 3 ]\n"},
        {"p = []\n", append(num(3)), "p = [3]\n"},
        {"p = [\n  1, # one\n  2, # two\n]\n", append(num(3)),
         "p = [\n  1, # one\n  2, # two\n  3,\n]\n"},
        // The last element's comment stays with it; only the line break moves behind.
        {"p = [\n  1,\n  2 # two\n]\n", append(num(3)), "p = [\n  1,\n  2, # two\n  3\n]\n"},
        {"p = [\n  1,\n  2 # two\n  # end\n]\n", append(num(3)),
         "p = [\n  1,\n  2, # two\n  3\n  # end\n]\n"},
        // A value carrying a comment gets it as its inline comment.
        {"p = [1, 2]\n", append(num(3, " # c")), "p = [1, 2, 3 # c\n]\n"},
        {"p = [\n  1,\n]\n", extend(nums({2, 3})), "p = [\n  1,\n  2,\n  3,\n]\n"},
        {"p = [\n  1, # one\n]\n", extend(nums({2, 3})), "p = [\n  1, # one\n  2,\n  3,\n]\n"},
        {"p = [\n  1 # one\n]\n", extend(nums({2})), "p = [\n  1, # one\n  2\n]\n"},
        {"p = [\n  1,\n  2,\n]\n", insert(0, num(0)), "p = [\n  0,\n  1,\n  2,\n]\n"},
        {"p = [1, 2]\n", insert(0, num(0)), "p = [0, 1, 2]\n"},
        {"p = [1, 2]\n", insert(10, num(0)), "p = [1, 2, 0]\n"},
        {"p = [1, 2]\n", insert(-1, num(0)), "p = [1, 0, 2]\n"},
        {"p = [1, 2]\n", insert(-10, num(0)), "p = [0, 1, 2]\n"},
        {"p = [\n  1, # one\n  2,\n]\n", insert(0, num(0)), "p = [\n  0,\n  1, # one\n  2,\n]\n"},
        {"p = [\n  1,\n  2,\n]\n", insert(1, num(0, " # new")),
         "p = [\n  1,\n  0, # new\n  2,\n]\n"},
        {"p = [\n  1,\n  2 # two\n]\n", insert(2, num(3)), "p = [\n  1,\n  2, # two\n  3\n]\n"},
    });
}

// Removing an element drops the comment on its line, and a comment line above the first element
// goes with it. When the last element goes, the new last one follows the array's existing comma
// style: "1, # one" stays, while "1, # one\n 2 # two" becomes "1 # one".
TEST(ArrayEdits, RemovalTakesItsOwnCommentAlong) {
    run({
        {"p = [1, 2, 3]\n", remove(0), "p = [2, 3]\n"},
        {"p = [1, 2, 3]\n", remove(2), "p = [1, 2]\n"},
        {"p = [1, 2 ]\n", remove(1), "p = [1 ]\n"},
        {"p = [1]\n", remove(0), "p = []\n"},
        {"p = [\n  1, # one\n  2, # two\n  3,\n]\n", remove(1), "p = [\n  1, # one\n  3,\n]\n"},
        {"p = [\n  1, # one\n  2, # two\n]\n", remove(0), "p = [\n  2, # two\n]\n"},
        {"p = [\n  1, # one\n  2, # two\n]\n", remove(1), "p = [\n  1, # one\n]\n"},
        {"p = [\n  1, # one\n  2 # two\n]\n", remove(1), "p = [\n  1 # one\n]\n"},
        {"p = [\n  1,\n  2 # two\n]\n", remove(1), "p = [\n  1\n]\n"},
        {"p = [\n  1,\n  2\n  ]\n", remove(1), "p = [\n  1\n  ]\n"},
        {"p = [\n  # head\n  1,\n  2,\n]\n", remove(0), "p = [\n  2,\n]\n"},
        {"p = [1, 2, 3]\n", pop(std::nullopt), "p = [1, 2]\n"},
        {"p = [1, 2, 3]\n", pop(-3), "p = [2, 3]\n"},
        {"p = [1, 2, 3]\n", pop(1), "p = [1, 3]\n"},
    });
}

// replace keeps the old element's comment unless the new value brings its own. multiline drops
// inline comments, as the second row shows.
TEST(ArrayEdits, ReplaceAndSetMultiline) {
    run({
        {"p = [1, 2]\n", replace(1, num(9)), "p = [1, 9]\n"},
        {"p = [\n  1, # one\n  2,\n]\n", replace(0, num(9, " # nine")),
         "p = [\n  9, # nine\n  2,\n]\n"},
        {"p = [\n  1, # one\n  2,\n]\n", replace(0, num(9)), "p = [\n  9, # one\n  2,\n]\n"},
        {"p = [1, 2]\n", multiline(4), "p = [\n    1,\n    2,\n]\n"},
        {"p = [1, # c\n 2 ]\n", multiline(2), "p = [\n  1,\n  2,\n]\n"},
        {"p = [ ]\n", multiline(4), "p = [ ]\n"},
        {"[[p]]\na = 1\n", multiline(4), "[[p]]\na = 1\n"},
    });
}

// A new [[p]] header gets the same number of blank lines as the header before it, and with a
// single existing table one blank line is added. Replacing the first table drops the comment on
// its header line but keeps the comment line above it.
TEST(ArrayOfTablesEdits, HeadersTakeTheirNeighboursSpacing) {
    run({
        {"[[p]]\na = 1\n\n[[p]]\na = 2\n", append(table(3)),
         "[[p]]\na = 1\n\n[[p]]\na = 2\n\n[[p]]\na = 3\n"},
        {"[[p]]\na = 1\n[[p]]\na = 2\n", append(table(3)),
         "[[p]]\na = 1\n[[p]]\na = 2\n[[p]]\na = 3\n"},
        {"[[p]]\na = 1\n", append(table(3)), "[[p]]\na = 1\n\n[[p]]\na = 3\n"},
        {"[[p]]\na = 1\n[[p]]\na = 2\n", extend({table(3), table(4)}),
         "[[p]]\na = 1\n[[p]]\na = 2\n[[p]]\na = 3\n[[p]]\na = 4\n"},
        {"[[p]]\na = 1\n[[p]]\na = 2\n", insert(0, table(0)),
         "[[p]]\na = 0\n[[p]]\na = 1\n[[p]]\na = 2\n"},
        {"[[p]]\na = 1\n\n[[p]]\na = 2\n", remove(0), "[[p]]\na = 2\n"},
        {"# c\n[[p]]  # x\na = 1\n\n[[p]]\na = 2\n", replace(1, table(9)),
         "# c\n[[p]]  # x\na = 1\n\n[[p]]\na = 9\n"},
        {"# c\n[[p]]  # x\na = 1\n\n[[p]]\na = 2\n", replace(0, table(9)),
         "# c\n[[p]]\na = 9\n\n[[p]]\na = 2\n"},
    });
}

// A table entering an array of tables is written where its index says, under a header, whatever
// header position, dotted or implicit flag it brought along.
TEST(ArrayOfTablesEdits, EnteringTablesAreWrittenWhereTheirIndexSays) {
    // A table whose doc_position of 99 and dotted and implicit flags could place or hide it
    // elsewhere, holding a subtable `sub` at position 0. Every expected text shows it written as
    // [[p]] then [p.sub], at the index the edit gives.
    const auto stray = [] {
        Table sub = Table::from_pairs({});
        sub.items.insert_full(dravine::Key("b"), num(7));
        sub.doc_position = 0;
        Table t = std::get<Table>(require_table(table(5)));
        t.doc_position = 99;
        t.dotted = true;
        t.implicit = true;
        t.items.insert_full(dravine::Key("sub"), Item(std::move(sub)));
        return Item(std::move(t));
    };
    // The unrelated [q] sits between the two [[p]] tables, so insert(1) lands after [q], and
    // replace(0) or the 0:2:2 slice keeps [q] in place.
    const std::string src = "[[p]]\na = 1\n\n[q]\nb = 1\n\n[[p]]\na = 2\n";
    run({
        {src, append(stray()),
         "[[p]]\na = 1\n\n[q]\nb = 1\n\n[[p]]\na = 2\n\n[[p]]\na = 5\n\n[p.sub]\nb = 7\n"},
        {src, insert(1, stray()),
         "[[p]]\na = 1\n\n[q]\nb = 1\n\n[[p]]\na = 5\n\n[p.sub]\nb = 7\n\n[[p]]\na = 2\n"},
        {src, insert(0, stray()),
         "[[p]]\na = 5\n\n[p.sub]\nb = 7\n\n[[p]]\na = 1\n\n[q]\nb = 1\n\n[[p]]\na = 2\n"},
        {src, replace(0, stray()),
         "[[p]]\na = 5\n\n[p.sub]\nb = 7\n\n[q]\nb = 1\n\n[[p]]\na = 2\n"},
        {src, set_slice(0, 1, 1, {table(5), table(6)}),
         "[[p]]\na = 5\n\n[[p]]\na = 6\n\n[q]\nb = 1\n\n[[p]]\na = 2\n"},
        {src, set_slice(0, 2, 2, {stray()}),
         "[[p]]\na = 5\n\n[p.sub]\nb = 7\n\n[q]\nb = 1\n\n[[p]]\na = 2\n"},
    });
}

// An array of tables without tables writes nothing, its key included; settled, it is `p = []`.
TEST(ArrayOfTablesEdits, EmptiedArrayOfTablesKeepsItsKey) {
    // `empty` runs an operation that removes every table from the list and returns its
    // emptied_tables flag.
    struct Case {
        std::string source;
        std::function<bool(DocumentMut&, ArrayLike)> empty;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"[[p]]\na = 1\n",
         [](DocumentMut& d, ArrayLike l) {
             return std::get<Removed>(item_remove_at(d, l, 0)).emptied_tables;
         },
         "p = []\n"},
        {"x = 1\n[[p]]\na = 1\n",
         [](DocumentMut& d, ArrayLike l) {
             return std::get<Removed>(list_pop(d, l, {})).emptied_tables;
         },
         "x = 1\np = []\n"},
        {"[[p]]\na = 1\n[[p]]\na = 2\n",
         [](DocumentMut& d, ArrayLike l) {
             // The positions to delete, given as a list from highest to lowest.
             return item_delitem_slice(d, l, {1, 0}).emptied_tables;
         },
         "p = []\n"},
        {"[[p]]\na = 1\n\n[q]\n",
         [](DocumentMut& d, ArrayLike l) {
             // Assigning nothing to the slice 0:1 removes the only table.
             return std::get<SliceEdit>(item_setitem_slice(d, l, 0, 1, 1, {})).emptied_tables;
         },
         "p = []\n\n[q]\n"},
    };
    for (const Case& c : cases) {
        DocumentMut doc = parse(c.source);
        EXPECT_TRUE(c.empty(doc, list_of(doc))) << c.source;
        // With the list emptied, settling rewrites `p` as the empty inline array `p = []`, given
        // the key's mutable handle.
        EXPECT_TRUE(settle_empty_array_of_tables(entry(doc), doc.as_table_mut().key_mut("p")));
        const std::string text = doc.to_string();
        EXPECT_EQ(text, c.expected);
        auto again = DocumentMut::from_str(text);
        ASSERT_TRUE(again) << text;
        const Item* p = again.value().as_table().get("p");
        ASSERT_NE(p, nullptr) << text;
        // The reparsed entry must be present as an empty array value.
        EXPECT_TRUE(p->as_array() && p->as_array()->is_empty()) << text;
    }

    // Below an implicit parent the parent gets a header; without the key the line still reads.
    DocumentMut nested = parse("[[a.p]]\nx = 1\n");
    // Reaches `p` through the implicit table `a`, using the pointer from as_table() without a
    // check.
    Item& p = *nested.as_table_mut().get_mut("a")->as_table()->get_mut("p");
    ArrayLike list = std::get<ArrayLike>(as_array_like_mut(p, "test"));
    EXPECT_FALSE(std::get<Removed>(item_remove_at(nested, list, 0)).item.is_none());
    // The first settle returns true and a second returns false, so settling an entry that is
    // already settled reports no change.
    EXPECT_TRUE(settle_empty_array_of_tables(p));
    EXPECT_FALSE(settle_empty_array_of_tables(p));
    const std::string text = nested.to_string();
    // Settled without the key handle, the line is written with no space before `=`.
    EXPECT_EQ(text, "[a]\np= []\n");
    EXPECT_TRUE(DocumentMut::from_str(text));

    DocumentMut kept = parse("[[p]]\na = 1\n[[p]]\na = 2\n");
    // Removing one of two tables leaves one, so emptied_tables stays false.
    EXPECT_FALSE(std::get<Removed>(item_remove_at(kept, list_of(kept), 0)).emptied_tables);
}

// The slice lengths decide between replacing, inserting and deleting: 2:2 with two items appends,
// 2:0 is an empty slice at 2, so it inserts there, and 3:-1:-1 covers 3, 2, 1, 0, so [5, 6, 7, 8]
// lands reversed. A stop of -1 here means one before index 0, not the end.
TEST(SliceEdits, AssignAndDeleteKeepLayout) {
    run({
        {"p = [1, 2, 3]\n", set_slice(1, 2, 1, nums({9})), "p = [1, 9, 3]\n"},
        {"p = [1, 2, 3]\n", set_slice(0, 1, 1, nums({9})), "p = [9, 2, 3]\n"},
        {"p = [1, 2, 3]\n", set_slice(0, 3, 1, {}), "p = []\n"},
        {"p = [1, 2, 3]\n", set_slice(1, 3, 1, {}), "p = [1]\n"},
        {"p = [1]\n", set_slice(0, 1, 1, {}), "p = []\n"},
        {"p = [1, 2]\n", set_slice(2, 2, 1, nums({3, 4})), "p = [1, 2, 3, 4]\n"},
        {"p = [1, 2]\n", set_slice(2, 0, 1, nums({3})), "p = [1, 2, 3]\n"},
        {"p = []\n", set_slice(0, 0, 1, nums({1, 2})), "p = [1, 2]\n"},
        {"p = [\n  1,\n  2,\n  3,\n]\n", set_slice(0, 1, 1, nums({9, 8})),
         "p = [\n  9,\n  8,\n  2,\n  3,\n]\n"},
        {"p = [\n  1,\n  2,\n  3,\n]\n", set_slice(1, 2, 1, nums({9})),
         "p = [\n  1,\n  9,\n  3,\n]\n"},
        {"p = [\n  1, # one\n  2, # two\n  3, # three\n]\n", set_slice(0, 2, 1, {}),
         "p = [\n  3, # three\n]\n"},
        {"p = [\n  1, # one\n  2, # two\n  3, # three\n]\n", set_slice(1, 3, 1, {}),
         "p = [\n  1, # one\n]\n"},
        {"p = [\n  1,\n  2 # two\n]\n", set_slice(2, 2, 1, nums({3})),
         "p = [\n  1,\n  2, # two\n  3\n]\n"},
        {"p = [1, 2, 3, 4]\n", set_slice(0, 4, 2, nums({8, 9})), "p = [8, 2, 9, 4]\n"},
        {"p = [1, 2, 3, 4]\n", set_slice(3, -1, -1, nums({5, 6, 7, 8})), "p = [8, 7, 6, 5]\n"},
        {"p = [1, 2, 3]\n", set_slice(1, 3, kMax, nums({9})), "p = [1, 9, 3]\n"},
        {"p = [1, 2, 3, 4]\n", del_slice(0, 4, 2), "p = [2, 4]\n"},
        {"p = [1, 2, 3, 4]\n", del_slice(3, -1, -2), "p = [1, 3]\n"},
        {"p = [1, 2, 3]\n", del_slice(0, 0, 1), "p = [1, 2, 3]\n"},
        {"p = [\n  1, # one\n  2, # two\n  3, # three\n]\n", del_slice(0, 3, 2),
         "p = [\n  2, # two\n]\n"},
        // Arrays of tables.
        {"# c\n[[p]]\na = 1\n[[p]]\na = 2\n", set_slice(0, 1, 1, {table(9)}),
         "# c\n[[p]]\na = 9\n[[p]]\na = 2\n"},
        {"[[p]]\na = 1\n\n[[p]]\na = 2\n", set_slice(0, 1, 1, {}), "[[p]]\na = 2\n"},
        {"[[p]]\na = 1\n\n[[p]]\na = 2\n", del_slice(0, 1, 1), "[[p]]\na = 2\n"},
        // The header after the first takes its spacing from the next one, here another new table.
        {"[[p]]\na = 1\n[[p]]\na = 2\n", set_slice(1, 1, 1, {table(8), table(9)}),
         "[[p]]\na = 1\n\n[[p]]\na = 8\n\n[[p]]\na = 9\n[[p]]\na = 2\n"},
        {"[[p]]\na = 1\n[[p]]\na = 2\n[[p]]\na = 3\n", set_slice(2, -1, -2, {table(8), table(9)}),
         "[[p]]\na = 9\n[[p]]\na = 2\n[[p]]\na = 8\n"},
        {"[[p]]\na = 1\n\n[[p]]\na = 2\n\n[[p]]\na = 3\n", del_slice(1, 3, 1), "[[p]]\na = 1\n"},
    });
}

// A step of kMax or of the int64 minimum selects only the start, a step of 0 selects nothing, and
// a negative stop is a literal bound. slice_length must agree with the number of indices
// collected.
TEST(SliceEdits, CollectSliceIndicesCountsWithoutOverflow) {
    struct Case {
        std::int64_t start, stop, step;
        std::vector<std::size_t> want;
    };
    const std::vector<Case> cases = {
        {0, 3, 1, {0, 1, 2}},   {0, 4, 2, {0, 2}},
        {1, 3, kMax, {1}},      {0, 3, kMax, {0}},
        {2, -1, -1, {2, 1, 0}}, {3, -1, -2, {3, 1}},
        {2, -1, -kMax, {2}},    {2, -1, std::numeric_limits<std::int64_t>::min(), {2}},
        {0, 0, 1, {}},          {3, 1, 1, {}},
        {-1, -1, -1, {}},       {0, 3, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(collect_slice_indices(c.start, c.stop, c.step), c.want)
            << c.start << ":" << c.stop << ":" << c.step;
        EXPECT_EQ(slice_length(c.start, c.stop, c.step), c.want.size());
    }
    // From min to kMax by 1 there are 2^64 - 1 positions, which is the largest 64-bit size_t.
    EXPECT_EQ(slice_length(std::numeric_limits<std::int64_t>::min(), kMax, 1),
              std::numeric_limits<std::size_t>::max());
}

// Each edit reports the positions it changes, and a range ends at the larger of the old and new
// lengths. Inserting at 0 of three gives 0..4, and at 2 gives 2..4. Inserting at or past the end,
// appending and extending report nothing. Removing the last element reports only index 2, removing
// index 0 gives 0..3, and pop(-2) gives 1..3.
TEST(ListEdits, ReportWhatTheyInvalidate) {
    using Key = item_ops::Key;
    struct Case {
        std::function<std::optional<Affected>(ArrayLike, const Item&)> edit;
        std::optional<Affected> want;
    };
    // Captured by reference by the removal lambdas and reparsed before each case, because
    // item_remove_at and list_pop take the document.
    DocumentMut doc;
    const auto removed = [](engine::Result<Removed> r) {
        return std::optional<Affected>(std::get<Removed>(std::move(r)).affected);
    };
    const auto inserted = [](engine::Result<std::optional<Affected>> r) {
        return std::get<std::optional<Affected>>(std::move(r));
    };
    const auto none = [](engine::Status s) {
        expect_ok(s);
        return std::optional<Affected>();
    };
    const std::vector<Case> cases = {
        {[&](ArrayLike l, const Item& x) { return inserted(item_insert(l, 0, x)); },
         Affected::range(0, 4)},
        {[&](ArrayLike l, const Item& x) { return inserted(item_insert(l, 2, x)); },
         Affected::range(2, 4)},
        {[&](ArrayLike l, const Item& x) { return inserted(item_insert(l, 3, x)); }, std::nullopt},
        {[&](ArrayLike l, const Item& x) { return inserted(item_insert(l, 9, x)); }, std::nullopt},
        {[&](ArrayLike l, const Item& x) { return none(item_append(l, x)); }, std::nullopt},
        {[&](ArrayLike l, const Item& x) {
             return none(item_extend(l, {x, x}));
         },
         std::nullopt},
        {[&](ArrayLike l, const Item&) { return removed(item_remove_at(doc, l, 2)); },
         Affected::key(Key::index(2))},
        {[&](ArrayLike l, const Item&) { return removed(item_remove_at(doc, l, 0)); },
         Affected::range(0, 3)},
        {[&](ArrayLike l, const Item&) { return removed(list_pop(doc, l, {})); },
         Affected::key(Key::index(2))},
        {[&](ArrayLike l, const Item&) { return removed(list_pop(doc, l, -2)); },
         Affected::range(1, 3)},
    };
    // Each case runs on a plain three-element array and on an array of three tables and must
    // report the same result for both.
    for (const char* source : {"p = [1, 2, 3]\n", "[[p]]\n[[p]]\n[[p]]\n"}) {
        for (const Case& c : cases) {
            doc = parse(source);
            // The element to insert is of the kind the list accepts.
            const Item x = list_of(doc).is_array_of_tables() ? table(0) : num(0);
            EXPECT_EQ(c.edit(list_of(doc), x), c.want) << source;
        }
    }
}

// Every failing call returns its error before changing anything, which is checked by comparing the
// written text with the text taken before all the calls.
TEST(ListEdits, FailuresComeBeforeAnyChange) {
    DocumentMut doc = parse("p = [1, 2]\ns = 'x'\nt = {}\n[[q]]\n");
    Table& root = doc.as_table_mut();
    Item& p = *root.get_mut("p");
    Item& q = *root.get_mut("q");
    ArrayLike array = std::get<ArrayLike>(as_array_like_mut(p, "x"));
    ArrayLike tables = std::get<ArrayLike>(as_array_like_mut(q, "x"));
    const std::string before = doc.to_string();

    // std::get throws if the call succeeded instead of failing, so a case that does not fail
    // breaks the test.
    const auto error = [](const auto& r) { return std::get<EngineError>(r); };
    const auto status = [](const engine::Status& s) { return *s; };
    // The calls run in list order on the same document. -3 is out of range for two elements,
    // extend fails on its middle item without keeping num(3), and 0:2:2 selects one position, so
    // two items don't fit.
    const std::vector<std::pair<EngineError, EngineError>> cases = {
        {error(as_array_like(*root.get("s"), "clear()")),
         EngineError::type_error("'string' does not support clear()")},
        {error(as_array_like_mut(*root.get_mut("t"), "slicing")),
         EngineError::type_error("'inline table' does not support slicing")},
        {error(require_table(num(1))),
         EngineError::type_error(
             "cannot append integer to array of tables (expected a table/dict)")},
        {error(require_array_index(p, 2)), EngineError::index_error("index out of range")},
        {error(require_array_index(p, -3)), EngineError::index_error("index out of range")},
        {error(require_array_index(*root.get("t"), -1)), EngineError::key_error("-1")},
        {error(require_array_index(*root.get("s"), 0)),
         EngineError::type_error(
             "TOML string item is not subscriptable (use .value to get the Python object)")},
        {error(require_array_index(Item(), 0)),
         EngineError::type_error(
             "TOML none item is not subscriptable (use .value to get the Python object)")},
        {status(item_append(array, Item())),
         EngineError::type_error("cannot convert none to a TOML value")},
        {status(item_append(tables, num(1))),
         EngineError::type_error(
             "cannot append integer to array of tables (expected a table/dict)")},
        {status(item_extend(array, {num(3), Item(), num(4)})),
         EngineError::type_error("cannot convert none to a TOML value")},
        {status(item_extend(tables, {table(1), num(4)})),
         EngineError::type_error(
             "cannot append integer to array of tables (expected a table/dict)")},
        {error(item_insert(array, 0, Item())),
         EngineError::type_error("cannot convert none to a TOML value")},
        {error(item_remove_at(doc, array, 2)),
         EngineError::index_error("array index out of range")},
        {error(list_pop(doc, array, 2)), EngineError::index_error("index out of range")},
        {error(list_pop(doc, array, -3)), EngineError::index_error("index out of range")},
        {error(list_pop(doc, tables, 1)), EngineError::index_error("index out of range")},
        {error(item_setitem_slice(doc, array, 0, 2, 2, nums({7, 8}))),
         EngineError::value_error(
             "attempt to assign sequence of size 2 to extended slice of size 1")},
        {error(item_setitem_slice(doc, array, 0, 1, 1, {num(7), Item()})),
         EngineError::type_error("cannot convert none to a TOML value")},
        {error(item_setitem_slice(doc, tables, 0, 1, 1, {num(7)})),
         EngineError::type_error(
             "cannot append integer to array of tables (expected a table/dict)")},
    };
    for (const auto& [got, want] : cases)
        EXPECT_EQ(got, want);
    EXPECT_EQ(doc.to_string(), before);

    // Popping an empty array has its own message, distinct from an out-of-range index.
    DocumentMut empty = parse("p = []\n");
    EXPECT_EQ(std::get<EngineError>(list_pop(empty, list_of(empty), {})),
              EngineError::index_error("pop from empty array"));
}

TEST(ListSearches, CountAndIndexStopAtTheFirstFailedComparison) {
    DocumentMut doc = parse("p = [1, 2, 2, 3]\n");
    const ConstArrayLike list = list_of(doc);
    // Counts comparator calls across count and index, and is reset before each check.
    int calls = 0;
    // The comparator returns nullopt to signal a failed comparison on the call whose zero-based
    // number is fail_at. It reads each element as an int64, so it assumes integer elements.
    const auto equals = [&calls](std::int64_t want, int fail_at = -1) {
        return [&calls, want, fail_at](const Item& e) -> std::optional<bool> {
            if (calls++ == fail_at) return std::nullopt;
            return e.as_value()->get_if<dravine::Formatted<std::int64_t>>()->value == want;
        };
    };
    // [1, 2, 2, 3] holds two 2s. With fail_at 1, call 0 compares the 1 and call 1 fails, so
    // counting stops after two calls.
    EXPECT_EQ(std::get<std::size_t>(item_count(list, equals(2))), 2u);
    calls = 0;
    EXPECT_TRUE(std::holds_alternative<ComparisonFailed>(item_count(list, equals(2, 1))));
    EXPECT_EQ(calls, 2);

    struct Case {
        std::int64_t want;
        std::optional<std::int64_t> start, stop;
        std::optional<std::size_t> found;  // none: "value not in array"
        int calls;
    };
    // Bounds clamp and count from the end: start -1 is index 3, so a single call fails to find 2.
    // Stop -1 ends before index 3, so 3 is missed after three calls, while stop 10 clamps to 4 and
    // finds it on the fourth call. Start -10 clamps to 0. Start 5, or start 2 with stop 1, leaves
    // nothing to compare.
    const std::vector<Case> cases = {
        {2, {}, {}, 1, 2},
        {2, 2, {}, 2, 1},
        {2, -1, {}, std::nullopt, 1},
        {1, -10, {}, 0, 1},
        {3, {}, -1, std::nullopt, 3},
        {3, {}, 10, 3, 4},
        {1, 5, {}, std::nullopt, 0},
        {1, 2, 1, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        calls = 0;
        const auto r = item_index(list, equals(c.want), c.start, c.stop);
        if (c.found)
            EXPECT_EQ(std::get<std::size_t>(r), *c.found);
        else
            EXPECT_EQ(std::get<EngineError>(r), EngineError::value_error("value not in array"));
        EXPECT_EQ(calls, c.calls);
    }
    calls = 0;
    // The very first comparison fails, so index gives up at once.
    EXPECT_TRUE(std::holds_alternative<ComparisonFailed>(item_index(list, equals(3, 0))));
}

}  // namespace
