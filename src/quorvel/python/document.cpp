#include "quorvel/python/document.hpp"

#include <atomic>

#include "quorvel/python/args.hpp"
#include "quorvel/python/classes.hpp"
#include "quorvel/python/errors.hpp"

namespace document {

namespace {

constexpr const char* kDoc =
    "Document(data=None)\n--\n\n"
    "A TOML document that preserves formatting when edited.\n\n"
    "Create an empty document with ``Document()``, or from a dict with\n"
    "``Document({\"key\": \"value\"})``.  To round-trip an existing TOML file\n"
    "use ``Document.parse(text)`` which retains comments and whitespace.";

PyObject* document_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"data", py::ParamKind::PositionalOrKeyword, false}};
        static constexpr py::Signature sig{"Document.__new__()", params};
        auto bound = py::bind(sig, args, kwargs);
        if (!bound) return nullptr;
        PyObject* data = (*bound)[0];
        if (data != nullptr && data != Py_None) {
            // Mappings are accepted once the conversion of Python values is in place.
            PyErr_SetString(PyExc_TypeError, "Document() argument must be a mapping or None");
            return nullptr;
        }
        return reinterpret_cast<PyObject*>(py::alloc_instance<Document>(type));
    });
}

PyMethodDef methods[] = {
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(kDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc<Document>)},
    {Py_tp_new, reinterpret_cast<void*>(&document_new)},
    // Defines equality; without a hash operation it is unhashable.
    {Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)},
    {Py_tp_methods, methods},
    {0, nullptr},
};

PyType_Spec spec = {
    "quorvel.Document",
    static_cast<int>(sizeof(Document)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_MAPPING,
    slots,
};

std::atomic<PyObject*> type_slot{nullptr};

}  // namespace

PyTypeObject* document_type() noexcept {
    return py::get_or_make_type(type_slot, spec, nullptr);
}

Document* new_document() noexcept {
    PyTypeObject* type = document_type();
    return type ? py::alloc_instance<Document>(type) : nullptr;
}

}  // namespace document
