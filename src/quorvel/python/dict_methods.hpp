/*
 * Declares the noexcept entry points that DictItem's method table, implicit property and | and |=
 * slots refer to.
 */
#pragma once

// The mapping methods of `DictItem`: views, get, pop, popitem, update, setdefault, implicit and
// the | operators.

#include <Python.h>

namespace dict_methods {

// keys, values, items and popitem take the METH_NOARGS shape with an unused second argument; get,
// pop, update and setdefault take the METH_FASTCALL | METH_KEYWORDS shape.
PyObject* keys(PyObject* self, PyObject*) noexcept;
PyObject* values(PyObject* self, PyObject*) noexcept;
PyObject* items(PyObject* self, PyObject*) noexcept;
PyObject* get(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* pop(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;
PyObject* popitem(PyObject* self, PyObject*) noexcept;
PyObject* update(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames) noexcept;
PyObject* setdefault(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) noexcept;
PyObject* get_implicit(PyObject* self, void*) noexcept;
int set_implicit(PyObject* self, PyObject* value, void*) noexcept;
PyObject* inplace_or(PyObject* self, PyObject* other) noexcept;
PyObject* binary_or(PyObject* left, PyObject* right) noexcept;

// The getter reads False for anything without a standard table, and the setter succeeds without
// change when as_table() is null.
inline constexpr const char* kImplicitDoc =
    "Whether this table's header is implicit (suppressed in TOML output).\n\n"
    "An implicit table like ``[a]`` in ``[a.b]\\nx = 1`` has no ``[a]``\n"
    "header \u2014 it exists only because ``a.b`` requires it.  Inline tables\n"
    "are never implicit; this always returns ``False`` for them.\n\n"
    "Setting to ``True`` suppresses the header; setting to ``False``\n"
    "makes it explicit.  Silently ignored on inline tables.";

}  // namespace dict_methods
