#include "quorvel/engine/seam.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using seam::Seam;
using Next = Seam::Next;

TEST(SeamText, PartsOfTheTextBeforeALine) {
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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seam::not_own(c.prefix), c.not_own) << c.prefix;
        EXPECT_EQ(seam::not_owned_part(c.prefix), c.kept) << c.prefix;
        EXPECT_EQ(seam::file_block(c.prefix), c.file_block) << c.prefix;
    }
}

TEST(SeamText, OneSetOfBlankLinesStays) {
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
        EXPECT_EQ(seam::put_before(c.kept, c.next), c.joined) << c.kept << "|" << c.next;
}

TEST(SeamText, AStretchClosesWithTheShapeAroundIt) {
    struct Case {
        std::string_view first;
        std::string_view later;  // a later line of the stretch standing alone
        bool at_start;
        std::string_view next;
        Next where;
        std::string_view text;
        std::string_view file_block;
    };
    const Case cases[] = {
        // Comment lines that are not the entry's own stay; blank lines keep their shape.
        {"\n# det\n\n# own\n", "", false, "", Next::Between, "\n# det\n\n", ""},
        {"\n# own\n", "", false, "", Next::Between, "\n", ""},
        {"\n", "", false, "\n", Next::Between, "\n", ""},
        {"", "\n# keep\n\n# own\n", false, "", Next::Between, "\n# keep\n\n", ""},
        {"", "\n", false, "", Next::Between, "", ""},
        // Blank lines alone part nothing after a body's last line or at the end.
        {"\n", "", false, "", Next::AfterBody, "", ""},
        {"\n# c\n\n", "", false, "", Next::AfterBody, "\n# c\n\n", ""},
        {"\n", "", false, "", Next::End, "", ""},
        {"\n# c\n\n", "", false, "", Next::End, "\n# c\n", ""},
        {"\n# c\n\n", "", false, "# end\n", Next::End, "\n# c\n\n# end\n", ""},
        // At the start: the file's first comment lines go to the document's start, and no blank
        // line is left there unless the file began with one.
        {"# lic\n\n# own\n", "", true, "\n", Next::Between, "", "# lic\n\n"},
        {"# spdx\n", "", true, "\n", Next::Between, "", "# spdx\n"},
        {"", "", true, "\n", Next::Between, "", ""},
        {"\n\n# own\n", "", true, "", Next::Between, "\n\n", ""},
        {"", "\n# keep\n\n", true, "", Next::End, "# keep\n", ""},
    };
    for (const Case& c : cases) {
        Seam s(c.first, c.at_start);
        if (!c.later.empty()) s.add(c.later);
        EXPECT_EQ(s.close(c.next, c.where), c.text) << c.first << "|" << c.later << "|" << c.next;
        EXPECT_EQ(s.file_block(), c.file_block) << c.first;
    }
}

}  // namespace
