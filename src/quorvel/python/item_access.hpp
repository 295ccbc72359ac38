#pragma once

// Subscripts of `Item` references: reading a child (a typed reference, or a list of them for a
// slice) and assigning through a text key or an index.

#include <Python.h>

namespace item_access {

PyObject* getitem(PyObject* self, PyObject* key) noexcept;
// Assignment only; deletion (value null) is left to the item's deletion protocol.
int ass_subscript(PyObject* self, PyObject* key, PyObject* value) noexcept;

}  // namespace item_access
