#include "quorvel/python/item_proxy.hpp"

#include <atomic>

#include "quorvel/python/classes.hpp"

namespace item_proxy {

namespace {

constexpr const char* kDoc =
    "A live reference to a TOML value inside a Document.\n\n"
    "Items are obtained by indexing a Document or another Item:\n\n"
    "    port = doc[\"server\"][\"port\"]\n"
    "    doc[\"server\"][\"port\"] = 8080\n\n"
    "Every Item is one of three concrete subtypes \u2014 ``DictItem`` for tables,\n"
    "``ListItem`` for arrays, or ``ScalarItem`` for plain values \u2014 which can\n"
    "be narrowed with ``isinstance`` if needed.  Without narrowing, the full\n"
    "set of dict-like, list-like, and scalar methods is available directly\n"
    "on Item and will raise at runtime if called on the wrong kind.\n\n"
    "Under the hood, an Item is really a path into the Document. An Item can\n"
    "become stale when a mutation to the Document changes the value that the\n"
    "Item points at.  Using a stale Item raises a ``RuntimeError``.";

PyMethodDef methods[] = {
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(kDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc<ItemProxy>)},
    // Defines equality; without a hash operation it is unhashable.
    {Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)},
    {Py_tp_methods, methods},
    {0, nullptr},
};

PyType_Spec spec = {
    "quorvel.Item",
    static_cast<int>(sizeof(ItemProxy)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    slots,
};

std::atomic<PyObject*> type_slot{nullptr};

}  // namespace

PyTypeObject* item_type() noexcept {
    return py::get_or_make_type(type_slot, spec, nullptr);
}

}  // namespace item_proxy
