#include "quorvel/python/document_access.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "quorvel/capi/borrow.hpp"
#include "quorvel/capi/errors.hpp"
#include "quorvel/capi/text.hpp"
#include "quorvel/engine/added_tables.hpp"
#include "quorvel/engine/dict_ops.hpp"
#include "quorvel/engine/from_python.hpp"
#include "quorvel/engine/nesting.hpp"
#include "quorvel/engine/path.hpp"
#include "quorvel/engine/subscript.hpp"
#include "quorvel/engine/to_python.hpp"
#include "quorvel/python/args.hpp"
#include "quorvel/python/document.hpp"
#include "quorvel/python/engine_errors.hpp"
#include "quorvel/python/item_proxy.hpp"

namespace document_access {

namespace {

using document::Document;
using py::ClaimMode;
using py::PyRef;

Document* as_doc(PyObject* self) noexcept {
    return reinterpret_cast<Document*>(self);
}

// KeyError whose argument is the key text.
void key_error_text(std::string_view text) noexcept {
    PyRef arg = PyRef::steal(py::str_from_utf8(text));
    if (arg) PyErr_SetObject(PyExc_KeyError, arg.get());
}

// KeyError whose argument is the text of repr(key).
void key_error_repr(PyObject* key) noexcept {
    PyRef text = PyRef::steal(PyObject_Repr(key));
    if (text) PyErr_SetObject(PyExc_KeyError, text.get());
}

void keys_must_be_strings() noexcept {
    PyErr_SetString(PyExc_TypeError, "keys must be strings");
}

// What a reference to a root entry needs, read under the caller's claim on the document.
struct RootEntry {
    PyTypeObject* cls;
    std::uint64_t stamp;
    std::size_t position;
};

// Nullopt when the key has no entry (or a placeholder); null `cls` with the error set.
std::optional<RootEntry> find_root_entry(const Document& doc, std::string_view key) noexcept {
    const dravine::ItemMap& entries = doc.inner.as_table().items;
    const auto at = entries.get_index_of(key);
    if (!at || entries.value_at(*at).is_none()) return std::nullopt;
    return RootEntry{item_proxy::class_for(entries.value_at(*at)), doc.generation, *at};
}

// The reference to an entry found under a claim that counted it before reading the generation.
PyObject* reference_to(PyObject* self, std::string&& key, const RootEntry& entry,
                       document::PendingReference counted) noexcept {
    // Built in place: a braced list would copy the key.
    item_ops::Path path;
    path.emplace_back(std::move(key), entry.position);
    return item_proxy::new_reference(entry.cls, std::move(path), PyRef::new_ref(self), entry.stamp,
                                     std::move(counted));
}

// Converts a typed TOML-item argument; a TypeError gets the argument's name.
std::optional<dravine::Item> item_argument(std::string_view name, PyObject* value) noexcept {
    return py::convert_arg(name, value, [](PyObject* v) { return item::Item::extract(v); });
}

// ValueError when `x`, stored at the root, would be written as text that does not read back:
// a copy of a document stored as an entry takes its tables one key segment deeper.
bool fits_root(const dravine::Item& x) {
    if (auto deep = item_ops::NestingPlace().check(x)) {
        py::set_engine_error(*deep);
        return false;
    }
    return true;
}

// The Python form of a removed item, made before it is removed: a value Python cannot hold must
// not cost the entry.
PyObject* plain_value(const dravine::Item& item) noexcept {
    return item_ops::item_to_py(item);
}

}  // namespace

PyObject* construct(PyObject* data) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (data == nullptr || data == Py_None) {
            return reinterpret_cast<PyObject*>(document::new_document());
        }
        // Another document is copied whole, with its formatting.
        if (document::is_document(data)) {
            auto claim = py::claim<ClaimMode::Shared>(as_doc(data));
            if (!claim) return nullptr;
            return reinterpret_cast<PyObject*>(document::copy_of(*as_doc(data)));
        }
        auto table = value::RootTable::extract(data);
        if (!table) {
            // Only ordinary failures become the constructor's TypeError; an interrupt, exhausted
            // memory, a recursion error or an internal failure passes as it is.
            if (py::discard_ordinary_error())
                PyErr_SetString(PyExc_TypeError, "Document() argument must be a mapping or None");
            return nullptr;
        }
        for (auto entry : table->iter())
            if (!fits_root(entry.item)) return nullptr;
        return reinterpret_cast<PyObject*>(
            document::from_inner(dravine::DocumentMut(std::move(*table))));
    });
}

PyObject* getitem(PyObject* self, PyObject* key) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (!py::check_receiver(self, document::kDocumentClass)) return nullptr;
        item_ops::KeyText k = item_ops::extract_key_str(key);
        if (k.failed()) return nullptr;
        if (k.no_key()) {
            key_error_repr(key);
            return nullptr;
        }
        // One shared claim finds the entry, its class and the generation the reference is
        // stamped with.
        document::PendingReference counted(*as_doc(self));
        std::optional<RootEntry> found;
        {
            auto claim = py::claim<ClaimMode::Shared>(as_doc(self));
            if (!claim) return nullptr;
            found = find_root_entry(*as_doc(self), k.text);
        }
        if (!found) {
            key_error_text(k.text);
            return nullptr;
        }
        return reference_to(self, std::move(k.text), *found, std::move(counted));
    });
}

namespace {

// Whether `value` is a reference to the root entry `key` of `self`: storing it there would
// replace the entry with a copy of itself (as `doc[k] |= m` does on its way out). -1 with the
// Python error set when the key's text could not be read.
int names_root_entry(PyObject* self, PyObject* key, PyObject* value) noexcept {
    if (!item_proxy::is_item(value) || !PyUnicode_Check(key)) return 0;
    const auto& ref = *reinterpret_cast<const item_proxy::ItemProxy*>(value);
    if (ref.doc.get() != self || ref.path.size() != 1 || !ref.path.begin()->is_text()) return 0;
    const auto text = item_ops::utf8_of(key);
    if (!text) return PyErr_Occurred() ? -1 : 0;
    return *text == *ref.path.begin()->as_text();
}

int setitem(PyObject* self, PyObject* key, PyObject* value) {
    const int same_entry = names_root_entry(self, key, value);
    if (same_entry < 0) return -1;
    if (same_entry) {
        // Nothing to replace; the reference must still name its entry.
        const auto& ref = *reinterpret_cast<const item_proxy::ItemProxy*>(value);
        auto claim = py::claim<ClaimMode::Shared>(as_doc(self));
        if (!claim || !ref.check_fresh()) return -1;
        if (!as_doc(self)->inner.as_table().contains_key(*ref.path.begin()->as_text())) {
            py::set_engine_error(item_ops::path_no_longer_valid());
            return -1;
        }
        return 0;
    }
    // The value first, before the key and before any claim: converting may read other
    // references, even into this document.
    auto x = item_argument("value", value);
    if (!x || !fits_root(*x)) return -1;
    item_ops::KeyText k = item_ops::extract_stored_key(key);
    if (k.failed()) return -1;
    if (k.no_key()) {
        keys_must_be_strings();
        return -1;
    }
    auto claim = py::claim<ClaimMode::Exclusive>(as_doc(self));
    if (!claim) return -1;
    Document& doc = *as_doc(self);
    const std::size_t first_new = added_tables::append_position(doc.root());
    const bool stores_value = x->is_value();
    const bool existed =
        dict_ops::set_with_decor_preservation(doc.root_mut(), k.text, std::move(*x));
    if (existed) document::bump_root_key(doc, k.text);
    added_tables::after_entry_set(doc.inner, {}, doc.root_mut(), first_new, k.text, existed,
                                  stores_value);
    return 0;
}

int delitem(PyObject* self, PyObject* key) {
    item_ops::KeyText k = item_ops::extract_key_str(key);
    if (k.failed()) return -1;
    if (k.no_key()) {
        key_error_repr(key);
        return -1;
    }
    std::optional<dravine::Item> removed;
    {
        auto claim = py::claim<ClaimMode::Exclusive>(as_doc(self));
        if (!claim) return -1;
        Document& doc = *as_doc(self);
        removed = dict_ops::table_remove(doc.inner, {}, doc.root_mut(), k.text);
        if (removed) document::bump_root_key(doc, k.text);
    }
    if (!removed) {
        key_error_text(k.text);
        return -1;
    }
    return 0;
}

}  // namespace

int ass_subscript(PyObject* self, PyObject* key, PyObject* value) noexcept {
    return py::guarded([&]() -> int {
        if (!py::check_receiver(self, document::kDocumentClass)) return -1;
        return value == nullptr ? delitem(self, key) : setitem(self, key, value);
    });
}

int contains(PyObject* self, PyObject* key) noexcept {
    return py::guarded([&]() -> int {
        if (!py::check_receiver(self, document::kDocumentClass)) return -1;
        auto claim = py::claim<ClaimMode::Shared>(as_doc(self));
        if (!claim) return -1;
        item_ops::KeyText k = item_ops::extract_key_str(key);
        if (k.failed()) return -1;
        if (k.no_key()) return 0;
        return as_doc(self)->inner.as_table().contains_key(k.text) ? 1 : 0;
    });
}

PyObject* iter(PyObject* self) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (!py::check_receiver(self, document::kDocumentClass)) return nullptr;
        PyRef list;
        {
            auto claim = py::claim<ClaimMode::Shared>(as_doc(self));
            if (!claim) return nullptr;
            const dravine::Table& root = as_doc(self)->inner.as_table();
            list = PyRef::steal(PyList_New(0));
            if (!list) return nullptr;
            for (auto entry : root.iter()) {
                PyRef text = PyRef::steal(py::str_from_utf8(entry.text()));
                if (!text || PyList_Append(list.get(), text.get()) < 0) return nullptr;
            }
        }
        return PyObject_GetIter(list.get());
    });
}

PyObject* get(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"key", py::ParamKind::PositionalOnly, true},
                                               {"default", py::ParamKind::PositionalOnly, false}};
        static constexpr py::Signature sig{"Document.get()", params};
        auto bound = py::bind_method(document::kDocumentClass, self, sig, args, nargs, kwnames);
        if (!bound) return nullptr;
        PyObject* fallback = (*bound)[1] ? (*bound)[1] : Py_None;
        item_ops::KeyText k = item_ops::extract_key_str((*bound)[0]);
        if (k.failed()) return nullptr;
        if (k.no_key()) return Py_NewRef(fallback);
        // Found and referred to under one claim: an entry removed by another thread in between
        // must not turn into "path no longer valid".
        document::PendingReference counted(*as_doc(self));
        std::optional<RootEntry> found;
        {
            auto claim = py::claim<ClaimMode::Shared>(as_doc(self));
            if (!claim) return nullptr;
            found = find_root_entry(*as_doc(self), k.text);
        }
        if (!found) return Py_NewRef(fallback);
        return reference_to(self, std::move(k.text), *found, std::move(counted));
    });
}

PyObject* pop(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"key", py::ParamKind::PositionalOnly, true}};
        static constexpr py::Signature sig{"Document.pop()", params, /*var_positional=*/true};
        auto bound = py::bind_method(document::kDocumentClass, self, sig, args, nargs, kwnames);
        if (!bound) return nullptr;
        auto fallback = dict_ops::extract_pop_default(bound->rest.get());
        if (!fallback) return nullptr;
        PyObject* key = (*bound)[0];
        item_ops::KeyText k = item_ops::extract_key_str(key);
        if (k.failed()) return nullptr;
        if (k.no_key()) {
            if (*fallback) return Py_NewRef(*fallback);
            key_error_repr(key);
            return nullptr;
        }
        PyRef result;
        {
            auto claim = py::claim<ClaimMode::Exclusive>(as_doc(self));
            if (!claim) return nullptr;
            Document& doc = *as_doc(self);
            const dravine::Item* item = doc.inner.as_table().get(k.text);
            if (item != nullptr) {
                result = PyRef::steal(plain_value(*item));
                if (!result) return nullptr;  // nothing removed
                (void)dict_ops::table_remove(doc.inner, {}, doc.root_mut(), k.text);
                document::bump_root_key(doc, k.text);
            }
        }
        if (result) return result.release();
        if (*fallback) return Py_NewRef(*fallback);
        key_error_text(k.text);
        return nullptr;
    });
}

PyObject* popitem(PyObject* self, PyObject*) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (!py::check_receiver(self, document::kDocumentClass)) return nullptr;
        PyRef value;
        std::string key;
        {
            auto claim = py::claim<ClaimMode::Exclusive>(as_doc(self));
            if (!claim) return nullptr;
            Document& doc = *as_doc(self);
            const std::optional<std::string> last_key = dict_ops::last_key(doc.inner.as_item());
            const dravine::Item* last = last_key ? doc.inner.as_table().get(*last_key) : nullptr;
            if (last == nullptr) {
                claim->release();
                PyErr_SetString(PyExc_KeyError, "popitem(): dictionary is empty");
                return nullptr;
            }
            key = *last_key;
            value = PyRef::steal(plain_value(*last));
            if (!value) return nullptr;  // nothing removed
            auto removed = dict_ops::item_popitem(doc.inner, {}, doc.root_mut());
            if (auto* error = std::get_if<engine::EngineError>(&removed)) {
                claim->release();
                py::set_engine_error(*error);
                return nullptr;
            }
            document::bump_root_key(doc, key);
        }
        PyRef text = PyRef::steal(py::str_from_utf8(key));
        if (!text) return nullptr;
        return PyTuple_Pack(2, text.get(), value.get());
    });
}

PyObject* setdefault(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"key", py::ParamKind::PositionalOnly, true},
                                               {"default", py::ParamKind::PositionalOnly, false}};
        static constexpr py::Signature sig{"Document.setdefault()", params};
        auto bound = py::bind_method(document::kDocumentClass, self, sig, args, nargs, kwnames);
        if (!bound) return nullptr;
        PyObject* given = (*bound)[1];
        std::optional<dravine::Item> x;
        if (given != nullptr && given != Py_None) {
            x = item_argument("default", given);
            if (!x || !fits_root(*x)) return nullptr;
        }
        item_ops::KeyText k = item_ops::extract_stored_key((*bound)[0]);
        if (k.failed()) return nullptr;
        if (k.no_key()) {
            keys_must_be_strings();
            return nullptr;
        }
        // One exclusive claim finds the entry or stores the default and refers to it: another
        // thread's removal or store cannot come between.
        document::PendingReference counted(*as_doc(self));
        std::optional<RootEntry> found;
        {
            auto claim = py::claim<ClaimMode::Exclusive>(as_doc(self));
            if (!claim) return nullptr;
            Document& doc = *as_doc(self);
            found = find_root_entry(doc, k.text);
            if (!found && x) {
                const std::size_t first_new = added_tables::append_position(doc.root());
                (void)dict_ops::set_with_decor_preservation(doc.root_mut(), k.text, std::move(*x));
                added_tables::after_entries_stored(doc.inner, {}, doc.root_mut(), first_new);
                found = find_root_entry(doc, k.text);
            }
        }
        if (!found) {
            PyErr_SetString(PyExc_TypeError,
                            "setdefault() requires a default value: TOML has no null type");
            return nullptr;
        }
        return reference_to(self, std::move(k.text), *found, std::move(counted));
    });
}

}  // namespace document_access
