#include "quorvel/python/engine_errors.hpp"

#include "quorvel/capi/py_ref.hpp"
#include "quorvel/capi/text.hpp"

namespace py {

void set_engine_error(const engine::EngineError& error) noexcept {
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
    PyRef message = PyRef::steal(str_from_utf8(text));
    if (message) PyErr_SetObject(cls, message.get());
}

}  // namespace py
