/*
 * Checks that CompactString keeps any byte text unchanged through construction, copying, moving,
 * every kind of assignment and self-assignment, and that its comparisons follow plain byte order.
 * Each text in the first test passes through one chain of objects, so every step starts from a
 * value the previous step produced.
 */
#include "dravine/compact_string.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

using dravine::CompactString;

// Texts on both sides of the in-place limit, with bytes a C string would cut at.
TEST(CompactString, KeepsEveryTextExactlyThroughCopiesAndMoves) {
    const std::vector<std::string> texts = {
        "",
        "a",
        std::string("a\0b", 3),
        std::string(14, 'x'),
        std::string(15, 'y'),
        std::string(16, 'z'),
        std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 17),
        std::string(1000, 'q') + "\xC3\xA9",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        CompactString s(text);
        EXPECT_EQ(s.view(), text);
        EXPECT_EQ(s.size(), text.size());
        EXPECT_EQ(s.empty(), text.empty());

        CompactString copy(s);
        EXPECT_EQ(copy.view(), text);
        EXPECT_EQ(s.view(), text);

        CompactString moved(std::move(copy));
        EXPECT_EQ(moved.view(), text);
        EXPECT_TRUE(copy.empty());  // a moved-from text is empty

        // Starting from a text longer than fifteen bytes means each assignment below replaces a
        // longer existing value, even when the new text is empty.
        CompactString assigned("previous text longer than fifteen bytes");
        assigned = s;
        EXPECT_EQ(assigned.view(), text);
        assigned = std::move(moved);
        EXPECT_EQ(assigned.view(), text);
        // Assigning through a reference is how the test gets self-assignment; the text must come
        // out unchanged.
        CompactString& same = assigned;
        assigned = same;
        EXPECT_EQ(assigned.view(), text);
        EXPECT_EQ(assigned, s);
    }
}

TEST(CompactString, OrdersAndComparesByBytes) {
    EXPECT_EQ(CompactString(std::string_view()), CompactString(""));  // a view without data
    EXPECT_LT(CompactString("a"), CompactString("b"));
    EXPECT_LT(CompactString("abc"), CompactString("abcd"));
    // 'Z' is byte 0x5A and 0xC3 would be negative as a signed char, so a signed comparison would
    // reverse this order.
    EXPECT_LT(CompactString("Z"), CompactString("\xC3\xA9"));  // unsigned bytes
    // The two texts share every byte but differ in size, so only the size can make them unequal.
    EXPECT_NE(CompactString(std::string(16, 'a')), CompactString(std::string(17, 'a')));
    EXPECT_EQ(CompactString(std::string(20, 'a')), std::string(20, 'a'));
}
