/*
 * Tests the TOML writers in toml_literals: to_toml_string and TomlStringBuilder for string values,
 * to_toml_key and TomlKeyBuilder for keys, and to_toml_value for doubles. String and key cases fix
 * the quoting style chosen for each text and the escapes written. Float cases fix the special
 * values, the positional digits with no exponent, and reading back through std::from_chars,
 * including a sweep over seeded random bit patterns. A last test passes every written string or
 * key through toml_syntax's Lexer and Raw::decode_key. It checks that the written form lexes as
 * one token and decodes back to the original text.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "toml_literals/string.hpp"
#include "toml_literals/value.hpp"

using toml_literals::QuoteStyle;
using toml_literals::to_toml_key;
using toml_literals::to_toml_string;
using toml_literals::to_toml_value;
using toml_literals::TomlKeyBuilder;
using toml_literals::TomlStringBuilder;

namespace {

TEST(TomlString, ChoosesPlainestQuotingAndEscapes) {
    struct Case {
        std::string in;
        std::string out;
    };
    using namespace std::string_literals;
    // Multi-line outputs put a newline right after the opening delimiter. TOML drops that newline
    // on reading, so the text's own first character is kept.
    const Case cases[] = {
        {"", R"("")"},
        {"hello", R"("hello")"},
        {"it's", R"("it's")"},
        {R"(say "hi")", R"('say "hi"')"},
        {R"(C:\dir)", R"('C:\dir')"},
        {R"(it's "x")", R"("""it's "x"""")"},
        {R"(a""b')", R"("""a""b'""")"},
        {R"("""')", R"('''"""'''')"},
        {"a\tb", R"("a\tb")"},
        {"a\rb", R"("a\rb")"},
        {"a\r\nb", "\"\"\"\na\\r\nb\"\"\""},
        {"line1\nline2", "\"\"\"\nline1\nline2\"\"\""},
        {"\\\nx", "'''\n\\\nx'''"},
        {"\x1b\x7f\b\f"s + '\0', R"("\u001B\u007F\b\f\u0000")"},
        // Control character and quotes: basic string, every double quote escaped.
        {"\x01\"\"\"'", R"("\u0001\"\"\"'")"},
        // Control character with LF: multi-line basic; the third quote in a row is escaped.
        {"\x01\n\"\"\"\"", "\"\"\"\n\\u0001\n\"\"\\\"\"\"\"\""},
        {"é\\'", R"('''é\'''')"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_toml_string(c.in), c.out) << c.in;
}

// as_default() returns the chosen QuoteStyle together with a flag. A text with a newline, three
// double quotes and a trailing backslash gets multi-line literal with the flag set. The text it's
// "x" gets multi-line basic with the flag cleared.
TEST(TomlString, StyleFlags) {
    EXPECT_EQ(TomlStringBuilder("it's \"x\"").as_default(),
              (toml_literals::StringStyle{QuoteStyle::MultiLineBasicString, false}));
    EXPECT_EQ(TomlStringBuilder("a\n\"\"\"\\").as_default(),
              (toml_literals::StringStyle{QuoteStyle::MultiLineLiteralString, true}));
}

// A key made only of ASCII letters, digits, - and _ stays bare, which as_default() reports as no
// style. Any other key is quoted, including an empty or non-ASCII one. The quoting is basic by
// default and literal when the key holds a double quote or backslash but no single quote. With
// both quote kinds, or with a newline, the key stays basic and is escaped, so a key never takes a
// multi-line form.
TEST(TomlKey, BareOrQuoted) {
    struct Case {
        std::string in;
        std::optional<QuoteStyle> style;
        std::string out;
    };
    const Case cases[] = {
        {"a-b_9", std::nullopt, "a-b_9"},
        {"", QuoteStyle::BasicString, R"("")"},
        {"a b", QuoteStyle::BasicString, R"("a b")"},
        {"é", QuoteStyle::BasicString, R"("é")"},
        {"it's", QuoteStyle::BasicString, R"("it's")"},
        {R"(a"b)", QuoteStyle::LiteralString, R"('a"b')"},
        {R"(a\b)", QuoteStyle::LiteralString, R"('a\b')"},
        {R"(a"b')", QuoteStyle::BasicString, R"("a\"b'")"},
        {"a\nb'", QuoteStyle::BasicString, R"("a\nb'")"},
        {"a\\'", QuoteStyle::BasicString, R"("a\\'")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TomlKeyBuilder(c.in).as_default(), c.style) << c.in;
        EXPECT_EQ(to_toml_key(c.in), c.out) << c.in;
    }
}

// Shortest digits, written positionally: zeros pad large exponents and small ones alike.
struct FloatCase {
    double in;
    std::string out;
};

// Builds a run of '0' so that cases with hundreds of padding zeros can be written by count.
std::string zeros(std::size_t n) {
    return std::string(n, '0');
}

// Shared by the formatting test and the round-trip test, so each finite expected text is also
// checked to read back as its double. NaN prints as nan with its sign kept, and infinities print
// as inf. Every finite value is written without an exponent and with at least one digit after the
// point: 1.0 not 1, and 1e-7 as 0.0000001.
std::vector<FloatCase> float_cases() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double max = std::numeric_limits<double>::max();
    // For max, the 17 shortest digits plus 292 zeros put the last digit at the 10^308 place. The
    // smallest subnormal, 5e-324, puts its single 5 at the 324th place after the point, hence 323
    // zeros. The smallest normal value starts its digits at the 308th place, after 307 zeros.
    return {
        {nan, "nan"},
        {std::copysign(nan, -1.0), "-nan"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {inf, "inf"},
        {-inf, "-inf"},
        {0.1, "0.1"},
        {1e-7, "0.0000001"},
        {1.0, "1.0"},
        {-3.0, "-3.0"},
        {2.5, "2.5"},
        {100.0, "100.0"},
        {123.456, "123.456"},
        {-123.456, "-123.456"},
        {0.1 + 0.2, "0.30000000000000004"},
        {4.35e-5, "0.0000435"},
        {1e20, "100000000000000000000.0"},
        {-1.5e-3, "-0.0015"},
        // Past 2^53 the shortest digits end in zeros, not in the binary expansion
        // (1e23 is 99999999999999991611392 exactly).
        {9007199254740994.0, "9007199254740994.0"},
        {1152921504606846976.0, "1152921504606847000.0"},
        {1e22, "1" + zeros(22) + ".0"},
        {1e23, "1" + zeros(23) + ".0"},
        {-1e23, "-1" + zeros(23) + ".0"},
        {1e300, "1" + zeros(300) + ".0"},
        {max, "17976931348623157" + zeros(292) + ".0"},
        {-max, "-17976931348623157" + zeros(292) + ".0"},
        {5e-324, "0." + zeros(323) + "5"},
        {-5e-324, "-0." + zeros(323) + "5"},
        {2.2250738585072014e-308, "0." + zeros(307) + "22250738585072014"},
    };
}

// Compares the exact text for every case, NaN and the infinities included.
TEST(TomlFloat, SpecialFormsAndPositionalDigits) {
    for (const auto& c : float_cases())
        EXPECT_EQ(to_toml_value(c.in), c.out) << c.in;
}

// Reads back as the same double (sign of zero included) with the plain decimal reader.
void expect_reads_back(double v) {
    const std::string s = to_toml_value(v);
    double back = 0;
    // Checking that r.ptr reached the end catches text that from_chars accepts only in part.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), back);
    EXPECT_EQ(r.ec, std::errc()) << s;
    EXPECT_EQ(r.ptr, s.data() + s.size()) << s;
    EXPECT_EQ(back, v) << s;
    // == treats 0.0 and -0.0 as equal, so the sign bit is compared separately.
    EXPECT_EQ(std::signbit(back), std::signbit(v)) << s;
}

// Adds values whose shortest form needs many digits, along with the edges of the double range: the
// smallest normal, the smallest subnormal and the largest finite. It then re-checks every finite
// value from float_cases. 9007199254740993.0 is 2^53+1, which a double cannot hold, so the test
// covers the nearest double the literal rounds to.
TEST(TomlFloat, RoundTrips) {
    const double values[] = {0.1 + 0.2,
                             1.0 / 3.0,
                             123456.789e10,
                             9007199254740993.0,
                             2.2250738585072014e-308,
                             4.9406564584124654e-324,
                             1.7976931348623157e308};
    for (double v : values)
        expect_reads_back(v);
    for (const auto& c : float_cases())
        if (std::isfinite(c.in)) expect_reads_back(c.in);
}

// Doubles of every magnitude: the text reads back, never has an exponent, always reads as a
// float and holds at most 17 significant digits; below 2^53 it is the fixed form.
TEST(TomlFloat, AnyBitPatternIsShortestAndPositional) {
    // A fixed seed gives the same 20000 bit patterns on every run, so a failure reproduces.
    std::mt19937_64 bits(20240531);
    for (int i = 0; i < 20000; ++i) {
        // Random raw bits make every exponent field equally likely. Sampling values from a range
        // would cluster at a few magnitudes.
        const double v = std::bit_cast<double>(bits());
        // NaN, the infinities and both zeros are skipped because they have their own spelled
        // forms.
        if (!std::isfinite(v) || v == 0.0) continue;
        SCOPED_TRACE(v);
        expect_reads_back(v);
        const std::string s = to_toml_value(v);
        // Only a sign, digits and a point may appear. The point is required and is never the last
        // character, which rules out exponents and makes the text read as a float rather than an
        // integer.
        ASSERT_EQ(s.find_first_not_of("-0123456789."), std::string::npos) << s;
        ASSERT_NE(s.find('.'), std::string::npos) << s;
        ASSERT_FALSE(s.ends_with('.')) << s;
        std::string digits;
        for (char c : s)
            if (c != '-' && c != '.') digits += c;
        // Leading zeros, as in 0.000..., and trailing padding zeros are stripped before counting,
        // so only significant digits count toward 17. For example, -0.0015 gives "00015" and
        // counts 2.
        const auto lead = digits.find_first_not_of('0');
        const auto last = digits.find_last_not_of('0');
        EXPECT_LE(last - lead + 1, 17u) << s;
        // Below 2^53, std::to_chars in fixed format with no precision gives the shortest
        // round-tripping fixed text. The writer must match it, with ".0" appended when to_chars
        // printed an integer. 400 characters hold any value in this range, the smallest subnormal
        // included.
        if (std::fabs(v) < 0x1p53) {
            std::array<char, 400> buf;
            const auto r =
                std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
            std::string fixed(buf.data(), r.ptr);
            if (fixed.find('.') == std::string::npos) fixed += ".0";
            EXPECT_EQ(s, fixed);
        }
    }
}

}  // namespace

#include "toml_syntax/decoder.hpp"
#include "toml_syntax/lexer.hpp"

namespace {

// Counts reported parse errors without keeping them; the round-trip test compares the count.
struct NoErrors final : toml_syntax::ErrorSink {
    int count = 0;
    void report_error(toml_syntax::ParseError) override { ++count; }
};

// What the writer produces must lex as one string token and decode back to the same text.
TEST(TomlString, WrittenFormReadsBack) {
    using namespace std::string_literals;
    // These texts reach each quoting style: runs of both quote kinds, a leading newline, CRLF, a
    // trailing backslash, backslash-newline, NUL and other control bytes, and multi-byte UTF-8.
    const std::string texts[] = {
        "",
        "plain",
        "it's \"quoted\"",
        "\"\"\"'''",
        "a\"",
        "a\"\"",
        "'a'",
        "tab\there",
        "multi\nline\n",
        "\nstarts with newline",
        "\r\n",
        "ends with backslash\\",
        "\\\n  continued",
        "nul\0byte\x1b\x7f"s,
        "\"\"\"\"\"\"\n\\",
        "''''\n\"\"\"\"",
        "é 😀",
    };
    for (const auto& text : texts) {
        for (bool as_key : {false, true}) {
            std::string written;
            std::optional<QuoteStyle> style;
            if (as_key) {
                style = TomlKeyBuilder(text).as_default();
                written = to_toml_key(text);
            } else {
                style = TomlStringBuilder(text).as_default().style;
                written = to_toml_string(text);
            }
            // Exactly two tokens are required, and the first must span the whole written text, so
            // nothing inside it closes the string early.
            const auto tokens = toml_syntax::Lexer(written).into_vec();
            ASSERT_EQ(tokens.size(), 2u) << written;
            EXPECT_EQ(tokens[0].span, (toml_syntax::Span{0, written.size()})) << written;
            NoErrors sink;
            toml_syntax::DecodedText out;
            // The written form is decoded as a key under the style the writer reported. A
            // multi-line style draws exactly one key error while the text still decodes, so the
            // same call checks string and key output alike.
            toml_syntax::Raw{written, {0, written.size()}, style}.decode_key(out, sink);
            const bool multi_line = style == QuoteStyle::MultiLineBasicString ||
                                    style == QuoteStyle::MultiLineLiteralString;
            EXPECT_EQ(out.view(), text) << written;
            // Keys never take a multi-line form; strings decode cleanly.
            EXPECT_EQ(sink.count, multi_line ? 1 : 0) << written;
            if (as_key) {
                EXPECT_FALSE(multi_line) << written;
            }
        }
    }
}

}  // namespace
