#include "dravine/encode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace dravine;

// A document made by the program: root at position 0, no trailing text.
std::string write(const Table& root, const RawString& trailing = RawString()) {
    std::string out;
    encode::write_document(out, Item(Table(root)), trailing);
    return out;
}

Table new_root() {
    Table t;
    t.doc_position = 0;
    return t;
}

Table table_of(std::initializer_list<std::pair<const char*, int>> lines) {
    Table t;
    for (auto [k, v] : lines)
        t.insert(k, Item(Value(v)));
    return t;
}

TEST(Writer, DefaultLayoutForProgramBuiltDocuments) {
    Table root = new_root();
    root.insert("n", Item(Value(1)));
    root.insert("b", Item(Value(true)));
    EXPECT_EQ(write(root), "n = 1\nb = true\n");
    root.insert("t", Item(table_of({{"a", 1}})));
    EXPECT_EQ(write(root), "n = 1\nb = true\n\n[t]\na = 1\n");

    Table empty = new_root();
    empty.insert("t", Item(table_of({{"a", 1}})));
    EXPECT_EQ(write(empty), "[t]\na = 1\n");
    EXPECT_EQ(write(new_root()), "");
}

// A table of small trees, every kind of node with default layout.
TEST(Writer, TableOfSmallTrees) {
    Table root = new_root();
    root.insert("title", Item(Value("TOML \"x\"")));
    root.insert("a b", Item(Value(1.0)));
    Array arr;
    arr.push_formatted(Value(1));
    arr.push_formatted(Value("two"));
    Array inner;
    inner.push_formatted(Value(false));
    arr.push_formatted(Value(std::move(inner)));
    arr.push_formatted(Value(Array()));
    root.insert("arr", Item(Value(std::move(arr))));
    InlineTable point;
    point.items.insert_full(Key("x"), Item(Value(1)));
    point.items.insert_full(Key("y"), Item(Value(InlineTable())));
    root.insert("point", Item(Value(std::move(point))));
    Table dotted;
    dotted.dotted = true;
    dotted.insert("b", Item(Value(2)));
    root.insert("d", Item(std::move(dotted)));

    Table server = table_of({{"port", 80}});
    Table implicit;
    implicit.implicit = true;
    implicit.insert("deep", Item(table_of({{"z", 0}})));
    server.insert("sub", Item(std::move(implicit)));
    root.insert("server", Item(std::move(server)));
    ArrayOfTables products;
    products.push(table_of({{"id", 1}}));
    products.push(Table());
    root.insert("products", Item(std::move(products)));
    root.insert("hole", Item());

    EXPECT_EQ(write(root),
              "title = 'TOML \"x\"'\n"
              "\"a b\" = 1.0\n"
              "arr = [1, \"two\", [false], []]\n"
              "point = { x = 1, y = {} }\n"
              "d.b = 2\n"
              "\n[server]\nport = 80\n"
              "\n[server.sub.deep]\nz = 0\n"
              "\n[[products]]\nid = 1\n"
              "\n[[products]]\n");
}

TEST(Writer, ImplicitTablesWithoutLinesKeepTheirHeaderOnlyWhenNothingBelowIsWritten) {
    Table root = new_root();
    Table a;
    a.implicit = true;
    a.insert("b", Item(table_of({{"x", 1}})));
    root.insert("a", Item(std::move(a)));
    EXPECT_EQ(write(root), "[a.b]\nx = 1\n");

    // After the only sub-table is removed, the implicit table must not vanish from the text.
    root.get_mut("a")->as_table()->remove("b");
    EXPECT_EQ(write(root), "[a]\n");

    // An implicit table under an implicit table: only the deepest gets a header.
    Table outer;
    outer.implicit = true;
    Table mid;
    mid.implicit = true;
    outer.insert("mid", Item(std::move(mid)));
    Table r2 = new_root();
    r2.insert("outer", Item(std::move(outer)));
    EXPECT_EQ(write(r2), "[outer.mid]\n");

    Table r3 = new_root();
    r3.insert("plain", Item(Table()));  // not implicit: always a header
    EXPECT_EQ(write(r3), "[plain]\n");
}

TEST(Writer, TablesFollowDocPositionAndNewTablesFollowTheirPredecessor) {
    Table root;  // parsed-like: no position on the root
    Table a = table_of({{"x", 1}});
    a.doc_position = 2;
    a.insert("c", Item(table_of({{"y", 2}})));  // new: follows [a]
    Table b = table_of({{"z", 3}});
    b.doc_position = 1;
    root.insert("a", Item(std::move(a)));
    root.insert("b", Item(std::move(b)));
    root.insert("n", Item(table_of({{"w", 4}})));  // new: follows [b], not the end
    EXPECT_EQ(write(root), "[b]\nz = 3\n\n[n]\nw = 4\n\n[a]\nx = 1\n\n[a.c]\ny = 2\n");

    // Moved tables keep their own text; only the blank line before the first header depends
    // on the final order (none when the root writes no lines).
    root.get_mut("b")->as_table()->decor.set_prefix("# b\n");
    root.insert("top", Item(Value(0)));
    EXPECT_EQ(write(root),
              "top = 0\n# b\n[b]\nz = 3\n\n[n]\nw = 4\n\n[a]\nx = 1\n\n[a.c]\ny = 2\n");
    root.remove("top");
    root.get_mut("b")->as_table()->doc_position = 3;
    EXPECT_EQ(write(root), "[a]\nx = 1\n\n[a.c]\ny = 2\n# b\n[b]\nz = 3\n\n[n]\nw = 4\n");
}

TEST(Writer, KeptTextIsWrittenWithoutCarriageReturns) {
    Table root;
    Key k("key");
    k.repr = Repr("\"key\"");
    k.leaf_decor = Decor("# lead\r\n", " \r");  // a text short enough to sit in its word
    Value v("a\r\nb");
    v.get_if<Formatted<CompactString>>()->repr = Repr("\"\"\"a\r\nb\"\"\"");
    v.decorate(" ", "  # tail\r");
    root.insert_formatted(k, Item(std::move(v)));

    Table t = table_of({{"x", 1}});
    t.decor = Decor("\r\n# header comment\r\n", "  # after header");
    Key tk("t");
    tk.leaf_decor.set_prefix("\n# moved before the header\n");
    t.doc_position = 1;
    root.insert_formatted(tk, Item(std::move(t)));

    EXPECT_EQ(write(root, RawString("\r\n# end\r\n")),
              "# lead\n\"key\" = \"\"\"a\r\nb\"\"\"  # tail\n"
              "\n# moved before the header\n\n# header comment\n[t]  # after header\nx = 1\n"
              "\n# end\n");
}

TEST(Writer, ItemsAndSpansWithoutSource) {
    Value v(42);
    EXPECT_EQ(encode::to_string(Item(Value(v))), "42");
    v.decorate(" ", " # c");
    EXPECT_EQ(encode::to_string(Item(Value(v))), " 42 # c");
    EXPECT_EQ(encode::to_string(Item()), "");
    std::string appended = "x =";
    encode::write_value(appended, v, encode::STD_VALUE_DEFAULTS);
    EXPECT_EQ(appended, "x = 42 # c");

    // Output far past the string's first room.
    Array many;
    std::string expected = "[";
    for (int i = 0; i < 2000; ++i) {
        many.push_formatted(Value(i));
        expected += (i == 0 ? "" : ", ") + std::to_string(i);
    }
    EXPECT_EQ(encode::to_string(Value(std::move(many))), expected + "]");

    // A leftover span is written as the default of its place.
    Table root;
    Value s(7);
    s.decor().prefix = RawString::from_span({0, 4});
    root.insert("k", Item(std::move(s)));
    EXPECT_EQ(write(root), "k = 7\n");

    Item not_table(Value(1));
    std::string out;
    EXPECT_THROW(encode::write_document(out, not_table, RawString()), InternalFailure);
}

}  // namespace
