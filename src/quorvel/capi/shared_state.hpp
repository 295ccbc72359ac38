#pragma once

// Process-wide objects that conversions need, each made once on first use.

#include <Python.h>

// datetime.h defines a per-file static API pointer meant for PyDateTime_IMPORT; the module never
// uses it (see datetime_api), so its unused-variable warning is silenced here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-variable"
#include <datetime.h>
#pragma GCC diagnostic pop

namespace py {

// The interpreter's datetime C interface. Use its members (DateType, DateTimeType, TimeType,
// DeltaType, TZInfoType, Date_FromDate, ...) rather than the PyDate_* macros, which read the
// unset per-file pointer. Null with the internal failure "failed to import `datetime` C API: ..."
// set when the import fails.
const PyDateTime_CAPI* datetime_api() noexcept;

// `collections.abc.Mapping`. Borrowed; null with the Python error set.
PyObject* abc_mapping() noexcept;

}  // namespace py
