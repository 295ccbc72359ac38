#pragma once

// Document: updates and merges of other tables, mappings and pairs into the root table.

#include <Python.h>

namespace document_merge {

// update(other=None, /, **kwargs)
PyObject* update(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames) noexcept;
// doc |= other
PyObject* inplace_or(PyObject* self, PyObject* other) noexcept;
// doc | other and other | doc
PyObject* binary_or(PyObject* left, PyObject* right) noexcept;

inline constexpr const char* kUpdateDoc = "update($self, other=None, /, **kwargs)\n--\n\n";

}  // namespace document_merge
