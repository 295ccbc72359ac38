/*
 * Classifies one unquoted TOML scalar and writes out its normalized text, then converts text of
 * that shape into numbers. decode_unquoted_scalar runs a ScalarDecoder, which dispatches on the
 * first byte to the boolean, inf/nan, signed, radix-prefixed, date-time or decimal paths. Each
 * path reports faults through a Reporter, with offsets counted from the start of the scalar, and
 * pushes what it reads, such as digits without underscores or without a radix prefix. Text that
 * fits no path is reported as an unquoted string and pushed as written. parse_float and
 * parse_integer turn decimal or radix digit text into a double or a 64-bit integer, or into
 * nothing when it does not convert.
 */
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "toml_syntax/decoder.hpp"
#include "toml_syntax/decoder_internal.hpp"

namespace toml_syntax {

using detail::is_digit;
using detail::is_hex_digit;
using detail::kNothing;
using detail::Reporter;

namespace {

// Each array lists what an error message names as valid at that point; ExpectedList parameters and
// variables take them directly.
constexpr std::array kExpectLiteralString{Expected::description("literal string")};
constexpr std::array kExpectDigits{Expected::description("digits")};
constexpr std::array kExpectTrue{Expected::literal("true")};
constexpr std::array kExpectFalse{Expected::literal("false")};
constexpr std::array kExpectInf{Expected::literal("inf")};
constexpr std::array kExpectNan{Expected::literal("nan")};
constexpr std::array kExpectTripleSingle{Expected::literal("'''")};
constexpr std::array kExpectTripleDouble{Expected::literal("\"\"\"")};
constexpr std::array kExpectSingle{Expected::literal("'")};
constexpr std::array kExpectDouble{Expected::literal("\"")};
constexpr std::array kExpect0x{Expected::literal("0x")};
constexpr std::array kExpect0o{Expected::literal("0o")};
constexpr std::array kExpect0b{Expected::literal("0b")};

// One unquoted scalar being classified; every position is an offset into `raw`.
class ScalarDecoder {
  public:
    // Borrows `raw` and `out` for the decoder's lifetime; the Reporter measures every span from
    // the start of `raw`.
    ScalarDecoder(std::string_view raw, StringBuilder& out, ErrorSink& errors) noexcept
        : raw_(raw), out_(out), rep_(raw, errors) {}

    // Empty text gets an error but pushes nothing, and it still counts as a string. Date-times
    // such as 1979-05-27 07:32:00 begin with a digit, so only digit-led text may hold a space;
    // "hello world" or "true false" go straight to invalid().
    ScalarKind run() {
        if (raw_.empty()) {
            rep_.error("string values must be quoted", Span::at(0), kExpectLiteralString);
            return ScalarKind::string();
        }
        const char first = raw_[0];
        // The grammar joins blank-separated words into one scalar; only date-times may hold one.
        if (!is_digit(first) && has_space(0)) return invalid();
        // Letters match in either case here, so "True" reaches symbol() and gets a targeted
        // "invalid boolean" rather than a missing-quotes report.
        switch (first) {
            case '+':
            case '-':
                return signed_value();
            case '.':
                return leading_dot();
            case '0':
                return zero_prefix(0, false);
            case 't':
            case 'T':
                return symbol("true", ScalarKind::boolean(true), kExpectTrue);
            case 'f':
            case 'F':
                return symbol("false", ScalarKind::boolean(false), kExpectFalse);
            case 'i':
            case 'I':
                return symbol("inf", ScalarKind::floating(), kExpectInf);
            case 'n':
            case 'N':
                return symbol("nan", ScalarKind::floating(), kExpectNan);
            default:
                // A leading '_' also takes the numeric path, where float_or_integer reports it as
                // not sitting between digits: "_1" reports offset 0 and pushes "1".
                if (first == '_' || is_digit(first)) return datetime_or_float_or_integer(0);
                return invalid();
        }
    }

  private:
    bool has_space(std::size_t from) const noexcept {
        return raw_.find(' ', from) != std::string_view::npos;
    }

    void push(std::string_view text) { rep_.push_str(out_, text); }

    // Each extra sign after the first is reported on its own: "+-5" gives one error at offset 1
    // and is then read from offset 2. The later paths push from offset 0, so the signs stay in the
    // pushed text.
    ScalarKind signed_value() {
        if (raw_.size() == 1) return invalid();
        std::size_t i = 1;
        while (i < raw_.size() && (raw_[i] == '+' || raw_[i] == '-')) {
            rep_.error("redundant numeric sign", Span{i, i + 1}, kNothing);
            ++i;
        }
        // Text made only of signs, such as "+-", is no number at all.
        if (i == raw_.size()) return invalid();
        const std::string_view rest = raw_.substr(i);
        switch (rest[0]) {
            case 'n':
            case 'N':
                return signed_symbol(i, "nan", kExpectNan);
            case 'i':
            case 'I':
                return signed_symbol(i, "inf", kExpectInf);
            case '0':
                return zero_prefix(i, true);
            case '.':
                return leading_dot();
            default:
                if (rest[0] == '_' || is_digit(rest[0])) return datetime_or_float_or_integer(i);
                return invalid();
        }
    }

    // Only an exact lowercase match after the sign pushes the whole text with its sign, e.g.
    // "-inf". Anything else, such as "-Inf" or "+nano", is reported from the sign's end and
    // replaced by the bare symbol, which drops the sign.
    ScalarKind signed_symbol(std::size_t at, std::string_view symbol, ExpectedList expected) {
        if (raw_.substr(at) == symbol) {
            push(raw_);
        } else {
            rep_.error("invalid float", Span{at, raw_.size()}, expected);
            push(symbol);
        }
        return ScalarKind::floating();
    }

    // A leading dot never has mantissa digits; ensure_float reports why.
    ScalarKind leading_dot() {
        if (ensure_float(0)) return float_or_integer(0, raw_.size(), ScalarKind::floating());
        // On failure nothing is pushed, but the kind stays Float rather than the String that
        // invalid() gives.
        return ScalarKind::floating();
    }

    // A near miss such as "True" or "nanx" is reported over the whole text and the correct
    // spelling is pushed in its place, so the value can still be used; text with a space counts as
    // an unquoted string instead.
    ScalarKind symbol(std::string_view symbol, ScalarKind kind, ExpectedList expected) {
        if (raw_ != symbol) {
            if (has_space(0)) return invalid();
            rep_.error(kind.tag == ScalarKind::Tag::Boolean ? "invalid boolean" : "invalid float",
                       Span{0, raw_.size()}, expected);
        }
        push(symbol);
        return kind;
    }

    // Text that is no valid unquoted value: most likely a string missing its quotes.
    ScalarKind invalid() {
        // A closing quote without an opening one, as in abc", gets "missing opening quote" at
        // offset 0 naming that quote. The triple forms are tried first, so abc''' is named ''' and
        // not '. Otherwise the whole text is marked. Either way the raw text is pushed as a
        // String.
        struct Ending {
            std::string_view text;
            ExpectedList expected;
        };
        const Ending endings[] = {{"'''", kExpectTripleSingle},
                                  {"\"\"\"", kExpectTripleDouble},
                                  {"'", kExpectSingle},
                                  {"\"", kExpectDouble}};
        bool reported = false;
        for (const auto& e : endings) {
            if (raw_.ends_with(e.text)) {
                rep_.error("missing opening quote", Span::at(0), e.expected);
                reported = true;
                break;
            }
        }
        if (!reported)
            rep_.error("string values must be quoted", Span{0, raw_.size()}, kExpectLiteralString);
        push(raw_);
        return ScalarKind::string();
    }

    // `part` starts at `at` (after any sign) and runs to the end of the text.
    ScalarKind datetime_or_float_or_integer(std::size_t at) {
        // The byte after the first digit run tells date-times apart: '-' as in 1979-05-27 or ':'
        // as in 07:32:00. Their text is pushed unchanged and is not checked here.
        std::size_t i = at;
        while (i < raw_.size() && is_digit(raw_[i]))
            ++i;
        if (i == raw_.size()) return decimal_integer(at);
        const char c = raw_[i];
        if (c == '-' || c == ':') {
            push(raw_);
            return ScalarKind::datetime();
        }
        // Past the leading digits a space means words rather than a date-time, e.g. "12 apples".
        const std::string_view tail = raw_.substr(i);
        if (tail.find(' ') != std::string_view::npos) return invalid();
        // Any '.', 'e' or 'E' makes a float: "1_000.5" passes ensure_float and is pushed as
        // "1000.5", with its sign when there is one.
        if (tail.find_first_of(".eE") != std::string_view::npos) {
            if (ensure_float(at)) return float_or_integer(0, raw_.size(), ScalarKind::floating());
            return ScalarKind::floating();
        }
        // Digits then '_' is an integer such as 1_000; any other byte, as in "12abc", makes the
        // text unquoted.
        if (c == '_') return decimal_integer(at);
        return invalid();
    }

    // A leading zero before more digits, as in "007" or "-07", is reported and nothing is pushed.
    // A lone "0" never gets here because zero_prefix takes it.
    ScalarKind decimal_integer(std::size_t at) {
        if (raw_[at] == '0') {
            rep_.error("unexpected leading zero", Span{at, at + 1}, kNothing);
            return ScalarKind::integer(IntegerRadix::Dec);
        }
        return float_or_integer(0, raw_.size(), ScalarKind::integer(IntegerRadix::Dec));
    }

    // Mantissa, optional fraction, optional exponent over the part from `at`; every step runs.
    bool ensure_float(std::size_t at) {
        // E.g. "01.e" gives three reports: a leading zero in the mantissa, no digits in the
        // fraction at offset 3, and no digits in the exponent at offset 4.
        std::size_t pos = at;
        bool ok = ensure_dec_uint(pos, false, "invalid mantissa");
        if (pos < raw_.size() && raw_[pos] == '.') {
            ++pos;
            // The call stands left of `&& ok` so that it still runs after a failed mantissa, which
            // gives one report per broken part.
            ok = ensure_dec_uint(pos, true, "invalid fraction") && ok;
        }
        if (pos < raw_.size() && (raw_[pos] == 'e' || raw_[pos] == 'E')) {
            ++pos;
            if (pos < raw_.size() && (raw_[pos] == '+' || raw_[pos] == '-')) ++pos;
            ok = ensure_dec_uint(pos, true, "invalid exponent") && ok;
        }
        // Leftover bytes, such as the "x" of "1.5x", are reported as one range.
        if (pos < raw_.size()) {
            rep_.error("invalid float", Span{pos, raw_.size()}, kNothing);
            ok = false;
        }
        return ok;
    }

    // Underscores are stepped over but not counted, so "_" alone has no digits and "0_1" counts
    // two digits with a leading zero; their placement is checked later by float_or_integer. `pos`
    // is left after the run even on failure. Only the mantissa forbids leading zeros; the fraction
    // and exponent ("1.05", "1e05") pass `true`.
    bool ensure_dec_uint(std::size_t& pos, bool leading_zeros, std::string_view description) {
        const std::size_t start = pos;
        std::size_t digits = 0;
        while (pos < raw_.size() && (is_digit(raw_[pos]) || raw_[pos] == '_')) {
            if (raw_[pos] != '_') ++digits;
            ++pos;
        }
        if (digits == 0) {
            rep_.error(description, Span::at(start), kExpectDigits);
            return false;
        }
        if (!leading_zeros && digits >= 2 && raw_[start] == '0') {
            rep_.error("unexpected leading zero", Span{start, start + 1}, kNothing);
            return false;
        }
        return true;
    }

    // Pushes raw_[begin, end) without underscores; each underscore must sit between digits.
    ScalarKind float_or_integer(std::size_t begin, std::size_t end, ScalarKind kind) {
        // `hex` holds for every integer kind, so the neighbours of an underscore in any integer
        // are checked against hexadecimal digits, and those in a float against decimal digits. A
        // run of underscores is reported once, at its first: "1__2" reports offset 1, skips offset
        // 2, and pushes "1" and "2" as two pieces.
        const bool hex = kind.tag == ScalarKind::Tag::Integer;
        const auto digit = [&](char c) { return hex ? is_hex_digit(c) : is_digit(c); };
        std::size_t stretch = begin;
        for (std::size_t i = begin; i < end; ++i) {
            if (raw_[i] != '_') continue;
            const bool after_underscore = i > begin && raw_[i - 1] == '_';
            const bool ok = i > begin && digit(raw_[i - 1]) && i + 1 < end && digit(raw_[i + 1]);
            if (!ok && !after_underscore)
                rep_.error("`_` may only go between digits", Span{i, i + 1}, kNothing);
            if (i > stretch) push(raw_.substr(stretch, i - stretch));
            stretch = i + 1;
        }
        if (end > stretch) push(raw_.substr(stretch, end - stretch));
        return kind;
    }

    // The part from `at` starts with "0".
    ScalarKind zero_prefix(std::size_t at, bool is_signed) {
        // A lone zero, signed or not ("0", "-0"), is a decimal integer pushed as written.
        if (at + 1 == raw_.size())
            return float_or_integer(0, raw_.size(), ScalarKind::integer(IntegerRadix::Dec));
        const char letter = raw_[at + 1];
        IntegerRadix radix;
        ExpectedList prefix_expected;
        std::string_view digit_error;
        // Only the byte right after the zero picks a radix. Anything else, such as the '.' of
        // "0.5" or the '0' of "007", goes back to the decimal and float path.
        switch (letter) {
            case 'x':
            case 'X':
                radix = IntegerRadix::Hex;
                prefix_expected = kExpect0x;
                digit_error = "invalid hexadecimal number";
                break;
            case 'o':
            case 'O':
                radix = IntegerRadix::Oct;
                prefix_expected = kExpect0o;
                digit_error = "invalid octal number";
                break;
            case 'b':
            case 'B':
                radix = IntegerRadix::Bin;
                prefix_expected = kExpect0b;
                digit_error = "invalid binary number";
                break;
            case 'd':
            case 'D':
                radix = IntegerRadix::Dec;
                digit_error = "invalid integer number";
                break;
            default:
                return datetime_or_float_or_integer(at);
        }
        if (has_space(at)) return invalid();
        // A signed prefixed integer is reported but, when its digits are valid, it is still
        // decoded; the sign is not pushed, so "-0x1F" yields "1F".
        if (is_signed) rep_.error("integers with a radix cannot be signed", Span{0, 1}, kNothing);
        const bool redundant_dec = radix == IntegerRadix::Dec;
        // For "0d" the redundant prefix is reported and the decimal digits are still kept. An
        // uppercase X, O or B is reported but otherwise accepted.
        if (redundant_dec) {
            rep_.error("redundant integer number prefix", Span{0, 2}, kNothing);
        } else if (letter >= 'A' && letter <= 'Z') {
            rep_.error("radix must be lowercase", Span{at, at + 2}, prefix_expected);
        }
        const std::size_t digits = at + 2;
        // A bare prefix such as "0x" returns with nothing pushed.
        if (digits == raw_.size()) return ScalarKind::integer(radix);
        bool failed = false;
        std::size_t pos = digits;
        // Only one sign right after the prefix is stepped over; a second one is caught by the
        // digit loop.
        if (raw_[pos] == '+' || raw_[pos] == '-') {
            rep_.error("unexpected sign", Span{pos, pos + 1}, kNothing);
            failed = true;
            ++pos;
        }
        // Decoding goes on to the end, so every wrong byte is reported: for "0o789" that is the
        // '8' and the '9'.
        while (pos < raw_.size()) {
            const auto c = static_cast<unsigned char>(raw_[pos]);
            if (!(c == '_' || is_radix_digit(c, radix))) {
                rep_.error(digit_error, Span::at(pos), std::nullopt);
                failed = true;
            }
            // Step over a whole UTF-8 character: one report per character.
            ++pos;
            while (pos < raw_.size() && (static_cast<unsigned char>(raw_[pos]) & 0xC0) == 0x80)
                ++pos;
        }
        // After any fault nothing is pushed.
        if (failed) return ScalarKind::integer(radix);
        if (redundant_dec) {
            // Already an error; the digits are kept without underscores.
            for (std::size_t i = digits; i < raw_.size(); ++i) {
                const std::size_t s = i;
                while (i < raw_.size() && raw_[i] != '_')
                    ++i;
                if (i > s) push(raw_.substr(s, i - s));
            }
            return ScalarKind::integer(radix);
        }
        // Only the digits after the prefix are pushed: "0xDEAD_beef" gives "DEADbeef" with Hex
        // radix. parse_integer takes that form, since from_chars accepts no prefix.
        return float_or_integer(digits, raw_.size(), ScalarKind::integer(radix));
    }

    // The closing `return false` is reached only for a radix value outside the four named ones.
    static bool is_radix_digit(unsigned char c, IntegerRadix radix) noexcept {
        switch (radix) {
            case IntegerRadix::Hex:
                return is_hex_digit(c);
            case IntegerRadix::Oct:
                return c >= '0' && c <= '7';
            case IntegerRadix::Bin:
                return c == '0' || c == '1';
            case IntegerRadix::Dec:
                return is_digit(c);
        }
        return false;
    }

    std::string_view raw_;
    StringBuilder& out_;
    Reporter rep_;
};

}  // namespace

// A new decoder is built for each scalar and holds all of the decoding state.
ScalarKind decode_unquoted_scalar(std::string_view raw, StringBuilder& out, ErrorSink& errors) {
    return ScalarDecoder(raw, out, errors).run();
}

// ---- number conversion -------------------------------------------------------------------

namespace {

// Sign of the decimal exponent of a finite decimal text whose conversion is out of range:
// positive means overflow, otherwise underflow. The text is [-]digits[.digits][e[+-]digits].
bool decimal_overflows(std::string_view t) noexcept {
    // After any sign, `lead` ends as the power of ten just above the first significant digit, so
    // the value lies in [10^(lead-1), 10^lead): "123" gives 3 and "0.5" gives 0. With the exponent
    // added, a positive sum means a value of at least 1, which for an out-of-range conversion can
    // only be overflow; a sum of zero or less means a value below 1, so it is underflow.
    std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    // Position of the first significant digit relative to the decimal point.
    long long lead = 0;
    bool seen_nonzero = false;
    long long int_digits = 0;
    for (; i < t.size() && is_digit(t[i]); ++i) {
        if (t[i] != '0') seen_nonzero = true;
        if (seen_nonzero) ++int_digits;
    }
    lead = int_digits;
    if (i < t.size() && t[i] == '.') {
        // Each leading fractional zero moves `lead` one place down, and the first nonzero digit
        // takes one step back, so "0.00012" ends at -3.
        for (++i; i < t.size() && is_digit(t[i]); ++i) {
            if (seen_nonzero) continue;
            --lead;
            if (t[i] != '0') {
                seen_nonzero = true;
                ++lead;
            }
        }
    }
    long long exp = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
        for (; i < t.size() && is_digit(t[i]); ++i) {
            // Exponent digits stop counting once the value reaches 10^12, far past any double's
            // range, so a long run of digits cannot overflow `exp`.
            if (exp < 1'000'000'000'000LL) exp = exp * 10 + (t[i] - '0');
        }
        if (neg) exp = -exp;
    }
    // E.g. "123e400": 3 + 400 > 0, overflow; "0.001e-400": -2 - 400 is not above 0, underflow.
    return lead + exp > 0;
}

}  // namespace

// The text must have its underscores already removed. The sign is taken off first because
// from_chars accepts no '+', and it is put back at the end, so an out-of-range "-1e999" becomes
// negative infinity and "-1e-999" negative zero. Only lowercase "nan" and "inf" are named values;
// "-nan" gives a NaN with its sign bit set.
std::optional<double> parse_float(std::string_view text) noexcept {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body == "nan") {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return negative ? -nan : nan;
    }
    if (body == "inf") {
        const double inf = std::numeric_limits<double>::infinity();
        return negative ? -inf : inf;
    }
    // Only plain decimals here: from_chars would also take "infinity", "nan(...)" and the like.
    if (body.empty() || !(is_digit(body[0]) || body[0] == '.')) return std::nullopt;
    double value = 0.0;
    const char* const end = body.data() + body.size();
    const auto res = std::from_chars(body.data(), end, value, std::chars_format::general);
    // The whole body must be used: "1.5x", "1_0" or a second sign as in "+-1" give nothing.
    if (res.ptr != end) return std::nullopt;
    // On out_of_range, from_chars leaves `value` as it was, so the result is set from the decimal
    // exponent instead: infinity for overflow, zero for underflow.
    if (res.ec == std::errc::result_out_of_range) {
        value = decimal_overflows(body) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (res.ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Converts digits in the given radix with no prefix; the result must fit in int64 or nothing comes
// back, so "9223372036854775808" fails while "-9223372036854775808" converts.
std::optional<std::int64_t> parse_integer(std::string_view text, IntegerRadix radix) noexcept {
    int base = 10;
    switch (radix) {
        case IntegerRadix::Dec:
            base = 10;
            break;
        case IntegerRadix::Hex:
            base = 16;
            break;
        case IntegerRadix::Oct:
            base = 8;
            break;
        case IntegerRadix::Bin:
            base = 2;
            break;
    }
    // from_chars accepts '-' but not '+', so a leading '+' is removed here, and "+-5" is refused
    // rather than passed on as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    // from_chars takes a leading "-" itself, so INT64_MIN converts without overflow.
    if (text.empty() || text == "-") return std::nullopt;
    std::int64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto res = std::from_chars(text.data(), end, value, base);
    // Trailing bytes, such as the "_" of an unfiltered "1_000", and values out of range both give
    // nothing.
    if (res.ec != std::errc() || res.ptr != end) return std::nullopt;
    return value;
}

}  // namespace toml_syntax
