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
    };
    for (std::string_view text : fixtures) {
        SCOPED_TRACE(text);
        std::string expected(text);
        if (!expected.ends_with("\n")) expected += "\n";  // every line ends with a line feed
        EXPECT_EQ(round_trip(text), expected);
    }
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
