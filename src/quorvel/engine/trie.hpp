#pragma once

// The staleness trie of one document: per path, the generation of the last change that
// invalidated references at or below it. References carry the generation they were made at and
// are fresh while no node on their path carries a greater stamp.

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>

#include "quorvel/engine/path.hpp"

namespace trie {

class MutationTrie {
  public:
    MutationTrie() = default;
    MutationTrie(MutationTrie&&) noexcept = default;
    MutationTrie& operator=(MutationTrie&&) noexcept;
    MutationTrie(const MutationTrie&) = delete;
    MutationTrie& operator=(const MutationTrie&) = delete;
    ~MutationTrie();

    // Creates the missing nodes along the path, sets the stamp of its last node (the root for
    // the empty path) and drops everything below that node.
    void stamp(std::span<const item_ops::Key> path, std::uint64_t generation);
    // `stamp` of the path extended by the key, without building the extended path.
    void stamp_child(std::span<const item_ops::Key> path, const item_ops::Key& key,
                     std::uint64_t generation);
    // Whether a reference with this path made at generation `made_at` is still fresh.
    bool is_valid(std::span<const item_ops::Key> path, std::uint64_t made_at) const noexcept;

  private:
    struct Node;
    using Children = std::unordered_map<item_ops::Key, std::unique_ptr<Node>, item_ops::KeyHash>;
    struct Node {
        Children children;
        std::uint64_t stamp = 0;
        // The greatest stamp at or below this node: a reference made since then is fresh
        // without walking further.
        std::uint64_t newest = 0;
    };

    Node* walk_create(Node* node, std::span<const item_ops::Key> path, std::uint64_t generation);
    static void set_and_drop_below(Node& node, std::uint64_t generation);
    // Tears down a subtree without deep recursion (paths may be very long).
    static void drop_children(Children& children) noexcept;

    Node root_;
};

}  // namespace trie
