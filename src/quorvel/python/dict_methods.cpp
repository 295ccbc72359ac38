/*
 * Implements DictItem's mapping methods over a reference (ItemProxy) that names a table by its
 * path in a Document. Each method claims the reference and then the document, shared to read and
 * exclusive to write. It checks that the reference is still fresh and walks the path to the table
 * before touching it; in_frame packages that sequence for the simpler methods. Writes that remove
 * or replace entries stamp the affected child keys through bump_child_text, and entries handed
 * back are references built by child_reference under the same claim. The | operators build their
 * result in a detached document or a plain dict.
 */
#include "quorvel/python/dict_methods.hpp"

#include <optional>
#include <string>
#include <utility>

#include "quorvel/capi/text.hpp"
#include "quorvel/engine/added_tables.hpp"
#include "quorvel/engine/dict_ops.hpp"
#include "quorvel/engine/from_python.hpp"
#include "quorvel/engine/item_ops.hpp"
#include "quorvel/engine/merge.hpp"
#include "quorvel/engine/nesting.hpp"
#include "quorvel/engine/subscript.hpp"
#include "quorvel/engine/to_python.hpp"
#include "quorvel/python/args.hpp"
#include "quorvel/python/dict_proxy.hpp"
#include "quorvel/python/reference_frame.hpp"
#include "quorvel/python/update_source.hpp"
#include "quorvel/python/views.hpp"

namespace dict_methods {

namespace {

using document::Document;
using item_proxy::ItemProxy;
using py::ClaimMode;
using py::PyRef;
using reference_frame::as_proxy;
using reference_frame::failed;
using reference_frame::in_frame;

// The | slots receive the DictItem on either side, so both operands are tested with this.
bool is_dict_item(PyObject* obj) noexcept {
    return py::is_instance(obj, dict_proxy::kDictItemClass);
}

// The reference to entry `key` of `table` (at the receiver's path), made under the caller's
// claim on the document: the entry cannot vanish between the lookup and the reference.
PyObject* child_reference(ItemProxy& ref, Document& doc, const dravine::Item& table,
                          std::string_view key) {
    // Both callers settle the key first, so a null child here is reported as a path that is no
    // longer valid rather than as a key error.
    const dravine::Item* child = table.as_table_like()->get(key);
    if (child == nullptr) {
        py::set_engine_error(item_ops::path_no_longer_valid());
        return nullptr;
    }
    // The pending count is taken from the document and moved into new_reference with the current
    // generation. The new reference therefore starts fresh at this generation, at the receiver's
    // path extended by key.
    document::PendingReference counted(doc);
    return item_proxy::new_reference(item_proxy::class_for(*child),
                                     ref.path.child(item_ops::Key::text(key)), ref.doc,
                                     doc.generation, std::move(counted));
}

template <views::ViewKind Kind>
PyObject* view_of(PyObject* self) {
    // Both claims are shared: a view only records the document object and the path, so the
    // Document argument is unused.
    return in_frame<ClaimMode::Shared, ClaimMode::Shared>(
        dict_proxy::kDictItemClass, self, [&](ItemProxy& ref, const Document&) -> PyObject* {
            return views::make_view(Kind, ref.doc.get(), ref.path);
        });
}

// The body of update and |=: the operands are resolved before anything is claimed for
// writing; every key that held an entry is stamped, also those a merge replaced before it
// failed.
bool update_table(PyObject* self, PyObject* other, PyObject* kwargs) {
    ItemProxy& ref = as_proxy(self);
    std::optional<update_source::ResolvedUpdate> resolved;
    if (other != nullptr) {
        resolved = update_source::resolve_update(other, ref.document());
        if (!resolved) return false;
    }
    // Keyword arguments become key/value pairs up front; if conversion fails, the function returns
    // before any claim, leaving the table untouched.
    std::optional<dict_ops::UpdatePairs> keywords;
    if (kwargs != nullptr) {
        keywords = dict_ops::dict_to_pairs(kwargs);
        if (!keywords) return false;
    }
    return 0 == in_frame<ClaimMode::Exclusive, ClaimMode::Exclusive>(
                    dict_proxy::kDictItemClass, self, [&](ItemProxy& ref, Document& doc) -> int {
                        // A null walk ends the body with -1 without setting an error here.
                        dravine::Item* item = reference_frame::walk_mut(doc, ref.path);
                        if (item == nullptr) return -1;
                        // Every entry of both operands is checked before either is written.
                        item_ops::NestingPlace place(doc.root(), ref.path);
                        if (!update_source::fits(resolved, keywords, place)) return -1;
                        // existing is filled by both apply calls below. first_new is the append
                        // position taken before any write, handed to after_entries_stored once the
                        // entries are in.
                        dict_ops::ExistingKeys existing;
                        const std::size_t first_new = added_tables::append_position(*item);
                        bool ok = true;
                        // The positional operand is applied first and the keywords after it, so a
                        // key given both ways is written last by its keyword value, as with
                        // dict.update.
                        if (resolved)
                            ok = update_source::apply(std::move(*resolved), *item, existing);
                        if (ok && keywords) {
                            // apply_update_pairs needs a table-like item, so that is checked here;
                            // the positional path reports its own failure through apply's result.
                            if (!item->as_table_like()) {
                                py::set_engine_error(item_ops::unsupported_op(*item, "|"));
                                ok = false;
                            } else {
                                dict_ops::apply_update_pairs(*item, std::move(*keywords), existing);
                            }
                        }
                        // This loop and after_entries_stored also run when ok is false, so partial
                        // writes of a failed apply are still accounted for.
                        for (const std::string& key : existing)
                            ref.bump_child_text(key);
                        added_tables::after_entries_stored(doc.inner, ref.path, *item, first_new,
                                                           existing);
                        return ok ? 0 : -1;
                    });
}

// d | other: a merged copy in a detached document.
PyObject* forward_or(PyObject* left, PyObject* right) {
    // The copy lives outside both claim scopes, so the merge and the result are built after the
    // document claim is released.
    std::optional<dravine::Item> copy;
    {
        ItemProxy& ref = as_proxy(left);
        auto ref_claim = py::claim<ClaimMode::Shared>(&ref);
        if (!ref_claim) return nullptr;
        // A negative result carries a Python error. Zero means right is not mapping-like, and the
        // NotImplemented lets binary_or try the reflected form.
        const int mapping = dict_ops::is_mapping_like(right);
        if (mapping < 0) return nullptr;
        if (mapping == 0) Py_RETURN_NOTIMPLEMENTED;
        {
            auto doc_claim = py::claim<ClaimMode::Shared>(&ref.document());
            // A reference that went stale since it was made fails here with an error set.
            if (!doc_claim || !ref.check_fresh()) return nullptr;
            const dravine::Item* item = reference_frame::walk(ref.document(), ref.path);
            if (item == nullptr) return nullptr;
            // Copying the item out means the merge below never writes the receiver's document.
            copy.emplace(*item);
        }
        // The receiver's document is released: an operand in it can be read. The copy is
        // checked at its place in the document it will stand in.
        if (!update_source::merge_other_into(*copy, item_ops::NestingPlace::root_entry(*copy),
                                             right))
            return nullptr;
    }
    // The result references a new detached document holding only the merged copy; the receiver is
    // unchanged.
    return item_proxy::detached_reference(std::move(*copy));
}

// other | d: a plain dict of the left operand's entries, then the table's values.
PyObject* reflected_or(PyObject* left, PyObject* right) {
    // Here the DictItem is the right operand, and the result is a plain dict rather than a
    // DictItem.
    ItemProxy& ref = as_proxy(right);
    auto ref_claim = py::claim<ClaimMode::Shared>(&ref);
    if (!ref_claim) return nullptr;
    const int mapping = dict_ops::is_mapping_like(left);
    if (mapping < 0) return nullptr;
    if (mapping == 0) Py_RETURN_NOTIMPLEMENTED;
    // The left mapping is copied first, and the table's entries then overwrite matching keys. For
    // example, {'a': 1, 'b': 2} | a table with a = 3 gives {'a': 3, 'b': 2}.
    PyRef out = dict_ops::copy_mapping_to_pydict(left);
    if (!out) return nullptr;
    auto doc_claim = py::claim<ClaimMode::Shared>(&ref.document());
    if (!doc_claim || !ref.check_fresh()) return nullptr;
    const dravine::Item* item = reference_frame::walk(ref.document(), ref.path);
    if (item == nullptr) return nullptr;
    const auto table = item->as_table_like();
    if (!table) {
        py::set_engine_error(item_ops::unsupported_op(*item, "|"));
        return nullptr;
    }
    for (auto entry : table->iter()) {
        // None items are skipped, so only entries holding a value reach the dict.
        if (entry.item.is_none()) continue;
        PyRef key = PyRef::steal(py::str_from_utf8(entry.text()));
        PyRef value = PyRef::steal(item_ops::item_to_py(entry.item));
        // Any failed conversion or insert returns null; PyRef releases out and the partial key and
        // value.
        if (!key || !value || PyDict_SetItem(out.get(), key.get(), value.get()) < 0) return nullptr;
    }
    return out.release();
}

}  // namespace

PyObject* keys(PyObject* self, PyObject*) noexcept {
    return py::guarded([&] { return view_of<views::ViewKind::Keys>(self); });
}
PyObject* values(PyObject* self, PyObject*) noexcept {
    return py::guarded([&] { return view_of<views::ViewKind::Values>(self); });
}
PyObject* items(PyObject* self, PyObject*) noexcept {
    return py::guarded([&] { return view_of<views::ViewKind::Items>(self); });
}

PyObject* get(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        // key is required and default optional, both positional-only, matching dict.get.
        static constexpr py::Param params[] = {{"key", py::ParamKind::PositionalOnly, true},
                                               {"default", py::ParamKind::PositionalOnly, false}};
        static constexpr py::Signature sig{"DictItem.get()", params};
        auto bound = py::bind_method(dict_proxy::kDictItemClass, self, sig, args, nargs, kwnames);
        if (!bound) return nullptr;
        // An omitted default leaves the slot null and falls back to None.
        PyObject* fallback = (*bound)[1] ? (*bound)[1] : Py_None;
        item_proxy::ItemProxy& ref = as_proxy(self);
        auto ref_claim = py::claim<ClaimMode::Shared>(&ref);
        if (!ref_claim) return nullptr;
        // Three outcomes: failed with an error set, a non-text key, or text.
        item_ops::KeyText k = item_ops::extract_key_str((*bound)[0]);
        if (k.failed()) return nullptr;
        // A non-string key cannot name a table entry, so it is answered like a missing key instead
        // of raising.
        if (!k.is_text()) return Py_NewRef(fallback);
        auto doc_claim = py::claim<ClaimMode::Shared>(&ref.document());
        if (!doc_claim || !ref.check_fresh()) return nullptr;
        const dravine::Item* item = reference_frame::walk(ref.document(), ref.path);
        if (item == nullptr) return nullptr;
        // A failed result already carries the Python error.
        auto has = dict_ops::item_has_key(*item, k.text);
        if (failed(has)) return nullptr;
        if (!std::get<bool>(has)) return Py_NewRef(fallback);
        // The found entry comes back as a reference into the document, not a converted value.
        return child_reference(ref, ref.document(), *item, k.text);
    });
}

PyObject* pop(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"key", py::ParamKind::PositionalOnly, true}};
        // var_positional gathers anything after key into rest, which extract_pop_default turns
        // into the optional default; its failure returns null.
        static constexpr py::Signature sig{"DictItem.pop()", params, /*var_positional=*/true};
        auto bound = py::bind_method(dict_proxy::kDictItemClass, self, sig, args, nargs, kwnames);
        if (!bound) return nullptr;
        item_proxy::ItemProxy& ref = as_proxy(self);
        // Both the reference and the document are claimed exclusively, because the entry is
        // removed.
        auto ref_claim = py::claim<ClaimMode::Exclusive>(&ref);
        if (!ref_claim) return nullptr;
        auto fallback = dict_ops::extract_pop_default(bound->rest.get());
        if (!fallback) return nullptr;
        PyObject* key = (*bound)[0];
        item_ops::KeyText k = item_ops::extract_key_str(key);
        if (k.failed()) return nullptr;
        // A non-string key acts as missing: the default is returned, or KeyError carries the key's
        // repr. If repr itself fails, its own error stands.
        if (!k.is_text()) {
            if (*fallback) return Py_NewRef(*fallback);
            PyRef text = PyRef::steal(PyObject_Repr(key));
            if (text) PyErr_SetObject(PyExc_KeyError, text.get());
            return nullptr;
        }
        Document& doc = ref.document();
        auto doc_claim = py::claim<ClaimMode::Exclusive>(&doc);
        if (!doc_claim || !ref.check_fresh()) return nullptr;
        dravine::Item* item = reference_frame::walk_mut(doc, ref.path);
        if (item == nullptr) return nullptr;
        if (!item->as_table_like()) {
            py::set_engine_error(item_ops::unsupported_op(*item, "pop()"));
            return nullptr;
        }
        // Read through the const view, which leaves the table's count of entries known.
        const dravine::Item* child = std::as_const(*item).as_table_like()->get(k.text);
        if (child == nullptr) {
            if (*fallback) return Py_NewRef(*fallback);
            // A missing text key with no default raises the engine's key error for that key.
            py::set_engine_error(engine::EngineError::key_error(k.text));
            return nullptr;
        }
        // Converted while still in place: a value Python cannot hold must not cost the entry.
        PyRef value = PyRef::steal(item_ops::item_to_py(*child));
        if (!value) return nullptr;
        // If table_pop fails, null is returned and the already converted value is released by
        // PyRef.
        auto removed = dict_ops::table_pop(doc.inner, ref.path, *item, k.text);
        if (failed(removed)) return nullptr;
        // After the removal, the table (which may now be empty) and its path are passed to
        // keep_emptied_table_written.
        item_ops::keep_emptied_table_written(doc.inner, ref.path, *item);
        // Only the popped key's child path is stamped, marking references into the removed entry
        // as stale.
        ref.bump_child_text(k.text);
        return value.release();
    });
}

PyObject* popitem(PyObject* self, PyObject*) noexcept {
    return py::guarded([&]() -> PyObject* {
        return in_frame<ClaimMode::Exclusive, ClaimMode::Exclusive>(
            dict_proxy::kDictItemClass, self, [&](ItemProxy& ref, Document& doc) -> PyObject* {
                dravine::Item* item = reference_frame::walk_mut(doc, ref.path);
                if (item == nullptr) return nullptr;
                // The key is read before the removal so the pair can be built afterwards; when it
                // is empty, no value is converted.
                const std::optional<std::string> key = dict_ops::last_key(*item);
                PyRef value;
                if (key) {
                    // Converted while still in place, as in pop; read through the const view,
                    // which leaves the table's count of entries known.
                    const dravine::Item& entry = *std::as_const(*item).as_table_like()->get(*key);
                    value = PyRef::steal(item_ops::item_to_py(entry));
                    if (!value) return nullptr;
                }
                auto removed = dict_ops::item_popitem(doc.inner, ref.path, *item);
                if (failed(removed)) return nullptr;
                item_ops::keep_emptied_table_written(doc.inner, ref.path, *item);
                ref.bump_child_text(*key);
                PyRef text = PyRef::steal(py::str_from_utf8(*key));
                if (!text) return nullptr;
                // The result is (key, value) as with dict.popitem. PyTuple_Pack takes its own
                // references, so text and value are still released by PyRef.
                return PyTuple_Pack(2, text.get(), value.get());
            });
    });
}

PyObject* update(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"other", py::ParamKind::PositionalOnly, false}};
        // The unnamed flags turn var_positional off and gather keyword arguments into
        // bound->kwargs.
        static constexpr py::Signature sig{"DictItem.update()", params, false, true};
        auto bound = py::bind_method(dict_proxy::kDictItemClass, self, sig, args, nargs, kwnames);
        if (!bound) return nullptr;
        // An explicit None counts as no operand, so update(None, a=1) only applies the keywords.
        PyObject* other = (*bound)[0] == Py_None ? nullptr : (*bound)[0];
        if (!update_table(self, other, bound->kwargs.get())) return nullptr;
        Py_RETURN_NONE;
    });
}

PyObject* setdefault(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"key", py::ParamKind::PositionalOnly, true},
                                               {"default", py::ParamKind::PositionalOnly, false}};
        static constexpr py::Signature sig{"DictItem.setdefault()", params};
        auto bound = py::bind_method(dict_proxy::kDictItemClass, self, sig, args, nargs, kwnames);
        if (!bound) return nullptr;
        // Converted before the receiver is claimed: the default may be the receiver itself or a
        // reference into its document, copied as it is now.
        PyObject* given = (*bound)[1];
        // x stays empty for None or an omitted default. That only fails later, when the key is
        // missing, since TOML has no null.
        std::optional<dravine::Item> x;
        if (given != nullptr && given != Py_None) {
            x = py::convert_arg("default", given,
                                [](PyObject* v) { return item::Item::extract(v); });
            if (!x) return nullptr;
        }
        item_proxy::ItemProxy& ref = as_proxy(self);
        auto ref_claim = py::claim<ClaimMode::Exclusive>(&ref);
        if (!ref_claim) return nullptr;
        // Unlike get, a key that is not text is a TypeError here, not a miss, because it would be
        // stored.
        item_ops::KeyText k = item_ops::extract_stored_key((*bound)[0]);
        if (k.failed()) return nullptr;
        if (!k.is_text()) {
            PyErr_SetString(PyExc_TypeError, "keys must be strings");
            return nullptr;
        }
        Document& doc = ref.document();
        auto doc_claim = py::claim<ClaimMode::Exclusive>(&doc);
        if (!doc_claim || !ref.check_fresh()) return nullptr;
        dravine::Item* item = reference_frame::walk_mut(doc, ref.path);
        if (item == nullptr) return nullptr;
        auto has = dict_ops::item_has_key(*item, k.text);
        if (failed(has)) return nullptr;
        if (!std::get<bool>(has)) {
            if (!x) {
                PyErr_SetString(PyExc_TypeError,
                                "setdefault() requires a default value: TOML has no null type");
                return nullptr;
            }
            // The value is checked against its place under the root before it is stored, so a
            // value that fails leaves the table unchanged.
            if (failed(item_ops::check_nesting(doc.root(), ref.path, *x))) return nullptr;
            // first_new marks where appended entries begin. The insert's own result is discarded,
            // and the entry is fetched again by child_reference.
            const std::size_t first_new = added_tables::append_position(*item);
            (void)dict_ops::set_with_decor_preservation(*item, k.text, std::move(*x));
            added_tables::after_entries_stored(doc.inner, ref.path, *item, first_new);
        }
        // Both an existing entry and a newly stored one come back as a reference, never as the
        // default object itself.
        return child_reference(ref, doc, *item, k.text);
    });
}

PyObject* get_implicit(PyObject* self, void*) noexcept {
    return py::guarded([&]() -> PyObject* {
        return reference_frame::reading(
            dict_proxy::kDictItemClass, self, [](const dravine::Item& item) -> PyObject* {
                // Only standard tables carry the flag; inline tables and anything else read as
                // False.
                const dravine::Table* table = item.as_table();
                return PyBool_FromLong(table != nullptr && table->implicit);
            });
    });
}

// setting converts value with to_bool before the body receives the flag; "implicit" names the
// attribute.
int set_implicit(PyObject* self, PyObject* value, void*) noexcept {
    return py::guarded([&]() -> int {
        return reference_frame::setting(
            dict_proxy::kDictItemClass, self, value, "implicit", py::to_bool,
            [&](ItemProxy& ref, Document& doc, bool flag) -> int {
                dravine::Item* item = reference_frame::walk_mut(doc, ref.path);
                if (item == nullptr) return -1;
                // Items that are not standard tables, such as inline tables, are left as they are,
                // and the set still reports success.
                if (dravine::Table* table = item->as_table()) {
                    table->implicit = flag;
                    dravine::WrittenOrder::body_changed(*table);
                }
                return 0;
            });
    });
}

PyObject* inplace_or(PyObject* self, PyObject* other) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (!is_dict_item(self)) Py_RETURN_NOTIMPLEMENTED;
        // None is passed on like any operand and fails as for a dict: it is not iterable.
        if (!update_table(self, other, nullptr)) return nullptr;
        // |= writes the table in place and returns self, which Python binds back to the name.
        return Py_NewRef(self);
    });
}

PyObject* binary_or(PyObject* left, PyObject* right) noexcept {
    return py::guarded([&]() -> PyObject* {
        // The left DictItem is tried first. When forward_or yields NotImplemented, that
        // singleton's reference is dropped, and a DictItem on the right gets the reflected form.
        if (is_dict_item(left)) {
            PyObject* result = forward_or(left, right);
            if (result != Py_NotImplemented) return result;
            Py_DECREF(result);
        }
        if (is_dict_item(right)) return reflected_or(left, right);
        Py_RETURN_NOTIMPLEMENTED;
    });
}

}  // namespace dict_methods
