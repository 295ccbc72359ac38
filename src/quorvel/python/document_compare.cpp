#include "quorvel/python/document_compare.hpp"

#include "quorvel/capi/borrow.hpp"
#include "quorvel/capi/errors.hpp"
#include "quorvel/capi/py_ref.hpp"
#include "quorvel/engine/equality.hpp"
#include "quorvel/python/document.hpp"

namespace document_compare {

namespace {

using document::Document;

Document* as_doc(PyObject* obj) noexcept {
    return reinterpret_cast<Document*>(obj);
}

PyObject* equal(PyObject* self, PyObject* other) {
    // A refusal raises: NotImplemented here would let Python fall back to identity and answer
    // False without a word.
    auto claim = py::claim<py::ClaimMode::Shared>(as_doc(self));
    if (!claim) return nullptr;
    const Document& doc = *as_doc(self);
    if (document::is_document(other)) {
        auto other_claim = py::claim<py::ClaimMode::Shared>(as_doc(other));
        if (!other_claim) return nullptr;
        return PyBool_FromLong(equality::items_structural_eq(doc.root(), as_doc(other)->root()));
    }
    const int result = equality::table_eq(*doc.root().as_table(), other);
    return result < 0 ? nullptr : PyBool_FromLong(result);
}

}  // namespace

PyObject* richcompare(PyObject* self, PyObject* other, int op) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (!document::is_document(self)) Py_RETURN_NOTIMPLEMENTED;
        if (op == Py_EQ) return equal(self, other);
        if (op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
        // The full comparison, so that the other operand's own `__eq__` is asked too, and a
        // document holding NaN is unequal to itself.
        py::PyRef eq = py::PyRef::steal(PyObject_RichCompare(self, other, Py_EQ));
        if (!eq) return nullptr;
        const int truth = PyObject_IsTrue(eq.get());
        return truth < 0 ? nullptr : PyBool_FromLong(!truth);
    });
}

}  // namespace document_compare
