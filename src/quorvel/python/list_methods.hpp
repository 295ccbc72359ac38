#pragma once

// The list methods of `ListItem`: pop, append, insert, remove, extend, count, index,
// set_multiline, and the operators +, *, += and *=.

#include <Python.h>

namespace list_methods {

PyObject* pop(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* append(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames) noexcept;
PyObject* insert(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames) noexcept;
PyObject* remove(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames) noexcept;
PyObject* extend(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames) noexcept;
PyObject* count(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames) noexcept;
PyObject* index(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames) noexcept;
PyObject* set_multiline(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) noexcept;

// The number slots: each is called with the operands in their order, either one the ListItem.
PyObject* add(PyObject* left, PyObject* right) noexcept;
PyObject* multiply(PyObject* left, PyObject* right) noexcept;
PyObject* inplace_add(PyObject* self, PyObject* other) noexcept;
PyObject* inplace_multiply(PyObject* self, PyObject* n) noexcept;

inline constexpr const char* kSetMultilineDoc =
    "set_multiline($self, *, indent=4)\n--\n\n"
    "Format the array as multiline.\n\n"
    "Each element is placed on its own line, indented by *indent*\n"
    "spaces, with a trailing comma after the last element.\n"
    "Use ``.fmt()`` to collapse back to a single line.\n\n"
    "No-op on empty arrays.  Any comments on the array elements will\n"
    "be removed.";

}  // namespace list_methods
