/*
 * Parses TOML date-time text into a Datetime, formats it back to canonical text, and writes debug
 * forms to streams. A Lexer cuts the text into digit runs and single punctuation tokens. from_str
 * takes the first digit run, then peeks at the next token to pick a path. A dash leads to
 * parse_date, then optionally parse_time and parse_offset, all reading in order from one shared
 * Lexer. A colon leads to a bare time read by a fresh Lexer. Failures return a DatetimeParseError
 * naming the part and what was expected, and each fmt wraps its fmt_to, which appends to a
 * caller's string.
 */
#include "toml_dates/datetime.hpp"

#include <cstdlib>
#include <type_traits>

namespace toml_dates {

namespace {

// T stands for both 't' and 'T', Z for both 'z' and 'Z', and Space for a single ' ' only.
enum class Tok : std::uint8_t { Digits, Dash, Colon, Dot, T, Space, Z, Plus, Other, End };

struct Token {
    Tok kind;
    std::string_view text;
};

// Cuts a date-time text into the few tokens its grammar knows; the rest of the text after an
// unknown byte is one Other token.
class Lexer {
  public:
    // Only a view is kept, so the text must outlive the Lexer.
    explicit Lexer(std::string_view text) noexcept : rest_(text) {}

    // A digit run is taken whole however long, so "0123456789" is one Digits token and the parsers
    // check widths later. An unknown byte makes Other span all remaining text, so next() after it
    // leaves the lexer at its end.
    Token peek() const noexcept {
        if (rest_.empty()) return {Tok::End, {}};
        const char c = rest_.front();
        if (is_digit(c)) {
            std::size_t n = 1;
            while (n < rest_.size() && is_digit(rest_[n]))
                ++n;
            return {Tok::Digits, rest_.substr(0, n)};
        }
        Tok kind = Tok::Other;
        switch (c) {
            case '-':
                kind = Tok::Dash;
                break;
            case ':':
                kind = Tok::Colon;
                break;
            case '.':
                kind = Tok::Dot;
                break;
            case 'T':
            case 't':
                kind = Tok::T;
                break;
            case ' ':
                kind = Tok::Space;
                break;
            case 'Z':
            case 'z':
                kind = Tok::Z;
                break;
            case '+':
                kind = Tok::Plus;
                break;
            default:
                return {Tok::Other, rest_};
        }
        return {kind, rest_.substr(0, 1)};
    }
    // At End the token text is empty, so nothing is removed and repeated calls keep returning End.
    Token next() noexcept {
        Token t = peek();
        rest_.remove_prefix(t.text.size());
        return t;
    }
    bool at_end() const noexcept { return rest_.empty(); }

  private:
    static bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
    std::string_view rest_;
};

using Error = DatetimeParseError;

constexpr Error err(std::optional<std::string_view> what,
                    std::optional<std::string_view> expected) {
    return Error{what, expected};
}

// Value of a digit run short enough not to overflow (callers check the length first).
std::uint32_t digits_value(std::string_view digits) noexcept {
    std::uint32_t v = 0;
    for (char c : digits)
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    return v;
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool is_leap(unsigned year) noexcept {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// A month outside 1..12 would fall to 31, but parse_date range-checks the month before calling
// this.
unsigned month_length(unsigned year, unsigned month) noexcept {
    switch (month) {
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2:
            return is_leap(year) ? 29 : 28;
        default:
            return 31;
    }
}

// Reads "YYYY-MM-DD" after the year digits were taken.
std::variant<Date, Error> parse_date(std::string_view year, Lexer& lex) {
    // All three tokens are read before any width check, so a missing separator is reported before
    // a wrong width; "2024-01" ends after the month and fails with "`-` (MM-DD)".
    Token month = lex.next();
    if (month.kind != Tok::Digits) return err("date", "month");
    if (lex.next().kind != Tok::Dash) return err("date", "`-` (MM-DD)");
    Token day = lex.next();
    if (day.kind != Tok::Digits) return err("date", "day");
    if (year.size() != 4) return err("date", "a four-digit year (YYYY)");
    if (month.text.size() != 2) return err("date", "a two-digit month (MM)");
    if (day.text.size() != 2) return err("date", "a two-digit day (DD)");
    Date d;
    // Four decimal digits fit in uint16_t; year 0000 is accepted.
    d.year = static_cast<std::uint16_t>(digits_value(year));
    const unsigned m = digits_value(month.text);
    if (m < 1 || m > 12) return err("date", "month between 01 and 12");
    d.month = static_cast<std::uint8_t>(m);
    const unsigned dd = digits_value(day.text);
    const unsigned len = month_length(d.year, m);
    // Example: "2023-02-29" gives len 28 for a non-leap February, so 29 fails with "day between 01
    // and 28".
    if (dd < 1 || dd > len) {
        switch (len) {
            case 28:
                return err("date", "day between 01 and 28");
            case 29:
                return err("date", "day between 01 and 29");
            case 30:
                return err("date", "day between 01 and 30");
            default:
                return err("date", "day between 01 and 31");
        }
    }
    d.day = static_cast<std::uint8_t>(dd);
    return d;
}

// Seconds are optional and a fraction is read only after seconds, so "12:30" leaves both empty and
// "12:30.5" stops at the dot, leaving it for the caller's end check.
std::variant<Time, Error> parse_time(Lexer& lex) {
    Token hour = lex.next();
    if (hour.kind != Tok::Digits) return err("time", "hour");
    if (lex.next().kind != Tok::Colon) return err("time", "`:` (HH:MM)");
    Token minute = lex.next();
    if (minute.kind != Tok::Digits) return err("time", "minute");
    std::optional<std::string_view> second;
    std::optional<std::string_view> fraction;
    if (lex.peek().kind == Tok::Colon) {
        lex.next();
        Token s = lex.next();
        if (s.kind != Tok::Digits) return err("time", "second");
        second = s.text;
        if (lex.peek().kind == Tok::Dot) {
            lex.next();
            Token f = lex.next();
            if (f.kind != Tok::Digits) return err("time", "nanosecond");
            fraction = f.text;
        }
    }
    if (hour.text.size() != 2) return err("time", "a two-digit hour (HH)");
    if (minute.text.size() != 2) return err("time", "a two-digit minute (MM)");
    if (second && second->size() != 2) return err("time", "a two-digit second (SS)");
    Time t;
    const unsigned h = digits_value(hour.text);
    if (h > 23) return err("time", "hour between 00 and 23");
    const unsigned m = digits_value(minute.text);
    if (m > 59) return err("time", "minute between 00 and 59");
    t.hour = static_cast<std::uint8_t>(h);
    t.minute = static_cast<std::uint8_t>(m);
    if (second) {
        const unsigned s = digits_value(*second);
        // 60 is allowed as a leap second.
        if (s > 60) return err("time", "second between 00 and 60");
        t.second = static_cast<std::uint8_t>(s);
    }
    if (fraction) {
        // The first nine digits, as if padded with zeros; further digits are ignored.
        std::uint32_t ns = 0;
        // Example: ".5" gives 500000000 and ".123456789123" gives 123456789; the fraction's width
        // is never checked.
        for (std::size_t i = 0; i < 9; ++i) {
            ns = ns * 10 +
                 (i < fraction->size() ? static_cast<std::uint32_t>((*fraction)[i] - '0') : 0);
        }
        t.nanosecond = ns;
    }
    return t;
}

// After a date and a time: Z, +HH:MM, -HH:MM or nothing.
std::variant<std::optional<Offset>, Error> parse_offset(Lexer& lex) {
    // The offset must follow the time directly, with no separator; End means a local date-time.
    Token sign = lex.next();
    switch (sign.kind) {
        case Tok::End:
            return std::optional<Offset>{};
        case Tok::Z:
            return std::optional<Offset>{Offset::Z()};
        case Tok::Plus:
        case Tok::Dash:
            break;
        default:
            return err("offset", "`Z`, +OFFSET, -OFFSET");
    }
    Token hours = lex.next();
    if (hours.kind != Tok::Digits) return err("offset", "hour");
    if (lex.next().kind != Tok::Colon) return err("offset", "`:` (HH:MM)");
    Token minutes = lex.next();
    if (minutes.kind != Tok::Digits) return err("offset", "minute");
    if (hours.text.size() != 2) return err("offset", "a two-digit hour (HH)");
    if (minutes.text.size() != 2) return err("offset", "a two-digit minute (MM)");
    const int h = static_cast<int>(digits_value(hours.text));
    if (h > 23) return err("offset", "hours between 00 and 23");
    const int m = static_cast<int>(digits_value(minutes.text));
    if (m > 59) return err("offset", "minutes between 00 and 59");
    // Example: "-05:30" gives -(5*60+30) = -330; the range -1439..1439 fits int16_t.
    int total = h * 60 + m;
    if (sign.kind == Tok::Dash) total = -total;
    return std::optional<Offset>{Offset::Custom(static_cast<std::int16_t>(total))};
}

// Values of 100 or more are appended unpadded as their full decimal text.
void pad2(std::string& out, unsigned v) {
    if (v < 10) out.push_back('0');
    out += std::to_string(v);
}

}  // namespace

Datetime::ParseResult Datetime::from_str(std::string_view text) {
    Lexer lex(text);
    Token first = lex.next();
    // The first token is either the year or the hour, so it must be digits.
    if (first.kind != Tok::Digits) return err(std::nullopt, "year or hour");
    Datetime result;
    switch (lex.peek().kind) {
        case Tok::Dash: {
            lex.next();
            auto date = parse_date(first.text, lex);
            if (auto* e = std::get_if<Error>(&date)) return *e;
            result.date = std::get<Date>(date);
            switch (lex.peek().kind) {
                case Tok::End:
                    // A local date ends here; peek returned End, so nothing is left over.
                    return result;
                case Tok::T:
                case Tok::Space:
                    lex.next();
                    break;
                default:
                    return err("date-time", "`T` between date and time");
            }
            auto time = parse_time(lex);
            if (auto* e = std::get_if<Error>(&time)) return *e;
            result.time = std::get<Time>(time);
            auto offset = parse_offset(lex);
            if (auto* e = std::get_if<Error>(&offset)) return *e;
            result.offset = std::get<std::optional<Offset>>(offset);
            break;
        }
        case Tok::Colon: {
            // The hour was already consumed by lex, so the time is re-read from the start of the
            // text. Copying again back into lex lets the final end check see where the time
            // stopped. A local time takes no offset, so "12:30Z" fails that check.
            Lexer again(text);
            auto time = parse_time(again);
            if (auto* e = std::get_if<Error>(&time)) return *e;
            result.time = std::get<Time>(time);
            lex = again;
            break;
        }
        default:
            return err(std::nullopt, "`-` (YYYY-MM) or `:` (HH:MM)");
    }
    // Leftover text, e.g. "2024-01-01T10:00:00Zx", yields an error with both fields empty, shown
    // as "invalid datetime".
    if (!lex.at_end()) return err(std::nullopt, std::nullopt);
    return result;
}

void Date::fmt_to(std::string& out) const {
    const std::string y = std::to_string(year);
    // Years below 1000 get leading zeros: 5 becomes "0005".
    if (y.size() < 4) out.append(4 - y.size(), '0');
    out += y;
    out.push_back('-');
    pad2(out, month);
    out.push_back('-');
    pad2(out, day);
}

void Time::fmt_to(std::string& out) const {
    pad2(out, hour);
    out.push_back(':');
    pad2(out, minute);
    // A fraction without a second still prints ":00", so Time{12,30,none,5} gives
    // "12:30:00.000000005".
    if (second || nanosecond) {
        out.push_back(':');
        pad2(out, second.value_or(0));
    }
    if (nanosecond) {
        // Example: 500000000 gives "500000000", trimmed to "5", giving ".5". A present zero pads
        // to nine zeros, trims to empty, and prints ".0".
        std::string digits = std::to_string(*nanosecond);
        if (digits.size() < 9) digits.insert(0, 9 - digits.size(), '0');
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        out.push_back('.');
        out += digits.empty() ? std::string("0") : digits;
    }
}

void Offset::fmt_to(std::string& out) const {
    if (is_z()) {
        out.push_back('Z');
        return;
    }
    out.push_back(minutes < 0 ? '-' : '+');
    // minutes is widened to int before abs. Example: -330 gives '-', a = 330, then "05:30".
    const unsigned a = static_cast<unsigned>(std::abs(static_cast<int>(minutes)));
    pad2(out, a / 60);
    out.push_back(':');
    pad2(out, a % 60);
}

void Datetime::fmt_to(std::string& out) const {
    // 'T' goes only between a date and a time; the offset is appended whenever present.
    if (date) date->fmt_to(out);
    if (date && time) out.push_back('T');
    if (time) time->fmt_to(out);
    if (offset) offset->fmt_to(out);
}

std::string Date::fmt() const {
    std::string s;
    fmt_to(s);
    return s;
}
std::string Time::fmt() const {
    std::string s;
    fmt_to(s);
    return s;
}
std::string Offset::fmt() const {
    std::string s;
    fmt_to(s);
    return s;
}
std::string Datetime::fmt() const {
    std::string s;
    fmt_to(s);
    return s;
}

// Example: err("date", "month") reads "invalid date, expected month".
std::string DatetimeParseError::fmt() const {
    std::string s = "invalid ";
    s += what ? *what : std::string_view("datetime");
    if (expected) {
        s += ", expected ";
        s += *expected;
    }
    return s;
}

namespace {
// Integral values get unary plus so uint8_t fields print as numbers, not characters.
template <class T>
void debug_opt(std::ostream& os, const std::optional<T>& v) {
    if (!v) {
        os << "None";
        return;
    }
    os << "Some(";
    if constexpr (std::is_integral_v<T>)
        os << +*v;
    else
        os << *v;
    os << ')';
}
}  // namespace

// Unary plus on month and day prints them as numbers, not characters.
std::ostream& operator<<(std::ostream& os, const Date& d) {
    return os << "Date { year: " << d.year << ", month: " << +d.month << ", day: " << +d.day
              << " }";
}
std::ostream& operator<<(std::ostream& os, const Time& t) {
    os << "Time { hour: " << +t.hour << ", minute: " << +t.minute << ", second: ";
    debug_opt(os, t.second);
    os << ", nanosecond: ";
    debug_opt(os, t.nanosecond);
    return os << " }";
}
std::ostream& operator<<(std::ostream& os, const Offset& o) {
    if (o.is_z()) return os << "Z";
    return os << "Custom { minutes: " << o.minutes << " }";
}
std::ostream& operator<<(std::ostream& os, const Datetime& dt) {
    os << "Datetime { date: ";
    debug_opt(os, dt.date);
    os << ", time: ";
    debug_opt(os, dt.time);
    os << ", offset: ";
    debug_opt(os, dt.offset);
    return os << " }";
}
std::ostream& operator<<(std::ostream& os, const DatetimeParseError& e) {
    return os << e.fmt();
}

}  // namespace toml_dates
