/*
 * Tests the document tree: Table, InlineTable, Array, ArrayOfTables, Item and Value, the TableLike
 * view over both kinds of table, conversions between them, and despan. Results are mostly checked
 * through encode::to_string. Placeholder items, made by Item(), are stored by key but hidden from
 * counts, lookups and output. A Table hides them even behind TableLike, while an InlineTable seen
 * through TableLike hands them out. Several tests track which layout survives an edit. Insert and
 * replace keep a slot's position, some operations reset a key's format, and fmt drops kept
 * formatting and any layout remembered for later entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravine/encode.hpp"
#include "dravine/tree.hpp"

namespace {

using namespace dravine;

// iter yields visible entries only, so placeholders never appear in this list.
std::vector<std::string> texts(const Table& t) {
    std::vector<std::string> out;
    for (auto e : t.iter())
        out.emplace_back(e.text());
    return out;
}

// Reads the integer held by an item that stores a Formatted<std::int64_t> value.
std::int64_t int_of(const Item& item) {
    return item.as_value()->get_if<Formatted<std::int64_t>>()->value;
}

// Gives the key a written form and uncommon spacing, so a test can tell whether an operation kept
// or reset the key's format.
Key formatted_key(const char* text, const char* written) {
    Key k(text);
    k.repr = Repr(written);
    k.leaf_decor = Decor("  ", "   ");
    return k;
}

// Returns the InternalFailure message, or "<no failure>" when f returns normally.
template <class F>
std::string failure_of(F&& f) {
    try {
        f();
    } catch (const InternalFailure& e) {
        return e.what();
    }
    return "<no failure>";
}

// insert on a present key keeps the entry's position, returns the old item and resets the key's
// format: "  \"x\"   = 1" becomes "x = 9". insert_formatted uses the given key's decor instead.
// After a removal, the remaining entries keep their order and new keys go at the end.
TEST(Table, InsertReplacesInPlaceWithResetKeyAndRemoveKeepsOrder) {
    Table t;
    t.insert_formatted(formatted_key("x", "\"x\""), Item(Value(1)));
    t.insert("y", Item(Value(2)));
    t.insert("z", Item(Value(3)));
    EXPECT_EQ(encode::to_string(t), "  \"x\"   = 1\ny = 2\nz = 3\n");

    auto old = t.insert("x", Item(Value(9)));
    ASSERT_TRUE(old);
    EXPECT_EQ(int_of(*old), 1);
    EXPECT_EQ(encode::to_string(t), "x = 9\ny = 2\nz = 3\n");

    Key commented("y");
    commented.leaf_decor.set_prefix("# about y\n");
    t.insert_formatted(commented, Item(Value(5)));
    EXPECT_EQ(encode::to_string(t), "x = 9\n# about y\ny = 5\nz = 3\n");

    ASSERT_TRUE(t.remove("x"));
    EXPECT_FALSE(t.remove("x"));
    t.insert("w", Item(Value(0)));
    EXPECT_EQ(texts(t), (std::vector<std::string>{"y", "z", "w"}));
}

// The placeholder "b" is stored, so key("b") finds it, but len, iter, get, contains_key and
// get_key_value all skip it. remove reports false, yet it erases the stored entry: items drops
// from 3 to 2.
TEST(Table, PlaceholdersAreInvisibleAndRemovingOneRemovesNothing) {
    Table t;
    t.insert("a", Item(Value(1)));
    t.insert("b", Item());
    t.insert("c", Item(Value(3)));
    EXPECT_EQ(t.len(), 2u);
    EXPECT_EQ(texts(t), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(t.get("b"), nullptr);
    EXPECT_FALSE(t.contains_key("b"));
    EXPECT_FALSE(t.get_key_value("b"));
    EXPECT_NE(t.key("b"), nullptr);
    EXPECT_FALSE(TableLike(&t).get_key_value("b"));

    EXPECT_FALSE(t.remove("b"));  // nothing visible was removed
    EXPECT_EQ(t.key("b"), nullptr);
    EXPECT_EQ(t.items.size(), 2u);
    EXPECT_EQ(encode::to_string(t), "a = 1\nc = 3\n");
}

// fmt keeps the key's repr 'b' but drops the key and value decor. The dotted table is written as
// a.z and a.y lines. The header table B is not written in this output. sort_values orders by byte
// value, so "B" comes before "a" and "b". It also sorts inside the dotted table, but leaves the
// header table's q before p. from_pairs keeps the last value for a repeated key at the key's first
// position.
TEST(Table, FmtSortAndPairs) {
    Table t;
    Key k = formatted_key("b", "'b'");
    Value v(1);
    v.decorate("   ", " # note");
    t.insert_formatted(k, Item(std::move(v)));
    Table dotted;
    dotted.dotted = true;
    dotted.insert("z", Item(Value(1)));
    dotted.insert("y", Item(Value(2)));
    t.insert("a", Item(std::move(dotted)));
    Table header;
    header.insert("q", Item(Value(1)));
    header.insert("p", Item(Value(2)));
    t.insert("B", Item(std::move(header)));

    t.fmt();
    EXPECT_EQ(encode::to_string(t), "'b' = 1\na.z = 1\na.y = 2\n");
    t.sort_values();
    EXPECT_EQ((std::vector<std::string_view>{t.items.key_at(0).get(), t.items.key_at(1).get(),
                                             t.items.key_at(2).get()}),
              (std::vector<std::string_view>{"B", "a", "b"}));
    EXPECT_EQ(encode::to_string(t), "a.y = 2\na.z = 1\n'b' = 1\n");
    EXPECT_EQ(t.get("B")->as_table()->items.key_at(0).get(), "q");  // header tables not entered

    std::vector<std::pair<std::string, Item>> pairs;
    pairs.emplace_back("a", Item(Value(1)));
    pairs.emplace_back("b", Item(Value(2)));
    pairs.emplace_back("a", Item(Value(3)));
    EXPECT_EQ(encode::to_string(Table::from_pairs(std::move(pairs))), "a = 3\nb = 2\n");
}

// Over an InlineTable, TableLike's get and iter include the placeholder p. Over a Table they hide
// it. len counts only the one real value in both cases.
TEST(TableLike, InlineTableDiffersWhereItMust) {
    InlineTable it;
    it.items.insert_full(Key("p"), Item());
    it.items.insert_full(formatted_key("x", "\"x\""), Item(Value(1)));
    Table plain;
    plain.items.insert_full(Key("p"), Item());

    TableLike inl(&it), tab(&plain);
    ASSERT_NE(inl.get("p"), nullptr);  // placeholder handed out
    EXPECT_TRUE(inl.get("p")->is_none());
    EXPECT_EQ(tab.get("p"), nullptr);
    EXPECT_EQ(std::distance(inl.iter().begin(), inl.iter().end()), 2);
    EXPECT_EQ(std::distance(tab.iter().begin(), tab.iter().end()), 0);
    EXPECT_EQ(inl.len(), 1u);
    EXPECT_EQ(it.get("p"), nullptr);  // the inline table's own lookup gives values only

    // insert converts a table to an inline table and resets a present key's format
    Table sub;
    sub.insert("c", Item(Value(2)));
    // Inserting a Table through an inline view stores it as an inline table. A new key returns no
    // old item.
    EXPECT_FALSE(inl.insert("t", Item(std::move(sub))));
    auto old = inl.insert("x", Item(Value(5)));
    ASSERT_TRUE(old && old->is_value());
    // The placeholder is not written, and x's repr is reset by the insert, giving x instead of
    // "x".
    EXPECT_EQ(encode::to_string(Value(InlineTable(it))), "{ x = 5, t = { c = 2 } }");
    EXPECT_THROW(inl.insert("n", Item()), InternalFailure);

    // After removing p, only x and t remain, so the stored size is 2.
    EXPECT_FALSE(inl.remove("p"));  // a removed placeholder gives nothing
    EXPECT_EQ(it.items.size(), 2u);

    // entry_format: the inline table keeps only the text, the table the whole key
    Key q = formatted_key("q", "'q'");
    // An inline table keeps only q's text, so its written form falls back to q. A Table keeps the
    // whole key, repr 'q' included.
    inl.entry_format(q).insert(Item(Value(1)));
    tab.entry_format(q).insert(Item(Value(1)));
    EXPECT_EQ(it.key("q")->display_repr(), "q");
    EXPECT_EQ(plain.key("q")->display_repr(), "'q'");
}

// into_value turns the table into an inline table all the way down. The array of tables becomes an
// array of inline tables, the placeholder "hole" is skipped, value decor is dropped and the key
// repr 'k' stays. into_table turns the inline table back, but its nested inline tables stay
// inline.
TEST(Conversions, TablesAndInlineTablesConvertBothWays) {
    Table t;
    Key k = formatted_key("k", "'k'");
    Value v(1);
    v.decorate("  ", "  # gone");
    t.insert_formatted(k, Item(std::move(v)));
    Table sub;
    sub.insert("c", Item(Value(2)));
    t.insert("sub", Item(std::move(sub)));
    ArrayOfTables aot;
    for (int i = 0; i < 2; ++i) {
        Table e;
        e.insert("n", Item(Value(i)));
        aot.push(std::move(e));
    }
    t.insert("arr", Item(std::move(aot)));
    t.insert("hole", Item());

    Item item(std::move(t));
    // The copy is taken before into_value empties item, and is checked at the end.
    Item copy = item;
    std::optional<Value> v2 = item.into_value();
    ASSERT_TRUE(v2);
    EXPECT_TRUE(item.is_none());
    EXPECT_EQ(encode::to_string(*v2), "{ 'k' = 1, sub = { c = 2 }, arr = [{ n = 0 }, { n = 1 }] }");

    Item back(std::move(*v2));
    std::optional<Table> table = back.into_table();
    ASSERT_TRUE(table);
    EXPECT_EQ(encode::to_string(*table),
              "'k' = 1\nsub = { c = 2 }\narr = [{ n = 0 }, { n = 1 }]\n");

    // Failed conversions hand the item back untouched.
    Item none;
    EXPECT_FALSE(none.into_value());
    Item s(Value("text"));
    EXPECT_FALSE(s.into_table());
    EXPECT_TRUE(s.is_value());
    Item arr_of_tables(ArrayOfTables{});
    EXPECT_FALSE(arr_of_tables.into_table());
    EXPECT_TRUE(arr_of_tables.is_array_of_tables());
    // make_value on a none item leaves it none.
    none.make_value();
    EXPECT_TRUE(none.is_none());

    // The copy taken before is independent and complete.
    EXPECT_EQ(encode::to_string(copy), "  'k'   =  1  # gone\n");
    EXPECT_EQ(encode::to_string(*copy.get("sub")), "c = 2\n");
    EXPECT_EQ(encode::to_string(*copy.get("arr")), "[{ n = 0 }, { n = 1 }]");
    EXPECT_FALSE(copy.as_table_like()->is_inline());
    EXPECT_FALSE(Item(Value(Array())).as_table_like());
}

// replace keeps the old slot's decor, so "  2 " becomes "  5 ". replace_formatted writes the new
// value with the array's default spacing instead. An index equal to len fails with the message
// shown.
TEST(Array, ReplaceKeepsSlotLayoutAndFmtResets) {
    Array a;
    for (auto [v, pre, suf] : {std::tuple{1, "", ""}, {2, "  ", " "}, {3, " ", ""}}) {
        Value x(v);
        x.decorate(pre, suf);
        a.push_formatted(std::move(x));
    }
    a.trailing_comma = true;
    a.trailing = RawString(" ");
    EXPECT_EQ(encode::to_string(Value(Array(a))), "[1,  2 , 3, ]");

    Value old = a.replace(1, Value(5));
    EXPECT_EQ(old.get_if<Formatted<std::int64_t>>()->value, 2);
    EXPECT_EQ(encode::to_string(Value(Array(a))), "[1,  5 , 3, ]");
    a.replace_formatted(1, Value(6));
    EXPECT_EQ(encode::to_string(Value(Array(a))), "[1, 6, 3, ]");
    EXPECT_EQ(failure_of([&] { a.replace(3, Value(0)); }), "index 3 out of bounds (len = 3)");
    EXPECT_THROW(a.remove(3), InternalFailure);

    // Removing the last element keeps trailing_comma and the trailing text. fmt clears both,
    // giving "[1, 6]".
    a.remove(2);
    EXPECT_EQ(encode::to_string(Value(Array(a))), "[1, 6, ]");  // trailing comma stays
    a.fmt();
    EXPECT_EQ(encode::to_string(Value(Array(a))), "[1, 6]");
    EXPECT_EQ(encode::to_string(Value(Array())), "[]");
    EXPECT_EQ(encode::to_string(Value(InlineTable())), "{}");
}

// The layout a container keeps for entries added after its last one went: copied with it,
// written nowhere, forgotten by fmt.
TEST(Tree, KeptLayoutIsCopiedNeverWrittenAndFmtForgetsIt) {
    // emptied_layout and removed_indent never show in the output: the array writes only its
    // trailing "\n" between its brackets, and the inline table writes "{}". Copies still carry
    // them, and fmt clears them.
    Array a;
    a.trailing = RawString("\n");
    a.emptied_layout = RawString("\n  ");
    InlineTable it;
    it.emptied_layout = RawString("\n    ");
    Table sub;
    sub.removed_indent = RawString("\t");
    Table t;
    t.removed_indent = RawString("  ");
    t.insert("a", Item(Value(std::move(a))));
    t.insert("i", Item(Value(std::move(it))));
    t.insert("sub", Item(std::move(sub)));

    const Item original(std::move(t));
    Item copy = original;
    EXPECT_EQ(encode::to_string(copy), "a = [\n]\ni = {}\n");
    Table& c = *copy.as_table();
    EXPECT_EQ(c.removed_indent.as_str(), "  ");
    EXPECT_EQ(c.get_mut("a")->as_array()->emptied_layout.as_str(), "\n  ");
    EXPECT_EQ(c.get_mut("i")->as_inline_table()->emptied_layout.as_str(), "\n    ");
    EXPECT_EQ(c.get_mut("sub")->as_table()->removed_indent.as_str(), "\t");

    c.fmt();
    c.get_mut("a")->as_array()->fmt();
    c.get_mut("i")->as_inline_table()->fmt();
    EXPECT_TRUE(c.removed_indent.is_empty());
    EXPECT_TRUE(c.get_mut("a")->as_array()->emptied_layout.is_empty());
    EXPECT_TRUE(c.get_mut("i")->as_inline_table()->emptied_layout.is_empty());
    EXPECT_EQ(original.as_table()->removed_indent.as_str(), "  ");  // the copy is independent
}

// insert at 0 shifts the other tables along. An index past len throws, as does remove at len.
// remove and replace return the table they take out.
TEST(ArrayOfTables, PositionalOperations) {
    ArrayOfTables aot;
    for (int i = 1; i <= 2; ++i) {
        Table t;
        t.insert("n", Item(Value(i)));
        aot.push(std::move(t));
    }
    Table zero;
    zero.insert("n", Item(Value(0)));
    aot.insert(0, std::move(zero));
    EXPECT_THROW(aot.insert(9, Table()), InternalFailure);
    EXPECT_EQ(encode::to_string(Item(ArrayOfTables(aot))), "[{ n = 0 }, { n = 1 }, { n = 2 }]");
    Table removed = aot.remove(1);
    EXPECT_EQ(encode::to_string(removed), "n = 1\n");
    Table old = aot.replace(0, Table());
    EXPECT_EQ(encode::to_string(old), "n = 0\n");
    EXPECT_EQ(aot.len(), 2u);
    EXPECT_THROW(aot.remove(2), InternalFailure);
    // A non-table item pushed straight into values makes replace fail, with a message that starts
    // "non-table item Value(".
    aot.values.push_back(Item(Value(1)));
    EXPECT_EQ(failure_of([&] { aot.replace(2, Table()); }).rfind("non-table item Value(", 0), 0u);
}

// Empty decor removes the space between "=" and the value, so the line becomes k ="x". Each item
// kind has a readable type name.
TEST(Value, DecorateAndKindNames) {
    Value v("x");
    v.decorate("", "");
    Table t;
    t.insert("k", Item(std::move(v)));
    EXPECT_EQ(encode::to_string(t), "k =\"x\"\n");
    EXPECT_EQ(Item().type_name(), "none");
    EXPECT_EQ(Item(Value(InlineTable())).type_name(), "inline table");
    EXPECT_EQ(Item(ArrayOfTables()).type_name(), "array of tables");
    EXPECT_EQ(Item(Value(1.5)).type_name(), "float");
}

}  // namespace

namespace {

using namespace dravine;

// After despan nothing refers to the source: every text is owned or empty, no span is left.
TEST(Despan, ReplacesEverySpanUnderTheItem) {
    // Source spans: "k" is 0..1, " " is 1..2, "[ 1 ]" is 4..9, "1" is 6..7 and " # c" is 9..13.
    // Despan must write the same text back from owned copies. The empty span 0..0 becomes the
    // empty state.
    const std::string source = "k = [ 1 ] # c\n";
    Table root;
    root.span = Span{0, 1};
    Key k("k");
    k.repr = Repr::from_span({0, 1});
    k.leaf_decor.prefix = RawString::from_span({0, 0});
    k.leaf_decor.suffix = RawString::from_span({1, 2});
    Value one(1);
    one.get_if<Formatted<std::int64_t>>()->repr = Repr::from_span({6, 7});
    one.decor() = Decor(" ", " ");
    Array a;
    a.span = Span{4, 9};
    a.push_formatted(std::move(one));
    Value av(std::move(a));
    av.decor().prefix = RawString::from_span({3, 4});
    av.decor().suffix = RawString::from_span({9, 13});
    root.insert_formatted(k, Item(std::move(av)));

    Item item(std::move(root));
    EXPECT_TRUE(item.span());
    item.despan(source);
    EXPECT_FALSE(item.span());
    const Key* stored = item.as_table()->key("k");
    EXPECT_TRUE(stored->repr->raw.is_owned());
    EXPECT_TRUE(stored->leaf_decor.prefix->is_empty());
    const Value* v = item.get("k")->as_value();
    EXPECT_FALSE(v->span());
    EXPECT_FALSE(v->as_array()->get(0)->span());
    EXPECT_EQ(encode::to_string(item), "k = [ 1 ] # c\n");

    // A trailing span of 0..99 runs past the 14-byte source, so despan throws.
    Item bad{Value(Array())};
    bad.as_array()->span = Span{0, 1};
    bad.as_array()->trailing = RawString::from_span({0, 99});
    EXPECT_THROW(bad.despan(source), InternalFailure);
}

}  // namespace

namespace {

using namespace dravine;

// { b.c = 1, d = 2 } with b a dotted inline table, then sorting and the builder's entry_format.
TEST(InlineTable, DottedEntriesFlattenSortAndEntryFormat) {
    // The dotted inline table b is flattened into b.z and b.c entries. get_values gives one line
    // per leaf value, and a leaf's path holds each key on the way, so the second line's path is b
    // then z. sort_values sorts the nested dotted entries as well as the top level.
    InlineTable b;
    b.dotted = true;
    b.items.insert_full(Key("z"), Item(Value(3)));
    b.items.insert_full(Key("c"), Item(Value(1)));
    InlineTable t;
    t.items.insert_full(Key("d"), Item(Value(2)));
    t.items.insert_full(Key("b"), Item(Value(std::move(b))));
    EXPECT_EQ(encode::to_string(Value(InlineTable(t))), "{ d = 2, b.z = 3, b.c = 1 }");

    KeyValueLines lines = t.get_values();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].path.size(), 2u);
    EXPECT_EQ(lines[1].path[0]->get(), "b");

    t.sort_values();
    EXPECT_EQ(encode::to_string(Value(InlineTable(t))), "{ b.c = 1, b.z = 3, d = 2 }");

    // entry_format on a present placeholder makes it an empty inline table to descend into.
    t.items.insert_full(Key("p"), Item());
    Key p("p");
    p.repr = Repr("'p'");
    // entry_format on the placeholder p turns it into an empty inline table, so the entry is
    // occupied, and a second call finds it occupied again. Filling the vacant q brings the count
    // to 4: d, b, p and q.
    auto e = t.entry_format(p);
    ASSERT_TRUE(e.is_occupied());
    EXPECT_TRUE(e.value().as_inline_table());
    auto fresh = t.entry_format(p);
    EXPECT_TRUE(fresh.is_occupied());
    auto vacant = t.entry_format(Key("q"));
    EXPECT_FALSE(vacant.is_occupied());
    vacant.insert(Item(Value(0)));
    EXPECT_EQ(t.len(), 4u);

    // A table among the entries is a broken invariant for the inline table's own count.
    t.items.insert_full(Key("bad"), Item(Table()));
    EXPECT_THROW(t.len(), InternalFailure);
    EXPECT_EQ(TableLike(&t).len(), 5u);
}

}  // namespace
