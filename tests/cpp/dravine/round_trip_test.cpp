// Texts that are parsed and written back unchanged, and the line ends that are normalised.

#include <gtest/gtest.h>

#include <string>

#include "dravine/document.hpp"
#include "plain_tree.hpp"

namespace {

using dravine::DocumentMut;

std::string round_trip(std::string_view text) {
    auto parsed = DocumentMut::from_str(text);
    if (!parsed) return "error: " + parsed.error().display();
    return parsed.value().to_string();
}

TEST(RoundTrip, KeptAsRead) {
    const std::string_view fixtures[] = {
        // Comments, blank lines, indentation, spacing around "=".
        "# head\n\n  # indented\nkey   =    \"v\"   # after\n\n\n[t]   # table\n\tx=1\n# tail\n\n",
        // Every quoting style of keys and strings.
        "bare = 1\n\"basic key\" = 'literal'\n'literal key' = \"basic \\u00e9 \\t\"\n"
        "ml = \"\"\"\nline one\\\n  continued\n\"\"\"\nmll = '''\nraw \\n\n'''\n\"\" = 'empty "
        "key'\n"
        "e = \"\\e\\x41\"\n",
        // Number notations.
        "i = +1_000\nh = 0xDEAD_beef\no = 0o755\nb = 0b1010\nf = 6.626e-34\ng = -0.0\n"
        "n = nan\nm = -inf\nx = 1E+3\nd = 1979-05-27 07:32:00.999+01:00\nld = 1979-05-27\n"
        "lt = 07:32\nbool = true\n",
        // Interleaved arrays of tables and sub-tables, dotted keys, implicit parents.
        "[[fruit]]\nname = \"apple\"\n\n[fruit.physical]\ncolor = \"red\"\n\n[[fruit.variety]]\n"
        "name = \"red delicious\"\n\n[[fruit]]\nname = \"banana\"\n\n[[fruit.variety]]\nname = "
        "\"plantain\"\n[a.b.c]\nd.e = 1\n[a]\nz = 2\n",
        // Arrays and inline tables with their inner layout.
        "a = [ 1,2 ,  3, ]\nb = [\n  \"x\", # c\n  [ ],\n]\nc = {x=1,  y = { z = [] } }\n"
        "d = { a . b = 1, a . c = 2 }\ne = {\n  k = 1, # multi-line inline table\n  l = 2,\n}\n",
        // Headers with inner spacing and comments; no line end at the very end.
        "[ spaced . 'header' ]   # c\n[[ aot ]]\nlast = 1",
        // Other last lines without a line feed: a header, comments, multi-line values, blanks.
        "[t]",
        "a = 1 # c",
        "a = 1\n# c",
        "s = '''\nx\n'''",
        "[t]\na = [\n  1,\n]",
        "a = 1\n   ",
        "",
    };
    for (std::string_view text : fixtures) {
        SCOPED_TRACE(text);
        EXPECT_EQ(round_trip(text), text);
    }
}

// A last line without a line feed stays so; a line added after it still starts a line of its
// own, and whether the text ended in a line feed is kept through edits and copies.
TEST(RoundTrip, LastLineWithoutLineFeed) {
    struct Case {
        std::string_view text;
        std::string_view written;
        std::string_view with_key;  // after z = 0 is added to the root table
    };
    const Case cases[] = {
        {"a = 1", "a = 1", "a = 1\nz = 0"},
        {"a = 1 # c", "a = 1 # c", "a = 1 # c\nz = 0"},
        {"[t]", "[t]", "z = 0\n[t]"},
        {"[t]\nb = 2", "[t]\nb = 2", "z = 0\n[t]\nb = 2"},
        {"a = 1\n# c", "a = 1\n# c", "a = 1\nz = 0\n# c"},
        {"# c", "# c", "z = 0\n# c"},
        {"s = '''\nx\n'''", "s = '''\nx\n'''", "s = '''\nx\n'''\nz = 0"},
        {"a = 1\r\nb = 2", "a = 1\nb = 2", "a = 1\nb = 2\nz = 0"},
        {"\xEF\xBB\xBF"
         "a = 1",
         "a = 1", "a = 1\nz = 0"},
        // Texts that end in a line feed, and the empty text: a line feed after every line.
        {"a = 1\n", "a = 1\n", "a = 1\nz = 0\n"},
        {"a = 1\r\n", "a = 1\n", "a = 1\nz = 0\n"},
        {"[t]\n", "[t]\n", "z = 0\n[t]\n"},
        {"", "", "z = 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = DocumentMut::from_str(c.text);
        ASSERT_TRUE(parsed) << parsed.error().display();
        DocumentMut& doc = parsed.value();
        EXPECT_EQ(doc.to_string(), c.written);
        doc.as_table_mut().insert("z", dravine::Item(dravine::Value(0)));
        EXPECT_EQ(doc.to_string(), c.with_key);
        const DocumentMut copy = doc;
        EXPECT_EQ(copy.to_string(), c.with_key);
        auto again = DocumentMut::from_str(c.with_key);
        ASSERT_TRUE(again);
        EXPECT_EQ(again.value().to_string(), c.with_key);
    }

    // Lines removed or tables added: only the very last line feed is left out.
    auto parsed = DocumentMut::from_str("a = 1\nb = 2");
    ASSERT_TRUE(parsed);
    DocumentMut& doc = parsed.value();
    doc.as_table_mut().remove("b");
    EXPECT_EQ(doc.to_string(), "a = 1");
    dravine::Table t;
    t.insert("x", dravine::Item(dravine::Value(1)));
    doc.as_table_mut().insert("t", dravine::Item(std::move(t)));
    EXPECT_EQ(doc.to_string(), "a = 1\n\n[t]\nx = 1");
    // Text the document keeps is never cut, not even a line feed given by the program.
    doc.set_trailing(dravine::RawString("# end\n"));
    EXPECT_EQ(doc.to_string(), "a = 1\n\n[t]\nx = 1\n# end\n");
    doc.set_trailing(dravine::RawString());
    doc.as_table_mut().clear();
    EXPECT_EQ(doc.to_string(), "");
    // A document made from a table has no text ending of its own.
    const DocumentMut made(DocumentMut::from_str("a = 1").value().as_table());
    EXPECT_EQ(made.to_string(), "a = 1\n");
}

TEST(RoundTrip, CarriageReturnsLeaveDecorButNotWrittenForms) {
    const std::string text =
        "# c\r\na = 1 # x\r\n\r\n[t]\r\ns = \"\"\"\r\nkept\r\n\"\"\"\r\narr = [\r\n  1,\r\n]\r\n";
    const std::string expected =
        "# c\na = 1 # x\n\n[t]\ns = \"\"\"\r\nkept\r\n\"\"\"\narr = [\n  1,\n]\n";
    const std::string out = round_trip(text);
    EXPECT_EQ(out, expected);
    auto before = DocumentMut::from_str(text);
    auto after = DocumentMut::from_str(out);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(plain_tree::plain(before.value().as_item()),
              plain_tree::plain(after.value().as_item()));
}

TEST(RoundTrip, CopiesAreIndependentOfTheInput) {
    std::string text = "a = 'x' # c\n[t]\nb = [1, 2]\n";
    auto parsed = DocumentMut::from_str(text);
    ASSERT_TRUE(parsed);
    text.assign(text.size(), '?');  // the parsed text is gone
    const DocumentMut copy = parsed.value();
    EXPECT_EQ(copy.to_string(), "a = 'x' # c\n[t]\nb = [1, 2]\n");
}

}  // namespace
