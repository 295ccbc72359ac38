#pragma once

// The class `Document`: the owner of one format-preserving TOML document.

#include <Python.h>

#include <cstdint>
#include <memory>

#include "quorvel/python/borrow.hpp"

namespace document {

struct Document {
    PyObject_HEAD
        // The tree (`inner`, a dravine::DocumentMut) and the staleness trie (`trie`, a
        // trie::MutationTrie) join here as members once those types exist.
        // Mutation counter: 0 when made (copies included), raised before each stamping step.
        std::uint64_t generation;
    py::BorrowFlag borrow;

    void construct_members() noexcept {
        generation = 0;
        std::construct_at(&borrow);
    }
    void destroy_members() noexcept { std::destroy_at(&borrow); }
};

// The class object, made on first need. Borrowed; null with a Python error set.
PyTypeObject* document_type() noexcept;

// A new, empty `Document`; null with a Python error set.
Document* new_document() noexcept;

inline bool is_document(PyObject* obj) noexcept {
    PyTypeObject* type = document_type();
    return type != nullptr && Py_IS_TYPE(obj, type);  // final class: no subclasses
}

}  // namespace document
