/*
 * Turns engine and parser failures into pending Python exceptions. set_engine_error picks the
 * exception class from the error's kind and passes the message to set_error_text, which sets a str
 * as the exception's value. set_parse_error instead builds a ValueError instance itself, so that
 * it can attach position attributes before raising it.
 */
#include "quorvel/python/engine_errors.hpp"

#include <cstddef>
#include <utility>

#include "quorvel/capi/py_ref.hpp"
#include "quorvel/capi/text.hpp"

namespace py {

void set_engine_error(const engine::EngineError& error) noexcept {
    // The fallback if the kind matches none of the cases below.
    PyObject* cls = PyExc_RuntimeError;
    switch (error.kind) {
        case engine::EngineError::Kind::TypeError:
            cls = PyExc_TypeError;
            break;
        case engine::EngineError::Kind::ValueError:
            cls = PyExc_ValueError;
            break;
        case engine::EngineError::Kind::KeyError:
            cls = PyExc_KeyError;
            break;
        case engine::EngineError::Kind::IndexError:
            cls = PyExc_IndexError;
            break;
        case engine::EngineError::Kind::RuntimeError:
            cls = PyExc_RuntimeError;
            break;
    }
    // KeyError takes the key as its argument object, so str() shows it quoted like dict's.
    set_error_text(cls, error.message);
}

void set_error_text(PyObject* cls, std::string_view text) noexcept {
    // If the text does not become a str, no exception of `cls` is set.
    PyRef message = PyRef::steal(str_from_utf8(text));
    if (message) PyErr_SetObject(cls, message.get());
}

void set_parse_error(const dravine::TomlError& error) noexcept {
    PyRef message = PyRef::steal(str_from_utf8(error.display()));
    if (!message) return;
    // The instance is made directly rather than through PyErr_SetObject, so that attributes can be
    // set on it before it is raised.
    PyRef exception = PyRef::steal(PyObject_CallOneArg(PyExc_ValueError, message.get()));
    if (!exception) return;
    const auto at = error.position();
    // The zeros are never stored: without a position each field becomes None below.
    const std::pair<const char*, std::size_t> fields[] = {{"pos", at ? at->offset : 0},
                                                          {"lineno", at ? at->line : 0},
                                                          {"colno", at ? at->column : 0}};
    for (const auto& [name, number] : fields) {
        PyRef value = at ? PyRef::steal(PyLong_FromSize_t(number)) : PyRef::new_ref(Py_None);
        if (!value || PyObject_SetAttrString(exception.get(), name, value.get()) < 0) return;
    }
    // Reached only after all three attributes are set; an earlier failure returns with that step's
    // error pending instead.
    PyErr_SetRaisedException(exception.release());
}

}  // namespace py
