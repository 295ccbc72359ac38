// Structural equality of trees: content counts, formatting never does; any depth compares.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string_view>
#include <utility>

#include "dravine/document.hpp"
#include "dravine/tree.hpp"
#include "quorvel/engine/structural_eq.hpp"

namespace {

using namespace dravine;
using equality::items_structural_eq;

// Parses into the document's root item; a parse failure is recorded without stopping the test.
Item parse(std::string_view text) {
    auto parsed = DocumentMut::from_str(text);
    EXPECT_TRUE(parsed) << text;
    return std::move(parsed).value().as_item();
}

// Compares in both orders and flags any case where swapping the arguments changes the answer, so
// every pair also checks symmetry.
bool same(std::string_view a, std::string_view b) {
    const bool forward = items_structural_eq(parse(a), parse(b));
    EXPECT_EQ(forward, items_structural_eq(parse(b), parse(a))) << a << " | " << b;
    return forward;
}

// An `equal` value of false expects the texts to differ in content.
struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
};

// The two texts quoted with their escapes, for the test list and failure reports: the default
// prints the case's bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << testing::PrintToString(c.a) << (c.equal ? " == " : " != ")
        << testing::PrintToString(c.b);
}

class Documents : public testing::TestWithParam<Case> {};

TEST_P(Documents, CompareByContent) {
    EXPECT_EQ(same(GetParam().a, GetParam().b), GetParam().equal)
        << GetParam().a << " | " << GetParam().b;
}

INSTANTIATE_TEST_SUITE_P(
    Equality, Documents,
    testing::Values(
        Case{"[t]\nb = 2\na = 1\n", "t = {a = 1, b = 2}", true},
        Case{"[t]\na = 1\n[t.u]\nv = [1]\n", "t = {a = 1, u = {v = [1]}}", true},
        Case{"[t]\na = 1\n", "t = {a = 1, b = 1}", false},
        Case{"[t]\na = 1\n", "t = [{a = 1}]", false},
        Case{"[[p]]\nx = 1\n[[p]]\nx = 2\n", "p = [{x = 1}, {x = 2}]", true},
        Case{"[[p]]\nx = 1\n[[p]]\nx = 2\n", "p = [{x = 2}, {x = 1}]", false},
        Case{"[[p]]\nx = 1\n", "p = [{x = 1}, 1]", false}, Case{"[[p]]\nx = 1\n", "p = [1]", false},
        Case{"[[p]]\n[p.q]\nx = 1\n", "p = [{q = {x = 1}}]", true},
        Case{"[[p]]\n[[p.q]]\nx = 1\n", "p = [{q = [{x = 1}]}]", true},
        Case{"[[p]]\n[[p.q]]\nx = 1\n", "p = [{q = {x = 1}}]", false},
        Case{"a = 1", "a = 1.0", false}, Case{"a = 1", "a = true", false},
        Case{"a = 0xff", "a = 255", true}, Case{"a = 0.0", "a = -0.0", true},
        Case{"a = nan", "a = nan", false}, Case{"a = 'x'", "a = \"x\"", true},
        Case{"a = [1, [2]]", "a = [1, [2], ]", true},
        Case{"a = [1, [2]]", "a = [1, [2, 3]]", false}, Case{"a = [[1]]", "a = [{x = 1}]", false},
        Case{"d = 1979-05-27T07:32:00Z", "d = 1979-05-27T07:32:00+00:00", true},
        Case{"d = 1979-05-27T07:32:00Z", "d = 1979-05-27T07:32:00-00:00", true},
        Case{"d = 1979-05-27T07:32:00Z", "d = 1979-05-27T07:32:00", false},
        Case{"d = 1979-05-27T07:32:00+01:00", "d = 1979-05-27T06:32:00Z", false},
        Case{"d = 07:32", "d = 07:32:00.0", true}, Case{"d = 07:32:00.1", "d = 07:32:00.10", true},
        Case{"d = 07:32:00.1", "d = 07:32:00", false},
        Case{"d = 1979-05-27", "d = 1979-05-27T00:00:00", false}));

// A default Item is a placeholder. Two of them alone compare unequal, but one stored in a table is
// skipped, so {x = 1, y = <placeholder>} equals {x = 1}, and table_inline_eq treats it the same
// way against an inline table.
TEST(Equality, PlaceholdersAreInvisibleInTablesAndEqualNothingAlone) {
    EXPECT_FALSE(items_structural_eq(Item(), Item()));
    Item a = parse("x = 1\ny = 2\n");
    Item b = parse("x = 1\n");
    a.as_table()->items.value_at(1) = Item();
    EXPECT_TRUE(items_structural_eq(a, b));
    EXPECT_TRUE(
        equality::table_inline_eq(*a.as_table(), *parse("t = {x = 1}").get("t")->as_value()));
}

// Nesting depth for trees built directly in memory, without going through text.
constexpr int kDepth = 100000;

// [[ ... [leaf] ... ]] as nested array values.
Value deep_array(Value leaf) {
    // Wraps the value in one array per level, moving it each time so no level is copied.
    Value v = std::move(leaf);
    for (int i = 0; i < kDepth; ++i) {
        Array a;
        a.push_formatted(std::move(v));
        v = Value(std::move(a));
    }
    return v;
}

// t.t.t...t = leaf as header tables.
Table deep_tables(Value leaf) {
    // Puts the leaf under key x, then nests the table under key t once per level.
    Table t;
    t.insert("x", Item(std::move(leaf)));
    for (int i = 0; i < kDepth; ++i) {
        Table parent;
        parent.insert("t", Item(std::move(t)));
        t = std::move(parent);
    }
    return t;
}

// Equal deep trees compare true, while a different, nan, float or string leaf at the bottom makes
// them unequal. The header-table chain equals its inline value form through both table_inline_eq
// and items_structural_eq.
TEST(Equality, TreesFarDeeperThanTextCompareWithoutDeepRecursion) {
    const Item arrays(deep_array(Value(1)));
    EXPECT_TRUE(items_structural_eq(arrays, Item(arrays)));
    EXPECT_FALSE(items_structural_eq(arrays, Item(deep_array(Value(2)))));
    EXPECT_FALSE(items_structural_eq(arrays, Item(deep_array(Value(std::nan(""))))));

    const Table tables = deep_tables(Value(1));
    EXPECT_TRUE(equality::tables_structural_eq(tables, Table(tables)));
    EXPECT_FALSE(equality::tables_structural_eq(tables, deep_tables(Value(1.0))));
    const Value inline_form = *Item(tables).into_value();
    EXPECT_TRUE(equality::table_inline_eq(tables, inline_form));
    EXPECT_TRUE(items_structural_eq(Item(tables), Item(inline_form)));
    EXPECT_FALSE(equality::table_inline_eq(deep_tables(Value("1")), inline_form));
}

}  // namespace
