// The text between lines: what an entry owns, the file's first comment lines, and how kept text
// meets the text after it.

#include "dravine/line_text.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

namespace line_text = dravine::line_text;

TEST(LineText, PartsOfTheTextBeforeALine) {
    struct Case {
        std::string_view prefix;
        std::string_view not_own;     // up to the last blank line
        std::string_view kept;        // the same when it holds a comment
        std::string_view file_block;  // when the line is the file's first
    };
    const Case cases[] = {
        {"", "", "", ""},
        {"  ", "", "", ""},
        {"# own\n", "", "", "# own\n"},
        {"# a\n# b\n  ", "", "", "# a\n# b\n"},
        {"\n", "\n", "", ""},
        {"\n\n# own\n", "\n\n", "", ""},
        {"# lic\n\n# own\n", "# lic\n\n", "# lic\n\n", "# lic\n\n"},
        {"\n# det\n\n# own\n", "\n# det\n\n", "\n# det\n\n", "\n# det\n\n"},
        {"# a\n\n# b\n \t\n# own\n", "# a\n\n# b\n \t\n", "# a\n\n# b\n \t\n", "# a\n\n# b\n \t\n"},
        {"# a\r\n\r\n# own\r\n", "# a\r\n\r\n", "# a\r\n\r\n", "# a\r\n\r\n"},
        // A file of comment lines alone: all of them, the last without its line feed too.
        {"# one", "", "", "# one"},
        {"# only\n# comments", "", "", "# only\n# comments"},
        {"# only\n\n# last\n", "# only\n\n", "# only\n\n", "# only\n\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line_text::not_own(c.prefix), c.not_own) << c.prefix;
        EXPECT_EQ(line_text::not_owned_part(c.prefix), c.kept) << c.prefix;
        EXPECT_EQ(line_text::file_block(c.prefix), c.file_block) << c.prefix;
    }
}

TEST(LineText, OneSetOfBlankLinesStays) {
    struct Case {
        std::string_view kept, next, joined;
    };
    const Case cases[] = {
        {"", "\n", "\n"},
        {"\n", "", "\n"},
        {"\n", "\n", "\n"},
        {"\n\n", "\n", "\n\n"},
        {"\n", "\n\n# c\n", "\n\n# c\n"},
        {"# a\n\n", "\n# b\n", "# a\n\n# b\n"},
        {"# a\n", "\n", "# a\n\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line_text::put_before(c.kept, c.next), c.joined) << c.kept << "|" << c.next;
}

}  // namespace
