/*
 * Provides the two process-wide objects that conversions share. The datetime C API pointer comes
 * from its capsule and is cached in an atomic, while collections.abc.Mapping is made once through
 * get_or_publish. A failed datetime import is reported as an internal failure whose message
 * carries the text of the import error.
 */
#include "quorvel/capi/shared_state.hpp"

#include <atomic>
#include <string>

#include "quorvel/capi/errors.hpp"
#include "quorvel/capi/once.hpp"
#include "quorvel/capi/py_ref.hpp"

namespace py {

namespace {

std::atomic<const PyDateTime_CAPI*> datetime_capi{nullptr};
std::atomic<PyObject*> mapping_class{nullptr};

}  // namespace

namespace {

void set_datetime_import_failure() {
    // Takes the pending import error off the interpreter so that its text can be read.
    PyRef error = PyRef::steal(PyErr_GetRaisedException());
    std::string message = "failed to import `datetime` C API: ";
    if (PyRef text = PyRef::steal(error ? PyObject_Str(error.get()) : nullptr)) {
        Py_ssize_t size = 0;
        if (const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size)) {
            message.append(data, static_cast<std::size_t>(size));
        }
    }
    PyErr_Clear();  // a failure to describe the error only shortens the description
    set_internal_failure(message);
}

}  // namespace

const PyDateTime_CAPI* datetime_api() noexcept {
    if (const auto* api = datetime_capi.load(std::memory_order_acquire)) return api;
    const auto* api =
        static_cast<const PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
    if (api == nullptr) {
        // guarded turns a std::bad_alloc from building the message string into MemoryError. The
        // int result gives it a result type with an error value, since bool has none.
        guarded([] {
            set_datetime_import_failure();
            return 0;
        });
        return nullptr;
    }
    // Every thread gets the same capsule pointer, so a plain store of it is the publication.
    datetime_capi.store(api, std::memory_order_release);
    return api;
}

PyObject* abc_mapping() noexcept {
    return get_or_publish(mapping_class, [] {
        PyRef module = PyRef::steal(PyImport_ImportModule("collections.abc"));
        // On a failed import, a null reference is returned with the import error left set, so
        // nothing is published and a later call tries again.
        if (!module) return PyRef{};
        return PyRef::steal(PyObject_GetAttrString(module.get(), "Mapping"));
    });
}

}  // namespace py
