#pragma once

// Joining message pieces. One reservation and plain appends; also sidesteps GCC 12's false
// -Wrestrict alarm on chains of std::string operator+ at -O3.

#include <initializer_list>
#include <string>
#include <string_view>

namespace engine {

inline std::string concat(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view p : parts)
        size += p.size();
    std::string out;
    out.reserve(size);
    for (std::string_view p : parts)
        out.append(p);
    return out;
}

}  // namespace engine
