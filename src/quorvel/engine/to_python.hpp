#pragma once

// Reading a document: plain Python objects built fresh from the tree (None, str, int, float,
// bool, date, datetime, time, list, dict). Each returns a new reference, or null with the
// interpreter's exception set and every partly built object released.

#include <Python.h>

#include "dravine/tree.hpp"

namespace item_ops {

PyObject* item_to_py(const dravine::Item& item) noexcept;
PyObject* value_to_py(const dravine::Value& value) noexcept;
// A dict of the table's entries in order (placeholders skipped).
PyObject* table_to_pydict(const dravine::Table& table) noexcept;
// A date, a naive or aware datetime, or a time.
PyObject* datetime_to_py(const dravine::Datetime& dt) noexcept;

}  // namespace item_ops
