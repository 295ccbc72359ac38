/*
 * Tests RawString, which holds text that is unset-empty, owned, or a span into the parsed source,
 * and the types built on it: Decor's prefix and suffix, Repr, Formatted values and Key. The local
 * encode helper writes a RawString through encode_with_default, which uses the source text for a
 * span when one is given and the default string otherwise. The tests check that the states stay
 * distinct through copies and moves, that despan turns a span into owned or empty text and refuses
 * bad spans, that encoding drops carriage returns, and which default forms values and keys are
 * written in.
 */
#include "dravine/raw_string.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dravine/key.hpp"

namespace {

using dravine::CompactString;
using dravine::Decor;
using dravine::Formatted;
using dravine::Key;
using dravine::RawString;
using dravine::Repr;
using toml_syntax::Span;

// The default "<d>" marks output that came from a span written without any source text.
std::string encode(const RawString& r, std::optional<std::string_view> source = std::nullopt,
                   std::string_view def = "<d>") {
    std::string out;
    r.encode_with_default(out, source, def);
    return out;
}

// An empty string, whether literal or std::string, always gives the empty state and never owned
// empty text. A Decor built from empty strings still has both parts set, and only clear unsets
// them.
TEST(RawString, ThreeStatesNeverAnEmptyOwnedText) {
    EXPECT_TRUE(RawString("").is_empty());
    EXPECT_TRUE(RawString(std::string()).is_empty());
    EXPECT_TRUE(RawString("x").is_owned());
    EXPECT_TRUE(Repr("").raw.is_empty());
    Decor d("", "");
    ASSERT_TRUE(d.prefix && d.suffix);
    EXPECT_TRUE(d.prefix->is_empty());
    d.set_suffix("");
    EXPECT_TRUE(d.suffix && d.suffix->is_empty());
    d.clear();
    EXPECT_FALSE(d.prefix || d.suffix);

    EXPECT_EQ(RawString("ab").as_str(), "ab");
    EXPECT_EQ(RawString().as_str(), "");
    // A span has no text of its own, so as_str gives nothing for it.
    EXPECT_FALSE(RawString::from_span({0, 1}).as_str());
}

// Unset, empty, inline, heap and span states survive copies and moves, and stay distinct; a
// moved-from optional keeps whether it was set, as std::optional does.
TEST(RawString, OptionalStatesSurviveCopiesAndMoves) {
    const std::string long_text(40, 'x');
    // Offsets above 2^40 check that large span positions survive the copies and moves below.
    const Span far{std::size_t{1} << 40, (std::size_t{1} << 40) + 5};
    const std::vector<dravine::OptionalRaw> states = {
        std::nullopt,          RawString(),
        RawString("ab"),       RawString(long_text),
        RawString("1234567"),  RawString::from_span({3, 9}),
        RawString("12345678"), RawString::from_span(far)};
    // Every state compares equal only to itself, so the nested loop expects equality exactly on
    // the diagonal.
    for (std::size_t i = 0; i < states.size(); ++i) {
        for (std::size_t j = 0; j < states.size(); ++j)
            EXPECT_EQ(states[i] == states[j], i == j) << i << " " << j;
        dravine::OptionalRaw copy = states[i];
        EXPECT_EQ(copy, states[i]);
        dravine::OptionalRaw moved = std::move(copy);
        EXPECT_EQ(moved, states[i]);
        // A moved-from optional stays set if it was set, but its text is then the empty state.
        EXPECT_EQ(copy.has_value(), states[i].has_value());
        if (copy) {
            EXPECT_TRUE(copy->is_empty());
        }
        dravine::OptionalRaw assigned = RawString("old");
        assigned = std::move(moved);
        EXPECT_EQ(assigned, states[i]);
    }
    EXPECT_EQ(states[3]->as_str(), long_text);
    EXPECT_EQ(states[4]->as_str(), "1234567");
    EXPECT_EQ(states[5]->span(), (Span{3, 9}));
    EXPECT_EQ(states[6]->as_str(), "12345678");
    EXPECT_EQ(states[7]->span(), far);
    // The optional needs no room beyond RawString itself, so the unset case is held inside
    // RawString's own storage.
    EXPECT_EQ(sizeof(dravine::OptionalRaw), sizeof(RawString));
}

TEST(RawString, DespanCopiesOrEmptiesAndChecksTheSpan) {
    // The é takes bytes 5 and 6, so span 4..8 covers the whole quoted string. Offset 6 in the bad
    // span {6, 8} falls inside that character.
    const std::string source = "a = \"\xC3\xA9\"";
    RawString r = RawString::from_span({4, 8});
    r.despan(source);
    EXPECT_EQ(r.as_str(), "\"\xC3\xA9\"");

    RawString empty = RawString::from_span({50, 50});  // empty spans are not examined
    empty.despan(source);
    EXPECT_TRUE(empty.is_empty());

    for (Span bad : {Span{2, 1}, Span{0, 99}, Span{6, 8}}) {  // reversed, past end, mid-character
        RawString s = RawString::from_span(bad);
        try {
            s.despan(source);
            ADD_FAILURE() << "no failure for " << bad.start << ".." << bad.end;
        } catch (const dravine::InternalFailure& e) {
            // The message must start with "span S..E should be in input:" and then open a fenced
            // block.
            EXPECT_EQ(std::string(e.what()).rfind("span " + std::to_string(bad.start) + ".." +
                                                      std::to_string(bad.end) +
                                                      " should be in input:\n```\n",
                                                  0),
                      0u);
        }
        // A failed despan leaves the value as the span it was.
        EXPECT_TRUE(s.is_span());  // unchanged after the failure
    }
}

TEST(RawString, EncodeDropsCarriageReturnsAndUsesDefaultForSpans) {
    // A lone "\r" writes nothing. With source "a\r\nb", span 0..3 selects "a\r\n", and that is
    // written as "a\n".
    EXPECT_EQ(encode(RawString("  # c\r\n")), "  # c\n");
    EXPECT_EQ(encode(RawString("\r")), "");
    EXPECT_EQ(encode(RawString()), "");
    EXPECT_EQ(encode(RawString::from_span({0, 3})), "<d>");
    EXPECT_EQ(encode(RawString::from_span({0, 3}), "a\r\nb"), "a\n");

    // The unset suffix writes the default " ", and the set one writes "\t# x" without its "\r", so
    // out ends up as " \t# x".
    Decor unset;
    std::string out;
    unset.suffix_encode(out, std::nullopt, " ");
    Decor set("", "\t# x\r");
    set.suffix_encode(out, std::nullopt, " ");
    EXPECT_EQ(out, " \t# x");
}

TEST(Formatted, DisplayReprPrefersOwnedTextElseDefaultForm) {
    EXPECT_EQ(Formatted<std::int64_t>(-17).display_repr(), "-17");
    EXPECT_EQ(Formatted<bool>(true).display_repr(), "true");
    EXPECT_EQ(Formatted<double>(1.0).display_repr(), "1.0");
    EXPECT_EQ(Formatted<double>(-std::numeric_limits<double>::quiet_NaN()).display_repr(), "-nan");
    EXPECT_EQ(Formatted<CompactString>(CompactString("hello")).display_repr(), "\"hello\"");

    // Owned repr text is written unchanged, carriage return included. A span repr has no source in
    // display_repr, so the default multi-line form is used, with the carriage return escaped as
    // \r. An empty repr writes nothing at all.
    Formatted<CompactString> kept(CompactString("a\r\nb"));
    kept.repr = Repr("\"\"\"a\r\nb\"\"\"");
    EXPECT_EQ(kept.display_repr(), "\"\"\"a\r\nb\"\"\"");  // carriage returns kept whole
    kept.repr = Repr::from_span({0, 3});
    EXPECT_EQ(kept.display_repr(), "\"\"\"\na\\r\nb\"\"\"");
    kept.repr = Repr("");
    EXPECT_EQ(kept.display_repr(), "");
}

TEST(Key, DefaultFormsAndFormatReset) {
    struct Case {
        const char* text;
        const char* written;
    };
    // Bare-key text stays bare. Space, empty and non-ASCII text get basic quotes, and text
    // containing a double quote gets literal quotes.
    for (const Case& c : {Case{"a-b_9", "a-b_9"}, Case{"a b", "\"a b\""}, Case{"", "\"\""},
                          Case{"\xC3\xA9", "\"\xC3\xA9\""}, Case{"a\"b", "'a\"b'"}}) {
        EXPECT_EQ(Key(c.text).display_repr(), c.written) << c.text;
    }
    Key k("x");
    k.repr = Repr("'x'");
    k.leaf_decor = Decor(" ", " ");
    EXPECT_EQ(k.display_repr(), "'x'");
    Key copy = k;
    copy.leaf_decor.set_prefix("#");
    EXPECT_EQ(k.leaf_decor.prefix->as_str(), " ");
    // Equality looks only at the key text, so a different repr or decor does not matter.
    EXPECT_EQ(copy, k);  // identity is the text alone
    // fmt drops the kept repr and the leaf decor, so the key falls back to its default form.
    k.fmt();
    EXPECT_EQ(k.display_repr(), "x");
    EXPECT_FALSE(k.leaf_decor.prefix);
    EXPECT_EQ(std::move(k).into_string(), "x");
}

}  // namespace
