#pragma once

#include <cstdint>
#include <string_view>

namespace ordmap {

// Keys of the keyed hash of one map. Documents are untrusted input, so every map hashes with
// keys of its own: colliding key texts cannot be prepared in advance.
struct HashKeys {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;

    // Fresh keys: a per-thread random seed, advanced for every map (no system call per map).
    static HashKeys fresh() noexcept;
};

// SipHash-1-3 of the text under the given keys.
std::uint64_t hash_text(const HashKeys& keys, std::string_view text) noexcept;

}  // namespace ordmap
