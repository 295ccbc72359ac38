#pragma once

// What an array edit invalidates below the edited container, reported to the Python classes,
// which advance the generation and stamp the trie from it.

#include <cstddef>
#include <variant>

#include "quorvel/engine/path.hpp"

namespace list_ops {

struct Affected {
    // The half-open range of indices whose elements moved.
    struct Range {
        std::size_t start = 0;
        std::size_t end = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };
    // One child key (whose item was removed or replaced), or a range of shifted indices.
    std::variant<item_ops::Key, Range> what;

    static Affected key(item_ops::Key k) { return Affected{std::move(k)}; }
    static Affected range(std::size_t start, std::size_t end) {
        return Affected{Range{start, end}};
    }

    const item_ops::Key* as_key() const noexcept { return std::get_if<item_ops::Key>(&what); }
    const Range* as_range() const noexcept { return std::get_if<Range>(&what); }
    friend bool operator==(const Affected&, const Affected&) = default;
};

}  // namespace list_ops
