/*
 * Defines the Python class ListItem as a heap type built from a spec, with a static `parse`, the
 * list methods and the +, *, +=, *= slots all forwarded to list_methods, and instances laid out as
 * ListProxy and freed by py::dealloc. list_item_type makes the class on first need as a subclass
 * of the Item base and publishes it in an atomic slot, so later calls skip the base lookup.
 * is_list_item tests against that class through kListItemClass. collect_items turns any iterable
 * into engine items without claiming any document.
 */
#include "quorvel/python/list_proxy.hpp"

#include <atomic>
#include <utility>

#include "quorvel/capi/errors.hpp"
#include "quorvel/engine/from_python.hpp"
#include "quorvel/python/classes.hpp"
#include "quorvel/python/list_methods.hpp"

namespace list_proxy {

namespace {

constexpr const char* kDoc =
    "A TOML array or array of tables.\n\n"
    "``isinstance(item, ListItem)`` and\n"
    "``isinstance(item, MutableSequence)`` both work.";

// The static `parse`: METH_STATIC passes no self, so the first parameter is unused; the one
// positional-or-keyword argument `text` is bound by item_proxy::parse_as along with the class
// name, the word "array" and the ListItem class object.
PyObject* list_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) noexcept {
    static constexpr py::Param params[] = {{"text"}};
    static constexpr py::Signature sig{"ListItem.parse()", params};
    return item_proxy::parse_as(args, nargs, kwnames, sig, "ListItem", "array", list_item_type());
}

// PyMethodDef stores every function as PyCFunction and the flags tell CPython the real signature;
// going through the plain `void (*)()` type keeps GCC's -Wcast-function-type from warning on the
// cast.
template <class F>
PyCFunction fastcall(F* f) noexcept {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// Every method below takes the vectorcall form (self, args, nargs, kwnames), so this pair of flags
// must stay on every entry.
constexpr int kFastcall = METH_FASTCALL | METH_KEYWORDS;

// Each docstring starts with "name(signature)\n--\n\n", which CPython turns into
// `__text_signature__`; the all-null entry ends the table.
PyMethodDef methods[] = {
    {"parse", fastcall(&list_parse), kFastcall | METH_STATIC, "parse(text)\n--\n\n"},
    {"pop", fastcall(&list_methods::pop), kFastcall, "pop($self, index=None, /)\n--\n\n"},
    {"append", fastcall(&list_methods::append), kFastcall, "append($self, value, /)\n--\n\n"},
    {"insert", fastcall(&list_methods::insert), kFastcall,
     "insert($self, index, value, /)\n--\n\n"},
    {"remove", fastcall(&list_methods::remove), kFastcall, "remove($self, value, /)\n--\n\n"},
    {"extend", fastcall(&list_methods::extend), kFastcall, "extend($self, values, /)\n--\n\n"},
    {"count", fastcall(&list_methods::count), kFastcall, "count($self, value, /)\n--\n\n"},
    {"index", fastcall(&list_methods::index), kFastcall,
     "index($self, value, start=None, stop=None, /)\n--\n\n"},
    {"set_multiline", fastcall(&list_methods::set_multiline), kFastcall,
     list_methods::kSetMultilineDoc},
    {nullptr, nullptr, 0, nullptr},
};

// The number slots give the class its +, *, += and *= operators; the all-zero entry ends the slot
// list.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(kDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc<ListProxy>)},
    {Py_tp_methods, methods},
    {Py_nb_add, reinterpret_cast<void*>(&list_methods::add)},
    {Py_nb_multiply, reinterpret_cast<void*>(&list_methods::multiply)},
    {Py_nb_inplace_add, reinterpret_cast<void*>(&list_methods::inplace_add)},
    {Py_nb_inplace_multiply, reinterpret_cast<void*>(&list_methods::inplace_multiply)},
    {0, nullptr},
};

// DISALLOW_INSTANTIATION makes `ListItem()` fail from Python, so instances are only made by C
// code; itemsize 0 means fixed-size objects.
PyType_Spec spec = {
    "quorvel.ListItem",
    static_cast<int>(sizeof(ListProxy)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    slots,
};

std::atomic<PyObject*> type_slot{nullptr};

}  // namespace

// When nothing is published yet, the base is fetched first; a null base returns null with its
// error still set, and get_or_make_type builds and publishes the class in `type_slot`.
PyTypeObject* list_item_type() noexcept {
    // Asked for every reference made: the class, once made, is found without its base.
    if (PyTypeObject* made = py::published_type(type_slot)) return made;
    PyTypeObject* base = py::item_base_for_subclass();
    return base ? py::get_or_make_type(type_slot, spec, base) : nullptr;
}

bool is_list_item(PyObject* obj) noexcept {
    return py::is_instance(obj, kListItemClass);
}

std::optional<std::vector<dravine::Item>> collect_items(PyObject* values) noexcept {
    try {
        // A non-iterable fails here with the TypeError PyObject_GetIter sets.
        py::PyRef iter = py::PyRef::steal(PyObject_GetIter(values));
        if (!iter) return std::nullopt;
        std::vector<dravine::Item> items;
        // The size of a list or tuple is known: the items are moved at most once, into place.
        if (PyList_CheckExact(values) || PyTuple_CheckExact(values))
            items.reserve(static_cast<std::size_t>(Py_SIZE(values)));
        // PyIter_Next returns null both when the iterator is exhausted and on error; the
        // PyErr_Occurred check after the loop tells them apart.
        while (py::PyRef element = py::PyRef::steal(PyIter_Next(iter.get()))) {
            auto item = item::Item::extract(element.get());
            // A failed conversion stops at that element: the items already converted are dropped
            // with the vector, and extract's error is left set.
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
        if (PyErr_Occurred()) return std::nullopt;
        return items;
    } catch (...) {
        py::set_error_from_current_exception();
        return std::nullopt;
    }
}

}  // namespace list_proxy
