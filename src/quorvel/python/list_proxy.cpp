#include "quorvel/python/list_proxy.hpp"

#include <atomic>

#include "quorvel/python/classes.hpp"

namespace list_proxy {

namespace {

constexpr const char* kDoc =
    "A TOML array or array of tables.\n\n"
    "``isinstance(item, ListItem)`` and\n"
    "``isinstance(item, MutableSequence)`` both work.";

PyObject* list_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) noexcept {
    static constexpr py::Param params[] = {{"text"}};
    static constexpr py::Signature sig{"ListItem.parse()", params};
    return item_proxy::parse_as(args, nargs, kwnames, sig, "ListItem", "array", list_item_type());
}

PyMethodDef methods[] = {
    {"parse", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&list_parse)),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "parse(text)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(kDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc<ListProxy>)},
    {Py_tp_methods, methods},
    {0, nullptr},
};

PyType_Spec spec = {
    "quorvel.ListItem",
    static_cast<int>(sizeof(ListProxy)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    slots,
};

std::atomic<PyObject*> type_slot{nullptr};

}  // namespace

PyTypeObject* list_item_type() noexcept {
    // Asked for every reference made: the class, once made, is found without its base.
    if (PyTypeObject* made = py::published_type(type_slot)) return made;
    PyTypeObject* base = py::item_base_for_subclass();
    return base ? py::get_or_make_type(type_slot, spec, base) : nullptr;
}

}  // namespace list_proxy
