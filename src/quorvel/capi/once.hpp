#pragma once

// Process-wide objects made on first need. They are built outside any lock (building may run
// Python code) and published with a compare-and-swap: threads racing on the first use may each
// build one, the first to publish wins, and every caller gets the winner.

#include <Python.h>

#include <atomic>

#include "quorvel/capi/py_ref.hpp"

namespace py {

// `make` returns a PyRef (null with a Python error set on failure). The result is borrowed and
// lives until the process ends; null means failure with the error set.
template <class Make>
PyObject* get_or_publish(std::atomic<PyObject*>& slot, Make&& make) {
    if (PyObject* published = slot.load(std::memory_order_acquire)) return published;
    PyRef made = make();
    if (!made) return nullptr;
    PyObject* expected = nullptr;
    if (slot.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
        return made.release();  // kept for the life of the process
    }
    return expected;  // another thread won; ours is dropped
}

}  // namespace py
