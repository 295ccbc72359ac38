#pragma once

// The live views `KeysView`, `ValuesView` and `ItemsView` of a table (or the document root). A
// view names its table by path, like a reference, and reads it afresh at every use.

#include <Python.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "quorvel/capi/borrow.hpp"
#include "quorvel/capi/py_ref.hpp"
#include "quorvel/engine/path.hpp"
#include "quorvel/python/args.hpp"
#include "quorvel/python/document.hpp"

namespace views {

// The state of every view; an empty path means the document root.
struct View {
    PyObject_HEAD
        // The segments from the document root to the viewed table; never changed.
        item_ops::Path path;
    py::PyRef doc;        // the Document viewed
    std::uint64_t stamp;  // the document's generation when this view was made
    py::BorrowFlag borrow;
    // Views count among the document's references, so that an edit that could make one stale
    // stamps the trie (see ReferenceCount::add).
    bool counted_by_owner;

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
};

enum class ViewKind { Keys, Values, Items };

// A new view of the table at `path` in `doc` (a Document), stamped with the document's current
// generation. New reference, or null with the Python error set.
PyObject* make_view(ViewKind kind, PyObject* doc, item_ops::Path path) noexcept;

// The class objects, made on first need. Borrowed; null with a Python error set.
PyTypeObject* keys_view_type() noexcept;
PyTypeObject* values_view_type() noexcept;
PyTypeObject* items_view_type() noexcept;
inline constexpr py::ReceiverClass kKeysViewClass{"KeysView", &keys_view_type};
inline constexpr py::ReceiverClass kValuesViewClass{"ValuesView", &values_view_type};
inline constexpr py::ReceiverClass kItemsViewClass{"ItemsView", &items_view_type};

}  // namespace views
