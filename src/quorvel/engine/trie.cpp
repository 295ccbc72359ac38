/*
 * Implements the staleness trie with one node per path step and an iterative teardown. `stamp` and
 * `stamp_child` walk from the root, creating nodes as needed and raising `newest` on every node
 * passed. They then stamp the final node and discard its subtree, since that stamp already covers
 * everything below it. `is_valid` descends along a reference's path and stops at the first node
 * that settles the answer. The move assignment and the destructor both go through `drop_children`,
 * so no node is ever destroyed while its children are still attached.
 */
#include "quorvel/engine/trie.hpp"

#include <vector>

namespace trie {

MutationTrie& MutationTrie::operator=(MutationTrie&& other) noexcept {
    if (this != &other) {
        // The old subtree is torn down iteratively before it is overwritten; plain assignment
        // would destroy it recursively.
        drop_children(root_.children);
        root_ = std::move(other.root_);
    }
    return *this;
}

MutationTrie::~MutationTrie() {
    drop_children(root_.children);
}

void MutationTrie::drop_children(Children& children) noexcept {
    // Detach subtrees onto an explicit stack so no node is destroyed with children left.
    std::vector<std::unique_ptr<Node>> pending;
    try {
        // The map is left holding only null pointers, which `clear` then frees without recursing.
        for (auto& [key, child] : children)
            pending.push_back(std::move(child));
        children.clear();
        while (!pending.empty()) {
            std::unique_ptr<Node> node = std::move(pending.back());
            pending.pop_back();
            // Each popped node has its children moved out before it dies, so every destruction is
            // shallow.
            for (auto& [key, child] : node->children)
                pending.push_back(std::move(child));
            node->children.clear();
        }
    } catch (...) {
        // Out of memory for the stack: fall back to plain destruction of what is left.
        children.clear();
    }
}

MutationTrie::Node* MutationTrie::walk_create(Node* node, std::span<const item_ops::Key> path,
                                              std::uint64_t generation) {
    // Generations only grow, so the stamp about to be set is the newest on every node passed.
    for (const item_ops::Key& key : path) {
        // `newest` is set before descending, so the last node is not touched here;
        // `set_and_drop_below` stamps it.
        node->newest = generation;
        auto found = node->children.find(key);
        if (found == node->children.end()) {
            found = node->children.emplace(key, std::make_unique<Node>()).first;
        }
        node = found->second.get();
    }
    return node;
}

void MutationTrie::set_and_drop_below(Node& node, std::uint64_t generation) {
    node.stamp = generation;
    node.newest = generation;
    // Nodes below are dropped because any reference through them now meets this stamp first.
    // Example: after `stamp(["a"], 5)`, a reference to ["a","b"] made at 3 is stale at "a".
    drop_children(node.children);
}

void MutationTrie::stamp(std::span<const item_ops::Key> path, std::uint64_t generation) {
    set_and_drop_below(*walk_create(&root_, path, generation), generation);
}

void MutationTrie::stamp_child(std::span<const item_ops::Key> path, const item_ops::Key& key,
                               std::uint64_t generation) {
    Node* parent = walk_create(&root_, path, generation);
    // Walking the single key also sets the parent's `newest`, which was already raised.
    set_and_drop_below(*walk_create(parent, std::span(&key, 1), generation), generation);
}

bool MutationTrie::is_valid(std::span<const item_ops::Key> path,
                            std::uint64_t made_at) const noexcept {
    const Node* node = &root_;
    std::size_t i = 0;
    while (true) {
        // Example: root `newest` 5 and `made_at` 6: nothing anywhere changed since, so the
        // reference is fresh without descending.
        if (node->newest <= made_at) return true;
        // A stamp on this node or an ancestor covers the whole subtree, including the reference's
        // path.
        if (node->stamp > made_at) return false;
        // An exhausted path means the changes recorded lie below the reference's own node, so the
        // reference is still fresh.
        if (i == path.size() || node->children.empty()) return true;
        auto found = node->children.find(path[i]);
        if (found == node->children.end()) return true;
        node = found->second.get();
        ++i;
    }
}

}  // namespace trie
