/*
 * Builds the Python class `ScalarItem` as a subclass of Item, made on first need. A slot table
 * routes the number, comparison, hash, containment and attribute protocols to scalar_ops, and a
 * method table adds a static `parse` plus `__format__`, `__floor__` and `__ceil__`.
 * scalar_item_type stores the finished class in an atomic slot, so later calls find it without
 * asking for the base. Py_TPFLAGS_DISALLOW_INSTANTIATION makes calling the class from Python fail,
 * so instances come from `parse` or from other native code.
 */
#include "quorvel/python/scalar_proxy.hpp"

#include <atomic>

#include "quorvel/python/classes.hpp"
#include "quorvel/python/scalar_ops.hpp"

namespace scalar_proxy {

namespace {

constexpr const char* kDoc =
    "A scalar TOML value (string, integer, float, boolean, datetime, date, or time).";

// A static method taking the single parameter `text`; the parsing and checking happen in
// item_proxy::parse_as, which is given this class along with the names "ScalarItem" and "scalar",
// and its result is returned unchanged.
PyObject* scalar_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) noexcept {
    static constexpr py::Param params[] = {{"text"}};
    static constexpr py::Signature sig{"ScalarItem.parse()", params};
    return item_proxy::parse_as(args, nargs, kwnames, sig, "ScalarItem", "scalar",
                                scalar_item_type());
}

// The fastcall entries have a different C signature from PyCFunction, so they are cast through a
// plain function pointer; METH_FASTCALL | METH_KEYWORDS tells the interpreter which signature to
// call them with.
PyMethodDef methods[] = {
    {"parse", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&scalar_parse)),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "parse(text)\n--\n\n"},
    {"__format__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&scalar_ops::format)),
     METH_FASTCALL | METH_KEYWORDS, "__format__($self, spec)\n--\n\n"},
    {"__floor__", &scalar_ops::floor, METH_NOARGS, "__floor__($self)\n--\n\n"},
    {"__ceil__", &scalar_ops::ceil, METH_NOARGS, "__ceil__($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// PyType_Slot stores untyped pointers; the template keeps each function's real type up to this one
// cast.
template <class F>
void* slot(F* f) {
    return reinterpret_cast<void*>(f);
}

// No in-place slots: `s += 1` falls back to `+` and rebinds the name to a plain value. The
// comparison slot replaces Item's; with a hash of its own the class stays hashable.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(kDoc)},
    {Py_tp_dealloc, slot(&py::dealloc<ScalarProxy>)},
    {Py_tp_methods, methods},
    {Py_sq_contains, slot(&scalar_ops::contains)},
    {Py_nb_int, slot(&scalar_ops::to_int)},
    {Py_nb_float, slot(&scalar_ops::to_float)},
    {Py_nb_index, slot(&scalar_ops::index)},
    {Py_tp_hash, slot(&scalar_ops::hash)},
    {Py_nb_negative, slot(&scalar_ops::negative)},
    {Py_nb_positive, slot(&scalar_ops::positive)},
    {Py_nb_absolute, slot(&scalar_ops::absolute)},
    {Py_nb_invert, slot(&scalar_ops::invert)},
    {Py_tp_getattro, slot(&scalar_ops::getattro)},
    {Py_nb_add, slot(&scalar_ops::add)},
    {Py_nb_subtract, slot(&scalar_ops::subtract)},
    {Py_nb_multiply, slot(&scalar_ops::multiply)},
    {Py_nb_remainder, slot(&scalar_ops::remainder)},
    {Py_nb_true_divide, slot(&scalar_ops::true_divide)},
    {Py_nb_floor_divide, slot(&scalar_ops::floor_divide)},
    {Py_nb_power, slot(&scalar_ops::power)},
    {Py_tp_richcompare, slot(&scalar_ops::richcompare)},
    {0, nullptr},
};

// The instance size is that of ScalarProxy, the same ItemProxy layout Item uses, so no fields are
// added.
PyType_Spec spec = {
    "quorvel.ScalarItem",
    static_cast<int>(sizeof(ScalarProxy)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    slots,
};

// Null until the class is made; published_type reads it and get_or_make_type fills it.
std::atomic<PyObject*> type_slot{nullptr};

}  // namespace

PyTypeObject* scalar_item_type() noexcept {
    // Asked for every reference made: the class, once made, is found without its base.
    if (PyTypeObject* made = py::published_type(type_slot)) return made;
    // A null base is passed on as a null class, which the header promises comes with a Python
    // error set.
    PyTypeObject* base = py::item_base_for_subclass();
    return base ? py::get_or_make_type(type_slot, spec, base) : nullptr;
}

}  // namespace scalar_proxy
