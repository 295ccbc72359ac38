#pragma once

// The live views `KeysView`, `ValuesView` and `ItemsView` of a table (or the document root).

#include <Python.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "quorvel/capi/borrow.hpp"
#include "quorvel/capi/py_ref.hpp"

namespace views {

// The state of every view; an empty path means the document root.
struct View {
    PyObject_HEAD
        // The path from the root (`path`, a list of item_ops::Key) joins here once that type
        // exists.
        py::PyRef doc;    // the Document viewed
    std::uint64_t stamp;  // the document's generation when this view was made
    py::BorrowFlag borrow;

    void construct_members(py::PyRef document, std::uint64_t made_at) noexcept {
        std::construct_at(&doc, std::move(document));
        stamp = made_at;
        std::construct_at(&borrow);
    }
    void destroy_members() noexcept {
        std::destroy_at(&borrow);
        std::destroy_at(&doc);
    }
};

using KeysView = View;
using ValuesView = View;
using ItemsView = View;

// The class objects, made on first need. Borrowed; null with a Python error set.
PyTypeObject* keys_view_type() noexcept;
PyTypeObject* values_view_type() noexcept;
PyTypeObject* items_view_type() noexcept;

}  // namespace views
