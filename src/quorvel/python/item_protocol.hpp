/*
 * Declares the functions that the Item type installs as its CPython methods, slots and comment
 * properties, with signatures matching each slot kind, plus the docstrings those entries carry.
 * Each item kind uses the same functions.
 */
#pragma once

// The protocol every reference shares, whatever its item's kind: text forms, length, iteration,
// membership, truth, equality, emptying, reformatting and the two comment properties.

#include <Python.h>

namespace item_protocol {

// These follow the METH_NOARGS signature: the second argument is always null and is ignored.
PyObject* as_toml(PyObject* self, PyObject*) noexcept;
PyObject* clear(PyObject* self, PyObject*) noexcept;
PyObject* fmt(PyObject* self, PyObject*) noexcept;

// These follow CPython's slot conventions: length returns -1 on error, while contains and truth
// return -1 on error and 0 or 1 otherwise.
Py_ssize_t length(PyObject* self) noexcept;
PyObject* iter(PyObject* self) noexcept;
int contains(PyObject* self, PyObject* x) noexcept;
int truth(PyObject* self) noexcept;
PyObject* str(PyObject* self) noexcept;
PyObject* repr(PyObject* self) noexcept;
PyObject* richcompare(PyObject* self, PyObject* other, int op) noexcept;

// The trailing void* is the unused getset closure; a setter receives a null value when the
// attribute is deleted.
PyObject* get_comment(PyObject* self, void*) noexcept;
int set_comment(PyObject* self, PyObject* value, void*) noexcept;
PyObject* get_inline_comment(PyObject* self, void*) noexcept;
int set_inline_comment(PyObject* self, PyObject* value, void*) noexcept;

// The "name($self)\n--\n\n" head is the form CPython splits off into __text_signature__; what
// follows becomes __doc__.
inline constexpr const char* kAsTomlDoc =
    "as_toml($self)\n--\n\nReturn the TOML representation of this item.";
inline constexpr const char* kClearDoc = "clear($self)\n--\n\n";
inline constexpr const char* kFmtDoc =
    "fmt($self)\n--\n\n"
    "Normalize formatting of this item (spacing, trailing commas, etc.).\n\n"
    "Useful after mutations that leave behind awkward whitespace.\n"
    "This is shallow - it formats the item itself, not nested sub-tables.\n"
    "Note: any comments on the formatted item will be removed.";
inline constexpr const char* kCommentDoc = "The comment lines before this entry, or None.";
inline constexpr const char* kInlineCommentDoc =
    "The inline comment after this value (e.g. `key = 1 # this part`), or None.";

}  // namespace item_protocol
