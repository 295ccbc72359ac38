/*
 * Tests the lexer and Source. lex() cuts a text into tokens, renders each as a kind code plus
 * start-end offsets, and checks that the spans cover the text with no gap or overlap and finish
 * with EndOfInput. Further tests check that Lexer::next yields the end token once and then
 * nothing. Source::get must refuse spans that are reversed, past the end or inside a character.
 * ShiftedErrorSink must move error spans by a fixed offset.
 */
#include "toml_syntax/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "toml_syntax/source.hpp"

namespace toml_syntax {
namespace {

// Named kinds get a letter code. The default branch prints the kind's value as a character, which
// gives the punctuation codes such as "," "." "=" "[" in the tables.
std::string code(TokenKind k) {
    switch (k) {
        case TokenKind::Whitespace:
            return "W";
        case TokenKind::Newline:
            return "N";
        case TokenKind::Comment:
            return "C";
        case TokenKind::BasicString:
            return "B";
        case TokenKind::LiteralString:
            return "L";
        case TokenKind::MultiLineBasicString:
            return "MB";
        case TokenKind::MultiLineLiteralString:
            return "ML";
        case TokenKind::Unquoted:
            return "U";
        case TokenKind::EndOfInput:
            return "E";
        default:
            return std::string(1, static_cast<char>(k));
    }
}

// "U0-1 W1-2 ..." for every token; also checks that spans tile the text after a BOM.
std::string lex(std::string_view text) {
    const auto tokens = Source(text).lex().into_vec();
    std::string out;
    // A leading BOM belongs to no token, so the first span starts at 3; a BOM elsewhere is inside
    // an ordinary token.
    std::size_t expected_start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (const Token& t : tokens) {
        EXPECT_EQ(t.span.start, expected_start) << "gap or overlap in " << text;
        expected_start = t.span.end;
        if (!out.empty()) out += ' ';
        out += code(t.kind) + std::to_string(t.span.start) + "-" + std::to_string(t.span.end);
    }
    // The last end must reach the text size, so trailing bytes left uncovered are reported.
    EXPECT_EQ(expected_start, text.size());
    // Even empty text gives E0-0, so tokens is never empty and back() has an element.
    EXPECT_EQ(tokens.back().kind, TokenKind::EndOfInput);
    return out;
}

struct LexCase {
    std::string_view text;
    std::string_view tokens;
};

TEST(Lexer, CutsTokens) {
    // A bare CR is a newline token of its own, as in "x\ry". For multi-line closers, "'''a'''''"
    // is one ML token because the two extra quotes join the closer, while a third extra quote
    // starts a new literal string, L9-10.
    const LexCase cases[] = {
        {"", "E0-0"},
        {"\xEF\xBB\xBF", "E3-3"},
        {"\xEF\xBB\xBF"
         "a",
         "U3-4 E4-4"},
        {"a\xEF\xBB\xBF", "U0-4 E4-4"},  // a BOM is skipped only at the very start
        {"a = 1\r\n", "U0-1 W1-2 =2-3 W3-4 U4-5 N5-7 E7-7"},
        {"x\ry", "U0-1 N1-2 U2-3 E3-3"},
        {"\t \tx\n", "W0-3 U3-4 N4-5 E5-5"},
        {",.={}", ",0-1 .1-2 =2-3 {3-4 }4-5 E5-5"},
        {"[[a]]", "[0-1 [1-2 U2-3 ]3-4 ]4-5 E5-5"},
        {"1979-05-27 07:32:00", "U0-10 W10-11 U11-19 E19-19"},
        {"+1e-5", "U0-5 E5-5"},
        {"3.14", "U0-1 .1-2 U2-4 E4-4"},
        {"a\"b'c", "U0-5 E5-5"},
        {"#x\ry", "C0-2 N2-3 U3-4 E4-4"},
        {"#\xC3\xA9", "C0-3 E3-3"},
        {"# a # b\n", "C0-7 N7-8 E8-8"},
        // Basic strings: escapes, unterminated at LF or end, CR inside.
        {"\"abc\nx = 1", "B0-4 N4-5 U5-6 W6-7 =7-8 W8-9 U9-10 E10-10"},
        {R"("a\"b" x)", "B0-6 W6-7 U7-8 E8-8"},
        {R"("a\\" x)", "B0-5 W5-6 U6-7 E7-7"},
        {"\"\\", "B0-2 E2-2"},
        {"\"a\rb\"", "B0-5 E5-5"},
        {"\"a#b", "B0-4 E4-4"},
        // Literal strings.
        {"'a\\'b", "L0-4 U4-5 E5-5"},
        {"'ab\ncd'", "L0-3 N3-4 U4-7 E7-7"},
        {"'a\rb'", "L0-5 E5-5"},
        // Multi-line strings: up to two extra quotes join the closer; unterminated runs on.
        {"'''abc\n\nd", "ML0-9 E9-9"},
        {"'''a'''''", "ML0-9 E9-9"},
        {"'''a''''''", "ML0-9 L9-10 E10-10"},
        {R"("""""""")", "MB0-8 E8-8"},
        {R"("""a\"""" x)", "MB0-9 W9-10 U10-11 E11-11"},
        {R"("""a\\""")", "MB0-9 E9-9"},
        {"\"\"\"a\n\"b\"\"\"", "MB0-10 E10-10"},
        {"\"\"\"abc", "MB0-6 E6-6"},
        {"\"\"x", "B0-2 U2-3 E3-3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lex(c.text), c.tokens) << "input: " << c.text;
}

// After the end token at 1-1, every further call returns an empty optional.
TEST(Lexer, NextGivesEndOnceThenNothing) {
    Lexer lexer("a");
    EXPECT_EQ(lexer.next()->kind, TokenKind::Unquoted);
    EXPECT_EQ(lexer.next(), (Token{Span{1, 1}, TokenKind::EndOfInput}));
    EXPECT_FALSE(lexer.next().has_value());
    EXPECT_FALSE(lexer.next().has_value());
}

TEST(Source, CutsRawBySpan) {
    // The quoted value spans bytes 4-8 and holds a two-byte character at 5-7. Span 6-8 therefore
    // starts inside it and is refused, while the empty span at 8, the text's end, is accepted.
    const Source source("k = \"\xC3\xA9\"");
    const auto raw = source.get(Span{4, 8}, QuoteStyle::BasicString);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->text, "\"\xC3\xA9\"");
    EXPECT_EQ(raw->quote, QuoteStyle::BasicString);

    const auto empty = source.get(Span::at(8), std::nullopt);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text, "");

    EXPECT_FALSE(source.get(Span{3, 2}, std::nullopt));  // reversed
    EXPECT_FALSE(source.get(Span{4, 9}, std::nullopt));  // past the end
    EXPECT_FALSE(source.get(Span{6, 8}, std::nullopt));  // inside a character
    EXPECT_TRUE(source.get(Span::at(8), std::nullopt));  // the end itself
}

// Errors reported through the wrapper reach keep with each present span moved by 10, so 0-4
// becomes 10-14 and the point 2 becomes 12. Absent spans stay absent, and an empty expected list
// passes through as present but empty.
TEST(ShiftedErrorSink, MovesSpansByTheRawStart) {
    struct Keep final : ErrorSink {
        std::vector<ParseError> errors;
        void report_error(ParseError e) override { errors.push_back(std::move(e)); }
    } keep;
    ShiftedErrorSink shifted(keep, 10);
    shifted.report_error(ParseError{Span{0, 4}, Span::at(2), "bad", std::nullopt});
    shifted.report_error(ParseError{std::nullopt, std::nullopt, "no spans", ExpectedList{}});
    ASSERT_EQ(keep.errors.size(), 2u);
    EXPECT_EQ(keep.errors[0].context, (Span{10, 14}));
    EXPECT_EQ(keep.errors[0].unexpected, Span::at(12));
    EXPECT_FALSE(keep.errors[1].context);
    EXPECT_FALSE(keep.errors[1].unexpected);
    ASSERT_TRUE(keep.errors[1].expected);
    EXPECT_TRUE(keep.errors[1].expected->empty());
}

}  // namespace
}  // namespace toml_syntax
