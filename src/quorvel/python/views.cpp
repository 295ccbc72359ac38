#include "quorvel/python/views.hpp"

#include <atomic>

#include "quorvel/python/classes.hpp"

namespace views {

namespace {

constexpr unsigned long kFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION;

// KeysView

constexpr const char* kKeysDoc =
    "A live view of the string keys in a TOML table (or the document root).";

PyMethodDef keys_methods[] = {
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot keys_slots[] = {
    {Py_tp_doc, const_cast<char*>(kKeysDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc<KeysView>)},
    // Defines equality; without a hash operation it is unhashable.
    {Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)},
    {Py_tp_methods, keys_methods},
    {0, nullptr},
};

PyType_Spec keys_spec = {
    "quorvel.KeysView", static_cast<int>(sizeof(KeysView)), 0, kFlags, keys_slots,
};

std::atomic<PyObject*> keys_slot{nullptr};

// ValuesView: no equality and no hash of its own, so identity for both.

constexpr const char* kValuesDoc =
    "A live view of the values in a TOML table (or the document root).";

PyMethodDef values_methods[] = {
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot values_slots[] = {
    {Py_tp_doc, const_cast<char*>(kValuesDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc<ValuesView>)},
    {Py_tp_methods, values_methods},
    {0, nullptr},
};

PyType_Spec values_spec = {
    "quorvel.ValuesView", static_cast<int>(sizeof(ValuesView)), 0, kFlags, values_slots,
};

std::atomic<PyObject*> values_slot{nullptr};

// ItemsView

constexpr const char* kItemsDoc =
    "A live view of the (key, value) pairs in a TOML table (or the document root).";

PyMethodDef items_methods[] = {
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot items_slots[] = {
    {Py_tp_doc, const_cast<char*>(kItemsDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc<ItemsView>)},
    // Defines equality; without a hash operation it is unhashable.
    {Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)},
    {Py_tp_methods, items_methods},
    {0, nullptr},
};

PyType_Spec items_spec = {
    "quorvel.ItemsView", static_cast<int>(sizeof(ItemsView)), 0, kFlags, items_slots,
};

std::atomic<PyObject*> items_slot{nullptr};

}  // namespace

PyTypeObject* keys_view_type() noexcept {
    return py::get_or_make_type(keys_slot, keys_spec, nullptr);
}
PyTypeObject* values_view_type() noexcept {
    return py::get_or_make_type(values_slot, values_spec, nullptr);
}
PyTypeObject* items_view_type() noexcept {
    return py::get_or_make_type(items_slot, items_spec, nullptr);
}

}  // namespace views
