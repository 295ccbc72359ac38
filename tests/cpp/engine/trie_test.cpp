// Paths and the mutation trie: the walk from the root and the freshness rule.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravine/document.hpp"
#include "quorvel/engine/path.hpp"
#include "quorvel/engine/trie.hpp"

namespace {

using item_ops::Key;
using item_ops::Path;

// Builders for text and index segments; k("0") and i(0) are different keys.
Key k(const char* text) {
    return Key::text(text);
}
Key i(std::size_t index) {
    return Key::index(index);
}

// Copies the segments through the path's iterators so they can be compared as a vector.
std::vector<Key> keys_of(const Path& path) {
    return {path.begin(), path.end()};
}

// One segment is kept in the path itself, more in a block: the segments read back the same
// either way, including a segment appended from the path's own.
TEST(Path, SegmentsReadBackInOrderWhereverTheyAreKept) {
    // The path is also copied, grown from its own first segment, made with child(), built from a
    // list and moved from, and each result is checked.
    Path one;
    one.emplace_back(k("a"));
    EXPECT_EQ(keys_of(one), (std::vector<Key>{k("a")}));
    Path two = one;
    two.emplace_back(*two.begin());
    EXPECT_EQ(keys_of(two), (std::vector<Key>{k("a"), k("a")}));
    EXPECT_EQ(keys_of(one.child(i(2))), (std::vector<Key>{k("a"), i(2)}));
    EXPECT_EQ(keys_of(Path{}.child(k("b"))), (std::vector<Key>{k("b")}));
    EXPECT_EQ(keys_of(Path{k("a"), i(0), k("c")}), (std::vector<Key>{k("a"), i(0), k("c")}));
    Path moved = std::move(two);
    EXPECT_EQ(keys_of(moved), (std::vector<Key>{k("a"), k("a")}));
}

// A version is stale when a stamp newer than it lies on its path, counting stamps on the path's
// ancestors. Stamping b under a with 5 makes a.b.c at 4 stale, but a, its other children and other
// keys stay fresh at 0. Stamping a with 6 then makes everything under a older than 6 stale.
TEST(Trie, FreshnessFollowsStampsOnThePathOnly) {
    trie::MutationTrie t;
    EXPECT_TRUE(t.is_valid({}, 0));
    EXPECT_TRUE(t.is_valid(Path{k("a"), i(3)}, 0));

    t.stamp_child(Path{k("a")}, k("b"), 5);
    EXPECT_FALSE(t.is_valid(Path{k("a"), k("b"), k("c")}, 4));
    EXPECT_TRUE(t.is_valid(Path{k("a")}, 0));
    EXPECT_TRUE(t.is_valid(Path{k("a"), k("b")}, 5));  // equal stamps count as fresh
    EXPECT_TRUE(t.is_valid(Path{k("a"), k("x")}, 0));  // another branch
    EXPECT_TRUE(t.is_valid(Path{k("z")}, 0));

    t.stamp(Path{k("a")}, 6);  // drops the node of b
    EXPECT_TRUE(t.is_valid(Path{k("a")}, 6));
    EXPECT_FALSE(t.is_valid(Path{k("a")}, 5));
    EXPECT_FALSE(t.is_valid(Path{k("a"), k("x")}, 5));
    EXPECT_TRUE(t.is_valid(Path{k("a"), k("b")}, 6));
}

// A stamp on index 0 does not touch the text key "0".
TEST(Trie, TextZeroAndIndexZeroAreDifferentChildren) {
    trie::MutationTrie t;
    t.stamp_child(Path{k("a")}, i(0), 1);
    EXPECT_FALSE(t.is_valid(Path{k("a"), i(0)}, 0));
    EXPECT_TRUE(t.is_valid(Path{k("a"), k("0")}, 0));
}

// Stamping a.b.c stamps only c: a.b stays fresh at 0, while anything under c that is older than 3
// is stale.
TEST(Trie, IntermediateNodesStayUnstamped) {
    trie::MutationTrie t;
    t.stamp(Path{k("a"), k("b"), k("c")}, 3);
    EXPECT_TRUE(t.is_valid(Path{k("a"), k("b")}, 0));
    EXPECT_FALSE(t.is_valid(Path{k("a"), k("b"), k("c"), i(1)}, 2));
}

// A root stamp of 2 makes every path older than 2 stale, including the root and keys never
// stamped.
TEST(Trie, StampingTheRootMakesEverythingOlderStale) {
    trie::MutationTrie t;
    t.stamp_child({}, k("a"), 1);
    t.stamp({}, 2);
    EXPECT_FALSE(t.is_valid({}, 1));
    EXPECT_FALSE(t.is_valid(Path{k("q")}, 1));
    EXPECT_TRUE(t.is_valid(Path{k("a")}, 2));
}

// 200000 index segments make a chain of nodes that long. Both the root stamp and the trie's
// destruction must drop it without recursing once per node.
TEST(Trie, VeryLongPathsAreDroppedWithoutDeepRecursion) {
    Path path;
    for (std::size_t n = 0; n < 200000; ++n)
        path.emplace_back(i(0));
    {
        trie::MutationTrie t;
        t.stamp(path, 1);
        EXPECT_FALSE(t.is_valid(path, 0));
        t.stamp({}, 2);  // drops the chain
        EXPECT_TRUE(t.is_valid(Path{}, 2));
        t.stamp(path, 3);
    }  // destroyed with the chain in place
}

// find_path returns a pointer to the item at a path, and the empty path gives the root.
TEST(Path, WalkFollowsTablesArraysAndArraysOfTables) {
    auto parsed =
        dravine::DocumentMut::from_str("a = [1, {b = 2}]\n[t]\nx = 1\n[[aot]]\ny = 'z'\n");
    ASSERT_TRUE(parsed);
    const dravine::Item& root = parsed.value().as_item();
    EXPECT_EQ(item_ops::find_path(root, {}), &root);
    const dravine::Item* b = item_ops::find_path(root, Path{k("a"), i(1), k("b")});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->type_name(), "integer");
    ASSERT_NE(item_ops::find_path(root, Path{k("aot"), i(0), k("y")}), nullptr);

    // Each broken path makes navigate_path return the key_error "path no longer valid".
    const std::vector<Path> broken = {
        {k("t"), i(0)},                                              // index on a table
        {k("a"), k("0")},                                            // text on an array
        {k("a"), i(2)},                                              // index equal to the length
        {k("aot"), i(1)}, {k("missing")}, {k("t"), k("x"), k("y")},  // text on a scalar
    };
    for (const Path& p : broken) {
        auto r = item_ops::navigate_path(root, p);
        ASSERT_TRUE(std::holds_alternative<engine::EngineError>(r));
        EXPECT_EQ(std::get<engine::EngineError>(r),
                  engine::EngineError::key_error("path no longer valid"));
    }
}

// A mutable walk to a missing key fails and leaves the written text unchanged, while an existing
// key yields a pointer.
TEST(Path, WriteWalkNeverAddsEntries) {
    auto parsed = dravine::DocumentMut::from_str("[t]\nx = 1\n");
    ASSERT_TRUE(parsed);
    dravine::DocumentMut& doc = parsed.value();
    const std::string before = doc.to_string();
    auto r = item_ops::navigate_path_mut(doc.as_item_mut(), Path{k("t"), k("nope")});
    EXPECT_TRUE(std::holds_alternative<engine::EngineError>(r));
    EXPECT_EQ(doc.to_string(), before);
    auto ok = item_ops::navigate_path_mut(doc.as_item_mut(), Path{k("t"), k("x")});
    ASSERT_TRUE(std::holds_alternative<dravine::Item*>(ok));
}

}  // namespace
