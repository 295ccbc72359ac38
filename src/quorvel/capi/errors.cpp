/*
 * Builds the module's failure reporting: a lazily made internal-failure exception class, the
 * mapping of a C++ exception being handled onto a Python error, tests that tell which pending
 * Python errors a fallback may drop, and the TypeError messages for wrong arguments and receivers.
 * Every setter that needs the internal-failure class fetches it through internal_failure_type,
 * which publishes it once for the whole process. When a setter's own step fails, the error from
 * that step is left set instead.
 */
#include "quorvel/capi/errors.hpp"

#include <atomic>
#include <new>

#include "quorvel/capi/once.hpp"
#include "quorvel/capi/py_ref.hpp"

namespace py {

namespace {

// Null until the class is first made and published; after that it keeps the same class for the
// life of the process.
std::atomic<PyObject*> internal_failure_class{nullptr};

constexpr std::string_view kNoMessage = "internal failure without a message";

// PyErr_Format reads the precision of "%.*s" as an int, so each message passes the view's length
// through this.
int length_of(std::string_view text) noexcept {
    return static_cast<int>(text.size());
}

}  // namespace

PyObject* internal_failure_type() noexcept {
    return get_or_publish(internal_failure_class, [] {
        return PyRef::steal(PyErr_NewExceptionWithDoc("quorvel.InternalFailure",
                                                      "A broken invariant inside quorvel.",
                                                      PyExc_BaseException, nullptr));
    });
}

void set_internal_failure(std::string_view message) noexcept {
    PyObject* cls = internal_failure_type();
    if (cls == nullptr) return;  // that failure's own error stands
    // An empty message is replaced, so the exception never carries an empty text.
    if (message.empty()) message = kNoMessage;
    // With "replace", invalid UTF-8 from a what() string becomes replacement characters instead of
    // a decode error.
    PyRef text = PyRef::steal(
        PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    if (!text) return;
    PyErr_SetObject(cls, text.get());
}

void set_error_from_current_exception() noexcept {
    try {
        // Rethrows the exception currently being handled; with none active, the language calls
        // std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        set_internal_failure(e.what());
    } catch (...) {
        set_internal_failure({});
    }
}

bool pending_error_is_ordinary() noexcept {
    // For example, KeyError gives true, MemoryError gives false, and KeyboardInterrupt gives false
    // because it does not derive from Exception.
    return PyErr_ExceptionMatches(PyExc_Exception) && !PyErr_ExceptionMatches(PyExc_MemoryError) &&
           !PyErr_ExceptionMatches(PyExc_RecursionError);
}

bool discard_ordinary_error() noexcept {
    if (!PyErr_Occurred()) return true;
    if (!pending_error_is_ordinary()) return false;
    PyErr_Clear();
    return true;
}

void set_not_instance(PyObject* obj, std::string_view class_name) noexcept {
    if (obj == Py_None) {
        PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%.*s'", length_of(class_name),
                     class_name.data());
        return;
    }
    // If the qualified name cannot be made, that error stands instead of the TypeError.
    PyRef type_name = PyRef::steal(PyType_GetQualName(Py_TYPE(obj)));
    if (!type_name) return;
    PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%.*s'", type_name.get(),
                 length_of(class_name), class_name.data());
}

void set_cannot_convert(PyObject* obj, std::string_view type_name) noexcept {
    PyRef name = PyRef::steal(PyType_GetQualName(Py_TYPE(obj)));
    if (!name) return;
    PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%.*s'", name.get(),
                 length_of(type_name), type_name.data());
}

bool check_receiver(PyObject* self, PyTypeObject* cls, std::string_view class_name) noexcept {
    if (PyObject_TypeCheck(self, cls)) return true;
    // Named by its class, None included: unlike a typed argument, never "'None' is ...".
    PyRef type_name = PyRef::steal(PyType_GetQualName(Py_TYPE(self)));
    if (!type_name) return false;
    PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%.*s'", type_name.get(),
                 length_of(class_name), class_name.data());
    return false;
}

}  // namespace py
