#include "quorvel/python/scalar_proxy.hpp"

#include <atomic>

#include "quorvel/python/classes.hpp"

namespace scalar_proxy {

namespace {

constexpr const char* kDoc =
    "A scalar TOML value (string, integer, float, boolean, datetime, date, or time).";

PyMethodDef methods[] = {
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(kDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc<ScalarProxy>)},
    {Py_tp_methods, methods},
    {0, nullptr},
};

PyType_Spec spec = {
    "quorvel.ScalarItem",
    static_cast<int>(sizeof(ScalarProxy)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    slots,
};

std::atomic<PyObject*> type_slot{nullptr};

}  // namespace

PyTypeObject* scalar_item_type() noexcept {
    PyTypeObject* base = py::item_base_for_subclass();
    return base ? py::get_or_make_type(type_slot, spec, base) : nullptr;
}

}  // namespace scalar_proxy
