#pragma once

// The class `Document`: the owner of one format-preserving TOML document.

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "dravine/document.hpp"
#include "quorvel/capi/borrow.hpp"
#include "quorvel/engine/path.hpp"
#include "quorvel/engine/trie.hpp"
#include "quorvel/python/args.hpp"
#include "quorvel/python/reference_count.hpp"

namespace document {

struct Document {
    PyObject_HEAD
        // The tree, every text owned.
        dravine::DocumentMut inner;
    // Per path, the generation of the last change that invalidated references there.
    trie::MutationTrie trie;
    // Mutation counter: 0 when made (copies included), raised before each stamping step.
    std::uint64_t generation;
    py::BorrowFlag borrow;
    // The references into this document that test their freshness against the trie, each
    // counted from before it reads the generation it carries (see `PendingReference`). An edit
    // that finds no reference it could invalidate leaves the trie alone.
    ReferenceCount references;

    void construct_members(dravine::DocumentMut tree = dravine::DocumentMut()) noexcept {
        std::construct_at(&inner, std::move(tree));
        std::construct_at(&trie);
        generation = 0;
        std::construct_at(&borrow);
        std::construct_at(&references);
    }
    void destroy_members() noexcept {
        std::destroy_at(&references);
        std::destroy_at(&borrow);
        std::destroy_at(&trie);
        std::destroy_at(&inner);
    }

    // The root item (always a table).
    const dravine::Item& root() const noexcept { return inner.as_item(); }
    dravine::Item& root_mut() noexcept { return inner.as_item_mut(); }

    // Advances the generation and returns the new value: call once per stamping step, under the
    // exclusive claim.
    std::uint64_t next_generation() noexcept { return ++generation; }

    // Whether references other than `own` of the caller's may exist. Under the exclusive claim.
    bool referenced_beyond(std::size_t own) const noexcept { return references.total() > own; }
};

// One reference about to be made into `doc`: counted before the caller reads the generation the
// reference will carry, so that an edit between that read and the reference's birth still sees
// it and stamps the trie. The new reference adopts the count; otherwise it is given back.
class PendingReference {
  public:
    explicit PendingReference(Document& doc) noexcept
        : doc_(&doc), counted_by_owner_(doc.references.add()) {}
    PendingReference(PendingReference&& other) noexcept
        : doc_(std::exchange(other.doc_, nullptr)), counted_by_owner_(other.counted_by_owner_) {}
    PendingReference& operator=(PendingReference&&) = delete;
    ~PendingReference() {
        if (doc_ != nullptr) doc_->references.remove(counted_by_owner_);
    }
    // The reference now exists and gives the count back when it goes, with what this returns.
    [[nodiscard]] bool adopt() noexcept {
        doc_ = nullptr;
        return counted_by_owner_;
    }

  private:
    Document* doc_;
    bool counted_by_owner_;
};

// The class object, made on first need. Borrowed; null with a Python error set.
PyTypeObject* document_type() noexcept;
inline constexpr py::ReceiverClass kDocumentClass{"Document", &document_type};

// A new, empty `Document`; null with a Python error set.
Document* new_document() noexcept;

// A new `Document` around a tree the module built: empty trie, generation 0. Null with a Python
// error set.
Document* from_inner(dravine::DocumentMut tree) noexcept;

// A complete, independent copy of the state (root and trailing text); empty trie, generation 0.
// The caller holds at least a shared claim on `source`.
Document* copy_of(const Document& source) noexcept;

inline bool is_document(PyObject* obj) noexcept {
    PyTypeObject* type = document_type();
    return type != nullptr && Py_IS_TYPE(obj, type);  // final class: no subclasses
}

// RuntimeError "stale: ..." unless a reference with this path and stamp is fresh.
bool check_fresh(const Document& doc, std::span<const item_ops::Key> path,
                 std::uint64_t stamp) noexcept;

// Advances the generation once, then stamps each index in [start, end) below the path with it.
// Returns the new generation. Under the exclusive claim.
std::uint64_t bump_range(Document& doc, std::span<const item_ops::Key> path, std::size_t start,
                         std::size_t end);

// Raises the generation and stamps the root key: references to it and below go stale. Under
// the exclusive claim.
void bump_root_key(Document& doc, std::string_view key);

// The text of the stale error.
inline constexpr const char* kStaleMessage =
    "stale: the document has been modified since this reference was created";

}  // namespace document
