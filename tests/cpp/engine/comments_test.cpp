/*
 * Tests the engine's comment helpers on dravine items: splitting a decor prefix into its parts,
 * pulling block comments out of raw text, building and checking comment text, and reading and
 * writing block and inline comments on tables, keys, arrays of tables, dotted tables, inline
 * tables, arrays and plain values. The unnamed namespace builds items by hand with the same
 * spacing the parser would give, while the parsed namespace parses real text and compares whole
 * documents. Setters return no error (checked as false) on success and an EngineError on failure.
 * Text builders return a variant holding either the string or the error. Each failing case is also
 * checked to leave the text as it was.
 */
#include "quorvel/engine/comments.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dravine/document.hpp"
#include "dravine/encode.hpp"

namespace {

using namespace comments;
using dravine::Array;
using dravine::ArrayOfTables;
using dravine::InlineTable;
using dravine::Item;
using dravine::Key;
using dravine::OptionalRaw;
using dravine::RawString;
using dravine::Table;
using dravine::Value;
using engine::EngineError;
using Kind = EngineError::Kind;

using Opt = std::optional<std::string>;

// Puts a prefix and a suffix on a bare value, so the tests can rebuild exact spacing such as the
// space after a comma.
Value decorated(int v, std::string_view prefix, std::string_view suffix) {
    Value value(v);
    value.decorate(prefix, suffix);
    return value;
}

// ⟨[1, 2]⟩ as the parser lays it out.
Value array_12() {
    // The first element has an empty prefix and the second has " ", which gives "[1, 2]". The
    // comment setters rewrite these decors, so every expected string below depends on this layout.
    Array a;
    a.values.emplace_back(decorated(1, "", ""));
    a.values.emplace_back(decorated(2, " ", ""));
    return Value(std::move(a));
}

// ⟨{ a = 1, b = 2 }⟩ as the parser lays it out.
Value inline_ab() {
    InlineTable t;
    // Each key gets a space on both sides, a's value gets " " before it, and b's value gets " "
    // before and after. That trailing space is the one before "}" in "{ a = 1, b = 2 }".
    for (const char* k : {"a", "b"}) {
        Key key(k);
        key.leaf_decor = dravine::Decor(" ", " ");
        t.items.insert_full(std::move(key),
                            Item(k[0] == 'a' ? decorated(1, " ", "") : decorated(2, " ", " ")));
    }
    return Value(std::move(t));
}

// All expected strings in the unnamed namespace compare against this encoder output, not against
// the decor fields.
std::string text(const Value& v) {
    return dravine::encode::to_string(v);
}

// "<unset>" stands for a missing prefix or one that is not a string, so it cannot be confused with
// a prefix set to the empty string.
std::string prefix_text(const OptionalRaw& p) {
    return p && p->as_str() ? std::string(*p->as_str()) : "<unset>";
}

// If the result holds the success alternative, std::get throws std::bad_variant_access, so a case
// that wrongly succeeds fails the test.
template <class T>
const EngineError& error_of(const engine::Result<T>& r) {
    return std::get<EngineError>(r);
}

TEST(PrefixParts, SplitAndWithInline) {
    struct Case {
        std::string prefix, inline_part, block, indent;
    };
    // Traced example: " # c\n# b1\n# b2\n  " splits into the text before the first newline (" #
    // c"), the full comment lines ("# b1\n# b2\n") and what follows the last newline ("  "). A
    // leading newline gives an empty first part, and blank lines are not kept in the block part.
    const std::vector<Case> cases = {
        {"  ", "", "", "  "},
        {" # c\n  ", " # c", "", "  "},
        {" # c\n# b1\n# b2\n  ", " # c", "# b1\n# b2\n", "  "},
        {"\n# a\n  ", "", "# a\n", "  "},
        {"\n\n  ", "", "", "  "},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrefixParts::split(c.prefix), (PrefixParts{c.inline_part, c.block, c.indent}))
            << c.prefix;
    }
    // with_inline adds a newline after the new first-line text, so the indent still starts a fresh
    // line. Passing "" drops " # c" but keeps the newline, so "# b" stays on its own line.
    EXPECT_EQ(PrefixParts::with_inline("  ", " # x"), " # x\n  ");
    EXPECT_EQ(PrefixParts::with_inline(" # c\n# b\n  ", ""), "\n# b\n  ");
}

TEST(BlockText, ExtractBlockComment) {
    // The leading blank line of "\n# About\n" stays as a leading "\n". In the mixed case, the
    // non-comment line "x = 1" is skipped, and the CR, tab and trailing space are trimmed. Text
    // with only blank lines, or no text at all, gives nullopt.
    const std::vector<std::pair<std::string, Opt>> cases = {
        {"\n# About\n", "\n# About"},
        {"  # note\n  ", "# note\n"},
        {"\n\n", std::nullopt},
        {"", std::nullopt},
        {"x = 1\n# a\r\n\t# b \n", "# a\n# b"},
        {"# a\u00a0\n", "# a"},  // Unicode white space is trimmed too
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(extract_block_comment(in), want) << in;
}

TEST(BlockText, BuildBlockOrDefault) {
    struct Case {
        std::optional<std::string_view> c;
        std::string indent, want;
    };
    // Each line gets the indent and ends in a newline. A blank line in the middle stays. "# a\n"
    // ends in an empty line, so it becomes "# a\n\n". A missing comment returns the default string
    // unchanged.
    const std::vector<Case> ok = {
        {"# a\n# b", "  ", "  # a\n  # b\n"},
        {"# a\n\n# b", "", "# a\n\n# b\n"},
        {"# a\n", "", "# a\n\n"},
        {"", "", "\n"},
        {"#\ta", "", "#\ta\n"},
        {std::nullopt, "  ", "dflt"},
    };
    for (const auto& c : ok)
        EXPECT_EQ(std::get<std::string>(build_block_or_default(c.c, c.indent, "dflt")), c.want);

    // A comment line must start with '#' at its first byte, so a leading space or tab is rejected.
    // Control characters are named by code point. The NUL case uses the length constructor because
    // a plain literal would end at the \0.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"# a\r\n# b", "comment contains invalid character U+000D"},
        {"  # a", "comment lines must start with '#'"},
        {"\t# a", "comment lines must start with '#'"},
        {"# a\n b", "comment lines must start with '#'"},
        {std::string("# a\0b", 5), "comment contains invalid character U+0000"},
        {"# \x7f", "comment contains invalid character U+007F"},
    };
    for (const auto& [c, message] : bad) {
        const auto r = build_block_or_default(c, "", "");
        EXPECT_EQ(error_of(r), EngineError::value_error(message)) << c;
    }
}

TEST(InlineText, ValidateInlineComment) {
    // A valid comment comes back with one space in front, and non-ASCII text is accepted. "note\n"
    // reports the newline error rather than the missing '#', so the newline check runs first.
    EXPECT_EQ(std::get<std::string>(validate_inline_comment("# ok é")), " # ok é");
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"note", "comment must start with '#'"},
        {"", "comment must start with '#'"},
        {" # a", "comment must start with '#'"},
        {"# a\n# b", "inline comment must not contain newlines"},
        {"note\n", "inline comment must not contain newlines"},
        {"# a\x1b", "comment contains invalid character U+001B"},
        {"# a\r", "comment contains invalid character U+000D"},
    };
    for (const auto& [c, message] : bad)
        EXPECT_EQ(error_of(validate_inline_comment(c)), EngineError::value_error(message)) << c;
}

// For a child table, the comment lives in the table's own decor prefix. Setting the comment it
// already has leaves the prefix as it was. "# New" is stored as "# New\n", and clearing it leaves
// "\n".
TEST(TableBlockComment, ChildTableHeader) {
    Table root;
    Table child;
    child.decor.set_prefix("\n# About\n");
    root.insert("server", Item(std::move(child)));
    // The lookups take an Item, so root is wrapped in one. The lambda looks through doc each time
    // because root was moved into it.
    Item doc(std::move(root));
    auto header = [&] {
        return prefix_text(doc.as_table()->get("server")->as_table()->decor.prefix);
    };

    EXPECT_EQ(get_block_comment(doc, "server"), "\n# About");
    EXPECT_FALSE(set_block_comment(doc, "server", "\n# About"));
    EXPECT_EQ(header(), "\n# About\n");
    EXPECT_FALSE(set_block_comment(doc, "server", "# New"));
    EXPECT_EQ(header(), "# New\n");
    EXPECT_FALSE(set_block_comment(doc, "server", std::nullopt));
    EXPECT_EQ(header(), "\n");
    EXPECT_EQ(get_block_comment(doc, "server"), std::nullopt);
}

// For an array of tables, the comment is read from and written to the first table's prefix, and
// clearing it leaves "\n". For a value entry, the comment sits in the key's leaf prefix, and
// clearing it leaves "".
TEST(TableBlockComment, ArrayOfTablesAndValueEntries) {
    Table root;
    ArrayOfTables aot;
    Table first;
    first.decor.set_prefix("# list\n");
    aot.push(std::move(first));
    aot.push(Table());
    root.insert("list", Item(std::move(aot)));
    root.insert("empty", Item(ArrayOfTables()));
    root.insert("b", Item(Value(2)));
    root.key_mut("b")->leaf_decor.set_prefix("  # note\n  ");

    EXPECT_EQ(get_block_comment(root, "list"), "# list");
    EXPECT_FALSE(set_block_comment(root, "list", std::nullopt));
    EXPECT_EQ(prefix_text(root.get("list")->as_array_of_tables()->get(0)->decor.prefix), "\n");

    EXPECT_EQ(get_block_comment(root, "b"), "# note\n");
    EXPECT_FALSE(set_block_comment(root, "b", "# c"));
    EXPECT_EQ(prefix_text(root.key("b")->leaf_decor.prefix), "# c\n");
    EXPECT_FALSE(set_block_comment(root, "b", std::nullopt));
    EXPECT_EQ(prefix_text(root.key("b")->leaf_decor.prefix), "");

    // An array of tables without tables has its comment before its key.
    EXPECT_EQ(get_block_comment(root, "empty"), std::nullopt);
    // With no tables to hold it, the comment goes into the key's leaf prefix instead.
    EXPECT_FALSE(set_block_comment(root, "empty", "# e"));
    EXPECT_EQ(prefix_text(root.key("empty")->leaf_decor.prefix), "# e\n");

    // Failures: nothing changes.
    EXPECT_EQ(set_block_comment(root, "b", "bad"),
              EngineError::value_error("comment lines must start with '#'"));
    EXPECT_EQ(prefix_text(root.key("b")->leaf_decor.prefix), "");
    // A missing key gives key_error with the key's name, and the getter gives nullopt. A scalar
    // item has no keys, so it is treated the same way.
    EXPECT_EQ(set_block_comment(root, "nope", "# x"), EngineError::key_error("nope"));
    EXPECT_EQ(get_block_comment(root, "nope"), std::nullopt);
    Item scalar(Value(1));
    EXPECT_EQ(set_block_comment(scalar, "k", "# x"), EngineError::key_error("k"));
    EXPECT_EQ(get_block_comment(scalar, "k"), std::nullopt);
}

// A dotted table has no header: its comment stands above its first line.
TEST(TableBlockComment, DottedTableUsesItsFirstLine) {
    Table root;
    root.insert("x", Item(Value(0)));
    Table dotted;
    dotted.dotted = true;
    dotted.insert("b", Item(Value(1)));
    root.insert("a", Item(std::move(dotted)));
    Item doc(std::move(root));
    auto write = [&] {
        std::string out;
        dravine::encode::write_document(out, doc, RawString());
        return out;
    };
    ASSERT_EQ(write(), "x = 0\na.b = 1\n");

    EXPECT_FALSE(set_block_comment(doc, "a", "# c"));
    EXPECT_EQ(write(), "x = 0\n# c\na.b = 1\n");
    EXPECT_EQ(get_block_comment(doc, "a"), "# c");
    EXPECT_FALSE(set_block_comment(doc, "a", std::nullopt));
    EXPECT_EQ(write(), "x = 0\na.b = 1\n");
}

// For a key that is not first, the comment goes into that key's prefix after "a = 1,", with the
// key's own space kept. Clearing it keeps the line break, so the text does not go back to one
// line.
TEST(InlineTableComments, BlockCommentOnEntries) {
    Item item(inline_ab());
    const Value& v = *item.as_value();
    ASSERT_EQ(text(v), "{ a = 1, b = 2 }");

    EXPECT_FALSE(set_block_comment(item, "b", "# c"));
    EXPECT_EQ(text(v), "{ a = 1,\n # c\n b = 2 }");
    EXPECT_EQ(get_block_comment(item, "b"), "# c");
    EXPECT_FALSE(set_block_comment(item, "b", std::nullopt));
    EXPECT_EQ(text(v), "{ a = 1,\n b = 2 }");
    EXPECT_EQ(get_block_comment(item, "b"), std::nullopt);

    // For the first key, the comment goes on its own line after "{". Clearing it here does bring
    // back the original single line.
    Item other(inline_ab());
    EXPECT_FALSE(set_block_comment(other, "a", "# c"));
    EXPECT_EQ(text(*other.as_value()), "{\n # c\n a = 1, b = 2 }");
    EXPECT_EQ(get_block_comment(other, "a"), "# c");
    EXPECT_FALSE(set_block_comment(other, "a", std::nullopt));
    EXPECT_EQ(text(*other.as_value()), "{ a = 1, b = 2 }");

    EXPECT_EQ(set_block_comment(other, "z", "# c"), EngineError::key_error("z"));
    EXPECT_TRUE(is_first_inline_table_key(*other.as_inline_table(), "a"));
    EXPECT_FALSE(is_first_inline_table_key(*other.as_inline_table(), "b"));
}

// a's comment follows its comma and ends the line. b's comment follows b's " " suffix, which is
// why it has two spaces, and a newline is added before "}". An unknown key is ignored: no error
// and no change.
TEST(InlineTableComments, InlineCommentsAndSlots) {
    Value v = inline_ab();
    InlineTable& t = *v.as_inline_table();
    set_inline_table_inline_comment(t, "a", " # one");
    set_inline_table_inline_comment(t, "b", " # two");
    set_inline_table_inline_comment(t, "zz", " # ignored");
    EXPECT_EQ(text(v), "{ a = 1, # one\n b = 2  # two\n}");
    EXPECT_EQ(get_inline_table_inline_comment(t, "a"), "# one");
    EXPECT_EQ(get_inline_table_inline_comment(t, "b"), "# two");
    EXPECT_EQ(get_inline_table_inline_comment(t, "zz"), std::nullopt);

    // The saved list holds each entry's comment, with its leading space, in entry order. After an
    // entry is removed, the same index must be erased from the list, or the comments would move to
    // the wrong entries when restored.
    EXPECT_EQ(save_inline_comments(t), (std::vector<std::string>{" # one", " # two"}));
    // Remove entry a: b's comment must stay with b.
    auto saved = save_inline_comments(t);
    t.remove("a");
    saved.erase(saved.begin());
    restore_inline_comments(t, saved);
    EXPECT_EQ(get_inline_table_inline_comment(t, "b"), "# two");

    // Writing "" to the slot with no key and "\n " to b's slot gives "{\n b = 2 }". The result
    // shows that b's restored comment is gone after these writes.
    it_write_slot(t, std::nullopt, "");
    it_write_slot(t, "b", "\n ");
    EXPECT_EQ(text(v), "{\n b = 2 }");
}

TEST(ArrayComments, InlineComments) {
    Value v = array_12();
    Array& a = *v.as_array();
    // The comment follows the comma of element 0, and a newline is added before the next element.
    // Clearing it with "" keeps that newline, giving "[1,\n 2]".
    set_array_inline_comment(a, 0, " # c");
    EXPECT_EQ(text(v), "[1, # c\n 2]");
    EXPECT_EQ(get_array_inline_comment(v, 0), "# c");
    EXPECT_EQ(get_array_inline_comment(v, 1), std::nullopt);
    set_array_inline_comment(a, 0, "");
    EXPECT_EQ(text(v), "[1,\n 2]");
    EXPECT_EQ(get_array_inline_comment(v, 0), std::nullopt);

    Value w = array_12();
    // On the last element, the comment follows the value and a newline is added before "]". The
    // getter also takes an Item, and a value that is not an array gives nullopt.
    set_array_inline_comment(*w.as_array(), 1, " # c");
    EXPECT_EQ(text(w), "[1, 2 # c\n]");
    EXPECT_EQ(get_array_inline_comment(Item(w), 1), "# c");
    EXPECT_EQ(get_array_inline_comment(Item(Value(3)), 0), std::nullopt);

    // Setting the comment already there leaves the text alone.
    Value u = array_12();
    // Element 0 has no comment, so setting "" changes nothing and the text stays "[1, 2]".
    set_array_inline_comment(*u.as_array(), 0, "");
    EXPECT_EQ(text(u), "[1, 2]");
}

TEST(ArrayComments, BlockCommentsOnElements) {
    Value v = array_12();
    auto& second = v.as_array()->values[1].as_value()->decor().prefix;
    // The second element keeps its " " indent on the line after the comment. The first element's
    // empty prefix puts its comment right after "[" with no indent.
    EXPECT_FALSE(set_element_block_comment(second, "# c"));
    EXPECT_EQ(text(v), "[1,\n # c\n 2]");
    EXPECT_EQ(get_element_block_comment(second), "# c");

    Value w = array_12();
    auto& first = w.as_array()->values[0].as_value()->decor().prefix;
    EXPECT_FALSE(set_element_block_comment(first, "# c"));
    EXPECT_EQ(text(w), "[\n# c\n1, 2]");
    // An invalid comment leaves the text as it was. Clearing removes only the comment line and
    // keeps the newline after "[".
    EXPECT_EQ(set_element_block_comment(first, "x"),
              EngineError::value_error("comment lines must start with '#'"));
    EXPECT_EQ(text(w), "[\n# c\n1, 2]");
    // Removing keeps the element on its own line.
    EXPECT_FALSE(set_element_block_comment(first, std::nullopt));
    EXPECT_EQ(text(w), "[\n1, 2]");

    OptionalRaw unset;
    EXPECT_EQ(get_element_block_comment(unset), std::nullopt);
}

TEST(ArrayComments, SaveAndRestoreAcrossRemoval) {
    Value v = array_12();
    Array& a = *v.as_array();
    a.values.emplace_back(decorated(3, " ", ""));
    set_array_inline_comment(a, 0, " # one");
    set_array_inline_comment(a, 1, " # two");
    set_array_inline_comment(a, 2, " # three");
    ASSERT_EQ(text(v), "[1, # one\n 2, # two\n 3 # three\n]");

    // This is the same save, erase and restore pattern as for inline tables, using the same index
    // for the array and the saved list.
    auto saved = save_inline_comments(a);
    EXPECT_EQ(saved, (std::vector<std::string>{" # one", " # two", " # three"}));
    a.values.erase(a.values.begin() + 1);
    saved.erase(saved.begin() + 1);
    restore_inline_comments(a, saved);
    EXPECT_EQ(text(v), "[1, # one\n 3 # three\n]");

    // Without comments nothing is reformatted.
    Value plain = array_12();
    // When the saved list has no comments, restoring does not add any newlines.
    restore_inline_comments(*plain.as_array(), save_inline_comments(*plain.as_array()));
    EXPECT_EQ(text(plain), "[1, 2]");
}

TEST(ValueInlineComment, GetSetAndTake) {
    // The suffix "  # hi  " is read as "# hi". Setting a new comment replaces the whole suffix
    // with " # new", with one space. A value the setter rejects leaves the suffix as it was.
    Item item(decorated(1, " ", "  # hi  "));
    EXPECT_EQ(get_inline_comment(item), "# hi");
    EXPECT_FALSE(set_inline_comment(item, "# new"));
    EXPECT_EQ(text(*item.as_value()), " 1 # new");
    EXPECT_EQ(set_inline_comment(item, "new"),
              EngineError::value_error("comment must start with '#'"));
    EXPECT_EQ(text(*item.as_value()), " 1 # new");
    EXPECT_FALSE(set_inline_comment(item, std::nullopt));
    EXPECT_EQ(text(*item.as_value()), " 1");
    EXPECT_EQ(get_inline_comment(item), std::nullopt);

    // A table accepts an inline comment, while the none item and an array of tables are refused
    // with a type_error that names their kind.
    Item table(Table{});
    EXPECT_FALSE(set_inline_comment(table, "# t"));
    EXPECT_EQ(get_inline_comment(table), "# t");

    Item none;
    Item aot(ArrayOfTables{});
    EXPECT_EQ(set_inline_comment(none, "# x"),
              EngineError::type_error("'none' does not support comments"));
    EXPECT_EQ(set_inline_comment(aot, "# x"),
              EngineError::type_error("'array of tables' does not support comments"));
    EXPECT_EQ(get_inline_comment(none), std::nullopt);
    EXPECT_EQ(get_inline_comment(aot), std::nullopt);

    // A suffix of only spaces gives "" and is left in place. A suffix with a comment is returned
    // whole, spaces included, and then cleared.
    Value spaced = decorated(1, "", "  ");
    EXPECT_EQ(take_value_inline_comment(spaced), "");
    EXPECT_EQ(prefix_text(spaced.decor().suffix), "  ");
    Value commented = decorated(1, "", "  # c ");
    EXPECT_EQ(take_value_inline_comment(commented), "  # c ");
    EXPECT_EQ(prefix_text(commented.decor().suffix), "");
}

}  // namespace

namespace parsed {

using dravine::DocumentMut;

// A parse failure is recorded with the input text, so a later mismatch can be traced back to the
// case that caused it.
DocumentMut parse(std::string_view text) {
    auto r = DocumentMut::from_str(text);
    if (!r) ADD_FAILURE() << "parse failed: " << text;
    return std::move(r).value();
}

TEST(ParsedComments, TableHeaderAndKeyBlockComments) {
    DocumentMut doc = parse("a = 1\n\n# About\n[server]\n  # note\n  b = 2\n");
    Item& root = doc.as_item_mut();
    Item& server = *doc.as_table_mut().get_mut("server");
    // The block comment read for [server] includes the blank line above it. Writing back the same
    // text leaves the document unchanged byte for byte. Writing "# New" drops that blank line, and
    // b's new comment loses the old "  " indent.
    EXPECT_EQ(get_block_comment(root, "server"), "\n# About");
    EXPECT_EQ(get_block_comment(root, "a"), std::nullopt);
    EXPECT_EQ(get_block_comment(server, "b"), "# note\n");

    EXPECT_FALSE(set_block_comment(root, "server", "\n# About"));
    EXPECT_EQ(doc.to_string(), "a = 1\n\n# About\n[server]\n  # note\n  b = 2\n");
    EXPECT_FALSE(set_block_comment(root, "server", "# New"));
    EXPECT_FALSE(set_block_comment(server, "b", "# c"));
    EXPECT_EQ(doc.to_string(), "a = 1\n# New\n[server]\n# c\nb = 2\n");
    // Clearing server's comment leaves an empty line before the header, and clearing b's comment
    // also drops b's indent.
    EXPECT_FALSE(set_block_comment(root, "server", std::nullopt));
    EXPECT_FALSE(set_block_comment(server, "b", std::nullopt));
    EXPECT_EQ(doc.to_string(), "a = 1\n\n[server]\nb = 2\n");
}

// The block comment for p is read from the first [[p]]. header is a copy of that table, used to
// read "# first" from the header suffix. The suffix is then cleared on the table itself so that it
// is no longer written.
TEST(ParsedComments, ArrayOfTablesAndHeaderInlineComment) {
    DocumentMut doc = parse("x = 1\n\n# points\n[[p]]  # first\ny = 1\n\n[[p]]\ny = 2\n");
    Item& root = doc.as_item_mut();
    EXPECT_EQ(get_block_comment(root, "p"), "\n# points");
    Table& first = *doc.as_table_mut().get_mut("p")->as_array_of_tables()->get_mut(0);
    Item header(first);
    EXPECT_EQ(get_inline_comment(header), "# first");
    EXPECT_FALSE(set_block_comment(root, "p", "# pts"));
    first.decor.suffix = RawString();
    EXPECT_EQ(doc.to_string(), "x = 1\n# pts\n[[p]]\ny = 1\n\n[[p]]\ny = 2\n");
}

TEST(ParsedComments, ValueInlineComments) {
    DocumentMut doc = parse("x = 1  # note\ny = 2\n");
    Item& x = *doc.as_table_mut().get_mut("x");
    EXPECT_EQ(get_inline_comment(x), "# note");
    EXPECT_EQ(get_inline_comment(*doc.as_table().get("y")), std::nullopt);
    EXPECT_FALSE(set_inline_comment(*doc.as_table_mut().get_mut("y"), "# two"));
    EXPECT_EQ(doc.to_string(), "x = 1  # note\ny = 2 # two\n");
    // Setting a comment on y uses one space, while x keeps its original two spaces. take then
    // returns x's whole suffix and removes it from the document.
    EXPECT_EQ(take_value_inline_comment(*x.as_value()), "  # note");
    EXPECT_EQ(doc.to_string(), "x = 1\ny = 2 # two\n");
}

TEST(ParsedComments, MultiLineArrayAndInlineTable) {
    DocumentMut doc = parse(
        "a = [\n  # first\n  1, # one\n  2, # two\n  3,\n]\n"
        "t = { a = 1, b = 2 }\n");
    const Item& a = *doc.as_table().get("a");
    EXPECT_EQ(get_array_inline_comment(a, 0), "# one");
    EXPECT_EQ(get_array_inline_comment(a, 1), "# two");
    EXPECT_EQ(get_array_inline_comment(a, 2), std::nullopt);
    EXPECT_EQ(get_element_block_comment(a.as_array()->get(0)->decor().prefix), "# first");
    EXPECT_EQ(get_element_block_comment(a.as_array()->get(1)->decor().prefix), std::nullopt);

    Array& arr = *doc.as_table_mut().get_mut("a")->as_array();
    auto saved = save_inline_comments(arr);
    // The third element has no comment and is saved as "", which keeps the list lined up with the
    // elements. After restore, the original indentation and the "# first" block comment are still
    // there.
    EXPECT_EQ(saved, (std::vector<std::string>{" # one", " # two", ""}));
    arr.remove(1);
    saved.erase(saved.begin() + 1);
    restore_inline_comments(arr, saved);
    EXPECT_EQ(doc.to_string(), "a = [\n  # first\n  1, # one\n  3,\n]\nt = { a = 1, b = 2 }\n");

    Item& t = *doc.as_table_mut().get_mut("t");
    // The block comment goes into b's key prefix after "a = 1,", just as in the hand-built inline
    // table.
    EXPECT_FALSE(set_block_comment(t, "b", "# c"));
    EXPECT_EQ(doc.to_string(),
              "a = [\n  # first\n  1, # one\n  3,\n]\nt = { a = 1,\n # c\n b = 2 }\n");
    EXPECT_EQ(get_block_comment(t, "b"), "# c");
}

TEST(ParsedComments, TablesWithoutAHeaderRefuseAnInlineComment) {
    const std::string text = "u.v = 1\n[a.b]\nx = 1\n";
    DocumentMut doc = parse(text);
    Item& u = *doc.as_table_mut().get_mut("u");
    Item& a = *doc.as_table_mut().get_mut("a");
    // The dotted table u and the implicit table a have no header line, so an inline comment is
    // refused with value_error. Clearing a comment that is not there succeeds and changes nothing.
    // The explicit [a.b] accepts one, written after its header with one space.
    EXPECT_EQ(
        set_inline_comment(u, "# c"),
        EngineError::value_error(
            "cannot set an inline comment on a dotted table: it has no header line to hold it"));
    EXPECT_EQ(set_inline_comment(a, "# c"),
              EngineError::value_error("cannot set an inline comment on an implicit table: it has "
                                       "no header line to hold it"));
    // Removing a comment there is none of changes nothing.
    EXPECT_FALSE(set_inline_comment(a, std::nullopt));
    EXPECT_EQ(get_inline_comment(u), std::nullopt);
    EXPECT_EQ(get_inline_comment(a), std::nullopt);
    EXPECT_EQ(doc.to_string(), text);
    EXPECT_FALSE(set_inline_comment(*a.as_table()->get_mut("b"), "# b"));
    EXPECT_EQ(doc.to_string(), "u.v = 1\n[a.b] # b\nx = 1\n");
}

TEST(ParsedComments, InlineTableOnOneLine) {
    struct Case {
        std::string text;
        bool one_line;
    };
    // Only newlines in the table's own text count. A nested array or a multi-line string may run
    // over several lines and still count as one line, while a line break between entries, any
    // comment, or a brace on its own line does not.
    const std::vector<Case> cases = {
        {"t = {}\n", true},
        {"t = { a = 1, b = 2 }\n", true},
        {"t = { a.b = 1, c = { d = 2 } }\n", true},
        // Only the table's own text counts: an array inside may run over lines in TOML 1.0.
        {"t = { a = [\n  1, # one\n], s = \"\"\"x\ny\"\"\" }\n", true},
        {"t = {\n  a = 1,\n}\n", false},
        {"t = { a = 1, # one\n b = 2 }\n", false},
        {"t = { a = 1 # one\n}\n", false},
        {"t = { a.b = 1,\n a.c = 2 }\n", false},
        {"t = { # c\n}\n", false},
    };
    for (const auto& c : cases) {
        DocumentMut doc = parse(c.text);
        EXPECT_EQ(is_one_line(*doc.as_table().get("t")->as_inline_table()), c.one_line) << c.text;
    }
}

TEST(ParsedComments, InlineTableOpeningText) {
    struct Case {
        std::string text, removed, written;
    };
    // The first entry's comment, left after "{" by its removal, goes with it; no other text does.
    const std::vector<Case> removals = {
        {"t = {\n  a = 1, # one\n  b = 2, # two\n}\n", "a", "t = {\n  b = 2, # two\n}\n"},
        {"t = {\n  a = 1, # one\n  # about b\n  b = 2,\n}\n", "a",
         "t = {\n  # about b\n  b = 2,\n}\n"},
        {"t = {\n  a = 1, # one\n}\n", "a", "t = {\n}\n"},
        {"t = { a = 1, b = 2 }\n", "a", "t = { b = 2 }\n"},
    };
    // After the first entry is removed, its comment is left after "{". The helper drops only that
    // comment, so "# about b" and a one-line table stay as they were.
    for (const auto& c : removals) {
        DocumentMut doc = parse(c.text);
        InlineTable& t = *doc.as_table_mut().get_mut("t")->as_inline_table();
        ASSERT_TRUE(t.remove(c.removed)) << c.text;
        drop_removed_first_comment(t);
        EXPECT_EQ(doc.to_string(), c.written) << c.text;
    }

    // A first entry takes the comment after the brace into its key prefix, so it stays there.
    const std::vector<Case> additions = {
        {"t = { # c\n}\n", "x", "t = { # c\nx = 1 }\n"},
        {"t = { # c\n  # d\n}\n", "x", "t = { # c\n  # d\nx = 1 }\n"},
        {"t = {\n  # d\n}\n", "x", "t = { x = 1 \n  # d\n}\n"},
        {"t = {}\n", "x", "t = { x = 1 }\n"},
    };
    // After insert_item, keep_opening_comment moves the text after "{" into the new entry's key
    // prefix, so "# c" and "# d" are written above x. In the third case, the "# d" line is left
    // after "x = 1 ".
    for (const auto& c : additions) {
        DocumentMut doc = parse(c.text);
        InlineTable& t = *doc.as_table_mut().get_mut("t")->as_inline_table();
        t.insert_item(c.removed, Item(Value(1)));
        keep_opening_comment(t);
        EXPECT_EQ(doc.to_string(), c.written) << c.text;
    }
}

TEST(ParsedComments, DottedTable) {
    // The comment above the first dotted line is read with its blank line, and replacing it with
    // "# new" drops that blank line.
    DocumentMut doc = parse("x = 0\n\n# c\na.b = 1\na.d = 2\n");
    Item& root = doc.as_item_mut();
    EXPECT_EQ(get_block_comment(root, "a"), "\n# c");
    EXPECT_FALSE(set_block_comment(root, "a", "# new"));
    EXPECT_EQ(doc.to_string(), "x = 0\n# new\na.b = 1\na.d = 2\n");
}

}  // namespace parsed
