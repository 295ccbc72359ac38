// The tree built from a parse: where each piece of source text goes, the tables made on the way,
// header positions, structural errors, value conversion, and documents with path indexing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "dravine/document.hpp"
#include "dravine/index.hpp"
#include "dravine/value_parse.hpp"
#include "dravine/written_order.hpp"

namespace {

using namespace dravine;

DocumentMut parse(std::string_view text) {
    auto parsed = DocumentMut::from_str(text);
    if (!parsed) {
        ADD_FAILURE() << parsed.error().display();
        return DocumentMut();
    }
    return std::move(parsed).value();
}

// Gives "accepted" on success and otherwise only the error's message, without the line and column
// that `display()` adds, so the tables below can compare against short fixed strings.
std::string failure(std::string_view text) {
    auto parsed = DocumentMut::from_str(text);
    return parsed ? "accepted" : parsed.error().message();
}

// The text of a set decor side; "<unset>" when unset.
std::string side(const OptionalRaw& raw) {
    // An unset side prints as "<unset>", so a test can tell it apart from an empty side. A side
    // that has no string yet prints as "<span>", which makes a leftover reference into the input
    // show up as a wrong value.
    if (!raw) return "<unset>";
    auto text = raw->as_str();
    return text ? std::string(*text) : "<span>";
}

// Walks `path` one key at a time with `index`. A missing key throws a runtime error naming that
// key, and the test that called it then fails.
const Item& at(const Item& item, std::initializer_list<std::string_view> path) {
    const Item* cur = &item;
    for (auto k : path) {
        cur = index(*cur, k);
        if (!cur) throw std::runtime_error("no entry " + std::string(k));
    }
    return *cur;
}

// Precondition: `parent` is a table or an inline table that holds `text`. The looked-up index is
// used without a check.
const Key& key_of(const Item& parent, std::string_view text) {
    const ItemMap* map =
        parent.as_table() ? &parent.as_table()->items : &parent.as_inline_table()->items;
    return map->key_ref(*map->get_index_of(text));
}

// No node and no text of a finished tree refers to the parsed text.
bool raw_ok(const OptionalRaw& r) {
    // An unset side passes; only a set side that is still a span fails.
    return !r || !r->is_span();
}
bool decor_ok(const Decor& d) {
    return raw_ok(d.prefix) && raw_ok(d.suffix);
}
// Checks both decor pairs of a key and, when present, its written form.
bool key_ok(const Key& k) {
    return decor_ok(k.leaf_decor) && decor_ok(k.dotted_decor) &&
           (!k.repr || !k.repr->raw.is_span());
}

// Declared ahead because this function and `expect_entries_no_spans` call each other down the
// tree.
void expect_no_spans(const Item& item);

void expect_entries_no_spans(const ItemMap& items) {
    for (auto e : Entries<true>(items, false)) {
        EXPECT_TRUE(key_ok(e.key)) << e.key.get();
        expect_no_spans(e.item);
    }
}

void expect_no_spans(const Item& item) {
    // The item itself must carry no source span, whatever its kind, before its parts are checked.
    EXPECT_FALSE(item.span().has_value());
    if (const Table* t = item.as_table()) {
        EXPECT_TRUE(decor_ok(t->decor));
        expect_entries_no_spans(t->items);
    } else if (const ArrayOfTables* a = item.as_array_of_tables()) {
        for (const Item& e : a->values)
            expect_no_spans(e);
    } else if (const Value* v = item.as_value()) {
        EXPECT_TRUE(decor_ok(v->decor()));
        if (const Array* a = v->as_array()) {
            EXPECT_FALSE(a->trailing.is_span());
            for (const Item& e : a->values)
                expect_no_spans(e);
        } else if (const InlineTable* t = v->as_inline_table()) {
            EXPECT_FALSE(t->trailing.is_span());
            expect_entries_no_spans(t->items);
        } else {
            // Scalars are checked through the variant. The `requires` test keeps the check to
            // alternatives that have a `repr` member; the others compile to nothing.
            std::visit(
                [](const auto& f) {
                    if constexpr (requires { f.repr; }) {
                        EXPECT_TRUE(!f.repr || !f.repr->raw.is_span());
                    }
                },
                v->variant());
        }
    }
}

}  // namespace

namespace {

TEST(Builder, TextAroundKeyValueLines) {
    // For "  b = 2 # two", the key's prefix takes the blank line, the comment line and the indent.
    // The space before '=' is the key's suffix, the space after '=' is the value's prefix, and " #
    // two" is the value's suffix. The line end belongs to none of them.
    DocumentMut doc = parse("a = 1\n\n# c\n  b = 2 # two\nx=1\n");
    const Item& root = doc.as_item();
    const Key& b = key_of(root, "b");
    EXPECT_EQ(side(b.leaf_decor.prefix), "\n# c\n  ");
    EXPECT_EQ(side(b.leaf_decor.suffix), " ");
    EXPECT_EQ(side(at(root, {"b"}).as_value()->decor().prefix), " ");
    EXPECT_EQ(side(at(root, {"b"}).as_value()->decor().suffix), " # two");
    // Nothing there gives an empty side, never an unset one.
    const Key& x = key_of(root, "x");
    EXPECT_EQ(side(x.leaf_decor.prefix), "");
    EXPECT_EQ(side(x.leaf_decor.suffix), "");
    EXPECT_EQ(side(at(root, {"x"}).as_value()->decor().prefix), "");
    EXPECT_EQ(side(at(root, {"x"}).as_value()->decor().suffix), "");
    // The tree prints back exactly the text it was read from.
    EXPECT_EQ(doc.to_string(), "a = 1\n\n# c\n  b = 2 # two\nx=1\n");
    expect_no_spans(root);
}

TEST(Builder, DottedKeysAndHeaders) {
    // `a . b = 1` makes `a` an implicit dotted table with no header position. The header `[ c . d
    // ]` is the first header, so it gets position 1, and the spaces around each dot go to the
    // keys' dotted decor.
    DocumentMut doc = parse("a . b = 1\n[ c . d ] # h\n");
    const Item& root = doc.as_item();
    const Table* a = at(root, {"a"}).as_table();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->implicit);
    EXPECT_TRUE(a->dotted);
    EXPECT_FALSE(a->doc_position);
    EXPECT_EQ(side(key_of(root, "a").dotted_decor.suffix), " ");
    const Key& b = key_of(at(root, {"a"}), "b");
    EXPECT_EQ(side(b.dotted_decor.prefix), " ");
    EXPECT_EQ(side(b.leaf_decor.suffix), " ");

    const Table* d = at(root, {"c", "d"}).as_table();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->doc_position, 1);
    EXPECT_EQ(side(d->decor.suffix), " # h");
    EXPECT_EQ(side(d->decor.prefix), "");
    const Key& dk = key_of(at(root, {"c"}), "d");
    EXPECT_EQ(side(dk.leaf_decor.prefix), " ");
    EXPECT_EQ(side(dk.leaf_decor.suffix), " ");
    EXPECT_EQ(side(dk.dotted_decor.prefix), " ");
    EXPECT_EQ(side(key_of(root, "c").dotted_decor.suffix), " ");
    EXPECT_TRUE(at(root, {"c"}).as_table()->implicit);
    // The root of a parsed document has no header position. Compare a default-built document,
    // which has position 0 in the test below.
    EXPECT_FALSE(doc.as_table().doc_position);
    EXPECT_EQ(doc.to_string(), "a . b = 1\n[ c . d ] # h\n");
    expect_no_spans(root);
}

TEST(Builder, TablesAndArraysOfTables) {
    // Headers are numbered in text order from 1: [[a]]=1, [a.sub]=2, [[a]]=3, [x.y]=4, [z]=5,
    // [x]=6. That is why the second table of `a` is at 3 and `x` is at 6.
    DocumentMut doc = parse("[[a]]\nx = 1\n[a.sub]\n[[a]]\n[x.y]\n[z]\n[x]\nk = 2\n");
    const Item& root = doc.as_item();
    const ArrayOfTables* a = at(root, {"a"}).as_array_of_tables();
    ASSERT_TRUE(a);
    ASSERT_EQ(a->len(), 2u);
    EXPECT_EQ(a->get(0)->doc_position, 1);
    EXPECT_EQ(a->get(1)->doc_position, 3);
    EXPECT_TRUE(a->get(0)->get("sub"));
    EXPECT_EQ(at(root, {"x"}).as_table()->doc_position, 6);
    // [x] takes over the implicit x, which moves after z in the map; the text keeps its order.
    std::vector<std::string> keys;
    for (auto e : doc.iter())
        keys.emplace_back(e.text());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "z", "x"}));
    EXPECT_EQ(doc.to_string(), "[[a]]\nx = 1\n[a.sub]\n[[a]]\n[x.y]\n[z]\n[x]\nk = 2\n");
    expect_no_spans(root);
}

struct StructuralCase {
    std::string_view text;
    std::string_view message;
};

// "accepted" marks a text that must parse; every other entry is the exact error message expected.
// Declaring [a] once after [a.b] is allowed, but declaring it a second time is not.
constexpr StructuralCase kStructuralCases[] = {
    {"[a.b]\n[a]\n", "accepted"},
    {"[a.b]\n[a]\n[a]\n", "duplicate key"},
    {"a.b = 1\n[a]\n", "duplicate key"},
    {"[a.b]\n[a]\nb.c = 1\n", "duplicate key"},
    {"a = 1\na.b = 2\n", "cannot extend value of type integer with a dotted key"},
    {"a = 1\n[a.b]\n", "cannot extend value of type integer with a dotted key"},
    {"a = []\n[a.b]\n", "cannot extend value of type array with a dotted key"},
    {"a = {}\na.b = 1\n", "cannot extend value of type inline table with a dotted key"},
    {"[[a]]\n[[a]]\n", "accepted"},
    {"[a]\n[[a]]\n", "duplicate key"},
    {"[[a]]\n[a]\n", "duplicate key"},
    {"a = 1\n[[a]]\n", "duplicate key"},
    {"[[s.t]]\n[s]\nt.x = 1\n", "duplicate key"},
    // A dotted key cannot reach into an array of tables, however deep it goes on.
    {"[[s.t]]\n[s]\nt.y.z = 1\n", "duplicate key"},
    {"[[a]]\n[a.b]\nc = 1\n", "accepted"},
    {"[fruit]\napple.color = 1\n[fruit.apple.texture]\n", "accepted"},
    {"[fruit]\napple.color = 1\n[fruit.apple]\n", "duplicate key"},
    {"t = { a = 1, a = 2 }\n", "duplicate key"},
    {"t = { a.b = 1, a.c = 2 }\n", "accepted"},
    {"t = { a = {}, a.b = 1 }\n", "duplicate key"},
};

TEST(Builder, StructuralErrors) {
    for (const auto& c : kStructuralCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(failure(c.text), c.message);
    }
}

// A long text is built piece by piece while the grammar reads it: what a line means must not
// depend on where a piece ends, and an error found in any piece is reported as for a short text.
TEST(Builder, LongTextsReadInPieces) {
    // Many pieces' worth of events between any two lines.
    std::string filler;
    // Each filler line is 9 bytes, so about 54,000 bytes of comment lines separate any two lines
    // of a case.
    for (int i = 0; i < 6000; ++i)
        filler += "# filler\n";
    auto spread = [&](std::string_view text) {
        std::string out;
        for (std::size_t at = 0; at < text.size();) {
            // Every text given to `spread` ends in a newline, which the loop relies on to find the
            // end of each line.
            const std::size_t end = text.find('\n', at) + 1;
            out.append(text.substr(at, end - at)).append(filler);
            at = end;
        }
        return out;
    };
    for (const auto& c : kStructuralCases) {
        SCOPED_TRACE(c.text);
        const std::string text = spread(c.text);
        EXPECT_EQ(failure(text), c.message);
        // Accepted texts must also print back with all their filler intact.
        if (c.message == "accepted") {
            EXPECT_EQ(parse(text).to_string(), text);
        }
    }

    const std::string tables = spread("[[a]]\nx = 1\n[a.sub]\n[[a]]\n[x.y]\n[z]\n[x]\nk = 2\n");
    DocumentMut doc = parse(tables);
    const ArrayOfTables* a = at(doc.as_item(), {"a"}).as_array_of_tables();
    ASSERT_TRUE(a);
    ASSERT_EQ(a->len(), 2u);
    EXPECT_TRUE(a->get(0)->get("sub"));
    EXPECT_EQ(at(doc.as_item(), {"x"}).as_table()->doc_position, 6);
    EXPECT_EQ(doc.to_string(), tables);
    expect_no_spans(doc.as_item());

    // The position of an error in a late piece; and a grammar error in a late piece is still
    // reported before a builder error in an early one.
    const auto error_of = [](std::string_view text) {
        auto parsed = DocumentMut::from_str(text);
        return parsed ? std::string("accepted") : parsed.error().display();
    };
    EXPECT_TRUE(
        error_of(spread("[a]\n[a]\n")).starts_with("TOML parse error at line 6002, column 2\n"));
    const std::string late = error_of(spread("k = 1\nk = 2\nx = [1,,]\n"));
    EXPECT_TRUE(late.starts_with("TOML parse error at line 12003, column 8\n")) << late;
    EXPECT_NE(late.find("extra comma in array"), std::string::npos);
}

// The document's trailing text starts after the line end of the last line that holds content. So
// "a = 1\n\n# end\n" leaves "\n# end\n", and a text without a final newline leaves "".
TEST(Builder, DocumentTrailingText) {
    struct Case {
        std::string_view text;
        std::string_view trailing;
    } cases[] = {
        {"", ""},
        {"# only\n\n# comments\n", "# only\n\n# comments\n"},
        {"a = 1\n\n# end\n", "\n# end\n"},
        {"a = 1", ""},
        {"[t]\n  \n", "  \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DocumentMut doc = parse(c.text);
        EXPECT_EQ(side(doc.trailing()), c.trailing);
        EXPECT_FALSE(doc.trailing().is_span());
    }
    // A text of comments alone gives an empty root table.
    EXPECT_TRUE(parse("# c\n").as_table().is_empty());
    EXPECT_EQ(parse("").to_string(), "");
}

// With a trailing comma, the space before ']' becomes the array's trailing text. Without one, as
// in "[1, 2 ]", it becomes the last value's suffix. A comment after a comma goes into the prefix
// of the next value, as " # one\n  " shows.
TEST(Builder, ArrayLayout) {
    struct Case {
        std::string_view text;
        std::size_t len;
        bool trailing_comma;
        std::string_view trailing;
        std::string_view last_prefix, last_suffix;
    } cases[] = {
        {"[1, 2, ]", 2, true, " ", " ", ""},
        {"[1, 2 ]", 2, false, "", " ", " "},
        {"[ ]", 0, false, " ", "", ""},
        {"[]", 0, false, "", "", ""},
        {"[\n  1, # one\n  2,\n]", 2, true, "\n", " # one\n  ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = value_from_str(c.text);
        ASSERT_TRUE(parsed) << parsed.error().display();
        const Array* a = parsed.value().as_array();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->len(), c.len);
        EXPECT_EQ(a->trailing_comma, c.trailing_comma);
        EXPECT_EQ(side(a->trailing), c.trailing);
        if (c.len) {
            EXPECT_EQ(side(a->get(c.len - 1)->decor().prefix), c.last_prefix);
            EXPECT_EQ(side(a->get(c.len - 1)->decor().suffix), c.last_suffix);
        }
        expect_no_spans(Item(parsed.value()));
    }
    // The first element's prefix holds the line end and indent after '['.
    auto nested = value_from_str("[\n  1, # one\n  2,\n]");
    EXPECT_EQ(side(nested.value().as_array()->get(0)->decor().prefix), "\n  ");
}

TEST(Builder, InlineTableLayout) {
    // In "{ a = 1, b = 2 }", the space after '{' is key a's prefix, and a's value ends right at
    // its comma. The space before '}' is b's value suffix, which leaves the table's trailing text
    // empty.
    auto parsed = value_from_str("{ a = 1, b = 2 }");
    ASSERT_TRUE(parsed);
    const InlineTable* t = parsed.value().as_inline_table();
    ASSERT_TRUE(t);
    const Key& a = t->items.key_ref(0);
    EXPECT_EQ(side(a.leaf_decor.prefix), " ");
    EXPECT_EQ(side(a.leaf_decor.suffix), " ");
    EXPECT_EQ(side(t->get("a")->decor().prefix), " ");
    EXPECT_EQ(side(t->get("a")->decor().suffix), "");
    EXPECT_EQ(side(t->get("b")->decor().suffix), " ");
    EXPECT_EQ(side(t->trailing), "");
    EXPECT_FALSE(t->trailing_comma);

    // Dotted keys inside an inline table build an implicit, dotted inline table for `a` that holds
    // both entries.
    auto dotted = value_from_str("{ a.b = 1, a.c = 2, }");
    ASSERT_TRUE(dotted);
    const InlineTable* dt = dotted.value().as_inline_table();
    EXPECT_TRUE(dt->trailing_comma);
    const InlineTable* inner = dt->get("a")->as_inline_table();
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->implicit);
    EXPECT_TRUE(inner->dotted);
    EXPECT_EQ(inner->len(), 2u);
    expect_no_spans(Item(dotted.value()));
}

TEST(Builder, ScalarConversion) {
    // Returns -1 when parsing fails; none of the successful cases below expects -1.
    auto int_of = [](std::string_view text) {
        auto v = value_from_str(text);
        return v ? v.value().get_if<Formatted<std::int64_t>>()->value : -1;
    };
    EXPECT_EQ(int_of("0x7FFFFFFFFFFFFFFF"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(int_of("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(int_of("0o17"), 15);
    EXPECT_EQ(int_of("0b1_01"), 5);
    EXPECT_EQ(int_of("1_000"), 1000);
    // A leading '+' is kept in the written form, and a bare value read this way has no prefix set.
    auto plus = value_from_str("+17");
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus.value().get_if<Formatted<std::int64_t>>()->value, 17);
    EXPECT_EQ(plus.value().get_if<Formatted<std::int64_t>>()->display_repr(), "+17");
    EXPECT_FALSE(plus.value().decor().prefix);

    struct Bad {
        std::string_view text;
        std::string_view message;
    } bad[] = {
        {"0x", "integer number overflowed"},
        {"0x8000000000000000", "integer number overflowed"},
        {"9223372036854775808", "integer number overflowed"},
        {"1e400", "floating-point number overflowed"},
        {"1979-13-27", "invalid date, expected month between 01 and 12"},
        {" 1", ""},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        auto v = value_from_str(c.text);
        ASSERT_FALSE(v);
        if (!c.message.empty()) {
            EXPECT_EQ(v.error().message(), c.message);
        }
    }

    auto float_of = [](std::string_view text) {
        auto v = value_from_str(text);
        return v ? v.value().get_if<Formatted<double>>()->value : -1.0;
    };
    // Underflow quietly gives zero, while 1e400 above is an error.
    EXPECT_EQ(float_of("1e-400"), 0.0);
    EXPECT_EQ(float_of("-inf"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(float_of("+inf"), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(float_of("nan")));
    EXPECT_EQ(float_of("6.02e23"), 6.02e23);

    auto dt = value_from_str("1979-05-27T07:32:00Z");
    ASSERT_TRUE(dt);
    EXPECT_EQ(dt.value().get_if<Formatted<Datetime>>()->display_repr(), "1979-05-27T07:32:00Z");

    // A multi-line string keeps the CR LF it was read with in its written form.
    DocumentMut doc = parse("s = \"\"\"\r\nx\r\ny\"\"\"\r\n");
    const auto* s = at(doc.as_item(), {"s"}).as_value()->get_if<Formatted<CompactString>>();
    EXPECT_EQ(s->value, "x\r\ny");
    EXPECT_EQ(s->display_repr(), "\"\"\"\r\nx\r\ny\"\"\"");
    EXPECT_EQ(doc.to_string(), "s = \"\"\"\r\nx\r\ny\"\"\"\n");
}

TEST(Document, ConstructionAndIndex) {
    // A default document's root has position 0, while one built from a plain `Table` has none.
    EXPECT_EQ(DocumentMut().as_table().doc_position, 0);
    EXPECT_FALSE(DocumentMut(Table()).as_table().doc_position);

    DocumentMut doc = parse("a = 1\nb = 2\nc = { d = 3 }\n");
    Table& root = doc.as_table_mut();
    // A placeholder is invisible to reads and to iteration.
    root.items.value_at(1) = Item();
    EXPECT_EQ(index(doc.as_item(), "b"), nullptr);
    std::vector<std::string> keys;
    for (auto e : doc.iter())
        keys.emplace_back(e.text());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "c"}));
    // index_mut gives that placeholder and adds nothing.
    Item* b = index_mut(doc.as_item_mut(), "b");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->is_none());
    EXPECT_EQ(root.items.size(), 3u);
    // A missing key is appended as a placeholder, with no written form.
    EXPECT_TRUE(index_mut(doc.as_item_mut(), "new")->is_none());
    EXPECT_EQ(root.items.size(), 4u);
    EXPECT_FALSE(root.items.key_ref(3).repr);
    // Inline tables are indexed too.
    EXPECT_TRUE(index(at(doc.as_item(), {"c"}), "d"));
    // Entry 2 is the inline table `c`, and `index_mut` adds "e" to it.
    EXPECT_TRUE(index_mut(doc.as_item_mut().as_table()->items.value_at(2), "e"));
    // Items that hold no keys give nothing and stay unchanged.
    Item& a = doc.as_table_mut().items.value_at(0);
    EXPECT_EQ(index(a, "x"), nullptr);
    EXPECT_EQ(index_mut(a, "x"), nullptr);
    EXPECT_EQ(index_existing_mut(a, "x"), nullptr);
    EXPECT_EQ(index_existing_mut(doc.as_item_mut(), "missing"), nullptr);
    EXPECT_EQ(doc.as_table().items.size(), 4u);
    // A placeholder becomes an inline table holding the one new placeholder entry.
    Item none;
    // Indexing a placeholder turns it into an inline table. The new entry is itself a placeholder,
    // so `len` counts 0 entries while `items` holds 1 slot.
    Item* x = index_mut(none, "x");
    ASSERT_TRUE(x);
    EXPECT_TRUE(x->is_none());
    ASSERT_TRUE(none.as_inline_table());
    EXPECT_EQ(none.as_inline_table()->len(), 0u);
    EXPECT_EQ(none.as_inline_table()->items.size(), 1u);

    // `DocumentMut::index` throws on a missing key, and `as_table` throws once the root is no
    // longer a table.
    EXPECT_THROW(doc.index("missing"), InternalFailure);
    EXPECT_NO_THROW(doc.index("a"));
    DocumentMut broken = parse("");
    broken.as_item_mut() = Item(Value(1));
    EXPECT_THROW(broken.as_table(), InternalFailure);
}

}  // namespace

namespace {

TEST(Builder, NestingLimitOfTheReceiverChain) {
    // Arrays nest as [[[1]]], inline tables as {a={a=1}}.
    auto nested = [](int depth, char open, char close) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open == '{' ? std::string("{a=") : std::string(1, open);
        text += "1";
        for (int i = 0; i < depth; ++i)
            text.push_back(close);
        return "x = " + text + "\n";
    };
    for (char open : {'[', '{'}) {
        const char close = open == '[' ? ']' : '}';
        SCOPED_TRACE(open);
        // A depth of 80 parses and prints back unchanged, while 81 fails with the recursion-limit
        // message. The same holds for arrays and for inline tables.
        auto ok = DocumentMut::from_str(nested(80, open, close));
        ASSERT_TRUE(ok) << ok.error().display();
        EXPECT_EQ(ok.value().to_string(), nested(80, open, close));
        EXPECT_EQ(failure(nested(81, open, close)),
                  "cannot recurse further; max recursion depth met");
    }
}

}  // namespace
