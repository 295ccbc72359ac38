#include "toml_literals/value.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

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
    // The shortest digits that read back as the value come from the scientific form
    // ("-d.ddde+XX", at least two exponent digits); the fixed form is shortest only below 2^53
    // and prints the exact binary expansion above it. The decimal point is placed here.
    std::array<char, 32> sci;
    char* const sci_end =
        std::to_chars(sci.data(), sci.data() + sci.size(), value, std::chars_format::scientific)
            .ptr;
    const bool negative = sci[0] == '-';
    char* first = sci.data() + (negative ? 1 : 0);
    const char* const e = sci_end[-4] == 'e' ? sci_end - 4 : sci_end - 5;
    int exponent = 0;
    for (const char* p = e + 2; p != sci_end; ++p)
        exponent = exponent * 10 + (*p - '0');
    if (e[1] == '-') exponent = -exponent;
    // The digits made contiguous: the first one moves over the point.
    if (first[1] == '.') {
        first[1] = first[0];
        ++first;
    }
    const char* const digits = first;
    const auto n = static_cast<std::size_t>(e - first);

    // 0.000ddd, dd.ddd or ddd000.0
    const auto integral = static_cast<std::size_t>(exponent < 0 ? 0 : exponent + 1);
    const auto leading_zeros = static_cast<std::size_t>(exponent < 0 ? -exponent - 1 : 0);
    const std::size_t size = (negative ? 1 : 0) + (exponent < 0    ? 2 + leading_zeros + n
                                                   : integral >= n ? integral + 2
                                                                   : n + 1);
    const std::size_t at = out.size();
    out.resize(at + size);
    char* w = out.data() + at;
    if (negative) *w++ = '-';
    if (exponent < 0) {
        *w++ = '0';
        *w++ = '.';
        std::memset(w, '0', leading_zeros);
        std::memcpy(w + leading_zeros, digits, n);
    } else if (integral >= n) {
        std::memcpy(w, digits, n);
        std::memset(w + n, '0', integral - n);
        w += integral;
        w[0] = '.';
        w[1] = '0';
    } else {
        std::memcpy(w, digits, integral);
        w[integral] = '.';
        std::memcpy(w + integral + 1, digits + integral, n - integral);
    }
}

std::string to_toml_value(double value) {
    std::string s;
    write_toml_float(value, s);
    return s;
}

}  // namespace toml_literals
