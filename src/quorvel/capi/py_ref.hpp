#pragma once

// Owned and borrowed Python object references.

#include <Python.h>

#include <utility>

namespace py {

// An owned (strong) reference; null means "no object" (usually: a Python error is set).
class PyRef {
  public:
    PyRef() noexcept = default;
    PyRef(const PyRef& other) noexcept : obj_(Py_XNewRef(other.obj_)) {}
    PyRef(PyRef&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
    PyRef& operator=(PyRef other) noexcept {
        std::swap(obj_, other.obj_);
        return *this;
    }
    ~PyRef() { Py_XDECREF(obj_); }

    // Takes over a reference the caller owns (a "new reference" result of the C API).
    [[nodiscard]] static PyRef steal(PyObject* obj) noexcept { return PyRef(obj); }
    // Adds a reference to a borrowed object.
    [[nodiscard]] static PyRef new_ref(PyObject* obj) noexcept { return PyRef(Py_XNewRef(obj)); }

    // Gives up ownership; the caller now owns the reference.
    [[nodiscard]] PyObject* release() noexcept { return std::exchange(obj_, nullptr); }
    void reset() noexcept { Py_CLEAR(obj_); }

    [[nodiscard]] PyObject* get() const noexcept { return obj_; }
    explicit operator bool() const noexcept { return obj_ != nullptr; }

  private:
    explicit PyRef(PyObject* obj) noexcept : obj_(obj) {}
    PyObject* obj_ = nullptr;
};

// A borrowed reference: valid only while some owner keeps the object alive.
class PyBorrowed {
  public:
    PyBorrowed() noexcept = default;
    PyBorrowed(PyObject* obj) noexcept : obj_(obj) {}           // NOLINT: implicit by design
    PyBorrowed(const PyRef& ref) noexcept : obj_(ref.get()) {}  // NOLINT
    [[nodiscard]] PyObject* get() const noexcept { return obj_; }
    [[nodiscard]] PyRef new_ref() const noexcept { return PyRef::new_ref(obj_); }
    explicit operator bool() const noexcept { return obj_ != nullptr; }

  private:
    PyObject* obj_ = nullptr;
};

}  // namespace py
