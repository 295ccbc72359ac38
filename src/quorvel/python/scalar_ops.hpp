#pragma once

// What a `ScalarItem` does in Python expressions: each operation reads the value the reference
// names now and hands it to the interpreter's own callable ("operator" and "builtins", imported
// by name at every call), so results, type rules and messages are Python's. Nothing here changes
// the document.

#include <Python.h>

namespace scalar_ops {

// The number protocol. A refused claim on a `ScalarItem` operand raises RuntimeError; only an
// operand of the wrong type answers NotImplemented.
PyObject* add(PyObject* left, PyObject* right) noexcept;
PyObject* subtract(PyObject* left, PyObject* right) noexcept;
PyObject* multiply(PyObject* left, PyObject* right) noexcept;
PyObject* remainder(PyObject* left, PyObject* right) noexcept;
PyObject* true_divide(PyObject* left, PyObject* right) noexcept;
PyObject* floor_divide(PyObject* left, PyObject* right) noexcept;
PyObject* power(PyObject* left, PyObject* right, PyObject* modulus) noexcept;
PyObject* negative(PyObject* self) noexcept;
PyObject* positive(PyObject* self) noexcept;
PyObject* absolute(PyObject* self) noexcept;
PyObject* invert(PyObject* self) noexcept;
PyObject* to_int(PyObject* self) noexcept;
PyObject* to_float(PyObject* self) noexcept;
PyObject* index(PyObject* self) noexcept;
// `__floor__()` and `__ceil__()`: math.floor and math.ceil of the value.
PyObject* floor(PyObject* self, PyObject* unused) noexcept;
PyObject* ceil(PyObject* self, PyObject* unused) noexcept;

int contains(PyObject* self, PyObject* x) noexcept;
Py_hash_t hash(PyObject* self) noexcept;
PyObject* richcompare(PyObject* self, PyObject* other, int op) noexcept;
// The ordinary lookup first; a name it does not find is looked up on the value.
PyObject* getattro(PyObject* self, PyObject* name) noexcept;
// `__format__(spec)`.
PyObject* format(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames) noexcept;

}  // namespace scalar_ops
