#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace toml_dates {

struct Date {
    std::uint16_t year = 0;
    std::uint8_t month = 1;
    std::uint8_t day = 1;

    // "YYYY-MM-DD"
    std::string fmt() const;
    void fmt_to(std::string& out) const;
    bool operator==(const Date&) const = default;
};

struct Time {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::optional<std::uint8_t> second;
    std::optional<std::uint32_t> nanosecond;

    // "HH:MM", then ":SS" when a second or a fraction is present, then ".fraction" without
    // trailing zeros ("0" when all zero).
    std::string fmt() const;
    void fmt_to(std::string& out) const;
    bool operator==(const Time&) const = default;
};

// Either Z or a custom offset in minutes east of UTC. Z and Custom(0) are different values;
// callers that want them equal compare `total_minutes()`.
struct Offset {
    enum class Kind : std::uint8_t { Z, Custom };
    Kind kind = Kind::Z;
    std::int16_t minutes = 0;  // meaningful for Custom only

    static constexpr Offset Z() noexcept { return Offset{}; }
    static constexpr Offset Custom(std::int16_t m) noexcept { return Offset{Kind::Custom, m}; }
    constexpr bool is_z() const noexcept { return kind == Kind::Z; }
    // Z counts as 0 minutes.
    constexpr std::int16_t total_minutes() const noexcept { return is_z() ? 0 : minutes; }

    // "Z" or "+HH:MM" / "-HH:MM"
    std::string fmt() const;
    void fmt_to(std::string& out) const;
    bool operator==(const Offset&) const = default;
};

// Why a text is no date-time. Shown as "invalid {what}" (or "invalid datetime"), then
// ", expected {expected}" when present. Both texts are static literals.
struct DatetimeParseError {
    std::optional<std::string_view> what;
    std::optional<std::string_view> expected;

    std::string fmt() const;
    bool operator==(const DatetimeParseError&) const = default;
};

// A TOML date-time: offset date-time, local date-time, local date or local time. Always has a
// date or a time; an offset only comes with both.
struct Datetime {
    std::optional<Date> date;
    std::optional<Time> time;
    std::optional<Offset> offset;

    using ParseResult = std::variant<Datetime, DatetimeParseError>;
    static ParseResult from_str(std::string_view text);

    // Canonical text: date, "T", time, offset (each when present).
    std::string fmt() const;
    void fmt_to(std::string& out) const;
    bool operator==(const Datetime&) const = default;
};

// Debug forms: "Datetime { date: Some(Date { ... }), ... }" style, diagnostics only.
std::ostream& operator<<(std::ostream& os, const Date& d);
std::ostream& operator<<(std::ostream& os, const Time& t);
std::ostream& operator<<(std::ostream& os, const Offset& o);
std::ostream& operator<<(std::ostream& os, const Datetime& dt);
std::ostream& operator<<(std::ostream& os, const DatetimeParseError& e);

}  // namespace toml_dates
