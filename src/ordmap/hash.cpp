/*
 * A keyed string hash for the maps. fresh() draws key pairs from a per-thread splitmix64 stream,
 * seeded once per thread from std::random_device. hash_text runs SipHash-1-3 over the text: one
 * round per whole 8-byte little-endian word, then one for a final word packing the tail and
 * length, then three finishing rounds.
 */
#include "ordmap/hash.hpp"

#include <bit>
#include <cstring>
#include <random>

namespace ordmap {
namespace {

// Moves the state on by a fixed odd step, then scrambles the result with two multiply-xorshift
// steps.
std::uint64_t splitmix64(std::uint64_t& state) noexcept {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t seed_from_device() noexcept {
    try {
        std::random_device device;
        // device() yields an unsigned int: the first draw goes into the high half and the second
        // is xored into the low half.
        return (std::uint64_t{device()} << 32) ^ device();
    } catch (...) {
        // No entropy source: fall back to addresses and time-independent mixing rather than fail.
        int local = 0;
        return reinterpret_cast<std::uintptr_t>(&local) ^ 0x6A09E667F3BCC909ULL;
    }
}

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    // One SipRound: add, rotate and xor across the four lanes in a fixed order.
    void round() noexcept {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

std::uint64_t load_le64(const unsigned char* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);  // one load; the byte loop is not merged into one
    // Byte-swapped on big-endian hosts, so every host reads the same words.
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

std::uint64_t load_le32(const unsigned char* p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

std::uint64_t load_le16(const unsigned char* p) noexcept {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap16(v);
    return v;
}

// The last `n` (below 8) bytes of a text, little-endian, in at most three loads.
std::uint64_t load_tail(const unsigned char* p, std::size_t n) noexcept {
    std::uint64_t v = 0;
    unsigned shift = 0;
    // For n = 7: bytes 0-3 fill bits 0-31, bytes 4-5 bits 32-47, and byte 6 bits 48-55.
    if (n & 4) {
        v = load_le32(p);
        p += 4;
        shift = 32;
    }
    if (n & 2) {
        v |= load_le16(p) << shift;
        p += 2;
        shift += 16;
    }
    if (n & 1) v |= std::uint64_t{*p} << shift;
    return v;
}

}  // namespace

HashKeys HashKeys::fresh() noexcept {
    // Seeded on a thread's first call. Each call then only takes the next two outputs.
    thread_local std::uint64_t state = seed_from_device();
    HashKeys keys;
    keys.k0 = splitmix64(state);
    keys.k1 = splitmix64(state);
    return keys;
}

std::uint64_t hash_text(const HashKeys& keys, std::string_view text) noexcept {
    SipState s{keys.k0 ^ 0x736f6d6570736575ULL, keys.k1 ^ 0x646f72616e646f6dULL,
               keys.k0 ^ 0x6c7967656e657261ULL, keys.k1 ^ 0x7465646279746573ULL};
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t len = text.size();
    // The length rounded down to a multiple of 8. For 13 bytes that is 8: one whole word and a
    // tail of 5.
    const std::size_t whole = len - len % 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        const std::uint64_t m = load_le64(data + i);
        s.v3 ^= m;
        s.round();
        s.v0 ^= m;
    }
    // The length mod 256 goes in the top byte and the tail bytes below it. For 13 bytes that is 13
    // << 56 with bytes 8-12 in the low 40 bits.
    const std::uint64_t last = std::uint64_t{len & 0xFF} << 56 | load_tail(data + whole, len % 8);
    s.v3 ^= last;
    s.round();
    s.v0 ^= last;
    // The finishing step: 0xFF is xored into v2, then three rounds follow.
    s.v2 ^= 0xFF;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace ordmap
