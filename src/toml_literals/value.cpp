#include "toml_literals/value.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace toml_literals {

void write_toml_float(double value, std::string& out) {
    if (std::isnan(value)) {
        out += std::signbit(value) ? "-nan" : "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    if (value == 0.0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // Positional shortest digits: DBL_MAX has 309 integer digits, the smallest subnormal 324
    // fraction digits, so 330 bytes always suffice.
    std::array<char, 384> buf;
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    const std::string_view digits(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    out += digits;
    if (digits.find('.') == std::string_view::npos) out += ".0";
}

std::string to_toml_value(double value) {
    std::string s;
    write_toml_float(value, s);
    return s;
}

}  // namespace toml_literals
