// Trees built by the program may nest far deeper than the parser allows; every operation on them
// must work without deep native recursion.

#include <gtest/gtest.h>

#include <string>

#include "dravine/encode.hpp"
#include "dravine/tree.hpp"

namespace {

using namespace dravine;

constexpr int kDepth = 100000;

// [[[ ... [1] ... ]]] as nested array values.
Value deep_array() {
    Value v(1);
    for (int i = 0; i < kDepth; ++i) {
        Array a;
        a.push_formatted(std::move(v));
        v = Value(std::move(a));
    }
    return v;
}

// Implicit tables t.t.t...t with one line at the bottom.
Table deep_tables() {
    Table leaf;
    leaf.insert("x", Item(Value(1)));
    for (int i = 0; i < kDepth; ++i) {
        Table parent;
        parent.implicit = true;
        parent.insert("t", Item(std::move(leaf)));
        leaf = std::move(parent);
    }
    leaf.implicit = false;
    leaf.doc_position = 0;
    return leaf;
}

TEST(DeepTrees, NestedArraysCopyWriteDespanAndDrop) {
    Item item(deep_array());
    Item copy = item;
    copy.despan("");
    std::string text = encode::to_string(copy);
    EXPECT_EQ(text.size(), 2u * kDepth + 1);
    EXPECT_EQ(text.substr(kDepth - 2, 5), "[[1]]");
    EXPECT_EQ(text, encode::to_string(item));
}

TEST(DeepTrees, NestedTablesWriteConvertAndDrop) {
    Item root(deep_tables());
    std::string out;
    encode::write_document(out, root, RawString());
    // One header with the whole path; the implicit tables above it write nothing.
    EXPECT_EQ(out.size(), 1 + 2 * kDepth - 1 + 1 + 1 + 6);
    EXPECT_EQ(out.substr(0, 4), "[t.t");
    EXPECT_EQ(out.substr(out.size() - 11), "t.t]\nx = 1\n");

    Item copy = root;
    copy.despan("");
    std::optional<Value> inline_form = copy.into_value();
    ASSERT_TRUE(inline_form);
    std::string text = encode::to_string(*inline_form);
    EXPECT_EQ(text.substr(0, 10), "{ t = { t ");
    Item back(std::move(*inline_form));
    ASSERT_TRUE(back.into_table());
}

TEST(DeepTrees, DottedTablesWriteOneLongLine) {
    Table leaf;
    leaf.dotted = true;
    leaf.insert("x", Item(Value(1)));
    for (int i = 0; i < kDepth; ++i) {
        Table parent;
        parent.dotted = true;
        parent.insert("d", Item(std::move(leaf)));
        leaf = std::move(parent);
    }
    Table root;
    root.insert("d", Item(std::move(leaf)));
    root.sort_values();
    EXPECT_EQ(root.get_values().size(), 1u);
    std::string text = encode::to_string(root);
    EXPECT_EQ(text.size(), 2 * (kDepth + 1) - 1 + 2 * 2 + 3);
}

}  // namespace
