// The text of parse failures: message with its expected list, line and column, source line,
// carets; and the sink that keeps the first error.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dravine/document.hpp"
#include "dravine/toml_error.hpp"
#include "dravine/value_parse.hpp"

namespace {

using dravine::TomlError;
using toml_syntax::Expected;
using toml_syntax::ParseError;
using toml_syntax::Span;

std::string shown_at(std::string text, Span span, std::string message = "boom") {
    auto shared = std::make_shared<const std::string>(std::move(text));
    return TomlError(shared, ParseError{std::nullopt, span, std::move(message), std::nullopt})
        .display();
}

std::string parse_failure(std::string_view text) {
    auto parsed = dravine::DocumentMut::from_str(text);
    return parsed ? "accepted" : parsed.error().display();
}

TEST(TomlError, MessageRendersTheExpectedList) {
    static constexpr Expected both[] = {Expected::literal("]"), Expected::description("key")};
    static constexpr Expected odd[] = {Expected::literal("\n"), Expected::literal("#")};
    struct Case {
        std::optional<toml_syntax::ExpectedList> expected;
        std::string message;
    } cases[] = {
        {std::nullopt, "bad"},
        {toml_syntax::ExpectedList{}, "bad, expected nothing"},
        {toml_syntax::ExpectedList(both), "bad, expected `]`, key"},
        {toml_syntax::ExpectedList(odd), "bad, expected newline, `#`"},
    };
    for (const auto& c : cases) {
        TomlError e(std::make_shared<const std::string>("x"),
                    ParseError{Span{0, 0}, std::nullopt, "bad", c.expected});
        EXPECT_EQ(e.message(), c.message);
        EXPECT_FALSE(e.span().has_value());
        // Without a position the text is the message line alone.
        EXPECT_EQ(e.display(), c.message + "\n");
    }
}

TEST(TomlError, PositionLineAndCarets) {
    struct Case {
        std::string text;
        Span span;
        std::string shown;
    } cases[] = {
        // The offset just past a final line feed stays on that line.
        {"ab\n", Span::at(3),
         "TOML parse error at line 1, column 4\n  |\n1 | ab\n  |    ^\nboom\n"},
        // Characters are counted before the position...
        {"\xC3\xA9 = 1", Span{5, 6},
         "TOML parse error at line 1, column 5\n  |\n1 | \xC3\xA9 = 1\n  |     ^\nboom\n"},
        // ...but bytes when the position starts a multi-byte character.
        {"\xC3\xA9 = \xC3\xA9", Span{5, 7},
         "TOML parse error at line 1, column 6\n  |\n1 | \xC3\xA9 = \xC3\xA9\n  |      ^^\nboom\n"},
        // A carriage return stays in the source line; carets stop at the line's end.
        {"a = 1\r\nb = 2\r\n", Span{7, 15},
         "TOML parse error at line 2, column 1\n  |\n2 | b = 2\r\n  | ^^^^^^\nboom\n"},
        // Empty text.
        {"", Span::at(0), "TOML parse error at line 1, column 1\n  |\n1 | \n  | ^\nboom\n"},
        // Wider gutter from line 10 on.
        {std::string(11, '\n') + "xy = ", Span{11, 13},
         "TOML parse error at line 12, column 1\n   |\n12 | xy = \n   | ^^\nboom\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shown_at(c.text, c.span), c.shown);
    }
}

TEST(TomlError, ParseFailureTexts) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    } cases[] = {
        {"a = 1\nb\n",
         "TOML parse error at line 2, column 2\n  |\n2 | b\n  |  ^\nkey with no value, expected "
         "`=`\n"},
        {"a = [1",
         "TOML parse error at line 1, column 7\n  |\n1 | a = [1\n  |       ^\nunclosed array, "
         "expected `]`\n"},
        {"a = 1\na = 2\n",
         "TOML parse error at line 2, column 1\n  |\n2 | a = 2\n  | ^\nduplicate key\n"},
        {"a = 1\na.b = 2\n",
         "TOML parse error at line 2, column 1\n  |\n2 | a.b = 2\n  | ^\ncannot extend value of "
         "type integer with a dotted key\n"},
        {"a = 1\n[a.b]\n",
         "TOML parse error at line 2, column 2\n  |\n2 | [a.b]\n  |  ^\ncannot extend value of "
         "type integer with a dotted key\n"},
        {"x = 0x\n",
         "TOML parse error at line 1, column 5\n  |\n1 | x = 0x\n  |     ^^\ninteger number "
         "overflowed\n"},
        {"x = 1e400\n",
         "TOML parse error at line 1, column 5\n  |\n1 | x = 1e400\n  |     ^^^^^\nfloating-point "
         "number overflowed\n"},
        {"d = 1979-13-27\n",
         "TOML parse error at line 1, column 5\n  |\n1 | d = 1979-13-27\n  |     "
         "^^^^^^^^^^\ninvalid "
         "date, expected month between 01 and 12\n"},
        {"t = { a = {}, a.b = 1 }\n",
         "TOML parse error at line 1, column 15\n  |\n1 | t = { a = {}, a.b = 1 }\n  |        "
         "       ^\nduplicate key\n"},
        {"t = { a = 1, a.b = 2 }\n",
         "TOML parse error at line 1, column 14\n  |\n1 | t = { a = 1, a.b = 2 }\n  |              "
         "^\ncannot extend value of type integer with a dotted key\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_failure(c.text), c.shown);
    }
}

TEST(TomlError, FirstPassErrorsWinOverBuilderErrors) {
    // A grammar error late in the text beats a duplicate key and a bad string early in it.
    const std::string text = "a = 1\na = 2\ns = \"\\q\"\n\n\n\n\n\nk\n";
    const std::string shown = parse_failure(text);
    EXPECT_TRUE(shown.starts_with("TOML parse error at line 9, column 2\n")) << shown;
    EXPECT_TRUE(shown.ends_with("key with no value, expected `=`\n")) << shown;
    // Builder errors come in event order: a structural error before a later decoding error.
    EXPECT_TRUE(parse_failure("a = 1\na.b = 2\nc = 0x\n").ends_with("dotted key\n"));
    EXPECT_TRUE(parse_failure("c = 0x\na = 1\na.b = 2\n").ends_with("overflowed\n"));
}

TEST(TomlError, KeyOfTooManySegmentsHasNoPosition) {
    auto key = [](int segments) {
        std::string k = "k";
        for (int i = 1; i < segments; ++i)
            k += ".k";
        return k;
    };
    EXPECT_TRUE(dravine::DocumentMut::from_str(key(80) + " = 1\n"));
    EXPECT_EQ(parse_failure(key(81) + " = 1\n"), "recursion limit\n");
    EXPECT_EQ(parse_failure("[" + key(81) + "]\nx = 1\n"), "recursion limit\n");
    EXPECT_EQ(parse_failure("t = {" + key(81) + " = 1}\n"), "recursion limit\n");
    // An inline-table entry ended without its comma, then a key of too many segments: the
    // grammar's error, and the builder never reads a key it did not make.
    EXPECT_TRUE(parse_failure("={=. " + std::string(80, '.'))
                    .ends_with("missing comma between key-value pairs, expected `,`\n"));
}

TEST(TomlError, PositionCountsCharactersFromTheSpanStart) {
    struct Case {
        std::string text;
        std::size_t start, offset, line, column;
    };
    const Case cases[] = {
        {"a = ?\n", 4, 4, 1, 5},
        {"a = 1\nb = ?\n", 10, 10, 2, 5},
        {"\xc3\xa9 = 1\nx = \"\xc3\xa9\" ?\n", 16, 14, 2, 9},  // two-byte characters
        {"\xef\xbb\xbf\xf0\x9f\x98\x80 = ?", 10, 5, 1, 6},     // a byte-order mark is a character
        {"a = [\n", 6, 6, 2, 1},                               // at the end, after a line feed
        {"a = ", 5, 5, 1, 6},                                  // one past the end
        {"", 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        auto shared = std::make_shared<const std::string>(c.text);
        const TomlError error(
            shared, ParseError{std::nullopt, Span{c.start, c.start + 1}, "boom", std::nullopt});
        const auto at = error.position();
        ASSERT_TRUE(at) << c.text;
        EXPECT_EQ(at->offset, c.offset) << c.text;
        EXPECT_EQ(at->line, c.line) << c.text;
        EXPECT_EQ(at->column, c.column) << c.text;
    }
    const TomlError unplaced(std::make_shared<const std::string>("x"),
                             ParseError{std::nullopt, std::nullopt, "boom", std::nullopt});
    EXPECT_FALSE(unplaced.position());
}

TEST(TomlSink, KeepsOnlyTheFirstError) {
    const std::string text = "abc";
    dravine::TomlSink sink(text);
    EXPECT_FALSE(sink.has_error());
    sink.report_error(ParseError{std::nullopt, std::nullopt, "first", std::nullopt});
    const auto copy = sink.error()->input();
    sink.report_error(ParseError{std::nullopt, Span{0, 1}, "second", std::nullopt});
    ASSERT_TRUE(sink.error());
    EXPECT_EQ(sink.error()->message(), "first");
    EXPECT_EQ(sink.error()->input(), copy);
    EXPECT_EQ(*copy, text);
}

}  // namespace

namespace {

TEST(TomlError, TextThatIsNotUtf8IsRefused) {
    EXPECT_EQ(parse_failure("a = 1 # \xC3\n"),
              "TOML parse error at line 1, column 9\n  |\n1 | a = 1 # \xC3\n  |         ^\ninvalid "
              "utf-8 sequence\n");
    EXPECT_EQ(parse_failure("s = \"\"\"\xED\xA0\x80\"\"\"").substr(0, 36),
              "TOML parse error at line 1, column 8");
    auto value = dravine::value_from_str("'\xFF'");
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().message(), "invalid utf-8 sequence");
}

}  // namespace
