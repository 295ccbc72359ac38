#pragma once

// Helpers shared by the class files: making a heap type once per process, and tearing down
// instances whose C++ members were placement-constructed.

#include <Python.h>

#include <atomic>

#include "quorvel/capi/py_ref.hpp"

namespace py {

// The class object published in `slot`; null when it was not made yet.
inline PyTypeObject* published_type(const std::atomic<PyObject*>& slot) noexcept {
    return reinterpret_cast<PyTypeObject*>(slot.load(std::memory_order_acquire));
}

// The class object published in `slot`, created from `spec` (with `base`, or object when null)
// on first need. Borrowed; null with a Python error set.
PyTypeObject* get_or_make_type(std::atomic<PyObject*>& slot, PyType_Spec& spec,
                               PyTypeObject* base) noexcept;

// The class `Item`, made first when a subclass is made; a failure to make it is an internal
// failure of the subclass.
PyTypeObject* item_base_for_subclass() noexcept;

// tp_dealloc for a class whose instance struct `T` provides `destroy_members()`.
template <class T>
void dealloc(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<T*>(self)->destroy_members();
    type->tp_free(self);
    Py_DECREF(type);  // instances of heap types own a reference to their class
}

// Allocates an instance of `type` and constructs its C++ members; null with a Python error set.
template <class T, class... Args>
T* alloc_instance(PyTypeObject* type, Args&&... args) noexcept {
    PyObject* raw = type->tp_alloc(type, 0);
    if (raw == nullptr) return nullptr;
    auto* self = reinterpret_cast<T*>(raw);
    self->construct_members(std::forward<Args>(args)...);
    return self;
}

}  // namespace py
