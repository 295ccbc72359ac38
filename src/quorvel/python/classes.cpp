/*
 * Creates heap classes once per process and publishes them in atomic slots. item_base_for_subclass
 * makes the Item base a subclass needs, and turns any failure to make it into an internal failure
 * whose message carries the original exception's text.
 */
#include "quorvel/python/classes.hpp"

#include <string>

#include "quorvel/capi/errors.hpp"
#include "quorvel/capi/once.hpp"
#include "quorvel/python/item_proxy.hpp"

namespace py {

PyTypeObject* get_or_make_type(std::atomic<PyObject*>& slot, PyType_Spec& spec,
                               PyTypeObject* base) noexcept {
    return reinterpret_cast<PyTypeObject*>(get_or_publish(slot, [&] {
        return PyRef::steal(PyType_FromSpecWithBases(&spec, reinterpret_cast<PyObject*>(base)));
    }));
}

PyTypeObject* item_base_for_subclass() noexcept {
    if (PyTypeObject* item = item_proxy::item_type()) return item;
    return guarded([]() -> PyTypeObject* {
        PyRef error = PyRef::steal(PyErr_GetRaisedException());
        std::string message = "could not create the Item class";
        if (PyRef text = PyRef::steal(error ? PyObject_Str(error.get()) : nullptr)) {
            if (const char* data = PyUnicode_AsUTF8(text.get())) {
                message += ": ";
                message += data;
            }
        }
        // Any error raised while turning that exception into text is dropped before the internal
        // failure is set.
        PyErr_Clear();
        set_internal_failure(message);
        return nullptr;
    });
}

}  // namespace py
