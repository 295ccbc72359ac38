// The order of a document's tables as the writer puts them, kept for edits.

#include "dravine/written_order.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "dravine/document.hpp"
#include "dravine/index.hpp"

namespace {

using namespace dravine;

DocumentMut parse(std::string_view text) {
    auto parsed = DocumentMut::from_str(text);
    if (!parsed) ADD_FAILURE() << parsed.error().display();
    return std::move(parsed.value());
}

TEST(WrittenOrder, PutsHeadersAsTheTextHasThem) {
    // Whatever order the headers come in, the writer puts them as they were read.
    const std::string_view texts[] = {
        "a = 1\n",
        "[a]\n[a.b]\n[a.b.c]\n[d]\n",
        "[[p]]\n[p.s]\n[[p]]\n[p.s]\n",
        "[t]\n[[t.p]]\n[[t.p]]\n[u]\n",
        "[a]\nd.x = 1\n[a.d.e]\n",
        "[a.b]\n[a]\n",
        "[a.x]\n[b]\n[a.y]\n",
        "[[p]]\n[q]\n[[p]]\n",
        "a.b = 1\n[c]\n[a.d]\n",
        "[a]\nd.x = 1\n[a.z]\n[a.d.e]\n",
        "[[a.b]]\n[a]\n",
        "[x.y.z]\n[x]\n[x.y]\n[w]\n",
    };
    for (const std::string_view text : texts) {
        DocumentMut doc = parse(text);
        WrittenOrder& order = doc.written_order();
        EXPECT_TRUE(order.matches(doc.as_table())) << text;
        std::int64_t last = 0;
        for (const Table* t = order.next_written(doc.as_table()); t != nullptr;
             t = order.next_written(*t)) {
            ASSERT_TRUE(t->doc_position) << text;
            EXPECT_GT(*t->doc_position, last) << text;
            last = *t->doc_position;
        }
    }
}

TEST(WrittenOrder, KnowsWhetherHeadersComeInTreeOrder) {
    // In tree order, the writer puts the tables where a depth-first walk meets them.
    const std::pair<std::string_view, bool> cases[] = {
        {"a = 1\n", true},
        {"[a]\n[a.b]\n[a.b.c]\n[d]\n", true},
        {"[[p]]\n[p.s]\n[[p]]\n[p.s]\n", true},
        {"[t]\n[[t.p]]\n[[t.p]]\n[u]\n", true},
        {"[a]\nd.x = 1\n[a.d.e]\n", true},
        {"[a.b]\n[a]\n", false},
        {"[a.x]\n[b]\n[a.y]\n", false},
        {"[[p]]\n[q]\n[[p]]\n", false},
        {"a.b = 1\n[c]\n[a.d]\n", false},
        {"[a]\nd.x = 1\n[a.z]\n[a.d.e]\n", false},
        {"[[a.b]]\n[a]\n", false},
    };
    for (const auto& [text, in_order] : cases) {
        DocumentMut doc = parse(text);
        EXPECT_EQ(doc.written_order().in_tree_order(), in_order) << text;
        EXPECT_TRUE(doc.written_order().matches(doc.as_table())) << text;
    }
}

TEST(WrittenOrder, KeepsUpWithTablesAddedAndRemoved) {
    DocumentMut doc = parse("[a.b]\nx = 1\n[a]\ny = 2\n[c]\nz = 3\n");
    WrittenOrder& order = doc.written_order();
    Table& root = doc.as_table_mut();
    // A table stored without a position is written after the table before it in the tree.
    Table& a = *root.get_mut("a")->as_table();
    a.items.insert_if_absent(Key("n"), Item(Table()));
    Item& n = a.items.value_at(*a.items.get_index_of("n"));
    order.place_after(*a.get("b")->as_table(), n, false);
    EXPECT_TRUE(order.matches(root));
    EXPECT_EQ(order.next_written(*a.get("b")->as_table()), n.as_table());
    // A removed table leaves the order.
    order.remove(*root.get("c"), false);
    root.remove("c");
    EXPECT_TRUE(order.matches(root));
    EXPECT_EQ(order.next_written(a), nullptr);
    // Without b, n takes its place from a, and moves after it.
    order.remove(*a.get("b"), false);
    a.remove("b");
    EXPECT_TRUE(order.matches(root));
    EXPECT_EQ(order.next_written(root), &a);
    EXPECT_EQ(order.next_written(a), a.get("n")->as_table());
}

TEST(WrittenOrder, TablesWithoutAPositionFollowTheTableBeforeThemInTheWalk) {
    // n and its table follow c; with c gone (its place left empty) they follow a.b.
    DocumentMut doc = parse("[a.b]\nx = 1\n[a]\ny = 2\n[c]\nz = 3\n");
    WrittenOrder& order = doc.written_order();
    Table& root = doc.as_table_mut();
    Table n;
    n.items.insert_if_absent(Key("m"), Item(Table()));
    root.items.insert_if_absent(Key("n"), Item(std::move(n)));
    Item& added = root.items.value_at(*root.items.get_index_of("n"));
    order.place_after(*root.get("c")->as_table(), added, false);
    ASSERT_TRUE(order.matches(root));
    root.items.value_at(*root.items.get_index_of("c")) = Item(Value(std::int64_t{1}));
    order.follow_walk(*added.as_table());
    EXPECT_TRUE(order.matches(root));
    const Table& b = *root.get("a")->as_table()->get("b")->as_table();
    EXPECT_EQ(order.next_written(b), added.as_table());
}

TEST(WrittenOrder, FindsTheTableWrittenLastAmongAnItemsTables) {
    // The tables of the first [[p]]: the writer puts last the one whose header comes last,
    // whichever the walk meets last. Read from the tree or along the order, the same.
    const std::tuple<std::string_view, std::string_view, std::int64_t> cases[] = {
        {"[[p]]\n[p.q]\n[p.r]\n[p.q.s]\n[[p]]\n", "q.s", 4},
        {"[[p]]\n[p.q]\n[p.q.s]\n[p.r]\n[[p]]\n", "r", 4},
        {"[[p]]\n[p.q.s]\n[p.r]\n[p.q]\n[[p]]\n", "q", 4},
    };
    for (const auto& [text, name, position] : cases) {
        DocumentMut doc = parse(text);
        WrittenOrder& order = doc.written_order();
        const auto& elements = doc.as_table().get("p")->as_array_of_tables()->values;
        const Item& first = elements[0];
        const Table& p = *first.as_table();
        const Table& walked = order.walk_previous(elements[1].as_table());
        const Table& q = *p.get("q")->as_table();
        const Table& r = *p.get("r")->as_table();
        const Table* written = name == "q" ? &q : name == "r" ? &r : q.get("s")->as_table();
        for (const WrittenOrder::WrittenLast last :
             {WrittenOrder::written_last(first, true), order.written_last(p, walked)}) {
            EXPECT_EQ(last.table, written) << text;
            EXPECT_EQ(last.position, position) << text;
        }
    }
    // Tables without a position are written where the table before them in the walk is.
    Table unplaced;
    unplaced.items.insert_if_absent(Key("q"), Item(Table()));
    EXPECT_EQ(WrittenOrder::written_last(Item(std::move(unplaced)), false).table, nullptr);
}

TEST(WrittenOrder, PassesOverTablesThatAreGone) {
    DocumentMut doc = parse("[a]\n[b]\n[c]\n");
    WrittenOrder& order = doc.written_order();
    Table& root = doc.as_table_mut();
    root.remove("b");
    EXPECT_EQ(order.next_written(*root.get("a")->as_table()), root.get("c")->as_table());
    EXPECT_TRUE(order.matches(root));
}

TEST(WrittenOrder, TablesLeaveTheirPlacesWhenTheOrderGoes) {
    DocumentMut doc = parse("[a]\n[b]\n");
    const Table& a = *doc.as_table().get("a")->as_table();
    doc.written_order();
    EXPECT_TRUE(WrittenOrder::placed(a));
    doc.forget_written_order();
    EXPECT_FALSE(WrittenOrder::placed(a));
    // A copy has an order of its own.
    DocumentMut copy = doc;
    EXPECT_FALSE(WrittenOrder::placed(*copy.as_table().get("b")->as_table()));
    EXPECT_TRUE(copy.written_order().matches(copy.as_table()));
}

TEST(WrittenOrder, StretchesOfMarkedTables) {
    DocumentMut doc = parse("[a]\n[b]\n[b.c]\n[d]\n[e]\n");
    WrittenOrder& order = doc.written_order();
    const Table& root = doc.as_table();
    WrittenOrder::Marks marks(order);
    ASSERT_TRUE(marks.mark(*root.get("b"), false));
    ASSERT_TRUE(marks.mark(*root.get("e"), false));
    std::vector<WrittenOrder::Marks::Stretch> stretches;
    for (WrittenOrder::Marks::Stretch s; marks.next_rest(s);)
        stretches.push_back(s);
    ASSERT_EQ(stretches.size(), 2u);
    EXPECT_EQ(stretches[0].tables.size(), 2u);
    EXPECT_EQ(stretches[0].next, root.get("d")->as_table());
    EXPECT_FALSE(marks.first(stretches[0]));
    EXPECT_EQ(stretches[1].tables.size(), 1u);
    EXPECT_EQ(stretches[1].next, nullptr);
}

}  // namespace
