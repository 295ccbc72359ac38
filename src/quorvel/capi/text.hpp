#pragma once

// Text of the tree as Python `str`.

#include <Python.h>

#include <string_view>

namespace py {

// A new `str` of UTF-8 text; lone surrogates, which a key or string made from Python may hold,
// come back as they went in. Null with the Python error set.
inline PyObject* str_from_utf8(std::string_view text) noexcept {
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass");
}

}  // namespace py
