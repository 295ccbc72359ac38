#pragma once

// The class `Item`: a live reference into a Document, by path. Its subclasses `DictItem`,
// `ListItem` and `ScalarItem` share this state and add none.

#include <Python.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "dravine/tree.hpp"
#include "quorvel/capi/borrow.hpp"
#include "quorvel/capi/py_ref.hpp"
#include "quorvel/engine/affected.hpp"
#include "quorvel/engine/path.hpp"
#include "quorvel/python/args.hpp"
#include "quorvel/python/document.hpp"

namespace item_proxy {

struct ItemProxy {
    PyObject_HEAD
        // The segments from the document root to the item; never empty, never changed.
        item_ops::Path path;
    py::PyRef doc;        // the Document the path is read in
    std::uint64_t stamp;  // the document's generation when this reference was made
    py::BorrowFlag borrow;
    bool counted_by_owner;  // for giving back its count in the document (ReferenceCount::add)

    void construct_members(item_ops::Path&& p, py::PyRef document, std::uint64_t made_at,
                           document::PendingReference& counted) noexcept {
        std::construct_at(&path, std::move(p));
        std::construct_at(&doc, std::move(document));
        stamp = made_at;
        std::construct_at(&borrow);
        counted_by_owner = counted.adopt();
    }
    void destroy_members() noexcept {
        this->document().references.remove(counted_by_owner);
        std::destroy_at(&borrow);
        std::destroy_at(&doc);
        std::destroy_at(&path);
    }

    document::Document& document() const noexcept {
        return *reinterpret_cast<document::Document*>(doc.get());
    }

    // RuntimeError "stale: ..." unless this reference is fresh. The caller holds a claim on the
    // document.
    bool check_fresh() const noexcept;

    // Invalidation after a successful change, under the document's exclusive claim (and, for the
    // steps that raise `stamp`, the reference's own exclusive claim).
    // Stamps the child key: references to it and below go stale; this one stays fresh.
    void bump_child(const item_ops::Key& key);
    // bump_child of a text key, made only when there is a trie to stamp.
    void bump_child_text(std::string_view key);
    // Stamps this reference's own path; this reference takes the new generation.
    void bump_self();
    // A range: one new generation stamped on every index of it, taken by this reference too.
    // A key: bump_child.
    void bump_affected(const list_ops::Affected& affected);
};

// The class object, made on first need. Borrowed; null with a Python error set.
PyTypeObject* item_type() noexcept;
inline constexpr py::ReceiverClass kItemClass{"Item", &item_type};

// Whether the object is an `Item` (the class or a subclass).
bool is_item(PyObject* obj) noexcept;

// The class a reference to this item gets (table or inline table: DictItem; array or array of
// tables: ListItem; anything else: ScalarItem). Borrowed; null with a Python error set.
PyTypeObject* class_for(const dravine::Item& item) noexcept;

// A new reference object of class `cls` (null passes through), adopting `counted`, which was
// made before `stamp` was read. New reference, or null with the error set.
PyObject* new_reference(PyTypeObject* cls, item_ops::Path&& path, py::PyRef doc,
                        std::uint64_t stamp, document::PendingReference counted) noexcept;

// A new reference object of the class chosen by the kind of item the path names now (table or
// inline table: DictItem; array or array of tables: ListItem; anything else: ScalarItem). Takes
// a shared claim on the document inside; no freshness test. KeyError "path no longer valid" when
// the path does not resolve. New reference, or null with the error set.
PyObject* into_typed(item_ops::Path&& path, py::PyRef doc, std::uint64_t stamp,
                     document::PendingReference counted) noexcept;

// The typed reference to `key` below `parent` in `doc` (a Document), made with stamp `stamp`.
PyObject* make_child_typed(const item_ops::Path& parent, PyObject* doc, std::uint64_t stamp,
                           item_ops::Key key, document::PendingReference counted) noexcept;

// The typed child reference of `ref` at `key`, stamped with the document's current generation.
// The caller has tested the parent's freshness and holds no exclusive claim on the document.
PyObject* child_proxy_typed(const ItemProxy& ref, item_ops::Key key) noexcept;

// The current plain value of the item the reference names (claims the document inside, tests
// freshness). New reference, or null with the error set.
PyObject* value_of(const ItemProxy& ref) noexcept;

// A copy of the item the reference names, taking along the comment its array or inline table
// keeps after it as the copy's own trailing comment. Nullopt with the Python error set.
std::optional<dravine::Item> clone_item(const ItemProxy& ref) noexcept;

// The inline comment that the container of an array element or inline-table entry keeps for it;
// nullopt when there is none. Null-item failure: KeyError "path no longer valid" (as EngineError).
engine::Result<std::optional<std::string>> element_inline_comment(std::span<const item_ops::Key> p,
                                                                  const dravine::Item& root);

// A detached value: `text` parsed as one TOML value, held under "_" in a new Document. Typed
// reference, or null with ValueError (parse failure text) set.
PyObject* parse_detached(std::string_view text) noexcept;

// The `parse` of a subclass: `parse_detached` of the bound text, or ValueError
// "{class_name}.parse() requires a {kind} value, got {qualname}" when the result is not of the
// expected class.
PyObject* parse_as(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   const py::Signature& sig, std::string_view class_name, std::string_view kind,
                   PyTypeObject* expected) noexcept;

// A new detached document holding `value` under "_", and a typed reference to it (stamp 0).
PyObject* detached_reference(dravine::Item value) noexcept;

}  // namespace item_proxy
