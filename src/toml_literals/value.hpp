#pragma once

#include <string>

namespace toml_literals {

// The text of a 64-bit float that reads back as the same value and always reads as a float:
// shortest round-trip digits, positional (never an exponent), ".0" for integral values, and
// "nan", "-nan", "inf", "-inf", "0.0", "-0.0".
std::string to_toml_value(double value);
void write_toml_float(double value, std::string& out);

}  // namespace toml_literals
