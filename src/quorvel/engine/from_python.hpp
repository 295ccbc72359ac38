#pragma once

// Python values into TOML nodes. Every node made here is program-made: no written form and
// unset decor, so the writer lays it out in the default style. A conversion only reads the
// Python object (and, for an `Item` or `Document` operand, the tree it names); a failure leaves
// every document untouched.
//
// Each `extract` returns the node, or nullopt with the Python exception set.

#include <Python.h>

#include <optional>
#include <utility>

#include "dravine/tree.hpp"
#include "quorvel/capi/py_ref.hpp"

namespace item {

// The item rules: a reference (a copy of what it names), a Document (a copy of its root table),
// a mapping (a table), a non-empty list or tuple of mappings (an array of tables, falling back to
// the value rules), then the value rules. None is rejected.
struct Item {
    static std::optional<dravine::Item> extract(PyObject* obj) noexcept;
};

}  // namespace item

namespace value {

// The value rules, the only ones for array elements and inline-table values: datetime, date,
// time, str, bool (exactly), int, float, mapping (inline table), list or tuple (array).
struct Value {
    static std::optional<dravine::Value> extract(PyObject* obj) noexcept;
};

// A mapping into the root table of a document; its values by the item rules, each as deep as
// an item stored at the root may be.
struct RootTable {
    static std::optional<dravine::Table> extract(PyObject* obj) noexcept;
};

// A mapping into an inline table; its values by the value rules.
struct InlineTable {
    static std::optional<dravine::InlineTable> extract(PyObject* obj) noexcept;
};

// A list or tuple into an array; its elements by the value rules.
struct Array {
    static std::optional<dravine::Array> extract(PyObject* obj) noexcept;
};

// A list or tuple of mappings into an array of tables.
struct ArrayOfTables {
    static std::optional<dravine::ArrayOfTables> extract(PyObject* obj) noexcept;
};

}  // namespace value

namespace py_pairs {

// The two items of an iterable of exactly two; ValueError "expected a length-2 iterable pair"
// otherwise.
std::optional<std::pair<py::PyRef, py::PyRef>> extract_pair(PyObject* obj) noexcept;

}  // namespace py_pairs
