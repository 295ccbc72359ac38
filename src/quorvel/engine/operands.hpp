#pragma once

// The module's own objects met as operands: a reference into a document, or a document. The
// classes built on the engine know how to read them and install these services when the module
// starts; the engine asks through them and never sees the classes.

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <optional>

#include "dravine/tree.hpp"
#include "quorvel/capi/py_ref.hpp"
#include "quorvel/engine/subscript.hpp"

namespace operands {

// A reference to a table (`DictItem`) apart from the other references: it counts as a mapping.
enum class Kind : std::uint8_t { Foreign, Document, Reference, TableReference };

inline bool is_reference(Kind kind) noexcept {
    return kind == Kind::Reference || kind == Kind::TableReference;
}

struct Services {
    Kind (*kind_of)(PyObject* obj) noexcept;
    // A copy of the item a reference names, or of a document's root table, taken under their
    // claims; nullopt with the Python error set.
    std::optional<dravine::Item> (*copy_item)(PyObject* obj) noexcept;
    // The current plain value a reference names; null with the Python error set.
    py::PyRef (*plain_value)(PyObject* obj) noexcept;
    // The text of the string a reference names; NoKey when it names anything else.
    item_ops::KeyText (*key_text)(PyObject* obj) noexcept;
    // Runs `test` on the item a reference names, or on a document's root, read in place under
    // shared claims on the reference and its document once the reference is found fresh. 1 or 0
    // as `test` answers; -1 with the Python error set (a refused claim, a stale reference, a path
    // no longer valid, or a C++ exception out of `test`). `test` must not call into Python.
    int (*test_item)(PyObject* obj, bool (*test)(const dravine::Item& item, const void* context),
                     const void* context) noexcept;
};

// Called once when the module starts, before any operand is met.
void install(const Services& services) noexcept;

namespace detail {
inline std::atomic<const Services*> installed{nullptr};
}

inline const Services& services() noexcept {
    return *detail::installed.load(std::memory_order_acquire);
}

inline Kind kind_of(PyObject* obj) noexcept {
    return services().kind_of(obj);
}

// `test_item` with any callable of the item.
template <class Test>
int test_item(PyObject* obj, const Test& test) noexcept {
    return services().test_item(
        obj,
        [](const dravine::Item& item, const void* context) {
            return (*static_cast<const Test*>(context))(item);
        },
        &test);
}

}  // namespace operands
