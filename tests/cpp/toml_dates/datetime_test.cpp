/*
 * Exercises toml_dates::Datetime parsing and printing through table-driven gtest cases. Every
 * input goes through Datetime::from_str. The roundtrip helper turns either result, a Datetime or a
 * DatetimeParseError, into one string, so valid and invalid inputs are checked the same way. The
 * tests cover canonical output, the exact message for each kind of malformed text, direct field
 * access on a parsed value, Offset formatting and equality, Time printing, and the debug form
 * written by stream insertion.
 */
#include "toml_dates/datetime.hpp"

#include <gtest/gtest.h>

#include <sstream>

using toml_dates::Datetime;
using toml_dates::DatetimeParseError;
using toml_dates::Offset;

namespace {

// Collapses the variant returned by from_str into text. An error is prefixed with "ERR " so that a
// message can never be mistaken for a formatted datetime. Otherwise the canonical fmt() form of
// the parsed value is returned.
std::string roundtrip(std::string_view text) {
    auto r = Datetime::from_str(text);
    if (auto* e = std::get_if<DatetimeParseError>(&r)) return "ERR " + e->fmt();
    return std::get<Datetime>(r).fmt();
}

// Each input must print back in canonical form. Lowercase t and z become uppercase, and a space
// separator becomes T. Fractional seconds are cut to nine digits, not rounded, and trailing zeros
// are dropped down to one digit: .000000000 prints .0, .1234567891 prints .123456789, and
// .0000000009 prints .0. Year 0000, second 60, and February 29 in the leap years 2000 and 2024 are
// all accepted.
TEST(Datetime, ParsesAndPrintsCanonically) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"1979-05-27T07:32:00Z", "1979-05-27T07:32:00Z"},
        {"1979-05-27t07:32:00z", "1979-05-27T07:32:00Z"},
        {"1979-05-27 07:32:00Z", "1979-05-27T07:32:00Z"},
        {"1979-05-27T00:32:00.999999-07:00", "1979-05-27T00:32:00.999999-07:00"},
        {"1979-05-27T00:32:00+00:00", "1979-05-27T00:32:00+00:00"},
        {"1979-05-27T07:32:00", "1979-05-27T07:32:00"},
        {"1979-05-27T07:32", "1979-05-27T07:32"},
        {"1979-05-27", "1979-05-27"},
        {"0000-01-01", "0000-01-01"},
        {"07:32", "07:32"},
        {"07:32:00", "07:32:00"},
        {"07:32:00.5", "07:32:00.5"},
        {"07:32:00.000000000", "07:32:00.0"},
        {"07:32:00.1234567891", "07:32:00.123456789"},
        {"07:32:00.0000000009", "07:32:00.0"},
        {"23:59:60", "23:59:60"},
        {"2000-02-29", "2000-02-29"},
        {"2024-02-29", "2024-02-29"},
    };
    // The input is streamed after a failed check so that the failing case is named in the gtest
    // output.
    for (const auto& c : cases)
        EXPECT_EQ(roundtrip(c.in), c.out) << c.in;
}

// Each malformed input maps to one exact message. The parser reads left to right, so a prefix that
// stops early reports the next missing piece: "1979-" expects a month and "07:" a minute. The day
// limit follows the month and leap year: February gives 28 in 1900 and 2023 and 29 in 2024, and
// April gives 30. A Z on a bare time, and trailing text after an offset, fall back to the plain
// "invalid datetime".
TEST(Datetime, ReportsEveryWayTextIsWrong) {
    struct Case {
        const char* in;
        const char* msg;
    };
    // The last row is a valid input. Its over-long fraction is cut to nine digits, which is why
    // the check below accepts entries that do not start with "invalid".
    const Case cases[] = {
        {"", "invalid datetime, expected year or hour"},
        {"x", "invalid datetime, expected year or hour"},
        {"1979", "invalid datetime, expected `-` (YYYY-MM) or `:` (HH:MM)"},
        {"1979-", "invalid date, expected month"},
        {"1979-05", "invalid date, expected `-` (MM-DD)"},
        {"1979-05-", "invalid date, expected day"},
        {"79-05-27", "invalid date, expected a four-digit year (YYYY)"},
        {"1979-5-27", "invalid date, expected a two-digit month (MM)"},
        {"1979-05-7", "invalid date, expected a two-digit day (DD)"},
        {"2023-13-01", "invalid date, expected month between 01 and 12"},
        {"2023-00-01", "invalid date, expected month between 01 and 12"},
        {"2023-01-00", "invalid date, expected day between 01 and 31"},
        {"1900-02-29", "invalid date, expected day between 01 and 28"},
        {"2023-02-29", "invalid date, expected day between 01 and 28"},
        {"2024-02-30", "invalid date, expected day between 01 and 29"},
        {"2023-04-31", "invalid date, expected day between 01 and 30"},
        {"1979-05-27X", "invalid date-time, expected `T` between date and time"},
        {"1979-05-27T", "invalid time, expected hour"},
        {"1979-05-27 ", "invalid time, expected hour"},
        {"07-", "invalid date, expected month"},
        {"07:", "invalid time, expected minute"},
        {"07:32:", "invalid time, expected second"},
        {"07:32:00.", "invalid time, expected nanosecond"},
        {"7:32", "invalid time, expected a two-digit hour (HH)"},
        {"07:3", "invalid time, expected a two-digit minute (MM)"},
        {"07:32:1", "invalid time, expected a two-digit second (SS)"},
        {"24:00:00", "invalid time, expected hour between 00 and 23"},
        {"23:60:00", "invalid time, expected minute between 00 and 59"},
        {"23:59:61", "invalid time, expected second between 00 and 60"},
        {"07:32.5", "invalid datetime"},
        {"1979-05-27T07:32.5", "invalid offset, expected `Z`, +OFFSET, -OFFSET"},
        {"07:32:00Z", "invalid datetime"},
        {"1979-05-27T07:32:00+", "invalid offset, expected hour"},
        {"1979-05-27T07:32:00+07", "invalid offset, expected `:` (HH:MM)"},
        {"1979-05-27T07:32:00+07:", "invalid offset, expected minute"},
        {"1979-05-27T07:32:00+7:00", "invalid offset, expected a two-digit hour (HH)"},
        {"1979-05-27T07:32:00+07:0", "invalid offset, expected a two-digit minute (MM)"},
        {"1979-05-27T07:32:00+24:00", "invalid offset, expected hours between 00 and 23"},
        {"1979-05-27T07:32:00+23:60", "invalid offset, expected minutes between 00 and 59"},
        {"1979-05-27T07:32:00Zx", "invalid datetime"},
        {"1979-05-27T07:32:00+01:00 ", "invalid datetime"},
        {"99999999999999999999-01-01", "invalid date, expected a four-digit year (YYYY)"},
        {"1979-05-27T07:32:00.9999999999999999999999Z", "1979-05-27T07:32:00.999999999Z"},
    };
    for (const auto& c : cases) {
        const std::string got = roundtrip(c.in);
        // Entries starting with "invalid" are messages and get the same "ERR " prefix that
        // roundtrip adds. Any other entry is the expected canonical output of a valid input.
        const std::string want =
            std::string(c.msg).starts_with("invalid") ? "ERR " + std::string(c.msg) : c.msg;
        EXPECT_EQ(got, want) << c.in;
    }
}

// The offset -01:30 is stored as Offset::Custom(-90), a signed total of minutes; -1439 prints as
// -23:59. Z and Custom(0) both total zero minutes yet compare unequal, and Custom(0) prints +00:00
// rather than Z, so each form keeps its own spelling.
TEST(Datetime, FieldsAndOffsets) {
    auto r = std::get<Datetime>(Datetime::from_str("1979-05-27T07:32-01:30"));
    ASSERT_TRUE(r.date && r.time && r.offset);
    EXPECT_EQ(r.date->year, 1979);
    // An input with no seconds leaves both second and nanosecond empty rather than zero.
    EXPECT_EQ(r.time->second, std::nullopt);
    EXPECT_EQ(r.time->nanosecond, std::nullopt);
    EXPECT_EQ(*r.offset, Offset::Custom(-90));
    EXPECT_EQ(Offset::Custom(0).fmt(), "+00:00");
    EXPECT_EQ(Offset::Custom(-1439).fmt(), "-23:59");
    EXPECT_NE(Offset::Z(), Offset::Custom(0));
    EXPECT_EQ(Offset::Z().total_minutes(), 0);

    // A nanosecond without a second still prints a second.
    toml_dates::Time t{7, 5, std::nullopt, 500'000'000};
    // 500000000 ns prints as .5, with the same trimming of trailing zeros that parsed fractions
    // get.
    EXPECT_EQ(t.fmt(), "07:05:00.5");

    std::ostringstream os;
    os << std::get<Datetime>(Datetime::from_str("07:32"));
    // Stream insertion writes a debug form that names every optional field as None or Some(...).
    // This is separate from the canonical fmt() text.
    EXPECT_EQ(os.str(),
              "Datetime { date: None, time: Some(Time { hour: 7, minute: 32, second: None, "
              "nanosecond: None }), offset: None }");
}

}  // namespace
