/*
 * Defines the live view classes KeysView, ValuesView and ItemsView over a table named by a
 * document and a path. Each view keeps the path, a strong reference to its document and the
 * generation stamp read when it was made. Every method goes through with_table, which claims the
 * view and its document for reading, tests freshness against the stamp, walks the path, and runs
 * the method's body on the table it reaches. Iteration copies the entries into a list under those
 * claims and iterates that list. KeysView adds set operators and equality with sets, ItemsView
 * compares equal to Set objects with the same pairs, and ValuesView keeps identity comparison.
 */
#include "quorvel/python/views.hpp"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quorvel/capi/errors.hpp"
#include "quorvel/capi/text.hpp"
#include "quorvel/engine/dict_ops.hpp"
#include "quorvel/engine/equality.hpp"
#include "quorvel/engine/item_ops.hpp"
#include "quorvel/engine/subscript.hpp"
#include "quorvel/engine/text.hpp"
#include "quorvel/engine/to_python.hpp"
#include "quorvel/python/classes.hpp"
#include "quorvel/python/engine_errors.hpp"
#include "quorvel/python/item_proxy.hpp"

namespace views {

namespace {

using document::Document;
using py::PyRef;

// Shared by all three classes; DISALLOW_INSTANTIATION keeps Python from calling them, so make_view
// is the way views are made here.
constexpr unsigned long kFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION;

// One atomic type slot per class, filled by get_or_make_type the first time that class is asked
// for.
std::atomic<PyObject*> keys_slot{nullptr};
std::atomic<PyObject*> values_slot{nullptr};
std::atomic<PyObject*> items_slot{nullptr};

// Sound only after check_receiver has accepted self, which with_table does before calling it.
View& as_view(PyObject* self) noexcept {
    return *reinterpret_cast<View*>(self);
}

// What the frame returns when it fails before the body runs (the Python error is set).
template <class R>
R frame_failure() noexcept {
    // Bool bodies fail with false; any other result type uses py::failure_value<R>, so each caller
    // gets the failure value that its slot expects.
    if constexpr (std::is_same_v<R, bool>) {
        return false;
    } else {
        return py::failure_value<R>();
    }
}

// The frame of every view method: the receiver checked, the view and its document claimed for
// reading, freshness tested and the path walked; then `body(table item)` runs under the claims.
template <class Body>
auto with_table(PyObject* self, const py::ReceiverClass& cls, Body&& body)
    -> decltype(body(std::declval<const dravine::Item&>())) {
    using R = decltype(body(std::declval<const dravine::Item&>()));
    // The receiver is checked before the cast, since a slot can be reached with an object of
    // another class.
    if (!py::check_receiver(self, cls)) return frame_failure<R>();
    View& view = as_view(self);
    auto view_claim = py::claim<py::ClaimMode::Shared>(&view);
    if (!view_claim) return frame_failure<R>();
    auto doc_claim = py::claim<py::ClaimMode::Shared>(&view.document());
    // A stale view fails here without walking its path; the stamp is the document generation
    // recorded when the view was made.
    if (!doc_claim || !document::check_fresh(view.document(), view.path, view.stamp))
        return frame_failure<R>();
    const dravine::Item* item = item_ops::find_path(view.document().root(), view.path);
    // The path was fresh, yet nothing is at it: KeyError "path no longer valid".
    if (item == nullptr) {
        py::set_engine_error(item_ops::path_no_longer_valid());
        return frame_failure<R>();
    }
    return body(*item);
}

// Shared by view_len and items_richcompare when item_len gives no length.
void set_no_len() noexcept {
    PyErr_SetString(PyExc_TypeError, "TOML item has no len()");
}

// What a view's iteration yields, built under the frame's claims.
PyRef snapshot(View& view, ViewKind kind, const dravine::Item& item) {
    // All three kinds report an unsupported "keys()" when the path names something other than a
    // table.
    const auto table = item.as_table_like();
    if (!table) {
        py::set_engine_error(item_ops::unsupported_op(item, "keys()"));
        return {};
    }
    Document& doc = view.document();
    std::vector<PyRef> elements;
    elements.reserve(table->items().size());  // an upper bound, read without counting
    for (auto entry : table->iter()) {
        // Entries whose item is none are left out of the view, as they are in values_contains and
        // items_richcompare.
        if (entry.item.is_none()) continue;
        const std::string_view key = entry.text();
        // Keys are UTF-8 made from the text or from Python strings that encoded.
        PyRef text = PyRef::steal(
            PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size())));
        if (!text) return {};
        if (kind == ViewKind::Keys) {
            elements.push_back(std::move(text));
            continue;
        }
        // Stamped with the generation of now, not the view's.
        document::PendingReference counted(doc);
        // Each value becomes a new reference at the view's path extended by this key, of the class
        // chosen for that entry's item.
        PyRef ref = PyRef::steal(item_proxy::new_reference(
            item_proxy::class_for(entry.item), view.path.child(item_ops::Key::text(key)), view.doc,
            doc.generation, std::move(counted)));
        if (!ref) return {};
        if (kind == ViewKind::Values) {
            elements.push_back(std::move(ref));
            continue;
        }
        // PyTuple_SET_ITEM steals both references, so text and ref are released into the tuple; if
        // PyTuple_New fails, their PyRef destructors drop them instead.
        PyObject* pair = PyTuple_New(2);
        if (pair == nullptr) return {};
        PyTuple_SET_ITEM(pair, 0, text.release());
        PyTuple_SET_ITEM(pair, 1, ref.release());
        elements.push_back(PyRef::steal(pair));
    }
    // The list is built only after every element exists, so a failure midway leaves no half-filled
    // list; each element's PyRef owns it until it is released into the list.
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(elements.size())));
    if (!list) return {};
    for (std::size_t i = 0; i < elements.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), elements[i].release());
    return list;
}

// Items has no return inside the switch, so the final return also covers any value the cases do
// not name.
const py::ReceiverClass& class_of(ViewKind kind) {
    switch (kind) {
        case ViewKind::Keys:
            return kKeysViewClass;
        case ViewKind::Values:
            return kValuesViewClass;
        case ViewKind::Items:
            break;
    }
    return kItemsViewClass;
}

// len(view) is item_len of the table, and a table without a length gives TypeError "TOML item has
// no len()"; -1 is the error value of sq_length.
template <ViewKind Kind>
Py_ssize_t view_len(PyObject* self) noexcept {
    return py::guarded([&]() -> Py_ssize_t {
        return with_table(self, class_of(Kind), [](const dravine::Item& item) -> Py_ssize_t {
            auto n = item_ops::item_len(item);
            if (!n) {
                set_no_len();
                return -1;
            }
            return static_cast<Py_ssize_t>(*n);
        });
    });
}

template <ViewKind Kind, bool Reversed>
PyObject* view_iter(PyObject* self) noexcept {
    return py::guarded([&]() -> PyObject* {
        PyRef list;
        {
            // The snapshot is built inside with_table, so the claims end when it returns, and
            // later changes to the document do not reach a loop that is already running.
            list = with_table(self, class_of(Kind), [&](const dravine::Item& item) {
                return snapshot(as_view(self), Kind, item);
            });
            if (!list) return nullptr;
        }
        // Reversal happens on the copied list: keys a, b, c give c, b, a.
        if (Reversed && PyList_Reverse(list.get()) < 0) return nullptr;
        // The iterator holds a reference to the list, which lives exactly as long as the
        // iteration.
        return PyObject_GetIter(list.get());
    });
}

template <ViewKind Kind>
PyObject* view_reversed(PyObject* self, PyObject*) noexcept {
    return view_iter<Kind, true>(self);
}

// ---- KeysView ----

// The table's keys, or nullopt with the Python error set.
std::optional<std::vector<std::string>> keys_of(PyObject* self) {
    std::optional<std::vector<std::string>> keys;
    const bool ok = with_table(self, kKeysViewClass, [&](const dravine::Item& item) {
        auto found = dict_ops::item_keys(item);
        if (auto* error = std::get_if<engine::EngineError>(&found)) {
            py::set_engine_error(*error);
            return false;
        }
        keys = std::move(std::get<std::vector<std::string>>(found));
        return true;
    });
    if (!ok) return std::nullopt;
    return keys;
}

// A fresh Python set of the keys, built from that copy outside the claims.
PyRef keys_to_pyset(PyObject* self) {
    auto keys = keys_of(self);
    if (!keys) return {};
    PyRef set = PyRef::steal(PySet_New(nullptr));
    if (!set) return {};
    for (const std::string& key : *keys) {
        PyRef text = PyRef::steal(py::str_from_utf8(key));
        if (!text || PySet_Add(set.get(), text.get()) < 0) return {};
    }
    return set;
}

int keys_contains(PyObject* self, PyObject* x) noexcept {
    return py::guarded([&]() -> int {
        // The receiver is checked first, so a foreign self fails even when `x` gives no key.
        if (!py::check_receiver(self, kKeysViewClass)) return -1;
        // An object that gives no key is not among the keys, stale view or not.
        item_ops::KeyText key = item_ops::extract_key_str(x);
        // Key extraction that raised returns -1; an object that is simply not a key gives 0
        // without claiming anything.
        if (key.failed()) return -1;
        if (!key.is_text()) return 0;
        return with_table(self, kKeysViewClass, [&](const dravine::Item& item) {
            auto has = dict_ops::item_has_key(item, key.text);
            if (auto* error = std::get_if<engine::EngineError>(&has)) {
                py::set_engine_error(*error);
                return -1;
            }
            return std::get<bool>(has) ? 1 : 0;
        });
    });
}

// Each key is set between single quotes as it is: keys a and b give KeysView(['a', 'b']).
PyObject* keys_repr(PyObject* self) noexcept {
    return py::guarded([&]() -> PyObject* {
        auto keys = keys_of(self);
        if (!keys) return nullptr;
        std::string text = "KeysView([";
        for (std::size_t i = 0; i < keys->size(); ++i) {
            if (i != 0) text += ", ";
            text += '\'';
            text += (*keys)[i];
            text += '\'';
        }
        text += "])";
        return py::str_from_utf8(text);
    });
}

// The texts of the elements of `other` that give a key.
std::optional<std::vector<std::string>> key_texts_of(PyObject* other) {
    PyRef iter = PyRef::steal(PyObject_GetIter(other));
    if (!iter) return std::nullopt;
    std::vector<std::string> texts;
    while (PyRef element = PyRef::steal(PyIter_Next(iter.get()))) {
        item_ops::KeyText key = item_ops::extract_key_str(element.get());
        if (key.failed()) return std::nullopt;
        if (key.is_text()) texts.push_back(std::move(key.text));
    }
    // PyIter_Next returns null both at the end and on error; PyErr_Occurred tells the two apart.
    if (PyErr_Occurred()) return std::nullopt;
    return texts;
}

// view - other and view & other: the view's keys without, or among, the keys in `other`.
PyObject* keys_filter(PyObject* self, PyObject* other, bool keep_common) {
    auto keys = keys_of(self);
    if (!keys) return nullptr;
    auto texts = key_texts_of(other);
    if (!texts) return nullptr;
    std::unordered_set<std::string_view> own(keys->begin(), keys->end());
    std::unordered_set<std::string_view> theirs(texts->begin(), texts->end());
    PyRef result = PyRef::steal(PySet_New(nullptr));
    if (!result) return nullptr;
    // The intersection walks the smaller side.
    const bool walk_theirs = keep_common && theirs.size() < own.size();
    const auto& walked = walk_theirs ? theirs : own;
    const auto& probed = walk_theirs ? own : theirs;
    for (std::string_view key : walked) {
        // A key is kept exactly when its membership in the probed set equals keep_common: present
        // for &, absent for -.
        if (probed.contains(key) != keep_common) continue;
        PyRef text = PyRef::steal(py::str_from_utf8(key));
        if (!text || PySet_Add(result.get(), text.get()) < 0) return nullptr;
    }
    return result.release();
}

// view | other and view ^ other, by the key set's own operator against `other` as a set.
PyObject* keys_combine(PyObject* self, PyObject* other, PyObject* (*op)(PyObject*, PyObject*)) {
    PyRef keys = keys_to_pyset(self);
    if (!keys) return nullptr;
    // A set operand is used as it is; anything else goes through PySet_New, which iterates it and
    // fails on unhashable elements.
    PyRef as_set = PySet_Check(other) ? PyRef::new_ref(other) : PyRef::steal(PySet_New(other));
    if (!as_set) return nullptr;
    return op(keys.get(), as_set.get());
}

// Op selects the operator: 0 is -, 1 is &, 2 is |, 3 is ^, matching the slot table.
template <int Op>
PyObject* keys_binary(PyObject* left, PyObject* right) noexcept {
    return py::guarded([&]() -> PyObject* {
        // Forward only: a view on the right is left to the other operand.
        if (!py::is_instance(left, kKeysViewClass)) Py_RETURN_NOTIMPLEMENTED;
        switch (Op) {
            case 0:
                return keys_filter(left, right, false);
            case 1:
                return keys_filter(left, right, true);
            case 2:
                return keys_combine(left, right, PyNumber_Or);
            default:
                return keys_combine(left, right, PyNumber_Xor);
        }
    });
}

// != is the negation of the full == comparison, which also asks the other operand.
PyObject* negated_eq(PyObject* self, PyObject* other) {
    PyRef eq = PyRef::steal(PyObject_RichCompare(self, other, Py_EQ));
    if (!eq) return nullptr;
    const int truth = PyObject_IsTrue(eq.get());
    if (truth < 0) return nullptr;
    return PyBool_FromLong(!truth);
}

PyObject* keys_richcompare(PyObject* self, PyObject* other, int op) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (!py::is_instance(self, kKeysViewClass)) Py_RETURN_NOTIMPLEMENTED;
        if (op == Py_NE) return negated_eq(self, other);
        // Ordering operators return NotImplemented, so `view < x` raises TypeError unless `x`
        // handles it.
        if (op != Py_EQ) Py_RETURN_NOTIMPLEMENTED;
        PyRef keys = keys_to_pyset(self);
        if (!keys) return nullptr;
        // Equality is that of the key set: keys a, b == {'b', 'a'} is True. Against a list, both
        // sides decline and identity makes it False.
        PyRef eq = PyRef::steal(PyObject_RichCompare(keys.get(), other, Py_EQ));
        if (!eq) return nullptr;
        const int truth = PyObject_IsTrue(eq.get());
        if (truth < 0) return nullptr;
        return PyBool_FromLong(truth);
    });
}

// ---- ValuesView and ItemsView ----

int values_contains(PyObject* self, PyObject* x) noexcept {
    return py::guarded([&]() -> int {
        // A linear scan: each value is compared with item_eq, and the first nonzero answer (1
        // found, -1 error) ends the search.
        return with_table(self, kValuesViewClass, [&](const dravine::Item& item) {
            auto table = item.as_table_like();
            if (!table) {
                py::set_engine_error(item_ops::unsupported_op(item, "__contains__"));
                return -1;
            }
            for (auto entry : table->iter()) {
                if (entry.item.is_none()) continue;
                const int eq = equality::item_eq(entry.item, x);
                if (eq != 0) return eq;
            }
            return 0;
        });
    });
}

// The length comes from view_len, which runs its own checked frame; the repr shows only the count,
// as in ValuesView(<3 values>).
PyObject* counted_repr(PyObject* self, ViewKind kind) {
    const Py_ssize_t n = kind == ViewKind::Values ? view_len<ViewKind::Values>(self)
                                                  : view_len<ViewKind::Items>(self);
    if (n < 0) return nullptr;
    return kind == ViewKind::Values ? PyUnicode_FromFormat("ValuesView(<%zd values>)", n)
                                    : PyUnicode_FromFormat("ItemsView(<%zd items>)", n);
}

PyObject* values_repr(PyObject* self) noexcept {
    return py::guarded([&]() -> PyObject* { return counted_repr(self, ViewKind::Values); });
}

PyObject* items_repr(PyObject* self) noexcept {
    return py::guarded([&]() -> PyObject* { return counted_repr(self, ViewKind::Items); });
}

int items_contains(PyObject* self, PyObject* x) noexcept {
    return py::guarded([&]() -> int {
        // The receiver is checked before the tuple test, so a foreign self fails even for a
        // non-tuple `x`.
        if (!py::check_receiver(self, kItemsViewClass)) return -1;
        // Anything but a (key, value) tuple is no item of a table, stale view or not.
        if (!PyTuple_Check(x) || PyTuple_GET_SIZE(x) != 2) return 0;
        item_ops::KeyText key = item_ops::extract_key_str(PyTuple_GET_ITEM(x, 0));
        if (key.failed()) return -1;
        if (!key.is_text()) return 0;
        return with_table(self, kItemsViewClass, [&](const dravine::Item& item) {
            const dravine::Item* child = item.get(key.text);
            // A missing key means the pair is absent, so 0 is returned without comparing values.
            if (child == nullptr) return 0;
            return equality::item_eq(*child, PyTuple_GET_ITEM(x, 1));
        });
    });
}

PyObject* items_richcompare(PyObject* self, PyObject* other, int op) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (!py::is_instance(self, kItemsViewClass)) Py_RETURN_NOTIMPLEMENTED;
        if (op == Py_NE) return negated_eq(self, other);
        if (op != Py_EQ) Py_RETURN_NOTIMPLEMENTED;
        PyRef abc = PyRef::steal(PyImport_ImportModule("collections.abc"));
        if (!abc) return nullptr;
        PyRef set_class = PyRef::steal(PyObject_GetAttrString(abc.get(), "Set"));
        if (!set_class) return nullptr;
        // Only an instance of collections.abc.Set can compare equal; anything else gives False
        // rather than NotImplemented.
        const int is_set = PyObject_IsInstance(other, set_class.get());
        if (is_set < 0) return nullptr;
        if (is_set == 0) Py_RETURN_FALSE;
        const int equal = with_table(self, kItemsViewClass, [&](const dravine::Item& item) {
            auto n = item_ops::item_len(item);
            if (!n) {
                set_no_len();
                return -1;
            }
            const Py_ssize_t theirs = PyObject_Size(other);
            if (theirs < 0) return -1;
            // Sizes must match first. Every pair of the table must then be in `other`, so equal
            // sizes mean the two sets hold the same pairs.
            if (static_cast<std::size_t>(theirs) != *n) return 0;
            for (auto entry : item.as_table_like()->iter()) {
                if (entry.item.is_none()) continue;
                PyRef key = PyRef::steal(py::str_from_utf8(entry.text()));
                // Values are converted to Python objects, so a table {a = 1} equals {('a', 1)}:
                // both sizes are 1 and ('a', 1) is found.
                PyRef value = PyRef::steal(item_ops::item_to_py(entry.item));
                if (!key || !value) return -1;
                PyRef pair = PyRef::steal(PyTuple_Pack(2, key.get(), value.get()));
                if (!pair) return -1;
                const int found = PySequence_Contains(other, pair.get());
                // A missing pair (0) or a failing containment test (-1) ends the comparison with
                // that answer.
                if (found <= 0) return found;
            }
            return 1;
        });
        if (equal < 0) return nullptr;
        return PyBool_FromLong(equal);
    });
}

// ---- the classes ----

PyMethodDef keys_methods[] = {
    {"__reversed__", &view_reversed<ViewKind::Keys>, METH_NOARGS, "__reversed__($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef values_methods[] = {
    {"__reversed__", &view_reversed<ViewKind::Values>, METH_NOARGS, "__reversed__($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef items_methods[] = {
    {"__reversed__", &view_reversed<ViewKind::Items>, METH_NOARGS, "__reversed__($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* kKeysDoc =
    "A live view of the string keys in a TOML table (or the document root).";
constexpr const char* kValuesDoc =
    "A live view of the values in a TOML table (or the document root).";
constexpr const char* kItemsDoc =
    "A live view of the (key, value) pairs in a TOML table (or the document root).";

// KeysView defines equality and the set operators -, &, | and ^, all of which only answer when the
// view is the left operand.
PyType_Slot keys_slots[] = {
    {Py_tp_doc, const_cast<char*>(kKeysDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc<View>)},
    // Defines equality; without a hash operation it is unhashable.
    {Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&keys_richcompare)},
    {Py_tp_iter, reinterpret_cast<void*>(&view_iter<ViewKind::Keys, false>)},
    {Py_tp_repr, reinterpret_cast<void*>(&keys_repr)},
    {Py_sq_length, reinterpret_cast<void*>(&view_len<ViewKind::Keys>)},
    {Py_sq_contains, reinterpret_cast<void*>(&keys_contains)},
    {Py_nb_subtract, reinterpret_cast<void*>(&keys_binary<0>)},
    {Py_nb_and, reinterpret_cast<void*>(&keys_binary<1>)},
    {Py_nb_or, reinterpret_cast<void*>(&keys_binary<2>)},
    {Py_nb_xor, reinterpret_cast<void*>(&keys_binary<3>)},
    {Py_tp_methods, keys_methods},
    {0, nullptr},
};

// No equality and no hash of its own: identity for both.
PyType_Slot values_slots[] = {
    {Py_tp_doc, const_cast<char*>(kValuesDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc<View>)},
    {Py_tp_iter, reinterpret_cast<void*>(&view_iter<ViewKind::Values, false>)},
    {Py_tp_repr, reinterpret_cast<void*>(&values_repr)},
    {Py_sq_length, reinterpret_cast<void*>(&view_len<ViewKind::Values>)},
    {Py_sq_contains, reinterpret_cast<void*>(&values_contains)},
    {Py_tp_methods, values_methods},
    {0, nullptr},
};

PyType_Slot items_slots[] = {
    {Py_tp_doc, const_cast<char*>(kItemsDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc<View>)},
    // Defines equality; without a hash operation it is unhashable.
    {Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&items_richcompare)},
    {Py_tp_iter, reinterpret_cast<void*>(&view_iter<ViewKind::Items, false>)},
    {Py_tp_repr, reinterpret_cast<void*>(&items_repr)},
    {Py_sq_length, reinterpret_cast<void*>(&view_len<ViewKind::Items>)},
    {Py_sq_contains, reinterpret_cast<void*>(&items_contains)},
    {Py_tp_methods, items_methods},
    {0, nullptr},
};

// Each view's instance size is that of View; no type has items of variable size.
PyType_Spec keys_spec = {"quorvel.KeysView", static_cast<int>(sizeof(View)), 0, kFlags, keys_slots};
PyType_Spec values_spec = {"quorvel.ValuesView", static_cast<int>(sizeof(View)), 0, kFlags,
                           values_slots};
PyType_Spec items_spec = {"quorvel.ItemsView", static_cast<int>(sizeof(View)), 0, kFlags,
                          items_slots};

}  // namespace

// With a null base, each view class is made on first call and stored in its atomic slot.
PyTypeObject* keys_view_type() noexcept {
    return py::get_or_make_type(keys_slot, keys_spec, nullptr);
}
PyTypeObject* values_view_type() noexcept {
    return py::get_or_make_type(values_slot, values_spec, nullptr);
}
PyTypeObject* items_view_type() noexcept {
    return py::get_or_make_type(items_slot, items_spec, nullptr);
}

PyObject* make_view(ViewKind kind, PyObject* doc, item_ops::Path path) noexcept {
    return py::guarded([&]() -> PyObject* {
        PyTypeObject* cls = class_of(kind).type();
        if (cls == nullptr) return nullptr;
        Document& d = *reinterpret_cast<Document*>(doc);
        // The pending reference is made before the claim and handed to the new view at allocation.
        document::PendingReference counted(d);
        std::uint64_t stamp = 0;
        {
            // The stamp is read under a shared claim, and the claim ends before allocation; a
            // later generation change makes this view stale.
            auto claim = py::claim<py::ClaimMode::Shared>(&d);
            if (!claim) return nullptr;
            stamp = d.generation;
        }
        // The view keeps a new strong reference to its document, along with the path and the
        // stamp.
        return reinterpret_cast<PyObject*>(
            py::alloc_instance<View>(cls, std::move(path), PyRef::new_ref(doc), stamp, counted));
    });
}

}  // namespace views
