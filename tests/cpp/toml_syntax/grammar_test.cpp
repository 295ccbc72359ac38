/*
 * Tests the TOML grammar by turning each parse into a compact event-code string and a first-error
 * string, then comparing them with expected text. Every parse goes through parse(), which runs the
 * grammar twice: once over the lexed token vector and once over the lexer itself. Both runs write
 * into an EventList wrapped by ValidateWhitespace and a RecursionGuard of depth 80, and both must
 * agree. KeepAll collects errors in the order they are reported. Later tests drive EventList,
 * RecursionGuard and ValidateWhitespace directly to check offset limits, buffer growth, nesting
 * bounds and comment checks.
 */
#include "toml_syntax/grammar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "toml_syntax/event.hpp"
#include "toml_syntax/source.hpp"

namespace toml_syntax {
namespace {

// Error sink that keeps every reported error in report order, so tests can read the first one, all
// descriptions, or compare whole lists between two readings.
struct KeepAll final : ErrorSink {
    std::vector<ParseError> errors;
    void report_error(ParseError e) override { errors.push_back(std::move(e)); }
};

// Renders one event as its kind code, then a quote marker when the event carries a quote style,
// then start-end offsets. For example, a basic-string key over bytes 8-11 becomes K"8-11 in the
// expected strings below.
std::string code(const Event& e) {
    // Indexed by the integer value of EventKind, so the table needs one entry per kind, in
    // enumerator order.
    static constexpr std::string_view kCodes[] = {"T[", "T]", "A[", "A]", "{", "}", "[", "]", "K",
                                                  ".",  "=",  "S",  ",",  "W", "C", "N", "X"};
    std::string out(kCodes[static_cast<int>(e.kind)]);
    if (e.quote) {
        switch (*e.quote) {
            case QuoteStyle::BasicString:
                out += '"';
                break;
            case QuoteStyle::LiteralString:
                out += '\'';
                break;
            case QuoteStyle::MultiLineBasicString:
                out += "\"\"\"";
                break;
            case QuoteStyle::MultiLineLiteralString:
                out += "'''";
                break;
        }
    }
    return out + std::to_string(e.span.start) + "-" + std::to_string(e.span.end);
}

// Formats an expected list in one of three ways: "-" when the error carries none, "nothing" when
// the list is present but empty, and otherwise items joined by commas. Literals go in backquotes
// and a lone newline is shown as the word newline, giving text such as `newline`, `#`.
std::string expected_text(const std::optional<ExpectedList>& list) {
    if (!list) return "-";
    if (list->empty()) return "nothing";
    std::string out;
    for (const Expected& e : *list) {
        if (!out.empty()) out += ", ";
        const std::string text = e.text == "\n" ? "newline" : std::string(e.text);
        out += e.kind == Expected::Kind::Literal ? "`" + text + "`" : text;
    }
    return out;
}

// Result of one parse: the taken event buffer and every error from the sink, with helpers that
// turn them into the strings the test tables compare against.
struct Parsed {
    EventBuffer events;
    std::vector<ParseError> errors;

    std::string event_codes() const {
        std::string out;
        for (const Event& e : events)
            out += (out.empty() ? "" : " ") + code(e);
        return out;
    }
    // "description @start-end expected" of the first error, or "" when there is none.
    std::string first_error() const {
        if (errors.empty()) return "";
        const ParseError& e = errors.front();
        // An error without an unexpected span is printed with a default-constructed Span rather
        // than skipped, so the text always has an @start-end part.
        const Span at = e.unexpected.value_or(Span{});
        return e.description + " @" + std::to_string(at.start) + "-" + std::to_string(at.end) +
               " " + expected_text(e.expected);
    }
    // Only the descriptions, in report order, for tests that check which errors arrive and in what
    // sequence.
    std::vector<std::string> descriptions() const {
        std::vector<std::string> out;
        for (const auto& e : errors)
            out.push_back(e.description);
        return out;
    }
};

// Everything an error says, for comparing two parses.
std::string error_text(const ParseError& e) {
    // Absent spans print as "-", so an error with no context is told apart from one whose context
    // is an empty span.
    auto span = [](const std::optional<Span>& s) {
        return s ? std::to_string(s->start) + "-" + std::to_string(s->end) : std::string("-");
    };
    return e.description + " " + span(e.context) + " " + span(e.unexpected) + " " +
           expected_text(e.expected);
}

// The chain every parse uses: nesting guard around whitespace checks around the event list.
// `Tokens` is the token list or the lexer the grammar reads from.
template <class Tokens>
Parsed parse_tokens(std::string_view text, const Tokens& tokens, bool single_value) {
    // The chain is built inside out. Events land in list; validate wraps list and checks
    // whitespace and comments against text; guard wraps validate and caps nesting. The grammar
    // only ever sees guard.
    EventList list;
    ValidateWhitespace validate(list, text);
    // Depth 80 is what the RecursionGuard tests below rely on: eighty nested containers pass and
    // the eighty-first is refused.
    RecursionGuard guard(validate, 80);
    KeepAll sink;
    if (single_value) {
        parse_value(tokens, guard, sink);
    } else {
        parse_document(tokens, guard, sink);
    }
    // The events are taken from the list only after the grammar has finished, and each call builds
    // a fresh list and sink.
    return Parsed{list.take(), std::move(sink.errors)};
}

// Parses from the token list and, as the document model does, from the lexer directly; both
// must give the same events and errors.
Parsed parse(std::string_view text, bool single_value = false) {
    const Source source(text);
    // The vector reading is the one returned; the streamed reading only has to match it, event
    // string for event string and error for error.
    Parsed listed = parse_tokens(text, source.lex().into_vec(), single_value);
    const Parsed streamed = parse_tokens(text, source.lex(), single_value);
    // If the error counts differ, the loop below compares only the shared prefix, so this size
    // check is what reports extra or missing errors.
    EXPECT_EQ(streamed.event_codes(), listed.event_codes()) << "input: " << text;
    EXPECT_EQ(streamed.errors.size(), listed.errors.size()) << "input: " << text;
    for (std::size_t i = 0; i < std::min(streamed.errors.size(), listed.errors.size()); ++i)
        EXPECT_EQ(error_text(streamed.errors[i]), error_text(listed.errors[i])) << text;
    return listed;
}

// One input and its expected event codes, joined by single spaces.
struct EventCase {
    std::string_view text;
    std::string_view events;
};

TEST(Grammar, WellFormedDocuments) {
    // Every input here must give no error. Some inputs, such as "a = 1 2", "= 1" or "a = {b}", are
    // accepted with empty keys (K0-0), empty or supplied scalars (S4-4, S'6-6) or a whole-run
    // scalar (S4-7), and are left to the decoder. In the BOM case, events start at offset 3, after
    // the skipped mark.
    const EventCase cases[] = {
        {"a = 1\n", "K0-1 W1-2 =2-3 W3-4 S4-5 N5-6"},
        {"a = 1", "K0-1 W1-2 =2-3 W3-4 S4-5"},
        {"a=1#c\n", "K0-1 =1-2 S2-3 C3-5 N5-6"},
        {"a . 'b'.\"c\" = 1", "K0-1 W1-2 .2-3 W3-4 K'4-7 .7-8 K\"8-11 W11-12 =12-13 W13-14 S14-15"},
        {"x = \"s\"", "K0-1 W1-2 =2-3 W3-4 S\"4-7"},
        {"x = '''s'''", "K0-1 W1-2 =2-3 W3-4 S'''4-11"},
        {"d = 1979-05-27 07:32:00", "K0-1 W1-2 =2-3 W3-4 S4-23"},
        {"f = 3.14", "K0-1 W1-2 =2-3 W3-4 S4-8"},
        {"f = .5", "K0-1 W1-2 =2-3 W3-4 S4-6"},
        {"a = 1 2", "K0-1 W1-2 =2-3 W3-4 S4-7"},
        {"a = \n", "K0-1 W1-2 =2-3 W3-4 S4-4 N4-5"},  // the decoder reports the empty value
        {"= 1", "K0-0 =0-1 W1-2 S2-3"},
        {".a = 1", "K0-0 .0-1 K1-2 W2-3 =3-4 W4-5 S5-6"},
        {"[a]\n", "T[0-1 K1-2 T]2-3 N3-4"},
        {"[ a.b ] # c", "T[0-1 W1-2 K2-3 .3-4 K4-5 W5-6 T]6-7 W7-8 C8-11"},
        {"[[a]]", "A[0-2 K2-3 A]3-5"},
        {"[ [a]]", "T[0-1 W1-2 K2-2 X2-3 X3-4 X4-5 X5-6"},  // empty key for the decoder
        {"a = [1, [2], {}]",
         "K0-1 W1-2 =2-3 W3-4 [4-5 S5-6 ,6-7 W7-8 [8-9 S9-10 ]10-11 ,11-12 W12-13 {13-14 "
         "}14-15 ]15-16"},
        {"a = [1, ]", "K0-1 W1-2 =2-3 W3-4 [4-5 S5-6 ,6-7 W7-8 ]8-9"},
        {"a = [\n1, # c\n]", "K0-1 W1-2 =2-3 W3-4 [4-5 N5-6 S6-7 ,7-8 W8-9 C9-12 N12-13 ]13-14"},
        {"a = {b = 1, c.d = 'x'}",
         "K0-1 W1-2 =2-3 W3-4 {4-5 K5-6 W6-7 =7-8 W8-9 S9-10 ,10-11 W11-12 K12-13 .13-14 K14-15 "
         "W15-16 =16-17 W17-18 S'18-21 }21-22"},
        // Inline tables may span lines, hold comments and end with a comma.
        {"a = {\n b = 1, # c\n}",
         "K0-1 W1-2 =2-3 W3-4 {4-5 N5-6 W6-7 K7-8 W8-9 =9-10 W10-11 S11-12 ,12-13 W13-14 "
         "C14-17 N17-18 }18-19"},
        {"a = {= 1}", "K0-1 W1-2 =2-3 W3-4 {4-5 K5-5 =5-6 W6-7 S7-8 }8-9"},
        {"a = {.b = 1}", "K0-1 W1-2 =2-3 W3-4 {4-5 K5-5 .5-6 K6-7 W7-8 =8-9 W9-10 S10-11 }11-12"},
        // A key without value: supplied "=" and literal-string scalar, left to the decoder.
        {"a = {b}", "K0-1 W1-2 =2-3 W3-4 {4-5 K5-6 =6-6 S'6-6 }6-7"},
        {"a = {b = }", "K0-1 W1-2 =2-3 W3-4 {4-5 K5-6 W6-7 =7-8 W8-9 S'9-9 }9-10"},
        {"\xEF\xBB\xBF"
         "a = 1",
         "K3-4 W4-5 =5-6 W6-7 S7-8"},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.text);
        EXPECT_EQ(p.event_codes(), c.events) << "input: " << c.text;
        EXPECT_EQ(p.first_error(), "") << "input: " << c.text;
    }
}

// Common lines are read straight from the text when the grammar reads from the lexer: runs of
// such lines, and every way of leaving their shape partway, give the events and errors of the
// general rules (`parse` compares both readings).
TEST(Grammar, CommonLinesReadAsTheGeneralRulesReadThem) {
    // The first block holds texts made only of common lines. Each must still give exactly the
    // events of the general rules and no error, including a CRLF line end (N27-29) and a
    // multi-word value (S33-38).
    const EventCase cases[] = {
        {"a = 1\n\n[t]\nb = 'x'  # c\n[[u.v]]\nc.d = 2\n",
         "K0-1 W1-2 =2-3 W3-4 S4-5 N5-6 N6-7 T[7-8 K8-9 T]9-10 N10-11 K11-12 W12-13 =13-14 "
         "W14-15 S'15-18 W18-20 C20-23 N23-24 A[24-26 K26-27 .27-28 K28-29 A]29-31 N31-32 "
         "K32-33 .33-34 K34-35 W35-36 =36-37 W37-38 S38-39 N39-40"},
        {"a = {b = 1, \"c\" = [2, {d = 3}], e = { }}\n",
         "K0-1 W1-2 =2-3 W3-4 {4-5 K5-6 W6-7 =7-8 W8-9 S9-10 ,10-11 W11-12 K\"12-15 W15-16 "
         "=16-17 W17-18 [18-19 S19-20 ,20-21 W21-22 {22-23 K23-24 W24-25 =25-26 W26-27 S27-28 "
         "}28-29 ]29-30 ,30-31 W31-32 K32-33 W33-34 =34-35 W35-36 {36-37 W37-38 }38-39 }39-40 "
         "N40-41"},
        {"a = [\n  1,\n  'x' ,\n]\nb = 2\n",
         "K0-1 W1-2 =2-3 W3-4 [4-5 N5-6 W6-8 S8-9 ,9-10 N10-11 W11-13 S'13-16 W16-17 ,17-18 "
         "N18-19 ]19-20 N20-21 K21-22 W22-23 =23-24 W24-25 S25-26 N26-27"},
        {"# c\n  a = 1\n\t[t]  \n  # d\n \n",
         "C0-3 N3-4 W4-6 K6-7 W7-8 =8-9 W9-10 S10-11 N11-12 W12-13 T[13-14 K14-15 T]15-16 "
         "W16-18 N18-19 W19-21 C21-24 N24-25 W25-26 N26-27"},
        {"d = 1979-05-27 07:32:00 # c\r\nx = a.b c\n",
         "K0-1 W1-2 =2-3 W3-4 S4-23 W23-24 C24-27 N27-29 K29-30 W30-31 =31-32 W32-33 S33-38 "
         "N38-39"},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.text);
        EXPECT_EQ(p.event_codes(), c.events) << "input: " << c.text;
        EXPECT_EQ(p.first_error(), "") << "input: " << c.text;
    }
    // Lines that leave the common shape partway, in every piece of it (some are errors only for
    // the decoders).
    const std::string_view broken[] = {
        "a = 1 x\n",
        "a = {b = 1 c = 2}\n",
        "a = {b = 1,, c = 2}\n",
        "a = {b = 1, c}\n",
        "a = {b = 1, c.d = }\n",
        "a = [1 2]\n",
        "a = [1,,2]\n",
        "a = [1, {b = 2} {c = 3}]\n",
        "[a]]\n",
        "[a.]\n",
        "[[a]\n",
        "[a] x\n",
        "a = 1\r",
        "a = \"x\nb = 1\n",
        "a = {b = 1",
        "a = [1, 2",
        "a = [{b = 1",
        "a = {b = [1",
        "a = 1\n\r\n",
        "a = 1 # \x01\n",
        "[a] # \x7f\n",
        "  .a = 1\n",
        "  = 1\n",
        "  , x\n",
        "# c",
        "# c\r\n",
        "  a.b = 1\n",
    };
    // Nothing is asserted here directly: parse itself fails the test if the list reading and the
    // lexer reading differ in events or errors.
    for (const std::string_view text : broken)
        parse(text);
}

// One input and the expected output of Parsed::first_error for it.
struct ErrorCase {
    std::string_view text;
    std::string_view first_error;  // description @unexpected expected
};

// Each case checks only the first error, with its unexpected span and what was expected. For
// instance, "a = [1,,2]" flags the second comma at 7-8 and expects a value there. Zero-width spans
// such as @1-1 mark the place where a token was missing.
TEST(Grammar, ReportsFirstError) {
    const ErrorCase cases[] = {
        {"a\n", "key with no value @1-1 `=`"},
        {"a.b\n", "key with no value @3-3 `=`"},
        {".\n", "missing value for key @1-1 `=`"},
        {"a = = 1", "extra `=` @4-5 nothing"},
        {"a = 1, b = 2", "unexpected key or value @5-5 `newline`, `#`"},
        {"[a]x", "unexpected key or value @3-3 `newline`, `#`"},
        {"[a\n", "unclosed table @2-2 `]`"},
        {"[a \n", "unclosed table @2-2 `]`"},
        {"[[a]\n", "unclosed array table @4-4 `]`"},
        {"[[a] ]\n", "unclosed array table @4-4 `]`"},
        {"[[a", "unclosed array table @3-3 `]]`"},
        {"] x", "missing table open @0-0 `[`"},
        {", x", "invalid key-value pair @0-0 key"},
        {"{", "invalid key-value pair @0-0 key"},
        {"a = ]", "missing array opening @4-4 `[`"},
        {"a = }", "missing inline table opening @4-4 `{`"},
        {"a = [1,,2]", "extra comma in array @7-8 value"},
        {"a = [,]", "extra comma in array @5-6 value"},
        {"a = [1 = 2]", "unexpected `=` in array @7-8 value, `]`"},
        {"a = [1 [2]]", "missing comma between array elements @7-7 `,`"},
        {"a = [1 }]", "missing comma between array elements @7-7 `,`"},
        {"a = [}]", "missing inline table opening @5-5 `{`"},
        {"a = [1", "unclosed array @6-6 `]`"},
        {"a = [1,\n  ", "unclosed array @7-7 `]`"},
        {"a = [1, # c", "unclosed array @7-7 `]`"},
        {"a = [[1, # c", "unclosed array @8-8 `]`"},
        {"a = {b = 1 # c", "unclosed inline table @10-10 `}`"},
        {"a = {b = 1", "unclosed inline table @10-10 `}`"},
        {"a = {b", "unclosed inline table @6-6 `}`"},
        {"a = {,}", "extra comma in inline table @5-5 key"},
        {"a = {b,}", "extra comma in inline table @6-6 `=`"},
        {"a = {b = ,}", "extra comma in inline table @9-9 value"},
        {"a = {[1]}", "missing key for inline table element @5-5 key"},
        {"a = {b = 1 {}}", "missing key for inline table element @11-11 `,`"},
        {"a = {]}", "invalid inline table element @5-5 key"},
        {"a = {b]}", "invalid inline table element @6-6 `=`"},
        {"a = {b = 1]}", "invalid inline table element @10-10 `,`"},
        {"a = {b = ]}", "missing array opening @9-9 `[`"},
        {"a = {b c}", "missing assignment between key-value pairs @7-7 `=`"},
        {"a = {b [1]}", "missing assignment between key-value pairs @7-7 `=`"},
        {"a = {b = = 1}", "extra assignment between key-value pairs @9-9 value"},
        {"a = {b = 1 b = 2}", "extra assignment between key-value pairs @13-13 `,`"},
        {"a = {b = \"x\" c = 2}", "missing comma between key-value pairs @13-13 `,`"},
        // Receiver checks.
        {"a = 1\r", "carriage return must be followed by newline @6-6 `newline`"},
        {"a\rb", "key with no value @1-1 `=`"},
        {"#\x01\n", "invalid comment character @1-1 printable characters"},
        {"a = 1 # \x7f", "invalid comment character @8-8 printable characters"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.text).first_error(), c.first_error) << "input: " << c.text;
    }
}

// Recovery must not drop input: skipped tokens become X events, and missing delimiters are
// supplied as zero-width events. Examples are the ]6-6 that closes "a = [1" and the ,7-7 inserted
// between 1 and [2]. In "a = [1, # c" the supplied closer comes after the comment events but
// points back to offset 7, so events are not always in offset order.
TEST(Grammar, RecoveryKeepsEveryTokenAsAnEvent) {
    const EventCase cases[] = {
        {"a = 1, b\nc = 2",
         "K0-1 W1-2 =2-3 W3-4 S4-5 X5-6 W6-7 X7-8 N8-9 K9-10 W10-11 =11-12 W12-13 S13-14"},
        {"a = = 1", "K0-1 W1-2 =2-3 W3-4 X4-5 W5-6 S6-7"},
        {"a b = 1\n", "K0-1 W1-2 X2-3 W3-4 X4-5 W5-6 X6-7 N7-8"},
        {"a = [1 [2]]", "K0-1 W1-2 =2-3 W3-4 [4-5 S5-6 W6-7 ,7-7 [7-8 S8-9 ]9-10 ]10-11"},
        {"a = [1", "K0-1 W1-2 =2-3 W3-4 [4-5 S5-6 ]6-6"},
        {"a = [1, # c", "K0-1 W1-2 =2-3 W3-4 [4-5 S5-6 ,6-7 W7-8 C8-11 ]7-7"},
        {"a = {b = 1 # c",
         "K0-1 W1-2 =2-3 W3-4 {4-5 K5-6 W6-7 =7-8 W8-9 S9-10 W10-11 C11-14 }10-10"},
        {"a = {b", "K0-1 W1-2 =2-3 W3-4 {4-5 K5-6 =6-6 S'6-6 }6-6"},
        {"a = {b =", "K0-1 W1-2 =2-3 W3-4 {4-5 K5-6 W6-7 =7-8 S'8-8 }8-8"},
        // A skipped opener and its closer both become error events.
        {"a = {[1]}", "K0-1 W1-2 =2-3 W3-4 {4-5 X5-6 X6-7 X7-8 }8-9"},
        // Only the closer's own kind is counted: the "}" ends the brace skip inside "[".
        {"a = {{[}]}}", "K0-1 W1-2 =2-3 W3-4 {4-5 X5-6 X6-7 X7-8 X8-9 }9-10 X10-11"},
        {"a = ]", "K0-1 W1-2 =2-3 W3-4 [4-4 ]4-5"},
        {"[a", "T[0-1 K1-2"},
        {"[[a] ]\n", "A[0-2 K2-3 X3-4 W4-5 X5-6 N6-7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.text).event_codes(), c.events) << "input: " << c.text;
    }
}

// Long texts, so that the lexer is read in many pieces, with errors and recovery throughout.
TEST(Grammar, LongTextsReadFromTheLexer) {
    // Nine pieces, most with an error or a recovery case; the loop below repeats them in order
    // sixty times.
    const std::string_view pieces[] = {
        "[t.x]  # c\n",
        "a = [1, {b = 2}, ]\n",
        "c = {d = \"e\", f = [1 2]}\r\n",
        "g = = 1\n",
        "[[h]\n",
        "i = [1,,2\n",
        "j = {k = 1 l = 2}\n",
        "] x\n",
        "m = 1979-05-27 07:32:00\n",
    };
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += pieces[i % std::size(pieces)];
    // There are three cuts: the whole text, the text without its final newline, and a cut just
    // past the middle that can end inside a line. Each must still give errors both as a document
    // and as a single value.
    for (const std::size_t cut : {text.size(), text.size() - 1, text.size() / 2 + 3}) {
        const Parsed p = parse(std::string_view(text).substr(0, cut));
        EXPECT_FALSE(p.errors.empty());
        EXPECT_FALSE(parse(std::string_view(text).substr(0, cut), true).errors.empty());
    }
}

TEST(Grammar, ErrorsArriveInTokenOrder) {
    // Grammar errors and whitespace-check errors are interleaved in this text. They must come out
    // in text order, not grouped by the layer that reported them.
    const Parsed p = parse("a = [1,,2 # \x01\n] x\n[b\n\r");
    EXPECT_EQ(p.descriptions(),
              (std::vector<std::string>{"extra comma in array", "invalid comment character",
                                        "unexpected key or value", "unclosed table",
                                        "carriage return must be followed by newline"}));
    const ParseError& unexpected = p.errors[2];
    // Offsets 15-17 cover the blank after the "]" and the stray x.
    EXPECT_EQ(unexpected.context, (Span{15, 17}));  // from the blank before it
}

// Context spans point at the construct an error belongs to. Here 0-4 is "[a.b" up to the stray c,
// 4-5 is the inline table's "{", and 9-10 is the "]" standing where a value should be.
TEST(Grammar, ContextSpans) {
    const Parsed header = parse("[a.b c]");
    ASSERT_FALSE(header.errors.empty());
    EXPECT_EQ(header.errors[0].context, (Span{0, 4}));
    const Parsed inline_table = parse("x = {a = 1]}");
    ASSERT_FALSE(inline_table.errors.empty());
    EXPECT_EQ(inline_table.errors[0].context, (Span{4, 5}));
    const Parsed missing_open = parse("x = {a = ]}");
    ASSERT_FALSE(missing_open.errors.empty());
    EXPECT_EQ(missing_open.errors[0].context, (Span{9, 10}));
}

// In single-value mode the grammar reads one value and nothing else. Empty input gives an empty
// scalar with no error. Anything after the value, even a newline, a comment or a leading blank,
// becomes X events under one "unexpected content" error; " 1" therefore yields an empty scalar at
// 0 first.
TEST(Grammar, SingleValue) {
    struct Case {
        std::string_view text, events, error;
    };
    const Case cases[] = {
        {"1", "S0-1", ""},
        {"", "S0-0", ""},
        {"[1, {a = 2}]", "[0-1 S1-2 ,2-3 W3-4 {4-5 K5-6 W6-7 =7-8 W8-9 S9-10 }10-11 ]11-12", ""},
        {"1\n", "S0-1 X1-2", "unexpected content @1-1 nothing"},
        {"1 # c", "S0-1 X1-2 X2-5", "unexpected content @1-1 nothing"},
        {" 1", "S0-0 X0-1 X1-2", "unexpected content @0-0 nothing"},
        {"1, 2", "S0-1 X1-2 X2-3 X3-4", "unexpected content @1-1 nothing"},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.text, true);
        EXPECT_EQ(p.event_codes(), c.events) << "input: " << c.text;
        EXPECT_EQ(p.first_error(), c.error) << "input: " << c.text;
    }
}

// Opens minus closes over the event list: never negative, and its maximum.
std::pair<bool, long> nesting(const EventBuffer& events) {
    // Only array and inline-table opens and closes are counted, not table headers. Once depth dips
    // below zero, never_negative stays false, so a single stray close anywhere fails the check.
    long depth = 0, max_depth = 0;
    bool never_negative = true;
    for (const Event& e : events) {
        if (e.kind == EventKind::ArrayOpen || e.kind == EventKind::InlineTableOpen) ++depth;
        if (e.kind == EventKind::ArrayClose || e.kind == EventKind::InlineTableClose) --depth;
        never_negative = never_negative && depth >= 0;
        max_depth = std::max(max_depth, depth);
    }
    return {never_negative, max_depth};
}

// Three shapes are tested: arrays only, inline tables only, and both alternating. Each is nested
// 80 deep around a scalar and must parse cleanly; replacing the scalar with [1] makes that array
// the 81st level.
TEST(RecursionGuard, EightyLevelsPassTheEightyFirstIsRefused) {
    for (const std::string_view open : {"[", "{a=", "[{a="}) {
        std::string text = "x = ";
        std::string close;
        for (int i = 0; i < 80; ++i) {
            // For the mixed shape, even i opens "[" and odd i opens "{a=". close is built by
            // prepending, so the closers come out in reverse order of the openers.
            const std::string_view o = open.size() == 4 ? (i % 2 ? "{a=" : "[") : open;
            text += o;
            close.insert(0, o == "[" ? "]" : "}");
        }
        EXPECT_EQ(parse(text + "1" + close).first_error(), "") << open;

        const Parsed deep = parse(text + "[1]" + close);
        ASSERT_EQ(deep.descriptions(),
                  std::vector<std::string>{"cannot recurse further; max recursion depth met"});
        // at is the offset of the refused "[", since text ends just before it. The error has only
        // this unexpected span, with no context and no expected list.
        const std::size_t at = text.size();
        EXPECT_EQ(deep.errors[0].unexpected, (Span{at, at + 1}));
        EXPECT_FALSE(deep.errors[0].context);
        EXPECT_FALSE(deep.errors[0].expected);
        // The refused array keeps its open and close; its content is an error event.
        const std::string codes = deep.event_codes();
        // The expected tail is "[" at at..at+1, an X event for the 1, then "]" at at+2..at+3.
        const std::string tail = "[" + std::to_string(at) + "-" + std::to_string(at + 1) + " X" +
                                 std::to_string(at + 1) + "-" + std::to_string(at + 2) + " ]" +
                                 std::to_string(at + 2) + "-" + std::to_string(at + 3);
        EXPECT_NE(codes.find(tail), std::string::npos) << open;
    }
}

TEST(RecursionGuard, StrayClosersInInlineTablesCannotUnboundNesting) {
    // Each "[{[]}" opens two containers and closes one; the skipped "[" inside the inline
    // table must not let its "]" lower the count.
    std::string text = "a = ";
    // 200000 repeats. If each skipped "[" let its "]" count as a close, depth would climb without
    // bound; instead the guard must refuse at some point and the event nesting must stay within
    // 81.
    for (int i = 0; i < 200000; ++i)
        text += "[{[]}";
    const Parsed p = parse(text);
    ASSERT_GE(p.errors.size(), 2u);
    EXPECT_EQ(p.errors[0].description, "missing key for inline table element");
    // Offset 6 is the "[" right after "a = [{", where a key was expected.
    EXPECT_EQ(p.errors[0].unexpected, Span::at(6));
    bool refused = false;
    for (const auto& e : p.errors) {
        refused = refused || e.description == "cannot recurse further; max recursion depth met";
    }
    EXPECT_TRUE(refused);
    const auto [never_negative, max_depth] = nesting(p.events);
    EXPECT_TRUE(never_negative);
    // 81 allows the eighty levels the guard accepts plus the refused container, which keeps its
    // open and close events.
    EXPECT_LE(max_depth, 81);
}

TEST(EventList, RefusesOffsetsBeyondItsWidth) {
    // Spans are stored in 40 bits; a text that large is a capacity failure, never a wrong span.
    EventList list;
    KeepAll sink;
    // 2^40. A span ending at limit - 1 is the largest accepted; one ending at limit is refused.
    const std::size_t limit = std::size_t{1} << 40;
    list.scalar(Span{limit - 2, limit - 1}, std::nullopt, sink);
    EXPECT_EQ(list.events().front().span, (Span{limit - 2, limit - 1}));
    // The refused call throws bad_alloc and the check below shows that no event was added, so the
    // list still holds one.
    EXPECT_THROW(list.scalar(Span{limit - 1, limit}, std::nullopt, sink), std::bad_alloc);
    EXPECT_EQ(list.events().size(), 1u);
}

TEST(EventList, KeepsEveryEventThroughGrowthAndShrinking) {
    // Reserved for a short text, then grown far past it, then trimmed: no event may move or change.
    EventList list;
    // The reserve is sized for a 4-byte text, so the 100000 scalars force repeated growth beyond
    // it.
    list.reserve_for_text(4);
    KeepAll sink;
    constexpr std::size_t kCount = 100000;
    for (std::size_t i = 0; i < kCount; ++i)
        list.scalar(Span{i, 2 * i}, i % 2 ? std::optional(QuoteStyle::BasicString) : std::nullopt,
                    sink);
    list.shrink_to_fit();
    const EventBuffer events = list.take();
    ASSERT_EQ(events.size(), kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(events[i].span, (Span{i, 2 * i})) << i;
        ASSERT_EQ(events[i].quote.has_value(), i % 2 == 1) << i;
        ASSERT_EQ(events[i].kind, EventKind::Scalar) << i;
    }
    // An empty list must shrink and be taken without error, giving an empty buffer.
    EventList empty;
    empty.shrink_to_fit();
    EXPECT_TRUE(empty.take().empty());
}

TEST(ValidateWhitespace, CommentsAndLineEnds) {
    struct Case {
        std::string_view text;
        std::size_t errors;
    };
    // Error counts per case. A comment with a tab and non-ASCII bytes passes, and each control
    // byte in a comment is one error. CRLF line ends pass, and each bare CR counts as one error,
    // giving two for "a = [\r1]\r".
    const Case cases[] = {
        {"# tab\there \xC3\xA9 \xF0\x9F\x98\x80\r\n", 0},
        {"#\x01\x02\x7f\n", 3},
        {"#\x1f\x0b\x0c", 3},
        {"a = 1\r\nb = 2\r\n", 0},
        {"a = [\r1]\r", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.text).errors.size(), c.errors) << c.text;

    // A comment span that does not start with "#" (no token makes one, but the check holds).
    EventList list;
    // validate wraps list directly here, with no grammar. Both calls still add a comment event,
    // which is why the list holds two events although both are reported.
    ValidateWhitespace validate(list, "x#");
    KeepAll sink;
    // Span 0-2 starts with "x", so the error is "missing comment start" with an unexpected span at
    // 0.
    validate.comment(Span{0, 2}, sink);
    // An empty span cannot start with "#", even at the offset of the "#" itself; its error carries
    // the span as context.
    validate.comment(Span::at(1), sink);
    ASSERT_EQ(sink.errors.size(), 2u);
    EXPECT_EQ(sink.errors[0].description, "missing comment start");
    EXPECT_EQ(sink.errors[0].unexpected, Span::at(0));
    EXPECT_EQ(sink.errors[1].context, Span::at(1));
    EXPECT_EQ(list.events().size(), 2u);
}

}  // namespace
}  // namespace toml_syntax
