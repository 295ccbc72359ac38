#include "quorvel/engine/seam.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using seam::Seam;
using Next = Seam::Next;

TEST(SeamText, AStretchClosesWithTheShapeAroundIt) {
    struct Case {
        std::string_view first;
        std::string_view later;  // a later line of the stretch standing alone
        std::string_view next;
        Next where;
        std::string_view text;
    };
    const Case cases[] = {
        // Comment lines that are not the entry's own stay; blank lines keep their shape.
        {"\n# det\n\n# own\n", "", "", Next::Between, "\n# det\n\n"},
        {"\n# own\n", "", "", Next::Between, "\n"},
        {"\n", "", "\n", Next::Between, "\n"},
        {"", "\n# keep\n\n# own\n", "", Next::Between, "\n# keep\n\n"},
        {"", "\n", "", Next::Between, ""},
        // Blank lines alone part nothing after a body's last line or at the end.
        {"\n", "", "", Next::AfterBody, ""},
        {"\n# c\n\n", "", "", Next::AfterBody, "\n# c\n\n"},
        {"\n", "", "", Next::End, ""},
        {"\n# c\n\n", "", "", Next::End, "\n# c\n"},
        {"\n# c\n\n", "", "# end\n", Next::End, "\n# c\n\n# end\n"},
        {"\n", "", "# end\n", Next::End, "\n# end\n"},
    };
    for (const Case& c : cases) {
        Seam s(c.first);
        if (!c.later.empty()) s.add(c.later);
        EXPECT_EQ(s.close(c.next, c.where), c.text) << c.first << "|" << c.later << "|" << c.next;
    }
}

}  // namespace
