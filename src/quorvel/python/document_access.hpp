#pragma once

// `Document` as a mutable mapping from its root keys to live references: construction from a
// mapping, subscripts, assignment, deletion, get, pop, popitem, setdefault, membership and
// iteration. Each change advances the generation and stamps exactly the replaced or removed key.

#include <Python.h>

namespace document_access {

// The document built from `data` (a mapping, or null/None for an empty one).
PyObject* construct(PyObject* data) noexcept;

// Protocol slots.
PyObject* getitem(PyObject* self, PyObject* key) noexcept;
int ass_subscript(PyObject* self, PyObject* key, PyObject* value) noexcept;
int contains(PyObject* self, PyObject* key) noexcept;
PyObject* iter(PyObject* self) noexcept;

// Methods (METH_FASTCALL | METH_KEYWORDS, except popitem: METH_NOARGS).
PyObject* get(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* pop(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* popitem(PyObject* self, PyObject*) noexcept;
PyObject* setdefault(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) noexcept;

inline constexpr const char* kGetDoc = "get($self, key, default=None, /)\n--\n\n";
inline constexpr const char* kPopDoc = "pop($self, key, /, *default)\n--\n\n";
inline constexpr const char* kPopitemDoc = "popitem($self)\n--\n\n";
inline constexpr const char* kSetdefaultDoc = "setdefault($self, key, default=None, /)\n--\n\n";

}  // namespace document_access
