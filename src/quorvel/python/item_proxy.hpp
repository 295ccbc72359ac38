#pragma once

// The class `Item`: a live reference into a Document, by path. Its subclasses `DictItem`,
// `ListItem` and `ScalarItem` share this state and add none.

#include <Python.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "quorvel/python/borrow.hpp"
#include "quorvel/python/py_ref.hpp"

namespace item_proxy {

struct ItemProxy {
    PyObject_HEAD
        // The path from the root (`path`, a list of item_ops::Key) joins here once that type
        // exists.
        py::PyRef doc;    // the Document the path is read in
    std::uint64_t stamp;  // the document's generation when this reference was made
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

// The class object, made on first need. Borrowed; null with a Python error set.
PyTypeObject* item_type() noexcept;

}  // namespace item_proxy
