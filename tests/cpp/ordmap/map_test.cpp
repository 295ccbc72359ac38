/*
 * Tests ordmap::OrderedMap, a map that keeps keys in insertion order, reports each key's position
 * and, per these tests, builds a hashed index only once it holds or reserves room for more than
 * Map::kLinear entries. Fixed cases check replacement in place, entries, removal that shifts later
 * entries down, sorting by unsigned bytes, copies and moves. Seeded random runs apply the same
 * operations to the map and to a plain vector of pairs and compare the two after every step. Other
 * tests check the keyed hash against a byte-by-byte SipHash-1-3, the text comparison, per-map hash
 * keys, how many value moves removals cost, and the map's kept count of placeholder values.
 */
#include "ordmap/map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Map = ordmap::OrderedMap<std::string, int>;

// Collects keys in the order buckets() yields them, which the tests treat as the map's stored
// order, so one vector comparison checks order after a change.
std::vector<std::string> keys_of(const Map& m) {
    std::vector<std::string> out;
    for (const auto& b : m.buckets())
        out.push_back(b.key);
    return out;
}

// Every key must be found at its own position.
template <class M>
void expect_consistent(const M& m) {
    // Walks every position from 0 to size-1, so an index entry still pointing at an old position
    // after a shift or sort shows up as a mismatch; ASSERT stops the helper at the first key that
    // is not found at all.
    for (std::size_t i = 0; i < m.size(); ++i) {
        auto pos = m.get_index_of(m.key_at(i));
        ASSERT_TRUE(pos.has_value()) << m.key_at(i);
        EXPECT_EQ(*pos, i);
    }
}

TEST(OrderedMap, KeepsInsertionOrderAndReplacesInPlace) {
    Map m;
    // An empty map reports no position; the returned optional is tested as a bool.
    EXPECT_FALSE(m.get_index_of("a"));
    for (const char* k : {"b", "a", "c"})
        m.insert_full(k, 1);
    EXPECT_EQ(keys_of(m), (std::vector<std::string>{"b", "a", "c"}));
    // Re-inserting "a" returns its position, 1 since it was inserted second, and the old value 1;
    // the key stays where it was instead of moving to the end.
    auto [pos, old] = m.insert_full("a", 7);
    EXPECT_EQ(pos, 1u);
    EXPECT_EQ(old, 1);
    EXPECT_EQ(*m.get("a"), 7);
    EXPECT_EQ(keys_of(m), (std::vector<std::string>{"b", "a", "c"}));
    expect_consistent(m);
}

TEST(OrderedMap, EntryOccupiedKeepsStoredKeyVacantAppends) {
    Map m;
    m.insert_full("x", 1);
    // A present key gives an occupied entry; inserting through it replaces the value in place.
    auto e = m.entry("x");
    ASSERT_TRUE(e.is_occupied());
    EXPECT_EQ(e.value(), 1);
    e.insert(5);
    EXPECT_EQ(*m.get("x"), 5);
    auto v = m.entry("y");
    EXPECT_FALSE(v.is_occupied());
    // For an absent key the entry is vacant and its index is the append position, 1 here since "x"
    // holds 0.
    EXPECT_EQ(v.index(), 1u);
    v.insert(9);
    EXPECT_EQ(keys_of(m), (std::vector<std::string>{"x", "y"}));
    // or_insert on a key that is now present returns the stored 9 and ignores the 3.
    EXPECT_EQ(m.entry("y").or_insert(3), 9);
}

TEST(OrderedMap, OneEntryMapRemovesOnlyItsKey) {
    Map m;
    m.insert_full("only", 1);
    // Removing an absent key yields an empty result and leaves the size unchanged.
    EXPECT_FALSE(m.shift_remove_full("other"));
    EXPECT_EQ(m.size(), 1u);
    auto r = m.shift_remove_full("only");
    ASSERT_TRUE(r);
    // Element 0 of the returned tuple is the position the removed key had.
    EXPECT_EQ(std::get<0>(*r), 0u);
    EXPECT_TRUE(m.empty());
    EXPECT_FALSE(m.get_index_of("only"));
    // The emptied map must accept new keys again and find them from position 0.
    m.insert_full("again", 2);
    expect_consistent(m);
}

// Removal near the front renumbers by sweeping the index, near the back slot by slot; both must
// keep order and lookups right.
TEST(OrderedMap, ShiftRemoveKeepsOrderWithBothRenumberings) {
    // Victims cover the first, middle, second-to-last and last positions; with n = 5 that is 0, 2,
    // 3 and 4.
    for (std::size_t n : {5u, 40u, 1000u}) {
        for (std::size_t victim : {std::size_t{0}, n / 2, n - 2, n - 1}) {
            Map m;
            std::vector<std::string> expected;
            for (std::size_t i = 0; i < n; ++i) {
                expected.push_back("k" + std::to_string(i));
                m.insert_full(expected.back(), static_cast<int>(i));
            }
            auto r = m.shift_remove_full(expected[victim]);
            ASSERT_TRUE(r);
            EXPECT_EQ(std::get<0>(*r), victim);
            // Element 2 is the removed value, which equals the victim's position because key k(i)
            // was stored with value i.
            EXPECT_EQ(std::get<2>(*r), static_cast<int>(victim));
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(victim));
            EXPECT_EQ(keys_of(m), expected);
            expect_consistent(m);
            // The removed key is gone, so a second removal of it fails.
            EXPECT_FALSE(m.shift_remove_full("k" + std::to_string(victim)));
        }
    }
}

TEST(OrderedMap, RepeatedRemovalAndInsertionStayConsistent) {
    Map m;
    for (int i = 0; i < 300; ++i)
        m.insert_full(std::to_string(i), i);
    // Removes every third key, 0, 3, ..., 297: 100 keys, leaving 200; the 100 appended next bring
    // the size back to 300.
    for (int i = 0; i < 300; i += 3)
        m.shift_remove_full(std::to_string(i));
    for (int i = 1000; i < 1100; ++i)
        m.insert_full(std::to_string(i), i);
    EXPECT_EQ(m.size(), 300u);
    expect_consistent(m);
    // "0" was removed, so "1" leads; 299 is not a multiple of 3, so it survives as the last of the
    // 200 at position 199, and the first appended key follows at 200.
    EXPECT_EQ(m.key_at(0), "1");
    EXPECT_EQ(m.key_at(199), "299");
    EXPECT_EQ(m.key_at(200), "1000");
}

TEST(OrderedMap, SortIsByUnsignedBytesAndRebuildsIndex) {
    Map m;
    for (const char* k : {"b", "ab", "\xC3\xA9", "a", "B", ""})
        m.insert_full(k, 0);
    m.sort_keys();
    // Unsigned byte order puts "" first, 'B' (0x42) before lowercase, the prefix "a" before "ab",
    // and the key whose first byte is 0xC3 last, after "b"; a signed char comparison would move
    // that key to the front.
    EXPECT_EQ(keys_of(m), (std::vector<std::string>{"", "B", "a", "ab", "b", "\xC3\xA9"}));
    // Sorting moves entries, so every index entry must now point at the new positions.
    expect_consistent(m);
}

TEST(OrderedMap, CloneIsIndependentAndOutOfRangeFails) {
    Map m;
    m.insert_full("a", 1);
    m.insert_full("b", 2);
    Map c = m;
    // value_at returns a writable reference; the write must not reach the original map.
    c.value_at(0) = 10;
    c.insert_full("c", 3);
    EXPECT_EQ(m.value_at(0), 1);
    EXPECT_EQ(m.size(), 2u);
    expect_consistent(c);
    // Position 2 equals the size, one past the last entry, so value_at throws
    // ordmap::InternalFailure.
    EXPECT_THROW(m.value_at(2), ordmap::InternalFailure);
    Map moved = std::move(c);
    EXPECT_EQ(moved.size(), 3u);
    c.insert_full("z", 0);  // a moved-from map is a usable empty map
    EXPECT_EQ(c.size(), 1u);
}

// Many keys sharing long prefixes and lengths (the shape of crafted collisions) must stay fast:
// every lookup is constant time, removal from the back stays cheap.
TEST(OrderedMap, ManySimilarKeysStayFast) {
    // Every key starts with the same 64 bytes and differs only in its decimal suffix, so keys
    // share both long prefixes and similar lengths.
    const std::string prefix(64, 'x');
    const auto start = std::chrono::steady_clock::now();
    Map m;
    constexpr int n = 100000;
    for (int i = 0; i < n; ++i)
        m.insert_full(prefix + std::to_string(i), i);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(*m.get(prefix + std::to_string(i)), i);
    // Removes the last 1000 keys, suffixes 99999 down to 99000, leaving 99000 entries.
    for (int i = n - 1; i >= n - 1000; --i)
        m.shift_remove_full(prefix + std::to_string(i));
    // Only a quadratic blow-up (hours at this size) is caught: the bound holds on a loaded
    // machine and under the sanitizers alike.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(60));
    EXPECT_EQ(m.size(), static_cast<std::size_t>(n - 1000));
}

// Random insertions, removals, reservations and sorts against a plain list, so that maps cross the
// size where they switch from linear search to the index, both ways, many times.
TEST(OrderedMap, InsertIfAbsentWithMakesTheKeyOnlyToAppend) {
    for (int n : {3, 20}) {  // without and with an index
        Map m;
        for (int i = 0; i < n; ++i)
            m.insert_full("k" + std::to_string(i), i);
        int made = 0;
        // make returns a key factory that counts its calls in made, so the test can see whether
        // the map built a key.
        auto make = [&](const char* text) {
            return [&made, text] {
                ++made;
                return std::string(text);
            };
        };
        // For a present key the factory is not called, the result is its position with false, and
        // the stored value 1 stays instead of 50.
        EXPECT_EQ(m.insert_if_absent_with("k1", make("k1"), 50),
                  std::make_pair(std::size_t{1}, false));
        EXPECT_EQ(made, 0);
        EXPECT_EQ(*m.get("k1"), 1);
        const auto n_before = m.size();
        // For an absent key the factory runs once and the key is appended at the old size, with
        // true.
        EXPECT_EQ(m.insert_if_absent_with("new", make("new"), 60), std::make_pair(n_before, true));
        EXPECT_EQ(made, 1);
        EXPECT_EQ(m.key_at(n_before), "new");
        EXPECT_EQ(*m.get("new"), 60);
        expect_consistent(m);
    }
}

TEST(OrderedMap, AgreesWithAListAcrossTheLinearAndIndexedSizes) {
    // A fixed seed makes every run apply the same operations.
    std::uint64_t seed = 12345;
    auto next = [&](std::uint64_t bound) {
        // One 64-bit linear congruential step; next returns the bits from 33 up, reduced modulo
        // bound, so bound must be nonzero.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (seed >> 33) % bound;
    };
    for (int round = 0; round < 40; ++round) {
        Map m;
        std::vector<std::pair<std::string, int>> model;
        // Between 4 and 43 distinct keys per round: small universes give many repeated keys and
        // hits, larger ones let the map grow past the index threshold.
        const std::uint64_t universe = 4 + next(40);
        for (int step = 0; step < 400; ++step) {
            const std::string key = "k" + std::to_string(next(universe));
            const auto it = std::find_if(model.begin(), model.end(),
                                         [&](const auto& e) { return e.first == key; });
            // Of 11 choices, 4 insert_full, 3 remove by key, 1 removes by position, 1 reserves, 1
            // calls insert_if_absent_with, and the last sorts with chance 1 in 8.
            switch (next(11)) {
                case 0:
                case 1:
                case 2:
                case 3: {
                    const auto [pos, old] = m.insert_full(key, step);
                    EXPECT_EQ(old.has_value(), it != model.end());
                    // The model mirrors the map's rules: a present key keeps its position and
                    // takes the new value, an absent key goes to the end.
                    if (it != model.end()) {
                        it->second = step;
                        EXPECT_EQ(pos, static_cast<std::size_t>(it - model.begin()));
                    } else {
                        model.emplace_back(key, step);
                    }
                    break;
                }
                case 4:
                case 5:
                case 6: {
                    const auto r = m.shift_remove_full(key);
                    EXPECT_EQ(r.has_value(), it != model.end());
                    if (it != model.end()) model.erase(it);
                    break;
                }
                case 7:
                    if (!model.empty()) {
                        const std::size_t pos = next(model.size());
                        // shift_remove_index returns a pair whose first member is the removed key.
                        EXPECT_EQ(m.shift_remove_index(pos).first, model[pos].first);
                        model.erase(model.begin() + static_cast<std::ptrdiff_t>(pos));
                    }
                    break;
                case 8:
                    // Reserves room for 0 to 19 entries beyond the size; content must not change,
                    // though room past the threshold may build the index early.
                    m.reserve(m.size() + next(20));
                    break;
                case 9: {
                    const auto [pos, added] = m.insert_if_absent_with(
                        key, [&] { return key; }, step);
                    EXPECT_EQ(added, it == model.end());
                    // insert_if_absent_with leaves an existing value alone, so the model changes
                    // only when the key is appended.
                    if (it != model.end()) {
                        EXPECT_EQ(pos, static_cast<std::size_t>(it - model.begin()));
                    } else {
                        model.emplace_back(key, step);
                    }
                    break;
                }
                default:
                    if (next(8) == 0) {
                        m.sort_keys();
                        // Model keys are unique, so stable_sort gives the same order as any sort
                        // by key.
                        std::stable_sort(
                            model.begin(), model.end(),
                            [](const auto& a, const auto& b) { return a.first < b.first; });
                    }
            }
            // After every step the size, each key and value in order, every position lookup and
            // the presence of each key in the universe are compared, so both hits and misses are
            // checked.
            ASSERT_EQ(m.size(), model.size());
            for (std::size_t i = 0; i < model.size(); ++i) {
                ASSERT_EQ(m.key_at(i), model[i].first);
                ASSERT_EQ(m.value_at(i), model[i].second);
            }
            expect_consistent(m);
            for (std::uint64_t k = 0; k < universe; ++k) {
                const std::string probe = "k" + std::to_string(k);
                const bool present = std::any_of(model.begin(), model.end(),
                                                 [&](const auto& e) { return e.first == probe; });
                ASSERT_EQ(m.get_index_of(probe).has_value(), present) << probe;
            }
        }
    }
}

// SipHash-1-3 written byte by byte, as the algorithm is defined, to check the word loads of the
// map's hash.
std::uint64_t siphash13_bytewise(std::uint64_t k0, std::uint64_t k1, std::string_view text) {
    // The state starts as the two keys XORed with the algorithm's four fixed constants.
    std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL, v1 = k1 ^ 0x646f72616e646f6dULL,
                  v2 = k0 ^ 0x6c7967656e657261ULL, v3 = k1 ^ 0x7465646279746573ULL;
    auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    // One SipRound: additions, rotations and XORs that mix the four state words.
    auto round = [&] {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    };
    std::vector<unsigned char> bytes(text.begin(), text.end());
    // Pads with zeros to one byte short of a multiple of 8, then stores the length's low 8 bits in
    // that last byte: length 0 gives one 8-byte block, length 7 gives 7 text bytes plus the
    // length, length 8 gives 16 bytes.
    while (bytes.size() % 8 != 7)
        bytes.push_back(0);
    bytes.push_back(static_cast<unsigned char>(text.size()));
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        std::uint64_t m = 0;
        // Reads bytes i+7 down to i, so byte i lands in the lowest bits: a little-endian word
        // load.
        for (int b = 7; b >= 0; --b)
            m = m << 8 | bytes[i + static_cast<std::size_t>(b)];
        // One compression round per 8-byte block is the "1" of SipHash-1-3.
        v3 ^= m;
        round();
        v0 ^= m;
    }
    // Finalization XORs 0xFF into v2 and runs three rounds, the "3".
    v2 ^= 0xFF;
    round(), round(), round();
    return v0 ^ v1 ^ v2 ^ v3;
}

TEST(OrderedMap, KeyedHashIsSipHash13AndReadsOnlyTheText) {
    // Fixed keys make the expected values reproducible.
    const ordmap::HashKeys keys{0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL};
    std::string buffer;
    for (int i = 0; i < 40; ++i)
        buffer.push_back(static_cast<char>(0x41 + i * 7));
    // Lengths 0 to 32 cover the empty text, partial blocks, exact multiples of 8 and several
    // blocks; each text starts 3 bytes into the buffer.
    for (std::size_t len = 0; len <= 32; ++len) {
        SCOPED_TRACE(len);
        const std::string_view text(buffer.data() + 3, len);
        const std::uint64_t expected = siphash13_bytewise(keys.k0, keys.k1, text);
        EXPECT_EQ(ordmap::hash_text(keys, text), expected);
        // The bytes after the text are no part of it.
        std::string copy = buffer;
        // Inverts every byte after the text; a hash that read past len bytes would then differ
        // from the expected value.
        for (std::size_t i = 3 + len; i < copy.size(); ++i)
            copy[i] = static_cast<char>(~copy[i]);
        EXPECT_EQ(ordmap::hash_text(keys, std::string_view(copy.data() + 3, len)), expected);
    }
}

// Keys that differ in one byte, at every position of every length up to past the short-key
// comparison, in maps with and without an index.
TEST(OrderedMap, KeysDifferingInOneByteAreToldApart) {
    for (std::size_t len = 0; len <= 20; ++len) {
        SCOPED_TRACE(len);
        Map m;
        const std::string base(len, 'a');
        // Each map holds the all-'a' key plus one key per position with a single 'b', len + 1
        // entries in all.
        m.insert_full(base, -1);
        for (std::size_t p = 0; p < len; ++p) {
            std::string key = base;
            key[p] = 'b';
            m.insert_full(key, static_cast<int>(p));
        }
        expect_consistent(m);
        EXPECT_EQ(m.get_index_of(base), 0u);
        for (std::size_t p = 0; p < len; ++p) {
            std::string other = base;
            other[p] = 'c';
            // A 'c' at one position gives a key of the same length that matches stored keys in all
            // but one byte; it must not be found.
            EXPECT_FALSE(m.get_index_of(other).has_value()) << other;
        }
        // A key one byte longer than base must miss, so lengths are compared as well as bytes.
        EXPECT_FALSE(m.get_index_of(base + "a").has_value());
    }
}

// The comparison itself: the map's tags and hashes hide most of its mistakes.
TEST(OrderedMap, SameTextComparesEveryByteAndNoMore) {
    std::string buffer(40, 'a');
    for (std::size_t len = 0; len <= 20; ++len) {
        SCOPED_TRACE(len);
        const std::string_view a(buffer.data(), len);
        std::string other = buffer;
        other[len] = 'z';  // past the end: no part of the text
        // Equal text must compare equal even though the byte just after it differs.
        EXPECT_TRUE(ordmap::same_text(a, std::string_view(other.data(), len)));
        // Texts that differ only in length, by one byte, must compare unequal.
        EXPECT_FALSE(ordmap::same_text(a, std::string_view(other.data(), len + 1)));
        for (std::size_t p = 0; p < len; ++p) {
            std::string changed = buffer;
            changed[p] = 'b';
            // A single changed byte at each position p must be caught.
            EXPECT_FALSE(ordmap::same_text(a, std::string_view(changed.data(), len))) << p;
        }
    }
}

// Room reserved for entries alone builds no index; room for entries the map will hold does.
TEST(OrderedMap, SpareRoomBuildsNoIndex) {
    Map spare, full;
    // reserve_entries makes room for entries only: even 4 * kLinear of it builds no index, seen as
    // hash_keys() being empty.
    spare.reserve_entries(4 * Map::kLinear);
    // reserve for kLinear + 1 entries builds the index at once.
    full.reserve(Map::kLinear + 1);
    EXPECT_FALSE(spare.hash_keys().has_value());
    EXPECT_TRUE(full.hash_keys().has_value());
    // Inserting kLinear + 1 keys crosses the threshold by count alone.
    for (int i = 0; i <= static_cast<int>(Map::kLinear); ++i)
        spare.insert_full("k" + std::to_string(i), i);
    ASSERT_TRUE(spare.hash_keys().has_value());
    // The index built on crossing must also hold the keys inserted earlier; "k16" was inserted
    // 17th.
    EXPECT_EQ(spare.get_index_of("k16"), 16u);
}

TEST(OrderedMap, IndexedMapsUseDifferentHashKeys) {
    Map a, b;
    for (int i = 0; i <= static_cast<int>(Map::kLinear); ++i) {
        // Checked before each insert, so a still has no hash keys while it holds kLinear entries;
        // the last insert brings it to kLinear + 1.
        EXPECT_FALSE(a.hash_keys().has_value());
        a.insert_full("k" + std::to_string(i), i);
        b.insert_full("k" + std::to_string(i), i);
    }
    ASSERT_TRUE(a.hash_keys() && b.hash_keys());
    // At least one of the two key words must differ between maps filled the same way.
    EXPECT_FALSE(a.hash_keys()->k0 == b.hash_keys()->k0 && a.hash_keys()->k1 == b.hash_keys()->k1);
    Map c = a;
    // A copy keeps its source's hash keys, and its copied index finds keys at the same positions.
    EXPECT_EQ(c.hash_keys()->k0, a.hash_keys()->k0);
    EXPECT_EQ(c.get_index_of("k3"), 3u);
}

// Moves of values, to tell how much of the map a sequence of removals shifts.
struct Counted {
    // Counts move constructions and move assignments of every Counted value; copies are not
    // counted, so the total measures how many values the map moves. Tests reset it before each
    // measurement.
    static inline std::size_t moves = 0;
    int v = 0;
    Counted(int x) : v(x) {}
    Counted(const Counted&) = default;
    Counted& operator=(const Counted&) = default;
    Counted(Counted&& o) noexcept : v(o.v) { ++moves; }
    Counted& operator=(Counted&& o) noexcept {
        v = o.v;
        ++moves;
        return *this;
    }
};

// Removing every key in order from either end, or using a map as a queue, moves each entry a
// bounded number of times; a removal that shifts every later entry moves n^2 / 2 in all.
TEST(OrderedMap, RemovalAtEitherEndMovesEachEntryBoundedTimes) {
    using CountedMap = ordmap::OrderedMap<std::string, Counted>;
    // Shifting every later entry on each removal would cost about n^2 / 2 = 200,000,000 moves; the
    // bound 10 * n allows 200,000.
    constexpr int n = 20000;
    auto filled = [] {
        CountedMap m;
        for (int i = 0; i < n; ++i)
            m.insert_full("k" + std::to_string(i), Counted(i));
        return m;
    };
    for (const bool front : {true, false}) {
        SCOPED_TRACE(front ? "front to back" : "back to front");
        CountedMap m = filled();
        // Moves made while filling happen before this reset, so only the removals count.
        Counted::moves = 0;
        for (int i = 0; i < n; ++i) {
            const int k = front ? i : n - 1 - i;
            const auto r = m.shift_remove_full("k" + std::to_string(k));
            ASSERT_TRUE(r);
            // Front removal must report position 0; back removal reports the last position, which
            // equals the size once the key is gone.
            ASSERT_EQ(std::get<0>(*r), front ? 0u : m.size());
            ASSERT_EQ(std::get<2>(*r).v, k);
        }
        EXPECT_TRUE(m.empty());
        EXPECT_LT(Counted::moves, 10u * n);
    }
    CountedMap queue = filled();
    Counted::moves = 0;
    // Each of the 5 * n = 100,000 steps removes position 0 and appends one key, so the size stays
    // n and position 0 at step i holds value i.
    for (int i = 0; i < 5 * n; ++i) {
        ASSERT_EQ(queue.shift_remove_index(0).second.v, i);
        queue.insert_full("k" + std::to_string(n + i), Counted(n + i));
    }
    // The bound allows 1,000,000 moves over 100,000 steps, 10 per step on average.
    EXPECT_LT(Counted::moves, 10u * 5 * n);
    EXPECT_EQ(queue.size(), static_cast<std::size_t>(n));
    // After 100,000 removals from the front of k0 to k119999, k100000 (5 * n) leads.
    EXPECT_EQ(queue.key_at(0), "k" + std::to_string(5 * n));
    expect_consistent(queue);
}

// Removal front to back and back to front, at sizes with and without an index: after every
// removal the rest keep their order and are found at their new positions; removed keys come
// back at the end.
TEST(OrderedMap, RemovalInOrderFromEitherEndThenReinsertion) {
    for (std::size_t n : {5u, 17u, 100u, 700u}) {
        for (const bool front : {true, false}) {
            SCOPED_TRACE(std::to_string(n) + (front ? " front" : " back"));
            Map m;
            std::vector<std::string> model;
            for (std::size_t i = 0; i < n; ++i) {
                model.push_back("k" + std::to_string(i));
                m.insert_full(model.back(), static_cast<int>(i));
            }
            std::vector<std::string> removed;
            // Removes until a third remain; with n = 100 the loop stops at 33 entries.
            while (model.size() > n / 3) {
                const std::string key = front ? model.front() : model.back();
                const auto r = m.shift_remove_full(key);
                ASSERT_TRUE(r);
                // The model has not been trimmed yet, so its last position is the victim's
                // position when removing from the back.
                EXPECT_EQ(std::get<0>(*r), front ? 0u : model.size() - 1);
                EXPECT_EQ(std::get<1>(*r), key);
                front ? (void)model.erase(model.begin()) : model.pop_back();
                removed.push_back(key);
                ASSERT_EQ(keys_of(m), model);
                expect_consistent(m);
                EXPECT_FALSE(m.get_index_of(key));
            }
            for (const std::string& key : removed) {
                // Removed keys return as new keys, with no old value, appended in removal order.
                const auto [pos, old] = m.insert_full(key, -1);
                EXPECT_FALSE(old);
                EXPECT_EQ(pos, model.size());
                model.push_back(key);
            }
            EXPECT_EQ(keys_of(m), model);
            expect_consistent(m);
            // Drains the rest; the emptied map must then index a new key from position 0.
            while (!model.empty()) {
                ASSERT_TRUE(m.shift_remove_full(front ? model.front() : model.back()));
                front ? (void)model.erase(model.begin()) : model.pop_back();
            }
            EXPECT_TRUE(m.empty());
            m.insert_full("again", 1);
            EXPECT_EQ(m.get_index_of("again"), 0u);
            EXPECT_EQ(keys_of(m), std::vector<std::string>{"again"});
        }
    }
}

// Random interleavings of insertions, removals (mostly near the ends, where the block keeps
// a head), lookups, copies and iteration on maps filled to hundreds of entries and drained again,
// against a plain list.
TEST(OrderedMap, AgreesWithAListUnderRemovalsNearEitherEnd) {
    std::uint64_t seed = 20240611;
    auto next = [&](std::uint64_t bound) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (seed >> 33) % bound;
    };
    for (int round = 0; round < 8; ++round) {
        Map m;
        std::vector<std::pair<std::string, int>> model;
        std::uint64_t fresh = 0;
        // Each round fills to a target of 20 to 619 entries.
        const std::size_t target = 20 + next(600);
        bool filling = true;
        auto find = [&](const std::string& key) {
            return std::find_if(model.begin(), model.end(),
                                [&](const auto& e) { return e.first == key; });
        };
        // Removes the model's entry at pos from the map either by key or by position, chosen at
        // random, checks what the map reports, then mirrors the removal in the model.
        auto remove_at = [&](std::size_t pos) {
            const std::string key = model[pos].first;
            if (next(2)) {
                const auto r = m.shift_remove_full(key);
                ASSERT_TRUE(r);
                EXPECT_EQ(std::get<0>(*r), pos);
                EXPECT_EQ(std::get<2>(*r), model[pos].second);
            } else {
                EXPECT_EQ(m.shift_remove_index(pos).first, key);
            }
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(pos));
        };
        for (int step = 0; step < 4000; ++step) {
            // Filling stops at the target and resumes at a quarter of it, so maps grow and shrink
            // across a wide range of sizes both ways.
            if (model.size() >= target) filling = false;
            if (model.size() <= target / 4) filling = true;
            const std::uint64_t roll = next(100);
            // Insertions take 60 in 100 rolls while filling and 25 while draining; removals take
            // the rest below 85, so 25 and 60.
            if (roll < (filling ? 60u : 25u)) {
                // A new key, or one that may have been removed before.
                const std::string key = "k" + std::to_string(next(2) ? fresh++ : next(fresh + 1));
                const auto it = find(key);
                const auto [pos, old] = m.insert_full(key, step);
                EXPECT_EQ(old.has_value(), it != model.end());
                if (it == model.end()) {
                    EXPECT_EQ(pos, model.size());
                    model.emplace_back(key, step);
                } else {
                    EXPECT_EQ(pos, static_cast<std::size_t>(it - model.begin()));
                    it->second = step;
                }
            } else if (roll < 85) {
                if (model.empty()) continue;
                // Near the front, near the back, or anywhere.
                const std::size_t near = next(std::min<std::size_t>(3, model.size()));
                const std::uint64_t where = next(5);
                remove_at(where < 2   ? near
                          : where < 4 ? model.size() - 1 - near
                                      : next(model.size()));
            } else if (roll < 90) {
                // Present and absent keys are found, or not, at their positions.
                const std::string key = "k" + std::to_string(next(fresh + 1));
                const auto it = find(key);
                const auto pos = m.get_index_of(key);
                ASSERT_EQ(pos.has_value(), it != model.end()) << key;
                if (pos) {
                    EXPECT_EQ(*pos, static_cast<std::size_t>(it - model.begin()));
                    EXPECT_EQ(*m.get(key), it->second);
                }
            } else if (roll < 94) {
                // A copy is whole and independent; the original goes on unchanged.
                Map copy = next(2) ? Map(m) : m.clone_with([](int v) { return v; });
                ASSERT_EQ(keys_of(copy), keys_of(m));
                expect_consistent(copy);
                copy.insert_full("copy-only", 0);
                // The copy holds at least "copy-only", so removing its position 0 is always in
                // range.
                if (!model.empty()) copy.shift_remove_index(0);
                EXPECT_FALSE(m.get_index_of("copy-only"));
            } else if (roll < 98) {
                if (model.empty()) continue;
                // An occupied entry is found in place.
                const std::size_t pos = next(model.size());
                // An entry for a present key must report that key's position and stored value.
                auto e = m.entry(model[pos].first);
                ASSERT_TRUE(e.is_occupied());
                EXPECT_EQ(e.index(), pos);
                EXPECT_EQ(e.value(), model[pos].second);
            } else if (roll == 98) {
                // Sorting takes 1 roll in 100 and reserving the last 1.
                m.sort_keys();
                std::stable_sort(model.begin(), model.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
            } else {
                m.reserve(m.size() + next(50));
            }
            ASSERT_EQ(m.size(), model.size());
            std::size_t i = 0;
            // Checks every key and value in iteration order after each step; the costlier full
            // position check runs every 8th step and once more at the end of the round.
            for (const auto& b : m.buckets()) {
                ASSERT_EQ(b.key, model[i].first) << "step " << step;
                ASSERT_EQ(b.value, model[i].second);
                ++i;
            }
            if (step % 8 == 0) expect_consistent(m);
        }
        expect_consistent(m);
    }
}

// A value type with placeholders: a negative number is one.
struct Slot {
    int n = 0;
};
bool is_placeholder(const Slot& s) noexcept {
    // Only a negative number counts; live_in counts the complement, n >= 0, by walking, as the
    // reference for live_size.
    return s.n < 0;
}

TEST(OrderedMap, CountsItsPlaceholdersThroughEveryChange) {
    using SlotMap = ordmap::OrderedMap<std::string, Slot>;
    std::uint64_t seed = 777;
    auto next = [&](std::uint64_t bound) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (seed >> 33) % bound;
    };
    auto live_in = [](const SlotMap& m) {
        return static_cast<std::size_t>(std::count_if(
            m.buckets().begin(), m.buckets().end(), [](const auto& b) { return b.value.n >= 0; }));
    };
    for (int round = 0; round < 30; ++round) {
        SlotMap m;
        const std::uint64_t universe = 4 + next(60);
        for (int step = 0; step < 300; ++step) {
            const std::string key = "k" + std::to_string(next(universe));
            // One value in three is -1, a placeholder.
            const int value = next(3) == 0 ? -1 : step;
            // Of 12 choices, 3 insert_full, 1 calls insert_if_absent_with, 2 remove by key, 1 by
            // position, 1 writes through value_at, 1 through get or an entry, 1 clears with chance
            // 1 in 10, 1 copies and moves back, and 2 either sort (1 in 6) or clone.
            switch (next(12)) {
                case 0:
                case 1:
                case 2:
                    m.insert_full(key, Slot{value});
                    break;
                case 3:
                    m.insert_if_absent_with(
                        key, [&] { return key; }, Slot{value});
                    break;
                case 4:
                case 5:
                    m.shift_remove_full(key);
                    break;
                case 6:
                    if (!m.empty()) m.shift_remove_index(next(m.size()));
                    break;
                case 7:
                    // Changed through a reference, into a placeholder or out of one or neither.
                    if (!m.empty()) m.value_at(next(m.size())).n = value;
                    break;
                case 8:
                    // Changed through a lookup or an entry.
                    if (Slot* s = m.get(key); s != nullptr && next(2) == 0) {
                        s->n = value;
                    } else {
                        // For an absent key, or half the time for a present one, entry(key).insert
                        // sets the value, appending when the key is absent.
                        m.entry(key).insert(Slot{value});
                    }
                    break;
                case 9:
                    if (next(10) == 0) m.clear();
                    break;
                case 10: {
                    // The copy must report the same live count; moving it back into m then
                    // exercises move construction and move assignment.
                    SlotMap copy(m);
                    ASSERT_EQ(copy.live_size(), live_in(m));
                    SlotMap moved(std::move(copy));
                    m = std::move(moved);
                    break;
                }
                default:
                    if (next(6) == 0) {
                        m.sort_keys();
                    } else {
                        m = m.clone_with([](const Slot& s) { return s; });
                    }
            }
            // Asked only now and then, so that some changes meet a remembered number.
            if (next(3) == 0) {
                ASSERT_EQ(m.live_size(), live_in(m)) << "round " << round;
            }
        }
        ASSERT_EQ(m.live_size(), live_in(m));
        // The placeholder count and the live count must add up to the size.
        ASSERT_EQ(m.placeholder_count(), m.size() - live_in(m));
    }
}

// Every kind of change made right after a value was handed out and turned into a placeholder or
// out of one, at the start, middle and end of a small (tag-searched) and an indexed map whose
// block has a dead head. After the change, and after one more value is changed, the kept count
// equals a walk.
TEST(OrderedMap, KeepsItsPlaceholderCountAcrossAChangedValue) {
    using SlotMap = ordmap::OrderedMap<std::string, Slot>;
    auto live_in = [](const SlotMap& m) {
        return static_cast<std::size_t>(std::count_if(
            m.buckets().begin(), m.buckets().end(), [](const auto& b) { return b.value.n >= 0; }));
    };
    // n becomes -n-1, which always switches a value between live and placeholder: 0 becomes -1, -1
    // becomes 0, 9 becomes -10.
    auto flip = [](Slot& v) { v.n = -v.n - 1; };
    struct Change {
        const char* name;
        void (*apply)(SlotMap& m, std::size_t changed);
    };
    const Change changes[] = {
        {"nothing", [](SlotMap&, std::size_t) {}},
        {"the same value flipped back",
         [](SlotMap& m, std::size_t at) { m.value_at(at).n = -m.value_at(at).n - 1; }},
        {"a second value flipped",
         [](SlotMap& m, std::size_t at) {
             // For at = n-1 the neighbour wraps to position 0.
             Slot& other = m.value_at((at + 1) % m.size());
             other.n = -other.n - 1;
         }},
        {"a second value looked up and flipped",
         [](SlotMap& m, std::size_t at) {
             Slot* other = m.get(m.key_at((at + m.size() / 2) % m.size()));
             other->n = -other->n - 1;
         }},
        {"a placeholder appended", [](SlotMap& m, std::size_t) { m.insert_full("new", {-1}); }},
        {"a value appended by entry",
         [](SlotMap& m, std::size_t) { m.entry("new").insert({5}).n = -1; }},
        {"its key given a placeholder",
         [](SlotMap& m, std::size_t at) { m.insert_full(m.key_at(at), {-1}); }},
        {"its key given a value",
         [](SlotMap& m, std::size_t at) { m.insert_full(m.key_at(at), {1}); }},
        {"its entry given a placeholder",
         [](SlotMap& m, std::size_t at) { m.entry(m.key_at(at)).insert({-3}); }},
        {"removed",
         [](SlotMap& m, std::size_t at) { m.shift_remove_full(std::string(m.key_at(at))); }},
        {"the entry before removed",
         [](SlotMap& m, std::size_t at) {
             if (at > 0) m.shift_remove_index(at - 1);
         }},
        {"the entry after removed",
         [](SlotMap& m, std::size_t at) {
             if (at + 1 < m.size()) m.shift_remove_index(at + 1);
         }},
        {"the first entry removed", [](SlotMap& m, std::size_t) { m.shift_remove_index(0); }},
        {"the last entry removed",
         [](SlotMap& m, std::size_t) { m.shift_remove_index(m.size() - 1); }},
        {"cleared", [](SlotMap& m, std::size_t) { m.clear(); }},
        {"sorted",
         [](SlotMap& m, std::size_t) {
             m.insert_full("a-first", {-1});
             m.sort_keys();
         }},
        {"moved, then copied",
         [](SlotMap& m, std::size_t) {
             // The moved-from map must report no live values before it is replaced by a copy.
             const SlotMap moved(std::move(m));
             ASSERT_EQ(m.live_size(), 0u);
             m = SlotMap(moved);
         }},
        {"copy assigned, then move assigned",
         [](SlotMap& m, std::size_t) {
             SlotMap copy;
             copy = m;
             m = std::move(copy);
         }},
        {"cloned",
         [](SlotMap& m, std::size_t) { m = m.clone_with([](const Slot& v) { return v; }); }},
        {"cloned with every value flipped",
         [](SlotMap& m, std::size_t) {
             m = m.clone_with([](const Slot& v) { return Slot{-v.n - 1}; });
         }},
    };
    // After setup the map holds n entries, keys k2 to k(n+1), since n + 2 are inserted and the
    // first two removed.
    for (const std::size_t n : {6, 40}) {
        for (const Change& change : changes) {
            for (const std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
                for (const bool into : {true, false}) {
                    SlotMap m;
                    // Two more, removed from the front: an indexed map keeps a dead head.
                    for (std::size_t i = 0; i < n + 2; ++i)
                        m.insert_full("k" + std::to_string(i), {i % 3 == 0 ? -1 : int(i)});
                    m.shift_remove_index(0);
                    m.shift_remove_index(0);
                    m.value_at(0);  // a suspect before the one changed
                    Slot& v = m.value_at(at);
                    // into makes the value a placeholder (-1) or live (9); the write may change
                    // nothing, since k3, at position 1, already holds -1.
                    v.n = into ? -1 : 9;
                    change.apply(m, at);
                    ASSERT_EQ(m.live_size(), live_in(m))
                        << change.name << ", size " << n << ", at " << at << ", into " << into;
                    // A cleared map has nothing left to flip.
                    if (m.empty()) continue;
                    // Flipping the last value after the change checks that a later reference is
                    // counted too.
                    flip(m.value_at(m.size() - 1));
                    ASSERT_EQ(m.live_size(), live_in(m))
                        << change.name << ", then the last flipped; size " << n << ", at " << at;
                    ASSERT_EQ(m.placeholder_count(), m.size() - live_in(m));
                }
            }
        }
    }
}

// A value changed through a reference after another value of the same map was handed out is
// missed by the kept count; checked builds report it at the next count.
TEST(OrderedMap, CheckedBuildsReportAReferenceUsedAfterAnotherWasHandedOut) {
    // The test is skipped unless kCheckPlaceholders is set.
    if (!ordmap::kCheckPlaceholders) GTEST_SKIP() << "the check is on in builds without NDEBUG";
    ordmap::OrderedMap<std::string, Slot> m;
    m.insert_full("a", {1});
    m.insert_full("b", {2});
    Slot& a = m.value_at(0);
    Slot& b = m.value_at(1);
    b.n = -1;
    // b was the last value handed out, so its write is counted: one live value remains.
    EXPECT_EQ(m.live_size(), 1u);
    a.n = -1;
    // a is written after b was handed out; a checked build throws ordmap::InternalFailure at the
    // next count.
    EXPECT_THROW((void)m.live_size(), ordmap::InternalFailure);
}

}  // namespace
