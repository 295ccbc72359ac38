/*
 * Decodes the four TOML string forms and unquoted keys into a StringBuilder, and reports each
 * content fault through a Reporter whose spans count from the start of the raw text.
 * Raw::decode_key and Raw::decode_scalar pick the decoder by quote style and wrap the caller's
 * sink in a ShiftedErrorSink, so those spans land at whole-input offsets. The decoders keep going
 * after a fault and still push text for what they read, so the output stays usable. DecodedText, a
 * StringBuilder, borrows the first pushed slice and copies into an owned string only when a second
 * piece or a decoded character arrives.
 */
#include <array>

#include "toml_syntax/decoder.hpp"
#include "toml_syntax/decoder_internal.hpp"

namespace toml_syntax {

using detail::is_hex_digit;
using detail::Reporter;

// ---- DecodedText -------------------------------------------------------------------------

void DecodedText::clear() noexcept {
    // An owned string is emptied but stays owned, so later pushes append to it rather than borrow;
    // a borrowed view is reset to empty.
    if (auto* s = std::get_if<std::string>(&text_))
        s->clear();
    else
        text_ = std::string_view();
}

// The first call copies the borrowed view into an owned string; later calls return that same
// string.
std::string& DecodedText::make_owned() {
    if (auto* s = std::get_if<std::string>(&text_)) return *s;
    const std::string_view v = std::get<std::string_view>(text_);
    return text_.emplace<std::string>(v);
}

// Borrowing only while the view is empty makes a string decoded as one slice cost no copy; a
// second piece copies the first into an owned string and appends. A borrowed slice must stay alive
// as long as this object refers to it.
bool DecodedText::push_str(std::string_view text) {
    if (auto* v = std::get_if<std::string_view>(&text_); v && v->empty()) {
        *v = text;  // the first piece is borrowed as is
        return true;
    }
    make_owned().append(text);
    return true;
}

// Characters decoded from escapes are not in the source, so they always force an owned string.
bool DecodedText::push_char(char32_t c) {
    append_utf8(make_owned(), c);
    return true;
}

// Moves an owned string out; a borrowed view is copied into a new string.
std::string DecodedText::take() && {
    if (auto* s = std::get_if<std::string>(&text_)) return std::move(*s);
    return std::string(std::get<std::string_view>(text_));
}

// Encodes in 1 to 4 bytes by range: U+00E9 becomes 0xC3 0xA9, that is 0xC0|3 and then 0x80|0x29.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        const char b[] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        out.append(b, 2);
    } else if (c < 0x10000) {
        const char b[] = {static_cast<char>(0xE0 | (c >> 12)),
                          static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (c & 0x3F))};
        out.append(b, 3);
    } else {
        const char b[] = {
            static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        out.append(b, 4);
    }
}

namespace {

// Pushed in place of an escape that has too few digits or names no Unicode scalar value.
constexpr char32_t kReplacement = 0xFFFD;

constexpr std::array kExpectDoubleQuote{Expected::literal("\"")};
constexpr std::array kExpectSingleQuote{Expected::literal("'")};
constexpr std::array kExpectNewline{Expected::literal("\n")};
constexpr std::array kExpectBasicContent{
    Expected::description("non-double-quote visible characters"), Expected::literal("\\")};
constexpr std::array kExpectLiteralContent{
    Expected::description("non-single-quote visible characters")};
constexpr std::array kExpectMlBasicContent{Expected::literal("\\"),
                                           Expected::description("characters")};
constexpr std::array kExpectMlLiteralContent{Expected::description("non-single-quote characters")};
// Every escape letter that escape_seq_char accepts, listed when an unknown one is met.
constexpr std::array kExpectEscape{
    Expected::literal("b"),  Expected::literal("e"),  Expected::literal("f"),
    Expected::literal("n"),  Expected::literal("r"),  Expected::literal("t"),
    Expected::literal("\\"), Expected::literal("\""), Expected::literal("x"),
    Expected::literal("u"),  Expected::literal("U")};
constexpr std::array kExpectHex{Expected::description("unicode hexadecimal value")};
constexpr std::array kExpectUnquotedKey{Expected::description("letters"),
                                        Expected::description("numbers"), Expected::literal("-"),
                                        Expected::literal("_")};
constexpr std::array kExpectKeyNotMultiLine{Expected::description("basic string"),
                                            Expected::description("literal string")};

// Plain bytes of a basic string: tab, space, "!", 0x23-0x5B, 0x5D-0x7E and all of 0x80 up.
constexpr bool is_basic_plain(unsigned char c) noexcept {
    // The gaps are '"' and '\\', which end a string or start an escape, plus control bytes other
    // than tab, and DEL.
    return c == '\t' || c == ' ' || c == '!' || (c >= 0x23 && c <= 0x5B) ||
           (c >= 0x5D && c <= 0x7E) || c >= 0x80;
}

// `n` hexadecimal digits at `pos` as a code point; U+FFFD after reporting when too few or not
// a Unicode scalar value. Advances `pos` past the digits taken.
char32_t hexescape(const Reporter& rep, std::size_t& pos, std::size_t end, std::size_t n) {
    const std::string_view raw = rep.raw();
    const std::size_t first = pos;
    std::size_t taken = 0;
    std::uint32_t value = 0;
    while (taken < n && pos < end && is_hex_digit(static_cast<unsigned char>(raw[pos]))) {
        const char c = raw[pos];
        // `c | 0x20` lowercases A-F, so one subtraction serves both cases.
        const std::uint32_t d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * 16 + d;
        ++pos;
        ++taken;
    }
    if (taken < n) {
        rep.error("too few unicode value digits", Span::at(pos), kExpectHex);
        return kReplacement;
    }
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        rep.error("invalid value", Span::at(first), kExpectHex);
        return kReplacement;
    }
    return static_cast<char32_t>(value);
}

// The character of the escape whose backslash was just taken (`pos` is after it).
char32_t escape_seq_char(const Reporter& rep, std::size_t& pos, std::size_t end) {
    const std::string_view raw = rep.raw();
    if (pos < end) {
        switch (raw[pos]) {
            case 'b':
                ++pos;
                return U'\b';
            case 't':
                ++pos;
                return U'\t';
            case 'n':
                ++pos;
                return U'\n';
            case 'f':
                ++pos;
                return U'\f';
            case 'r':
                ++pos;
                return U'\r';
            case 'e':
                ++pos;
                return 0x1B;
            case '"':
                ++pos;
                return U'"';
            case '\\':
                ++pos;
                return U'\\';
            case 'x':
                ++pos;
                return hexescape(rep, pos, end, 2);
            case 'u':
                ++pos;
                return hexescape(rep, pos, end, 4);
            case 'U':
                ++pos;
                return hexescape(rep, pos, end, 8);
            default:
                break;
        }
    }
    // The character after the backslash stays unread; the backslash itself is kept.
    rep.error("missing escaped value", Span::at(pos), kExpectEscape);
    // E.g. for "\q" the report points at q, which the caller then reads as ordinary content; a
    // backslash last in the content reports at the content's end.
    return U'\\';
}

// Opening and closing delimiters of a single-line string: the content range.
std::pair<std::size_t, std::size_t> single_line_content(const Reporter& rep, char quote,
                                                        std::string_view description,
                                                        ExpectedList expected) {
    // Each end is checked on its own: a missing opener leaves start at 0 and a missing closer
    // leaves end at the text's end, so the content still gets decoded. A lone `"` counts as opened
    // but unclosed, which gives empty content from 1 to 1.
    const std::string_view raw = rep.raw();
    std::size_t start = 0;
    std::size_t end = raw.size();
    if (raw.empty() || raw.front() != quote)
        rep.error(description, Span::at(0), expected);
    else
        start = 1;
    if (raw.size() <= 1 || raw.back() != quote)
        rep.error(description, Span::at(raw.size()), expected);
    else
        end = raw.size() - 1;
    return {start, end};
}

}  // namespace

// The content is cut into three kinds of pieces: runs of plain bytes pushed as one slice, single
// escapes pushed as one character, and runs of other bytes (a stray '"', control bytes) reported
// once per run and still pushed as written. E.g. the content a"b pushes "a", reports the quote and
// pushes it, then pushes "b".
void decode_basic_string(std::string_view raw, StringBuilder& out, ErrorSink& errors) {
    const Reporter rep(raw, errors);
    auto [pos, end] = single_line_content(rep, '"', "invalid basic string", kExpectDoubleQuote);
    while (pos < end) {
        const auto c = static_cast<unsigned char>(raw[pos]);
        if (is_basic_plain(c)) {
            const std::size_t run = pos;
            while (pos < end && is_basic_plain(static_cast<unsigned char>(raw[pos])))
                ++pos;
            rep.push_str(out, raw.substr(run, pos - run));
        } else if (c == '\\') {
            ++pos;
            rep.push_char(out, escape_seq_char(rep, pos, end));
        } else {
            const std::size_t run = pos;
            while (pos < end && !is_basic_plain(static_cast<unsigned char>(raw[pos])) &&
                   raw[pos] != '\\')
                ++pos;
            rep.error("invalid basic string", Span{run, pos}, kExpectBasicContent);
            rep.push_str(out, raw.substr(run, pos - run));
        }
    }
}

void decode_literal_string(std::string_view raw, StringBuilder& out, ErrorSink& errors) {
    const Reporter rep(raw, errors);
    const auto [start, end] =
        single_line_content(rep, '\'', "invalid literal string", kExpectSingleQuote);
    // Unlike basic strings, every bad byte gets its own report, and the content is pushed once as
    // a single slice with any bad bytes in it. Allowed are tab, 0x20-0x7E without the single
    // quote, and 0x80 up.
    for (std::size_t i = start; i < end; ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        const bool ok =
            c == '\t' || (c >= 0x20 && c <= 0x26) || (c >= 0x28 && c <= 0x7E) || c >= 0x80;
        if (!ok) rep.error("invalid literal string", Span::at(i), kExpectLiteralContent);
    }
    rep.push_str(out, raw.substr(start, end - start));
}

namespace {

// Range of a multi-line string's content: after the opener and one line end, before the closer.
// Without a closer, `strip_quotes_when_unclosed` drops every quote at the end.
std::pair<std::size_t, std::size_t> multi_line_content(const Reporter& rep, char quote,
                                                       std::string_view description,
                                                       ExpectedList expected,
                                                       bool strip_quotes_when_unclosed) {
    // E.g. '''\nabc''' gives content 4..7, "abc", since the line end right after the opener is
    // dropped. The closer is the last three bytes, so in '''a'''' the extra quote before it stays
    // content and gives "a'". The `end - start < 3` test stops the opener's own quotes from
    // passing as a closer when the text is just '''.
    const std::string_view raw = rep.raw();
    const char delim[3] = {quote, quote, quote};
    const std::string_view delimiter(delim, 3);
    std::size_t start = 0;
    if (!raw.starts_with(delimiter))
        rep.error(description, Span::at(0), expected);
    else
        start = 3;
    if (raw.substr(start).starts_with('\n'))
        start += 1;
    else if (raw.substr(start).starts_with("\r\n"))
        start += 2;
    std::size_t end = raw.size();
    if (end - start < 3 || !raw.ends_with(delimiter)) {
        rep.error(description, Span::at(raw.size()), expected);
        // Only the multi-line literal decoder strips: the unclosed '''abc'' then yields "abc" and
        // not "abc''".
        if (strip_quotes_when_unclosed)
            while (end > start && raw[end - 1] == quote)
                --end;
    } else {
        end -= 3;
    }
    return {start, end};
}

}  // namespace

// Works like the single-line basic decoder, but quotes and line ends join the plain runs and a
// backslash may also end a line. Runs are pushed as written, so a lone CR is reported yet kept in
// its run.
void decode_ml_basic_string(std::string_view raw, StringBuilder& out, ErrorSink& errors) {
    const Reporter rep(raw, errors);
    auto [pos, end] =
        multi_line_content(rep, '"', "invalid multi-line basic string", kExpectDoubleQuote, false);
    // The report points one past the CR, where a line feed was due.
    const auto lone_cr = [&](std::size_t cr) {
        rep.error("carriage return must be followed by newline", Span::at(cr + 1), kExpectNewline);
    };
    while (pos < end) {
        const auto c = static_cast<unsigned char>(raw[pos]);
        if (is_basic_plain(c) || c == '"' || c == '\n' || c == '\r') {
            // Line ends (CR LF included) are kept as written, so a run stays one slice.
            const std::size_t run = pos;
            while (pos < end) {
                const auto b = static_cast<unsigned char>(raw[pos]);
                if (b == '\r') {
                    if (pos + 1 < end && raw[pos + 1] == '\n') {
                        pos += 2;
                        continue;
                    }
                    lone_cr(pos);
                } else if (!(is_basic_plain(b) || b == '"' || b == '\n')) {
                    break;
                }
                ++pos;
            }
            rep.push_str(out, raw.substr(run, pos - run));
        } else if (c == '\\') {
            const std::size_t after = pos + 1;
            // When the backslash is last, `after == end` sends it to escape_seq_char, which
            // reports the missing escape.
            const char next = after < end ? raw[after] : '\0';
            if (after < end && (next == ' ' || next == '\t' || next == '\n' || next == '\r')) {
                // Line-ending backslash: blanks, one line end, then all blank space is dropped.
                pos = after;
                while (pos < end && (raw[pos] == ' ' || raw[pos] == '\t'))
                    ++pos;
                if (pos < end && (raw[pos] == '\n' || raw[pos] == '\r')) {
                    // Runs through every blank and line end, so several empty lines vanish
                    // together; a lone CR among them is reported and skipped.
                    while (pos < end) {
                        const char b = raw[pos];
                        if (b == ' ' || b == '\t' || b == '\n') {
                            ++pos;
                        } else if (b == '\r') {
                            if (pos + 1 < end && raw[pos + 1] == '\n') {
                                pos += 2;
                            } else {
                                lone_cr(pos);
                                ++pos;
                            }
                        } else {
                            break;
                        }
                    }
                } else {
                    rep.error("invalid multi-line basic string", Span::at(pos), kExpectNewline);
                }
            } else {
                pos = after;
                rep.push_char(out, escape_seq_char(rep, pos, end));
            }
        } else {
            // The bytes left here are control bytes other than tab, LF and CR, plus DEL; each run
            // gets one report and is still pushed.
            const std::size_t run = pos;
            while (pos < end) {
                const auto b = static_cast<unsigned char>(raw[pos]);
                if (is_basic_plain(b) || b == '"' || b == '\n' || b == '\r' || b == '\\') break;
                ++pos;
            }
            rep.error("invalid multi-line basic string", Span{run, pos}, kExpectMlBasicContent);
            rep.push_str(out, raw.substr(run, pos - run));
        }
    }
}

// Checks byte by byte like the single-line literal form, but lets single quotes, LF and CR LF
// through; a lone CR is reported at the byte after it. The content is pushed as one slice with its
// line ends as written.
void decode_ml_literal_string(std::string_view raw, StringBuilder& out, ErrorSink& errors) {
    const Reporter rep(raw, errors);
    const auto [start, end] = multi_line_content(rep, '\'', "invalid multi-line literal string",
                                                 kExpectSingleQuote, true);
    for (std::size_t i = start; i < end; ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c == '\t' || c == '\n' || (c >= 0x20 && c <= 0x7E) || c >= 0x80) continue;
        if (c == '\r') {
            if (i + 1 < end && raw[i + 1] == '\n') continue;
            rep.error("carriage return must be followed by newline", Span::at(i + 1),
                      kExpectNewline);
        } else {
            rep.error("invalid multi-line literal string", Span::at(i), kExpectMlLiteralContent);
        }
    }
    rep.push_str(out, raw.substr(start, end - start));
}

// An empty key is reported but still pushes its empty text. Each run of bytes other than ASCII
// letters, digits, '-' and '_' is reported once, so the ä of "käse" gets one report over its two
// bytes; the raw text is pushed whole either way.
void decode_unquoted_key(std::string_view raw, StringBuilder& out, ErrorSink& errors) {
    const Reporter rep(raw, errors);
    if (raw.empty()) {
        errors.report_error(ParseError{Span::at(0), Span::at(0), "unquoted keys cannot be empty",
                                       kExpectUnquotedKey});
    }
    const auto bare = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || detail::is_digit(c) ||
               c == '-' || c == '_';
    };
    for (std::size_t i = 0; i < raw.size();) {
        if (bare(static_cast<unsigned char>(raw[i]))) {
            ++i;
            continue;
        }
        const std::size_t run = i;
        while (i < raw.size() && !bare(static_cast<unsigned char>(raw[i])))
            ++i;
        rep.error("invalid unquoted key", Span{run, i}, kExpectUnquotedKey);
    }
    rep.push_str(out, raw);
}

// ---- Raw -----------------------------------------------------------------------------------

void Raw::decode_key(StringBuilder& out, ErrorSink& errors) const {
    // Multi-line forms are reported over the key's whole span on the unshifted sink, because
    // `span` already holds whole-input offsets, and are then decoded anyway so the key still gets
    // a name.
    if (quote == QuoteStyle::MultiLineBasicString || quote == QuoteStyle::MultiLineLiteralString) {
        errors.report_error(ParseError{std::nullopt, span,
                                       quote == QuoteStyle::MultiLineBasicString
                                           ? "keys cannot be multi-line basic strings"
                                           : "keys cannot be multi-line literal strings",
                                       kExpectKeyNotMultiLine});
    }
    // From here on decoder offsets, which count from the start of `text`, are shifted by
    // span.start: a fault at offset 2 of a key at byte 40 reaches `errors` at 42.
    ShiftedErrorSink shifted(errors, span.start);
    if (!quote) return decode_unquoted_key(text, out, shifted);
    switch (*quote) {
        case QuoteStyle::BasicString:
            return decode_basic_string(text, out, shifted);
        case QuoteStyle::LiteralString:
            return decode_literal_string(text, out, shifted);
        case QuoteStyle::MultiLineBasicString:
            return decode_ml_basic_string(text, out, shifted);
        case QuoteStyle::MultiLineLiteralString:
            return decode_ml_literal_string(text, out, shifted);
    }
}

// Any quoted scalar is a string whatever its content; only unquoted text is sorted into booleans,
// numbers and date-times.
ScalarKind Raw::decode_scalar(StringBuilder& out, ErrorSink& errors) const {
    ShiftedErrorSink shifted(errors, span.start);
    if (!quote) return decode_unquoted_scalar(text, out, shifted);
    switch (*quote) {
        case QuoteStyle::BasicString:
            decode_basic_string(text, out, shifted);
            break;
        case QuoteStyle::LiteralString:
            decode_literal_string(text, out, shifted);
            break;
        case QuoteStyle::MultiLineBasicString:
            decode_ml_basic_string(text, out, shifted);
            break;
        case QuoteStyle::MultiLineLiteralString:
            decode_ml_literal_string(text, out, shifted);
            break;
    }
    return ScalarKind::string();
}

}  // namespace toml_syntax
