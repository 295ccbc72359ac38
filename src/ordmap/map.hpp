#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ordmap/failure.hpp"
#include "ordmap/hash.hpp"

namespace ordmap {

// The text a key is hashed and compared by. Key types provide an overload found by lookup.
inline std::string_view key_text(const std::string& key) noexcept {
    return key;
}

// Byte equality of key texts. Most keys are short: compared with two pairs of overlapping
// word loads instead of a library call.
inline bool same_text(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
    auto differ = [&]<class Word>(Word, std::size_t at) {
        Word x;
        Word y;
        std::memcpy(&x, a.data() + at, sizeof x);
        std::memcpy(&y, b.data() + at, sizeof y);
        return x ^ y;
    };
    if (n >= 8) return (differ(std::uint64_t{}, 0) | differ(std::uint64_t{}, n - 8)) == 0;
    if (n >= 4) return (differ(std::uint32_t{}, 0) | differ(std::uint32_t{}, n - 4)) == 0;
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Asks for every cache line holding a byte of [begin, begin + size): to read, or (Write) to
// write into.
template <bool Write>
inline void prefetch_lines(const void* begin, std::size_t size) noexcept {
    const auto end = reinterpret_cast<std::uintptr_t>(begin) + size;
    for (auto p = reinterpret_cast<std::uintptr_t>(begin) & ~std::uintptr_t{63}; p < end; p += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(p), Write ? 1 : 0);
}

#ifdef NDEBUG
inline constexpr bool kCheckPlaceholders = false;
#else
inline constexpr bool kCheckPlaceholders = true;
#endif

// Whether a value is a placeholder: an entry the map holds but its users treat as absent. A value
// type with placeholders gives an overload of this name, found by argument-dependent lookup.
template <class V>
constexpr bool is_placeholder(const V&) noexcept {
    return false;
}

template <class K, class V>
struct Bucket {
    // Spelled out so that emplace_back builds buckets in place on compilers without
    // parenthesised aggregate initialisation (clang 14).
    template <class KeyArg, class ValueArg>
    Bucket(KeyArg&& k, ValueArg&& v)
        : key(std::forward<KeyArg>(k)), value(std::forward<ValueArg>(v)) {}

    K key;
    V value;
};

// Insertion-ordered map from keys (identified by their text, byte for byte) to values.
// Positions are 0 to size() - 1; removal keeps the order of the rest. Never hold a reference
// into the map across an insertion or a removal: the entries may move.
//
// Most maps of a document are small: up to kLinear entries they carry no hash index, only one tag
// byte per entry (a cheap digest of its key text), and a lookup compares the key of an entry whose
// tag matches, so it rarely touches the entries at all. A larger map gets its keyed-hash index
// once and keeps it, so lookups stay fast whatever the keys. An index slot holds an entry's offset
// in the block and the low 32 bits of its key's hash: probing compares those first and touches an
// entry only on a likely match, and the index grows without hashing any key again.
//
// Removal keeps positions dense, so the entries on one side of the removed one move: an indexed
// map moves the shorter side. When that is the front, the block keeps a dead head (moved-from
// entries before the first live one) instead of moving everything back, and index slots hold
// block offsets, so taking keys off the front in order costs nothing per entry. The head is
// dropped once it outweighs the live entries, or reused when the block is full.
//
// The map knows how many of its values are placeholders (is_placeholder), so that counting the
// others costs nothing. Its own insertions and removals keep the number. A value handed out to be
// changed (a non-const value reference) may become a placeholder or stop being one, so the map
// keeps the number for every entry but the last one handed out, the suspect, and a count looks
// at that one value. Handing out another value first adds the suspect's current state back in.
// So a value reference may be used to make a value a placeholder or not only until the next
// non-const value access to the same map (checked builds catch a later use at the next count).
// A count writes nothing, so maps read from several threads at once stay safe.
template <class K, class V>
class OrderedMap {
  public:
    using BucketType = Bucket<K, V>;

    class Entry;

    OrderedMap() noexcept = default;

    OrderedMap(const OrderedMap& other) : aux_(other.aux_) {
        entries_.reserve(other.size());
        for (const BucketType& b : other.buckets())
            entries_.emplace_back(b.key, b.value);
        first_ = entries_.data();
        copy_index_of(other);
        placeholders_ = static_cast<std::uint32_t>(other.placeholder_count());
    }
    OrderedMap& operator=(const OrderedMap& other) {
        if (this != &other) *this = OrderedMap(other);
        return *this;
    }
    OrderedMap(OrderedMap&& other) noexcept
        : entries_(std::exchange(other.entries_, {})),
          first_(std::exchange(other.first_, nullptr)),
          slots_(std::exchange(other.slots_, {})),
          slot_mask_(std::exchange(other.slot_mask_, 0)),
          head_(std::exchange(other.head_, 0)),
          aux_(std::exchange(other.aux_, {})),
          placeholders_(std::exchange(other.placeholders_, 0)),
          suspect_(std::exchange(other.suspect_, kNoSuspect)) {}
    OrderedMap& operator=(OrderedMap&& other) noexcept {
        entries_ = std::exchange(other.entries_, {});
        first_ = std::exchange(other.first_, nullptr);
        slots_ = std::exchange(other.slots_, {});
        slot_mask_ = std::exchange(other.slot_mask_, 0);
        head_ = std::exchange(other.head_, 0);
        aux_ = std::exchange(other.aux_, {});
        placeholders_ = std::exchange(other.placeholders_, 0);
        suspect_ = std::exchange(other.suspect_, kNoSuspect);
        return *this;
    }
    ~OrderedMap() = default;

    // A copy whose values are made by `make(const V&)`; keys, index and hash keys are copied.
    template <class F>
    OrderedMap clone_with(F&& make) const {
        OrderedMap out;
        out.entries_.reserve(size());
        for (const BucketType& b : buckets())
            out.entries_.emplace_back(b.key, make(b.value));
        out.first_ = out.entries_.data();
        out.aux_ = aux_;
        out.copy_index_of(*this);
        check_placeholders();
        // `make` may turn a value into a placeholder or back.
        out.placeholders_ = static_cast<std::uint32_t>(out.count_placeholders());
        return out;
    }

    std::size_t size() const noexcept {
        return static_cast<std::size_t>(entries_.data() + entries_.size() - first_);
    }
    bool empty() const noexcept { return size() == 0; }
    // Entries whose value is a placeholder.
    std::size_t placeholder_count() const {
        check_placeholders();
        return kept_count();
    }
    // Entries whose value is no placeholder.
    std::size_t live_size() const { return size() - placeholder_count(); }
    // The keys of the map's hash index; a map without an index has none yet.
    std::optional<HashKeys> hash_keys() const noexcept {
        if (!indexed()) return std::nullopt;
        return aux_.keys;
    }

    std::span<const BucketType> buckets() const noexcept { return {first_, size()}; }

    // Before a likely insertion: when the block has room, the lines the appended entry will
    // fill are asked for, so that their fetches overlap each other and the work until the entry
    // is stored; a store into a line no cache holds would otherwise stall the next atomic
    // operation. Wasted, and cheap, when the key turns out to be present.
    void prepare_append() const noexcept {
        const std::size_t n = entries_.size();
        if (n != entries_.capacity()) prefetch_lines<true>(entries_.data() + n, sizeof(BucketType));
    }

    const K& key_at(std::size_t i) const { return at(i).key; }
    const K& key_ref(std::size_t i) const { return at(i).key; }
    // The key's text must not be changed through this reference (only its format).
    K& key_ref(std::size_t i) { return at(i).key; }
    const V& value_at(std::size_t i) const { return at(i).value; }
    V& value_at(std::size_t i) {
        BucketType& b = at(i);
        suspect(i);
        return b.value;
    }

    std::optional<std::size_t> get_index_of(std::string_view text) const {
        if (!indexed()) return find_linear(text);
        const std::uint64_t h = hash(text);
        if (auto slot = find_slot(h, text)) return position_in(*slot);
        return std::nullopt;
    }

    const V* get(std::string_view text) const {
        auto i = get_index_of(text);
        return i ? &first_[*i].value : nullptr;
    }
    V* get(std::string_view text) {
        auto i = get_index_of(text);
        if (!i) return nullptr;
        suspect(*i);
        return &first_[*i].value;
    }

    Entry entry(K key) {
        if (!indexed()) {
            if (auto pos = find_linear(key_text(key))) return Entry(*this, *pos);
            return Entry(*this, std::move(key), 0);
        }
        const std::uint64_t h = hash(key_text(key));
        if (auto slot = find_slot(h, key_text(key))) return Entry(*this, position_in(*slot));
        return Entry(*this, std::move(key), h);
    }

    // Appends the entry unless its key is present. The position of the entry with the key, and
    // whether it was appended; when not, key and value are left untouched.
    // The value may be anything V is made from, so that it is built in its place.
    template <class VArg>
    std::pair<std::size_t, bool> insert_if_absent(K&& key, VArg&& value) {
        if (!indexed()) {
            if (auto pos = find_linear(key_text(key))) return {*pos, false};
            return {insert_unique(0, std::move(key), std::forward<VArg>(value)), true};
        }
        const std::uint64_t h = hash(key_text(key));
        if (auto slot = find_slot(h, key_text(key))) return {position_in(*slot), false};
        return {insert_unique(h, std::move(key), std::forward<VArg>(value)), true};
    }

    // insert_if_absent for a caller holding only the key's text: the key is made by `make_key()`
    // (whose text must equal `text`) only when it is appended, and the text is hashed once.
    template <class MakeKey, class VArg>
    std::pair<std::size_t, bool> insert_if_absent_with(std::string_view text, MakeKey&& make_key,
                                                       VArg&& value) {
        if (!indexed()) {
            if (auto pos = find_linear(text)) return {*pos, false};
            return {insert_unique(0, make_key(), std::forward<VArg>(value)), true};
        }
        const std::uint64_t h = hash(text);
        if (auto slot = find_slot(h, text)) return {position_in(*slot), false};
        return {insert_unique(h, make_key(), std::forward<VArg>(value)), true};
    }

    // Replaces the value of a present key (the stored key stays), else appends.
    std::pair<std::size_t, std::optional<V>> insert_full(K key, V value) {
        if (auto pos = get_index_of(key_text(key)))
            return {*pos, std::exchange(value_at(*pos), std::move(value))};
        const std::uint64_t h = indexed() ? hash(key_text(key)) : 0;
        const std::size_t pos = insert_unique(h, std::move(key), std::move(value));
        return {pos, std::nullopt};
    }

    // Removes the entry with the text; later entries move down one position.
    // Amortised constant time at either end; in between, in proportion to the nearer end.
    std::optional<std::tuple<std::size_t, K, V>> shift_remove_full(std::string_view text) {
        std::size_t pos;
        if (!indexed()) {
            auto found = find_linear(text);
            if (!found) return std::nullopt;
            pos = *found;
        } else {
            const std::uint64_t h = hash(text);
            auto slot = find_slot(h, text);
            if (!slot) return std::nullopt;
            pos = position_in(*slot);
            erase_slot(*slot);
        }
        return shift_remove_finish(pos);
    }

    // Removes the entry at a position; later entries move down one position.
    std::pair<K, V> shift_remove_index(std::size_t pos) {
        at(pos);
        if (indexed()) erase_slot(find_slot_of(hash(key_text(first_[pos].key)), head_ + pos));
        auto [p, key, value] = shift_remove_finish(pos);
        return {std::move(key), std::move(value)};
    }

    void clear() noexcept {
        entries_.clear();
        placeholders_ = 0;
        suspect_ = kNoSuspect;
        head_ = 0;
        first_ = entries_.data();
        std::fill(slots(), slots() + slot_count(), kEmpty);
    }

    void reserve(std::size_t n) {
        entries_.reserve(head_ + n);
        first_ = entries_.data() + head_;
        if (n > kLinear && (!indexed() || n > capacity())) rehash(n);
    }

    // Room in the block for `n` entries, with no index built for them: spare room that may never
    // be filled does not make a small map hash its keys.
    void reserve_entries(std::size_t n) {
        entries_.reserve(head_ + n);
        first_ = entries_.data() + head_;
    }

    // Hands the entries to `reorder(std::vector<BucketType>&)`, then rebuilds the index and
    // counts the placeholders again.
    template <class F>
    void with_entries(F&& reorder) {
        drop_head();
        check_placeholders();
        fold_suspect();
        reorder(entries_);
        first_ = entries_.data();
        rebuild_index();
        placeholders_ = static_cast<std::uint32_t>(count_placeholders());
    }

    // Stable sort of the entries by key text in unsigned byte order.
    void sort_keys() {
        with_entries([](std::vector<BucketType>& entries) {
            std::stable_sort(entries.begin(), entries.end(),
                             [](const BucketType& a, const BucketType& b) {
                                 return key_text(a.key) < key_text(b.key);
                             });
        });
    }

    class Entry {
      public:
        bool is_occupied() const noexcept { return std::holds_alternative<std::size_t>(state_); }
        // Occupied: the position. Vacant: the position an insertion will take.
        std::size_t index() const noexcept {
            return is_occupied() ? std::get<std::size_t>(state_) : map_->size();
        }
        // Occupied: the stored key. Vacant: the offered key.
        const K& key() const {
            if (is_occupied()) return map_->key_at(index());
            return std::get<Vacant>(state_).key;
        }
        // Occupied only.
        V& value() { return map_->value_at(std::get<std::size_t>(state_)); }
        // Vacant: appends the offered key with the value. Occupied: replaces the value in place.
        V& insert(V value) {
            if (is_occupied()) {
                V& slot = this->value();
                slot = std::move(value);
                return slot;
            }
            Vacant& v = std::get<Vacant>(state_);
            const std::size_t pos = map_->insert_unique(v.hash, std::move(v.key), std::move(value));
            state_ = pos;
            return map_->value_at(pos);
        }
        V& or_insert(V value) { return is_occupied() ? this->value() : insert(std::move(value)); }

      private:
        friend class OrderedMap;
        struct Vacant {
            K key;
            std::uint64_t hash;
        };
        Entry(OrderedMap& map, std::size_t pos) : map_(&map), state_(pos) {}
        Entry(OrderedMap& map, K key, std::uint64_t h)
            : map_(&map), state_(Vacant{std::move(key), h}) {}
        OrderedMap* map_;
        std::variant<std::size_t, Vacant> state_;
    };

    // Maps up to this size have no index: one tag byte per entry fits where the hash keys go.
    static constexpr std::size_t kLinear = 16;

  private:
    // No value is handed out to be changed.
    static constexpr std::uint32_t kNoSuspect = ~std::uint32_t{0};

    // The kept number with the suspect's current state.
    std::size_t kept_count() const noexcept {
        return placeholders_ + (suspect_ != kNoSuspect && is_placeholder(first_[suspect_].value));
    }
    // The value at `i` (a valid position) is about to be handed out to be changed: the suspect
    // before it is counted as it now is, and `i` is left out of the number.
    void suspect(std::size_t i) noexcept {
        if (i == suspect_) return;
        fold_suspect();
        suspect_ = static_cast<std::uint32_t>(i);
        placeholders_ -= is_placeholder(first_[i].value);
    }
    // Before positions change: the suspect is counted as it now is.
    void fold_suspect() noexcept {
        if (suspect_ == kNoSuspect) return;
        placeholders_ += is_placeholder(first_[suspect_].value);
        suspect_ = kNoSuspect;
    }
    std::size_t count_placeholders() const noexcept {
        std::size_t n = 0;
        for (const BucketType& b : buckets())
            n += is_placeholder(b.value) ? 1 : 0;
        return n;
    }
    // Checked builds confirm the kept number against a count: a value reference used to make a
    // value a placeholder or not after another was handed out shows here.
    void check_placeholders() const {
        if constexpr (kCheckPlaceholders) {
            if (kept_count() != count_placeholders())
                internal_failure("placeholder count is stale");
        }
    }

    // A slot: position in the low half, the hash's low 32 bits in the high half.
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
    // Keeps the index within 2^32 slots, so a slot's 32 hash bits hold its home.
    static constexpr std::size_t kMaxEntries = 0x7FFFFFFF;

    // A slot's offset into the block, which is its entry's position plus the head.
    static std::size_t pos_of(std::uint64_t slot) noexcept { return slot & 0xFFFFFFFF; }
    static std::uint64_t tag_of(std::uint64_t slot) noexcept { return slot >> 32; }

    bool indexed() const noexcept { return slots_ != nullptr; }
    std::uint64_t* slots() const noexcept { return slots_.get(); }
    std::size_t slot_count() const noexcept { return indexed() ? std::size_t{slot_mask_} + 1 : 0; }
    std::size_t position_in(std::size_t slot) const noexcept {
        return pos_of(slots_[slot]) - head_;
    }

    // The index of `other` (whose live entries this map has just copied, from offset 0).
    void copy_index_of(const OrderedMap& other) {
        if (!other.indexed()) return;
        const std::size_t n = other.slot_count();
        slots_ = std::make_unique_for_overwrite<std::uint64_t[]>(n);
        slot_mask_ = other.slot_mask_;
        const std::uint64_t shift = other.head_;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t slot = other.slots_[i];
            slots_[i] = slot == kEmpty ? kEmpty : slot - shift;
        }
    }

    // A digest of a key text for the tags of a map without an index. It need not resist chosen
    // keys: such a map holds at most kLinear entries, so a collision costs one comparison.
    static std::uint64_t tag_of_text(std::string_view text) noexcept {
        const std::size_t n = text.size();
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        if (n >= 8) {
            // Fixed-size copies are single loads; a variable-length one is a library call.
            std::memcpy(&head, text.data(), 8);
            std::memcpy(&tail, text.data() + n - 8, 8);
        } else if (n >= 4) {
            std::uint32_t first;
            std::uint32_t last;
            std::memcpy(&first, text.data(), 4);
            std::memcpy(&last, text.data() + n - 4, 4);
            head = first | (std::uint64_t{last} << 32);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                head |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
        }
        return ((head ^ std::rotl(tail, 23) ^ n) * 0x9E3779B97F4A7C15ULL) >> 56;
    }

    // Without an index: candidates are the entries whose tag matches, first to last.
    std::optional<std::size_t> find_linear(std::string_view text) const noexcept {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        const std::size_t n = entries_.size();
        const std::uint64_t wanted = kOnes * tag_of_text(text);
        // The entries of tag word `word` whose tag matches; `held` of its tags are in use.
        auto scan = [&](std::size_t word, std::size_t held) -> std::optional<std::size_t> {
            const std::uint64_t diff = aux_.tags[word] ^ wanted;
            // A set high bit marks every byte of `diff` that is zero, and rarely one that is not.
            std::uint64_t hits = (diff - kOnes) & ~diff & (kOnes << 7);
            if (held < 8) hits &= (std::uint64_t{1} << (8 * held)) - 1;
            for (; hits != 0; hits &= hits - 1) {
                const std::size_t pos = 8 * word + std::countr_zero(hits) / 8;
                __builtin_prefetch(reinterpret_cast<const char*>(&entries_[pos] + 1) - 1);
                if (same_text(key_text(entries_[pos].key), text)) return pos;
            }
            return std::nullopt;
        };
        if (auto pos = scan(0, n)) return pos;
        if (n > 8) return scan(1, n - 8);
        return std::nullopt;
    }

    void set_tag(std::size_t pos, std::string_view text) noexcept {
        std::uint64_t& word = aux_.tags[pos / 8];
        const unsigned shift = static_cast<unsigned>(8 * (pos % 8));
        word = (word & ~(std::uint64_t{0xFF} << shift)) | (tag_of_text(text) << shift);
    }

    // The tag of the entry at `pos` leaves; those after it move down one byte.
    void remove_tag(std::size_t pos) noexcept {
        auto remove_byte = [](std::uint64_t word, std::size_t at) {
            const std::uint64_t below = at == 0 ? 0 : (std::uint64_t{1} << (8 * at)) - 1;
            const std::uint64_t above = at + 1 >= 8 ? 0 : word >> (8 * (at + 1));
            return (word & below) | (above << (8 * at));
        };
        if (pos < 8) {
            // The first tag of the second word moves into the last byte of the first.
            aux_.tags[0] = remove_byte(aux_.tags[0], pos) | (aux_.tags[1] << 56);
            aux_.tags[1] >>= 8;
        } else {
            aux_.tags[1] = remove_byte(aux_.tags[1], pos - 8);
        }
    }

    std::uint64_t hash(std::string_view text) const noexcept { return hash_text(aux_.keys, text); }

    BucketType& at(std::size_t i) {
        if (i >= size()) index_out_of_bounds(i, size());
        return first_[i];
    }
    const BucketType& at(std::size_t i) const {
        if (i >= size()) index_out_of_bounds(i, size());
        return first_[i];
    }
    // By offset into the block, for offsets read from the index.
    const BucketType& at_offset(std::size_t offset) const {
        if (offset - head_ >= size()) index_out_of_bounds(offset - head_, size());
        return entries_[offset];
    }

    std::size_t mask() const noexcept { return slot_mask_; }
    // Entries the index holds before it grows (load factor 3/4); without an index, kLinear.
    std::size_t capacity() const noexcept {
        return indexed() ? slot_count() - slot_count() / 4 : kLinear;
    }

    std::optional<std::size_t> find_slot(std::uint64_t h, std::string_view text) const {
        if (!indexed()) return std::nullopt;
        const std::uint64_t tag = h & 0xFFFFFFFF;
        for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
            const std::uint64_t slot = slots_[i];
            if (slot == kEmpty) return std::nullopt;
            if (tag_of(slot) == tag) {
                const BucketType& bucket = at_offset(pos_of(slot));
                // A found entry's value is read next: its line is asked for while the key is
                // compared, instead of after.
                __builtin_prefetch(reinterpret_cast<const char*>(&bucket + 1) - 1);
                if (same_text(key_text(bucket.key), text)) return i;
            }
        }
    }

    // The slot holding a known block offset, found through its key's hash.
    std::size_t find_slot_of(std::uint64_t h, std::size_t offset) const {
        if (indexed()) {
            for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
                if (slots_[i] == kEmpty) break;
                if (pos_of(slots_[i]) == offset) return i;
            }
        }
        internal_failure("index not found");
    }

    // Only the low 32 bits of `h` are used (the index never has more than 2^32 slots).
    void place(std::uint64_t h, std::size_t offset) noexcept {
        std::size_t i = h & mask();
        while (slots_[i] != kEmpty)
            i = (i + 1) & mask();
        slots_[i] = ((h & 0xFFFFFFFF) << 32) | offset;
    }

    // A fresh index for at least `min_entries`, filled from the old one (or, for a map that had
    // none, from the keys).
    void rehash(std::size_t min_entries) {
        // Positions are kept in 31 bits: more entries is a capacity failure, like any
        // allocation too large for memory.
        if (std::max(min_entries, size()) > kMaxEntries) throw std::bad_alloc();
        std::size_t n = 4;
        while (n - n / 4 < min_entries)
            n *= 2;
        auto fresh = std::make_unique_for_overwrite<std::uint64_t[]>(n);
        std::fill(fresh.get(), fresh.get() + n, kEmpty);
        const std::size_t old_count = slot_count();
        std::unique_ptr<std::uint64_t[]> old = std::exchange(slots_, std::move(fresh));
        slot_mask_ = static_cast<std::uint32_t>(n - 1);
        if (!old) {
            // The tags give way to the index's hash keys, drawn now: a map that never grows
            // past kLinear never hashes.
            aux_.keys = HashKeys::fresh();
            for (std::size_t at = head_; at < entries_.size(); ++at)
                place(hash(key_text(entries_[at].key)), at);
            return;
        }
        for (std::size_t i = 0; i < old_count; ++i)
            if (old[i] != kEmpty) place(tag_of(old[i]), pos_of(old[i]));
    }

    // After the entries were reordered (with no head): every key is hashed again.
    void rebuild_index() {
        if (!indexed()) {
            if (entries_.size() > kLinear) {
                rehash(entries_.size());
            } else {
                for (std::size_t pos = 0; pos < entries_.size(); ++pos)
                    set_tag(pos, key_text(entries_[pos].key));
            }
            return;
        }
        if (entries_.size() > capacity()) {
            slots_.reset();
            rehash(entries_.size());
            return;
        }
        std::fill(slots(), slots() + slot_count(), kEmpty);
        for (std::size_t pos = 0; pos < entries_.size(); ++pos)
            place(hash(key_text(entries_[pos].key)), pos);
    }

    // Rvalues all the way down: keys and values are large, so each move counts. `h` is the key's
    // hash when the map has an index, else unspecified.
    template <class VArg>
    std::size_t insert_unique(std::uint64_t h, K&& key, VArg&& value) {
        const std::size_t pos = size();
        const bool full = entries_.size() == entries_.capacity();
        // The entries are read next, to be moved or hashed.
        if (full || (!indexed() && pos == kLinear)) prefetch_entries();
        if (!indexed()) {
            if (pos < kLinear) {
                set_tag(pos, key_text(key));
                if (full) grow_entries(grown_size(pos));
                entries_.emplace_back(std::move(key), std::forward<VArg>(value));
                first_ = entries_.data();
                placeholders_ += is_placeholder(entries_.back().value);
                return pos;
            }
            // The map outgrows linear search: the index is built from the keys (and its hash
            // keys drawn) before the new key is hashed.
            rehash(capacity() * 2);
            h = hash(key_text(key));
        } else if (pos + 1 > capacity()) {
            rehash(std::max<std::size_t>(pos + 1, capacity() * 2));
        }
        if (entries_.size() == entries_.capacity()) make_room_to_append();
        const std::size_t offset = entries_.size();
        entries_.emplace_back(std::move(key), std::forward<VArg>(value));
        first_ = entries_.data() + head_;
        place(h, offset);
        placeholders_ += is_placeholder(entries_.back().value);
        return pos;
    }

    // The block of an indexed map is full. Room left at the front by removals is taken back
    // when it is a good part of the block; otherwise the block grows (the head left behind),
    // with the index as a rule, and by half at least when there was a head, so that a map used
    // as a queue does not move its entries at every append.
    void make_room_to_append() {
        const std::size_t live = size();
        if (head_ != 0 && head_ * 4 >= entries_.size()) {
            drop_head();
            return;
        }
        std::size_t n = capacity() >= live + 2 ? capacity() : 2 * live;
        if (head_ != 0) n = std::max(n, live + live / 2 + 2);
        grow_entries(n);
    }

    // The next block of a small map: doubling while tiny, then half as large again. Header
    // tables are built with spare room already; one that outgrows it rarely needs twice the
    // room, and a smaller block means less fresh memory touched per growth.
    static constexpr std::size_t grown_size(std::size_t n) noexcept {
        return n < 4 ? 2 * n + (n == 0) : n + n / 2;
    }

    // Moves the live entries to a block for `n`, leaving any head behind. Done here rather than
    // left to the vector, so that every line of the new block is asked for at once before the
    // moves store into it: it is often memory no cache holds.
    void grow_entries(std::size_t n) {
        if constexpr (std::is_nothrow_move_constructible_v<BucketType>) {
            std::vector<BucketType> grown;
            grown.reserve(n);
            prefetch_lines<true>(grown.data(), (size() + 1) * sizeof(BucketType));
            shift_slots(head_, entries_.size(), head_, false);
            for (std::size_t at = head_; at < entries_.size(); ++at)
                grown.emplace_back(std::move(entries_[at]));
            head_ = 0;
            entries_.swap(grown);  // the old block leaves with `grown`
        } else {
            drop_head();
            entries_.reserve(n);
        }
        first_ = entries_.data();
    }

    // Before the entries move to a larger block or are hashed for a new index: every line of
    // them is asked for at once, since moving an entry branches on what it holds, which would
    // otherwise wait for one line at a time.
    void prefetch_entries() const noexcept {
        prefetch_lines<false>(first_, size() * sizeof(BucketType));
    }

    // The live entries move to the front of the block.
    void drop_head() {
        if (head_ == 0) return;
        shift_slots(head_, entries_.size(), head_, false);
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
        first_ = entries_.data();
    }

    // The entries at offsets [from, to) are about to move by `by` places, up the block or down
    // it: their slots follow. When many move, one sweep of the index costs less than finding
    // each slot through its key; otherwise each is found in turn, from the end they move
    // towards, so that no slot is ever taken for another holding the same offset.
    void shift_slots(std::size_t from, std::size_t to, std::size_t by, bool up) {
        if (!indexed() || from == to || by == 0) return;
        const std::uint64_t delta = up ? std::uint64_t{by} : std::uint64_t{0} - by;
        if ((to - from) * 16 > capacity()) {
            for (std::size_t i = 0; i < slot_count(); ++i) {
                const std::uint64_t slot = slots_[i];
                if (slot != kEmpty && pos_of(slot) >= from && pos_of(slot) < to)
                    slots_[i] = slot + delta;
            }
            return;
        }
        auto shift = [&](std::size_t at) {
            slots_[find_slot_of(hash(key_text(entries_[at].key)), at)] += delta;
        };
        if (up) {
            for (std::size_t at = to; at-- > from;)
                shift(at);
        } else {
            for (std::size_t at = from; at < to; ++at)
                shift(at);
        }
    }

    // Linear probing without tombstones: later members of the cluster move back.
    void erase_slot(std::size_t i) noexcept {
        slots_[i] = kEmpty;
        for (std::size_t j = (i + 1) & mask(); slots_[j] != kEmpty; j = (j + 1) & mask()) {
            const std::size_t home = tag_of(slots_[j]) & mask();
            // Move slot j into the hole at i unless its home lies cyclically in (i, j].
            const bool home_in_between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (!home_in_between) {
                slots_[i] = slots_[j];
                slots_[j] = kEmpty;
                i = j;
            }
        }
    }

    // Takes out the entry at a position whose slot is already gone; later positions move down.
    std::tuple<std::size_t, K, V> shift_remove_finish(std::size_t pos) {
        const std::size_t at = head_ + pos;
        const std::size_t end = entries_.size();
        fold_suspect();
        BucketType removed = std::move(entries_[at]);
        placeholders_ -= is_placeholder(removed.value);
        if (!indexed()) {
            // At most kLinear entries, and no head.
            remove_tag(pos);
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (end - at - 1 <= pos) {
            shift_slots(at + 1, end, 1, false);
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            // The entries before move up over the gap and the head grows by one.
            shift_slots(head_, at, 1, true);
            const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(head_);
            std::move_backward(first, first + static_cast<std::ptrdiff_t>(pos),
                               first + static_cast<std::ptrdiff_t>(pos + 1));
            ++head_;
            ++first_;
        }
        if (empty()) {
            entries_.clear();
            head_ = 0;
            first_ = entries_.data();
        } else if (head_ > size()) {
            // Dropped once it outweighs the live entries: each of its entries was one removal.
            drop_head();
        }
        return {pos, std::move(removed.key), std::move(removed.value)};
    }

    std::vector<BucketType> entries_;  // [0, head_) moved from, then the entries in order
    // entries_.data() + head_, kept so that reading by position costs what it would without a
    // head.
    BucketType* first_ = nullptr;
    // The index, when there is one: hash tag and block offset per slot, or kEmpty.
    std::unique_ptr<std::uint64_t[]> slots_;
    std::uint32_t slot_mask_ = 0;  // slot count - 1
    std::uint32_t head_ = 0;
    // Without an index, the tags (byte i % 8 of word i / 8 for entry i); with one, its hash keys.
    union Aux {
        std::uint64_t tags[2];
        HashKeys keys;
    } aux_{};
    static_assert(sizeof(Aux) == sizeof(HashKeys) && sizeof(Aux::tags) == kLinear);
    // How many values are placeholders, the suspect's left out. Positions fit in 31 bits.
    std::uint32_t placeholders_ = 0;
    // The position of the value last handed out to be changed, or kNoSuspect.
    std::uint32_t suspect_ = kNoSuspect;
};

}  // namespace ordmap
