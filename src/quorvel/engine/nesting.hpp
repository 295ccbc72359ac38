#pragma once

// What TOML text can nest: a value of at most 80 arrays and inline tables one inside the other,
// a header key of at most 80 segments. A node stored deep in a document can take its text past
// either limit although it converted within them; this tells before the node is stored.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "dravine/tree.hpp"
#include "quorvel/engine/engine_error.hpp"
#include "quorvel/engine/path.hpp"

namespace item_ops {

inline constexpr std::size_t kMaxTextNesting = 80;

// A container (a table, an inline table, an array or an array of tables) as a place to store
// into: the header segments over it and the arrays and inline tables around it. Found once, it
// checks any number of nodes stored into the same container, each by a walk of that node alone
// on a stack it keeps for the next.
class NestingPlace {
  public:
    using Level = std::pair<const dravine::Item*, std::size_t>;

    // The root table of a document.
    NestingPlace() = default;
    // The container `path` names below `root`. The path resolves.
    NestingPlace(const dravine::Item& root, std::span<const Key> path);
    // `container` as the entry of a document's root table, where a copy in a document of its
    // own stands.
    static NestingPlace root_entry(const dravine::Item& container);

    // ValueError when `x`, stored in this container, would be written as text that does not read
    // back. The walk uses an explicit stack.
    engine::Status check(const dravine::Item& x);
    // The first refusal among `xs`, all stored into this container.
    engine::Status check_all(std::span<const dravine::Item> xs);

  private:
    // One step down, to `at` by a key (`text`) or an index.
    void enter(const dravine::Item& at, bool text);

    std::size_t segments_ = 0;
    std::size_t containers_ = 0;
    bool array_of_tables_ = false;
    std::vector<Level> stack_;
};

// NestingPlace(root, path).check(x), and check_all(xs).
engine::Status check_nesting(const dravine::Item& root, std::span<const Key> path,
                             const dravine::Item& x);
engine::Status check_nesting(const dravine::Item& root, std::span<const Key> path,
                             std::span<const dravine::Item> xs);

}  // namespace item_ops
