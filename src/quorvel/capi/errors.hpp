#pragma once

// Failure reporting shared by every method: the internal-failure exception, the receiver check,
// and the guard that keeps C++ exceptions from crossing into the interpreter.

#include <Python.h>

#include <concepts>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "quorvel/capi/py_ref.hpp"

namespace py {

// A broken invariant found by the module. Thrown from C++ code; `guarded` turns it (like any
// other escaping exception but std::bad_alloc) into the internal-failure Python exception.
class InternalFailure : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// The internal-failure exception class: derived directly from BaseException so that
// `except Exception` does not swallow it; made on first use, not exported. Borrowed; null with
// a Python error set.
PyObject* internal_failure_type() noexcept;

// Sets the internal-failure exception with `message` (a fixed phrase when it is empty).
void set_internal_failure(std::string_view message) noexcept;

// Sets the Python error for the C++ exception being handled; call only inside a catch block.
void set_error_from_current_exception() noexcept;

// Whether the pending Python error is an ordinary one, which a fallback may drop: an Exception
// other than MemoryError and RecursionError. An interrupt, SystemExit, GeneratorExit and the
// internal failure derive from BaseException alone and are never ordinary.
bool pending_error_is_ordinary() noexcept;

// Drops the pending error when it is ordinary, so that a fallback may go on. Answers whether no
// error is left pending: true when none was set or it was dropped, false only when an error that
// must pass out of the operation as it is stays set.
bool discard_ordinary_error() noexcept;

// TypeError "'{}' object is not an instance of '{}'" ("'None' is not an instance of '{}'").
void set_not_instance(PyObject* obj, std::string_view class_name) noexcept;

// TypeError "'{}' object cannot be converted to '{}'".
void set_cannot_convert(PyObject* obj, std::string_view type_name) noexcept;

// True when `self` is an instance of `cls` or a subclass; otherwise TypeError "'{}' object is
// not an instance of '{}'" with the name of the receiver's class (NoneType for None).
bool check_receiver(PyObject* self, PyTypeObject* cls, std::string_view class_name) noexcept;

// The error value a C API entry point returns for its result type.
template <class R>
constexpr R failure_value() noexcept {
    static_assert(!std::is_same_v<R, bool>, "a bool result has no error value");
    if constexpr (std::is_pointer_v<R>) {
        return nullptr;
    } else if constexpr (std::is_same_v<R, PyRef>) {
        return PyRef();
    } else {
        static_assert(std::is_integral_v<R>, "entry points return pointers or integers");
        return static_cast<R>(-1);
    }
}

// Runs a method body; a C++ exception that escapes it becomes a Python exception and the error
// value of the entry point's result type. Every C API entry point of the module goes through
// this (or catches on its own).
template <class F>
auto guarded(F&& body) noexcept -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    try {
        return body();
    } catch (...) {
        set_error_from_current_exception();
        return failure_value<R>();
    }
}

}  // namespace py
