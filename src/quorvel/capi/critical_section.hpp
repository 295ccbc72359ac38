#pragma once

// The interpreter's per-object critical section for the lifetime of the guard: the one place where
// the free-threaded and the default build differ. With the GIL, the lock that guards every object
// is already held, and CPython 3.13 declares its critical section there without defining it.

#include <Python.h>

namespace py {

#ifdef Py_GIL_DISABLED

// The C macros forbid early returns; this guard does not.
class CriticalSection {
  public:
    explicit CriticalSection(PyObject* obj) noexcept { PyCriticalSection_Begin(&section_, obj); }
    ~CriticalSection() { PyCriticalSection_End(&section_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

  private:
    PyCriticalSection section_;
};

#else

class CriticalSection {
  public:
    explicit CriticalSection(PyObject*) noexcept {}
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
};

#endif

}  // namespace py
