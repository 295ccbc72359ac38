/*
 * Tests toml_syntax's decoding of raw token text. It covers Raw::decode_scalar and decode_key, the
 * free decode_* functions, DecodedText, parse_float and parse_integer. The decoders write text
 * into a DecodedText and push ParseErrors into an ErrorSink instead of stopping. Each case
 * therefore checks both the decoded text and the full list of errors with their spans, and
 * RecordingSink::summary() flattens that list into one comparable string. Further tests check the
 * expected lists and context spans on errors, position shifting when a Raw sits later in the
 * input, and when DecodedText borrows the input instead of owning a copy.
 */
#include "toml_syntax/decoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace toml_syntax;
using namespace std::string_literals;

namespace {

// Keeps every error in the order reported, so tests can inspect fields such as context and
// expected after decoding.
struct RecordingSink final : ErrorSink {
    std::vector<ParseError> errors;
    void report_error(ParseError e) override { errors.push_back(std::move(e)); }

    // "description@start-end" of every error, joined by "; ".
    std::string summary() const {
        std::string s;
        for (const auto& e : errors) {
            if (!s.empty()) s += "; ";
            s += e.description;
            // An error without an unexpected span shows only its description.
            if (e.unexpected)
                s += "@" + std::to_string(e.unexpected->start) + "-" +
                     std::to_string(e.unexpected->end);
        }
        return s;
    }
};

std::string expected_text(const ParseError& e) {
    if (!e.expected) return "<none>";
    std::string s;
    for (const auto& x : *e.expected) {
        if (!s.empty()) s += ",";
        s += x.kind == Expected::Kind::Literal ? "`" + std::string(x.text) + "`"
                                               : std::string(x.text);
    }
    return s;
}

struct Decoded {
    std::string text;
    std::string errors;
};

// Quoted texts decode as string scalars, unquoted ones as keys.
Decoded decode(std::string_view raw, std::optional<QuoteStyle> q) {
    RecordingSink sink;
    DecodedText out;
    const Raw r{raw, Span{0, raw.size()}, q};
    // A quoted Raw must classify as a string scalar. Checking this inside the helper means every
    // quoted case in the table also tests the classification.
    if (q)
        EXPECT_EQ(r.decode_scalar(out, sink), ScalarKind::string());
    else
        r.decode_key(out, sink);
    return {std::string(out.view()), sink.summary()};
}

// Short aliases keep the style column of the case table narrow.
constexpr auto B = QuoteStyle::BasicString;
constexpr auto L = QuoteStyle::LiteralString;
constexpr auto MB = QuoteStyle::MultiLineBasicString;
constexpr auto ML = QuoteStyle::MultiLineLiteralString;

TEST(StringDecoder, DecodesAndReports) {
    struct Case {
        std::optional<QuoteStyle> style;
        std::string raw;
        std::string text;
        std::string errors;
    };
    // In multi-line basic strings, the newline after the opening quotes is dropped, and a
    // backslash at a line end removes the line break and all following whitespace and blank lines.
    // A backslash followed by spaces and then x drops the spaces and reports at the x, position 7.
    // A lone CR is kept but reported, because it must be followed by LF. A closing run of more
    // than three quotes gives the extras to the content, so '''a'''' yields a'. The unquoted key é
    // is reported over 0-2, its two bytes.
    const Case cases[] = {
        {B, R"("plain")", "plain", ""},
        {B, R"("\u00e9 \x41 \e \U0001F600")", "é A \x1b 😀", ""},
        {B, R"("\x00\u0000")", "\0\0"s, ""},
        {B, R"("\xff")", "\xc3\xbf", ""},
        {B, R"("\b\t\n\f\r\"\\")", "\b\t\n\f\r\"\\", ""},
        {B, R"("\uD800")", "\xEF\xBF\xBD", "invalid value@3-3"},
        {B, R"("\U00110000")", "\xEF\xBF\xBD", "invalid value@3-3"},
        {B, R"("\u12")", "\xEF\xBF\xBD", "too few unicode value digits@5-5"},
        {B, R"("\u12345")",
         "\xE1\x88\xB4"
         "5",
         ""},
        {B, R"("\q")", "\\q", "missing escaped value@2-2"},
        {B, "\"a\\\"", "a\\", "missing escaped value@3-3"},
        {B, "\"a\tb\"", "a\tb", ""},
        {B,
         "\"a\x01\x7f"
         "b\"",
         "a\x01\x7f"
         "b",
         "invalid basic string@2-4"},
        {B, "\"abc", "abc", "invalid basic string@4-4"},
        {B, "\"", "", "invalid basic string@1-1"},
        {B, "", "", "invalid basic string@0-0; invalid basic string@0-0"},
        {L, R"('C:\dir')", R"(C:\dir)", ""},
        {L,
         "'a\x01"
         "b\x7f'",
         "a\x01"
         "b\x7f",
         "invalid literal string@2-2; invalid literal string@4-4"},
        {L, "'abc", "abc", "invalid literal string@4-4"},
        {MB, "\"\"\"\nline\"\"\"", "line", ""},
        {MB, "\"\"\"\r\nline\"\"\"", "line", ""},
        {MB, "\"\"\"a\r\nb\"\"\"", "a\r\nb", ""},
        {MB, "\"\"\"a \\  \n   \n\t b\"\"\"", "a b", ""},
        {MB, "\"\"\"a\\\r\n  b\"\"\"", "ab", ""},
        {MB, "\"\"\"a\\  x\"\"\"", "ax", "invalid multi-line basic string@7-7"},
        {MB, "\"\"\"a\rb\"\"\"", "a\rb", "carriage return must be followed by newline@5-5"},
        {MB, "\"\"\"a\"\"\"\"\"", "a\"\"", ""},
        {MB, "\"\"\"a\x01\"\"\"", "a\x01", "invalid multi-line basic string@4-5"},
        {MB, "\"\"\"a\\", "a\\", "invalid multi-line basic string@5-5; missing escaped value@5-5"},
        {MB, "\"\"\"\"\"\"", "", ""},
        {ML, "'''\nC:\\x\n'''", "C:\\x\n", ""},
        {ML, "'''a''''", "a'", ""},
        {ML, "'''a\rb'''", "a\rb", "carriage return must be followed by newline@5-5"},
        {ML, "'''a\x01'''", "a\x01", "invalid multi-line literal string@4-4"},
        {ML, "'''abc''", "abc", "invalid multi-line literal string@8-8"},
        {std::nullopt, "a-b_9", "a-b_9", ""},
        {std::nullopt, "a b", "a b", "invalid unquoted key@1-2"},
        {std::nullopt, "é", "é", "invalid unquoted key@0-2"},
        {std::nullopt, "", "", "unquoted keys cannot be empty@0-0"},
    };
    for (const auto& c : cases) {
        const Decoded d = decode(c.raw, c.style);
        EXPECT_EQ(d.text, c.text) << c.raw;
        EXPECT_EQ(d.errors, c.errors) << c.raw;
    }
}

// Besides its description and position, an error carries a context span: here the whole token
// "\q", 0-4. It also carries the accepted escape letters in order. An empty unquoted key has a
// one-point context at 0 and lists letters and numbers as bare names next to the literals `-` and
// `_`.
TEST(StringDecoder, ErrorDetails) {
    RecordingSink sink;
    DecodedText out;
    decode_basic_string(R"("\q")", out, sink);
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0].context, (Span{0, 4}));
    EXPECT_EQ(expected_text(sink.errors[0]), R"(`b`,`e`,`f`,`n`,`r`,`t`,`\`,`"`,`x`,`u`,`U`)");

    sink.errors.clear();
    decode_unquoted_key("", out, sink);
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0].context, Span::at(0));
    EXPECT_EQ(expected_text(sink.errors[0]), "letters,numbers,`-`,`_`");
}

TEST(StringDecoder, MultiLineKeysAndShiftedPositions) {
    // A key at offset 10 of the input: decoder errors are shifted, the multi-line key error
    // already carries the key's span in the input.
    RecordingSink sink;
    DecodedText out;
    const std::string_view raw = "\"\"\"a\\q\"\"\"";
    // The Raw spans 10-19, nine bytes, so the escape error at local offset 5 (the q after the
    // backslash at 4) is reported at 15, with the key's span 10-19 as context. The multi-line key
    // error comes first, has no context, and lists the two single-line forms as bare names.
    Raw{raw, Span{10, 10 + raw.size()}, MB}.decode_key(out, sink);
    EXPECT_EQ(out.view(), "a\\q");
    EXPECT_EQ(sink.summary(),
              "keys cannot be multi-line basic strings@10-19; missing escaped value@15-15");
    EXPECT_EQ(sink.errors[0].context, std::nullopt);
    EXPECT_EQ(expected_text(sink.errors[0]), "basic string,literal string");
    EXPECT_EQ(sink.errors[1].context, (Span{10, 19}));

    sink.errors.clear();
    DecodedText out2;
    // Multi-line literal keys draw the same kind of key error. With no escapes to decode, it is
    // the only error.
    Raw{"'''x'''", Span{0, 7}, ML}.decode_key(out2, sink);
    EXPECT_EQ(sink.summary(), "keys cannot be multi-line literal strings@0-7");
}

TEST(DecodedText, BorrowsUntilChanged) {
    const std::string source = R"(key = "plain text")";
    const std::string_view raw = std::string_view(source).substr(6);
    RecordingSink sink;
    DecodedText out;
    // raw starts at the opening quote, offset 6 of source, and the span is given in source
    // positions. A string without escapes decodes as a view into source, beginning just after that
    // quote at offset 7, so no copy is made.
    Raw{raw, Span{6, source.size()}, B}.decode_scalar(out, sink);
    EXPECT_TRUE(out.is_borrowed());
    EXPECT_EQ(out.view().data(), source.data() + 7);

    DecodedText esc;
    // Any escape forces owned text, because the decoded bytes differ from the input.
    decode_basic_string(R"("a\tb")", esc, sink);
    EXPECT_FALSE(esc.is_borrowed());
    EXPECT_EQ(esc.view(), "a\tb");

    esc.clear();  // keeps the owned mode, empties the text
    EXPECT_EQ(esc.view(), "");
    esc.push_str("xy");
    esc.push_char(U'é');
    // push_char appends the UTF-8 encoding, so U'é' adds two bytes. take() on an rvalue hands the
    // owned text out.
    EXPECT_EQ(std::move(esc).take(), "xyé");
    EXPECT_TRUE(sink.errors.empty());
}

// One row of the scalar table: the unquoted raw text, the kind decode_scalar must return, the
// normalised text, and the error summary.
struct ScalarCase {
    std::string raw;
    ScalarKind kind;
    std::string text;
    std::string errors;
};

// Unquoted scalars are classified by their shape and then normalised. Underscores between digits
// are dropped, radix prefixes are stripped (0xff_FF gives ffFF), and a leading + on decimal or
// float text is kept. Misspelt forms keep their likely kind and report an error, so TRUE is still
// boolean true and NaN is a float. Text that fits no kind becomes a string that must be quoted.
// Invalid digits leave the text empty, while misplaced underscores are reported and the digits
// kept.
TEST(ScalarDecoder, ClassifiesAndNormalises) {
    const auto S = ScalarKind::string();
    const auto F = ScalarKind::floating();
    const auto D = ScalarKind::datetime();
    const auto Dec = ScalarKind::integer(IntegerRadix::Dec);
    const auto Hex = ScalarKind::integer(IntegerRadix::Hex);
    const auto Oct = ScalarKind::integer(IntegerRadix::Oct);
    const auto Bin = ScalarKind::integer(IntegerRadix::Bin);
    // Positions point at the offending part. 01 reports its leading zero at 0-1 and +01 at 1-2.
    // 0b102 reports at 4, the bad digit 2. 0o8é reports twice, at the 8 and at the start of the
    // two-byte é. 1.5.3 covers ".3" at 3-5. ++1 stays decimal and flags the second sign at 1-2.
    // abc' reports a missing opening quote at 0.
    const ScalarCase cases[] = {
        {"true", ScalarKind::boolean(true), "true", ""},
        {"false", ScalarKind::boolean(false), "false", ""},
        {"TRUE", ScalarKind::boolean(true), "true", "invalid boolean@0-4"},
        {"foo", ScalarKind::boolean(false), "false", "invalid boolean@0-3"},
        {"nan", F, "nan", ""},
        {"+nan", F, "+nan", ""},
        {"-inf", F, "-inf", ""},
        {"NaN", F, "nan", "invalid float@0-3"},
        {"-Inf", F, "inf", "invalid float@1-4"},
        {"infinity", F, "inf", "invalid float@0-8"},
        {"1_000", Dec, "1000", ""},
        {"-1_000", Dec, "-1000", ""},
        {"+42", Dec, "+42", ""},
        {"1__000", Dec, "1000", "`_` may only go between digits@1-2"},
        {"_1", Dec, "1", "`_` may only go between digits@0-1"},
        {"1_", Dec, "1", "`_` may only go between digits@1-2"},
        {"1_.5", F, "1.5", "`_` may only go between digits@1-2"},
        {"0xff_FF", Hex, "ffFF", ""},
        {"0x", Hex, "", ""},
        {"0o755", Oct, "755", ""},
        {"0b1010", Bin, "1010", ""},
        {"0X1F", Hex, "1F", "radix must be lowercase@0-2"},
        {"-0x1", Hex, "1", "integers with a radix cannot be signed@0-1"},
        {"0x+1", Hex, "", "unexpected sign@2-3"},
        {"0b102", Bin, "", "invalid binary number@4-4"},
        {"0o8é", Oct, "", "invalid octal number@2-2; invalid octal number@3-3"},
        {"0xg", Hex, "", "invalid hexadecimal number@2-2"},
        {"0d1_0", Dec, "10", "redundant integer number prefix@0-2"},
        {"0d1a", Dec, "", "redundant integer number prefix@0-2; invalid integer number@3-3"},
        {"0", Dec, "0", ""},
        {"-0", Dec, "-0", ""},
        {"00", Dec, "", "unexpected leading zero@0-1"},
        {"01", Dec, "", "unexpected leading zero@0-1"},
        {"+01", Dec, "", "unexpected leading zero@1-2"},
        {"0_1", Dec, "", "unexpected leading zero@0-1"},
        {"0.0", F, "0.0", ""},
        {"0e0", F, "0e0", ""},
        {"1e05", F, "1e05", ""},
        {"-1.5E+3_0", F, "-1.5E+30", ""},
        {"3.14_15", F, "3.1415", ""},
        {"01.5", F, "", "unexpected leading zero@0-1"},
        {".5", F, "", "invalid mantissa@0-0"},
        {"+.5", F, "", "invalid mantissa@0-0; invalid float@0-3"},
        {"1.", F, "", "invalid fraction@2-2"},
        {"1.e5", F, "", "invalid fraction@2-2"},
        {"1e", F, "", "invalid exponent@2-2"},
        {"1.5.3", F, "", "invalid float@3-5"},
        {"1979-05-27", D, "1979-05-27", ""},
        {"07:32:00", D, "07:32:00", ""},
        {"1979-05-27 07:32:00", D, "1979-05-27 07:32:00", ""},
        {"123abc", S, "123abc", "string values must be quoted@0-6"},
        {"abc", S, "abc", "string values must be quoted@0-3"},
        {"1 2 3", S, "1 2 3", "string values must be quoted@0-5"},
        {"true false", S, "true false", "string values must be quoted@0-10"},
        {"", S, "", "string values must be quoted@0-0"},
        {"abc'", S, "abc'", "missing opening quote@0-0"},
        {"abc'''", S, "abc'''", "missing opening quote@0-0"},
        {"abc\"", S, "abc\"", "missing opening quote@0-0"},
        {"+", S, "+", "string values must be quoted@0-1"},
        {"++1", Dec, "++1", "redundant numeric sign@1-2"},
        {"+-", S, "+-", "redundant numeric sign@1-2; string values must be quoted@0-2"},
    };
    for (const auto& c : cases) {
        RecordingSink sink;
        DecodedText out;
        const ScalarKind kind =
            Raw{c.raw, Span{0, c.raw.size()}, std::nullopt}.decode_scalar(out, sink);
        EXPECT_EQ(kind, c.kind) << c.raw;
        EXPECT_EQ(out.view(), c.text) << c.raw;
        EXPECT_EQ(sink.summary(), c.errors) << c.raw;
    }
}

TEST(ScalarDecoder, ExpectedListsAndContext) {
    struct Case {
        std::string raw;
        std::string expected;
    };
    const Case cases[] = {
        {"TRUE", "`true`"},        {"NaN", "`nan`"}, {"abc'''", "`'''`"}, {"abc\"\"\"", "`\"\"\"`"},
        {"abc", "literal string"}, {"0X1", "`0x`"},  {"++1", ""},  // an empty list, shown as
                                                                   // "nothing"
        {"0b2", "<none>"},         {".5", "digits"},
    };
    for (const auto& c : cases) {
        RecordingSink sink;
        DecodedText out;
        decode_unquoted_scalar(c.raw, out, sink);
        ASSERT_FALSE(sink.errors.empty()) << c.raw;
        EXPECT_EQ(expected_text(sink.errors[0]), c.expected) << c.raw;
        EXPECT_EQ(sink.errors[0].context, (Span{0, c.raw.size()})) << c.raw;
    }
}

TEST(ScalarDecoder, PlainScalarsStayBorrowed) {
    RecordingSink sink;
    // These scalars have nothing to remove from their middle; even 0xff only loses its prefix from
    // the front. They stay views of the input, and one sink shared by all five shows that none of
    // them reports an error.
    for (std::string_view raw : {"12345", "-1.5e3", "1979-05-27T07:32:00Z", "0xff", "true"}) {
        DecodedText out;
        decode_unquoted_scalar(raw, out, sink);
        EXPECT_TRUE(out.is_borrowed()) << raw;
    }
    EXPECT_TRUE(sink.errors.empty());
}

// parse_float returns nullopt for text it rejects and otherwise the nearest double. Overflow gives
// ±infinity and underflow gives ±0.0 with the sign kept, rather than failing. Long digit strings
// round correctly: the 0.1000... case is the exact value of the double 0.1 plus a tiny excess and
// reads back as 0.1. 2.2250738585072011e-308 is a subnormal just below the smallest normal. Empty
// text, a lone sign, "infinity", a doubled sign, trailing junk and hex floats are all rejected.
TEST(Numbers, ParseFloat) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"1.5", 1.5},
        {"+1.5", 1.5},
        {"-0.0", -0.0},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"0.000000000000000000000000000000000000001e-330", 0.0},
        {"123456789012345678901234567890e-1000", 0.0},
        {"0.1000000000000000055511151231257827021181583404541015625000000000001", 0.1},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"inf", inf},
        {"-inf", -inf},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"infinity", std::nullopt},
        {"+-1", std::nullopt},
        {"1.5x", std::nullopt},
        {"0x1p3", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto v = parse_float(c.text);
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
        if (!v) continue;
        EXPECT_EQ(*v, *c.value) << c.text;
        EXPECT_EQ(std::signbit(*v), std::signbit(*c.value)) << c.text;
    }
    // NaN takes the sign written before it, so -nan sets the sign bit and +nan clears it.
    EXPECT_TRUE(std::isnan(*parse_float("nan")));
    EXPECT_FALSE(std::signbit(*parse_float("+nan")));
    EXPECT_TRUE(std::signbit(*parse_float("-nan")));
}

// parse_integer reads text in the given radix into int64_t. Decimal text may carry a sign, and the
// full range from min to max is accepted. One past either end returns nullopt, as hex
// 8000000000000000 (2^63) does. Hex digits may be either case. A digit outside the radix, empty or
// sign-only text, a doubled sign and leading whitespace all give nullopt.
TEST(Numbers, ParseInteger) {
    struct Case {
        const char* text;
        IntegerRadix radix;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"42", IntegerRadix::Dec, 42},
        {"+42", IntegerRadix::Dec, 42},
        {"-9223372036854775808", IntegerRadix::Dec, std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", IntegerRadix::Dec, std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", IntegerRadix::Dec, std::nullopt},
        {"-9223372036854775809", IntegerRadix::Dec, std::nullopt},
        {"dEaDbEeF", IntegerRadix::Hex, 0xdeadbeef},
        {"7fffffffffffffff", IntegerRadix::Hex, std::numeric_limits<std::int64_t>::max()},
        {"8000000000000000", IntegerRadix::Hex, std::nullopt},
        {"755", IntegerRadix::Oct, 0755},
        {"8", IntegerRadix::Oct, std::nullopt},
        {"1010", IntegerRadix::Bin, 10},
        {"", IntegerRadix::Hex, std::nullopt},
        {"+", IntegerRadix::Dec, std::nullopt},
        {"-", IntegerRadix::Dec, std::nullopt},
        {"+-1", IntegerRadix::Dec, std::nullopt},
        {"1a", IntegerRadix::Dec, std::nullopt},
        {" 1", IntegerRadix::Dec, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_integer(c.text, c.radix), c.value) << c.text;
}

}  // namespace
