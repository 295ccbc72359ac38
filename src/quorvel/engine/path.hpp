#pragma once

// Paths: a reference names its target by the segments from the document root, never by a
// pointer into the tree. The walks below find the item a path names at the moment of the call.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dravine/tree.hpp"
#include "quorvel/engine/engine_error.hpp"

namespace item_ops {

// One path segment: a table key (its text, not its written form) or an array position.
// The text "0" and the index 0 are different keys.
class Key {
  public:
    explicit Key(std::string&& text) noexcept : v_(std::in_place_index<0>, std::move(text)) {}
    explicit Key(const std::string& text) : v_(std::in_place_index<0>, text) {}
    explicit Key(std::string_view text) : v_(std::in_place_index<0>, text) {}
    explicit Key(const char* text) : v_(std::string(text)) {}
    explicit Key(std::size_t index) noexcept : v_(index) {}
    // A text key with the position its entry held when the reference was made: walks look there
    // first and hash the text only when the entry has moved.
    Key(std::string&& text, std::size_t position) noexcept
        : v_(std::in_place_index<0>, std::move(text)), hint_(position) {}

    static Key text(std::string_view t) { return Key(t); }
    static Key index(std::size_t i) noexcept { return Key(i); }

    bool is_text() const noexcept { return v_.index() == 0; }
    bool is_index() const noexcept { return v_.index() == 1; }
    // Null / nullopt for the other variant.
    const std::string* as_text() const noexcept { return std::get_if<std::string>(&v_); }
    const std::size_t* as_index() const noexcept { return std::get_if<std::size_t>(&v_); }

    static constexpr std::size_t kNoHint = ~std::size_t{0};
    // The position to look at first (kNoHint for none); never part of the key's identity.
    std::size_t hint() const noexcept { return hint_; }

    std::size_t hash() const noexcept;
    friend bool operator==(const Key& a, const Key& b) noexcept { return a.v_ == b.v_; }

  private:
    std::variant<std::string, std::size_t> v_;
    std::size_t hint_ = kNoHint;
};

struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept { return key.hash(); }
};

// The segments from the document root; empty names the root table itself. A subscript of the
// document makes a path of one segment, the most common reference: that segment is kept in the
// path itself, so that making such a reference allocates nothing but the object. Longer paths
// keep every segment in one block.
class Path {
  public:
    Path() noexcept = default;
    Path(std::initializer_list<Key> keys) {
        if (keys.size() > 1) spill(keys.size());
        for (const Key& key : keys)
            emplace_back(key);
    }

    std::size_t size() const noexcept { return first_ ? 1 : rest_.size(); }
    const Key* data() const noexcept { return first_ ? &*first_ : rest_.data(); }
    const Key* begin() const noexcept { return data(); }
    const Key* end() const noexcept { return data() + size(); }
    operator std::span<const Key>() const noexcept { return {data(), size()}; }

    template <class... Args>
    void emplace_back(Args&&... args) {
        if (first_) {
            // Made before the segment moves: the arguments may name it.
            Key key(std::forward<Args>(args)...);
            spill(2);
            rest_.push_back(std::move(key));
        } else if (rest_.capacity() == 0) {
            first_.emplace(std::forward<Args>(args)...);
        } else {
            rest_.emplace_back(std::forward<Args>(args)...);
        }
    }
    // This path with `key` added at the end.
    Path child(Key key) const {
        Path out;
        if (size() == 0) {
            out.first_.emplace(std::move(key));
            return out;
        }
        out.rest_.reserve(size() + 1);
        out.rest_.assign(begin(), end());
        out.rest_.push_back(std::move(key));
        return out;
    }

  private:
    // From here on every segment is in the block, which has room for `n`.
    void spill(std::size_t n) {
        rest_.reserve(n);
        if (first_) {
            rest_.push_back(std::move(*first_));
            first_.reset();
        }
    }

    // Set only while the path is that one segment (the block is then empty).
    std::optional<Key> first_;
    std::vector<Key> rest_;
};

// KeyError "path no longer valid".
engine::EngineError path_no_longer_valid();

// The item the path names, walking from the document's root item; an index needs an array or an
// array of tables and a position below its length, a text needs a table or an inline table with
// a (non-placeholder) entry of that key. Any failure is KeyError "path no longer valid".
engine::Result<const dravine::Item*> navigate_path(const dravine::Item& root,
                                                   std::span<const Key> path);
// The same walk for writing. It never adds entries: a missing key fails like the read walk, so a
// failed walk leaves the tree unchanged.
engine::Result<dravine::Item*> navigate_path_mut(dravine::Item& root, std::span<const Key> path);

// Null-on-failure forms of the walks, for callers that report the failure their own way.
const dravine::Item* find_path(const dravine::Item& root, std::span<const Key> path);
dravine::Item* find_path_mut(dravine::Item& root, std::span<const Key> path);

// The items the walk passes, from the root to the item the path names (path.size() + 1 of
// them); empty when the path names none.
std::vector<dravine::Item*> chain_of(dravine::Item& root, std::span<const Key> path);

}  // namespace item_ops

template <>
struct std::hash<item_ops::Key> {
    std::size_t operator()(const item_ops::Key& key) const noexcept { return key.hash(); }
};
