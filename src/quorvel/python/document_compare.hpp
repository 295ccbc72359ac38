#pragma once

// Equality of `Document`: `==` compares content, never formatting; the orderings are left to the
// other operand.

#include <Python.h>

namespace document_compare {

// tp_richcompare of `Document`. `==`: another document by structure (shared claims on both), any
// other object by the comparison of the root table with it (a mapping entry by entry; anything
// else is unequal). `!=`: the negation of the full `==` comparison, the other operand's `__eq__`
// included. Orderings: NotImplemented. A refused claim raises RuntimeError.
PyObject* richcompare(PyObject* self, PyObject* other, int op) noexcept;

}  // namespace document_compare
