#pragma once

// Equality of TOML items with each other (structural_eq.hpp) and with Python objects. Against a
// Python object the comparison follows Python's own equality where the TOML value has a natural
// counterpart, with fixed exceptions: booleans never equal numbers, a date-time equals a `date`
// or a `time` only when it has exactly those parts, and an array equals a `list` but never a
// `tuple`. A reference or a document met as the other object is compared structurally, read in
// place under its claims.
//
// The caller holds a claim on the document that holds the compared item, so the tree stays as it
// is while the other object's Python code (`__eq__`, `__len__`, `__getitem__`, `__index__`,
// `__bool__`) runs. An ordinary error (py::discard_ordinary_error) of a mapping's lookup or
// Mapping test, of a `str` that does not encode or of a boolean conversion makes the answer
// "unequal", one of an integer conversion moves to Python's `==`; every other exception, and any
// error of `len()`, a list fetch or a comparison, is the result.

#include <Python.h>

#include "dravine/tree.hpp"
#include "quorvel/engine/structural_eq.hpp"

namespace equality {

// 1 when equal, 0 when not, -1 with the Python error set (as PyObject_RichCompareBool).
int item_eq(const dravine::Item& item, PyObject* other) noexcept;
int table_eq(const dravine::Table& table, PyObject* other) noexcept;
int value_eq(const dravine::Value& value, PyObject* other) noexcept;

}  // namespace equality
