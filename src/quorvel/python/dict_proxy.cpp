/*
 * Defines the DictItem heap class. Its method table wires in the mapping methods from
 * dict_methods, alongside the implicit property and the | and |= slots, and its spec is sized for
 * ItemProxy instances. dict_item_type builds the class on first need, making the Item base first,
 * and publishes it in a file-level atomic slot so later calls find it without rebuilding.
 */
#include "quorvel/python/dict_proxy.hpp"

#include <atomic>

#include "quorvel/python/classes.hpp"
#include "quorvel/python/dict_methods.hpp"

namespace dict_proxy {

namespace {

constexpr const char* kDoc =
    "A TOML table or inline table.\n\n"
    "``isinstance(item, DictItem)`` and\n"
    "``isinstance(item, MutableMapping)`` both work.";

PyObject* dict_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) noexcept {
    static constexpr py::Param params[] = {{"text"}};
    static constexpr py::Signature sig{"DictItem.parse()", params};
    return item_proxy::parse_as(args, nargs, kwnames, sig, "DictItem", "table", dict_item_type());
}

// Casting through void (*)() stores a fastcall function in a PyMethodDef without a direct cast
// between unrelated function types; the METH_FASTCALL flag tells Python the real signature.
template <auto F>
PyCFunction fast() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(F));
}

constexpr int kFast = METH_FASTCALL | METH_KEYWORDS;

PyMethodDef methods[] = {
    {"parse", fast<&dict_parse>(), kFast | METH_STATIC, "parse(text)\n--\n\n"},
    {"keys", &dict_methods::keys, METH_NOARGS, "keys($self)\n--\n\n"},
    {"values", &dict_methods::values, METH_NOARGS, "values($self)\n--\n\n"},
    {"items", &dict_methods::items, METH_NOARGS, "items($self)\n--\n\n"},
    {"get", fast<&dict_methods::get>(), kFast, "get($self, key, default=None, /)\n--\n\n"},
    {"pop", fast<&dict_methods::pop>(), kFast, "pop($self, key, /, *default)\n--\n\n"},
    {"popitem", &dict_methods::popitem, METH_NOARGS, "popitem($self)\n--\n\n"},
    {"update", fast<&dict_methods::update>(), kFast,
     "update($self, other=None, /, **kwargs)\n--\n\n"},
    {"setdefault", fast<&dict_methods::setdefault>(), kFast,
     "setdefault($self, key, default=None, /)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getset[] = {
    {"implicit", &dict_methods::get_implicit, &dict_methods::set_implicit,
     dict_methods::kImplicitDoc, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(kDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc<DictProxy>)},
    {Py_tp_methods, methods},
    {Py_tp_getset, getset},
    {Py_nb_or, reinterpret_cast<void*>(&dict_methods::binary_or)},
    {Py_nb_inplace_or, reinterpret_cast<void*>(&dict_methods::inplace_or)},
    {0, nullptr},
};

// With Py_TPFLAGS_DISALLOW_INSTANTIATION, calling DictItem() raises TypeError, so instances come
// only from the C++ side.
PyType_Spec spec = {
    "quorvel.DictItem",
    static_cast<int>(sizeof(DictProxy)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    slots,
};

std::atomic<PyObject*> type_slot{nullptr};

}  // namespace

PyTypeObject* dict_item_type() noexcept {
    // Asked for every reference made: the class, once made, is found without its base.
    if (PyTypeObject* made = py::published_type(type_slot)) return made;
    // The base must exist before the spec is built. A null base returns null with the error set by
    // item_base_for_subclass, rather than a class derived from object.
    PyTypeObject* base = py::item_base_for_subclass();
    return base ? py::get_or_make_type(type_slot, spec, base) : nullptr;
}

}  // namespace dict_proxy
