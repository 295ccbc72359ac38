#include "quorvel/python/document_merge.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/capi/borrow.hpp"
#include "quorvel/capi/errors.hpp"
#include "quorvel/capi/text.hpp"
#include "quorvel/engine/added_tables.hpp"
#include "quorvel/engine/merge.hpp"
#include "quorvel/engine/nesting.hpp"
#include "quorvel/engine/to_python.hpp"
#include "quorvel/python/args.hpp"
#include "quorvel/python/document.hpp"
#include "quorvel/python/update_source.hpp"

namespace document_merge {

namespace {

using document::Document;
using py::PyRef;

Document& as_doc(PyObject* self) noexcept {
    return *reinterpret_cast<Document*>(self);
}

// The body of update and |=: the operands are resolved and converted before the document is
// claimed; every key that held an entry is stamped, also those a merge replaced before it
// failed, so that no reference to a replaced value stays fresh.
bool update_root(PyObject* self, PyObject* other, PyObject* kwargs) {
    std::optional<update_source::ResolvedUpdate> resolved;
    if (other != nullptr) {
        resolved = update_source::resolve_update(other, as_doc(self));
        if (!resolved) return false;
    }
    std::optional<dict_ops::UpdatePairs> keywords;
    if (kwargs != nullptr) {
        keywords = dict_ops::dict_to_pairs(kwargs);
        if (!keywords) return false;
    }
    auto claim = py::claim<py::ClaimMode::Exclusive>(&as_doc(self));
    if (!claim) return false;
    item_ops::NestingPlace root;
    if (!update_source::fits(resolved, keywords, root)) return false;
    Document& doc = as_doc(self);
    dict_ops::ExistingKeys existing;
    const std::size_t first_new = added_tables::append_position(doc.root());
    bool ok = true;
    if (resolved) ok = update_source::apply(std::move(*resolved), doc.root_mut(), existing);
    if (ok && keywords)
        dict_ops::apply_update_pairs(doc.root_mut(), std::move(*keywords), existing);
    for (const std::string& key : existing)
        document::bump_root_key(doc, key);
    added_tables::after_entries_stored(doc.inner, {}, doc.root_mut(), first_new, existing);
    return ok;
}

// other | doc: a plain dict of the left operand's entries, then the document's values.
PyObject* reflected_or(PyObject* left, PyObject* right) {
    if (!document::is_document(right)) Py_RETURN_NOTIMPLEMENTED;
    const int mapping = dict_ops::is_mapping_like(left);
    if (mapping <= 0) {
        if (mapping < 0) return nullptr;
        Py_RETURN_NOTIMPLEMENTED;
    }
    PyRef out = dict_ops::copy_mapping_to_pydict(left);
    if (!out) return nullptr;
    std::vector<std::pair<PyRef, PyRef>> entries;
    {
        auto claim = py::claim<py::ClaimMode::Shared>(&as_doc(right));
        if (!claim) return nullptr;
        for (auto entry : as_doc(right).inner.as_table().iter()) {
            const std::string_view text = entry.text();
            PyRef key = PyRef::steal(py::str_from_utf8(text));
            PyRef value = PyRef::steal(item_ops::item_to_py(entry.item));
            if (!key || !value) return nullptr;
            entries.emplace_back(std::move(key), std::move(value));
        }
    }
    for (auto& [key, value] : entries) {
        if (PyDict_SetItem(out.get(), key.get(), value.get()) < 0) return nullptr;
    }
    return out.release();
}

}  // namespace

PyObject* update(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"other", py::ParamKind::PositionalOnly, false}};
        static constexpr py::Signature sig{"Document.update()", params, false, true};
        auto bound = py::bind_method(document::kDocumentClass, self, sig, args, nargs, kwnames);
        if (!bound) return nullptr;
        // update(None) is no update at all.
        PyObject* other = (*bound)[0] == Py_None ? nullptr : (*bound)[0];
        if (!update_root(self, other, bound->kwargs.get())) return nullptr;
        Py_RETURN_NONE;
    });
}

PyObject* inplace_or(PyObject* self, PyObject* other) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (!document::is_document(self)) Py_RETURN_NOTIMPLEMENTED;
        // None is passed on like any operand and fails as for a dict: it is not iterable.
        if (!update_root(self, other, nullptr)) return nullptr;
        return Py_NewRef(self);
    });
}

PyObject* binary_or(PyObject* left, PyObject* right) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (!document::is_document(left)) return reflected_or(left, right);
        const int mapping = dict_ops::is_mapping_like(right);
        if (mapping < 0) return nullptr;
        if (mapping == 0) return reflected_or(left, right);
        PyRef copy;
        {
            auto claim = py::claim<py::ClaimMode::Shared>(&as_doc(left));
            if (!claim) return nullptr;
            copy = PyRef::steal(reinterpret_cast<PyObject*>(document::copy_of(as_doc(left))));
        }
        if (!copy) return nullptr;
        // Nobody else can reach the copy yet: it is written without a claim. Its tables are
        // placed as an update of the document would place them.
        Document& merged = as_doc(copy.get());
        const std::size_t first_new = added_tables::append_position(merged.root());
        dict_ops::ExistingKeys existing;
        if (!update_source::merge_other_into(merged.root_mut(), item_ops::NestingPlace(), right,
                                             &existing))
            return nullptr;
        added_tables::after_entries_stored(merged.inner, {}, merged.root_mut(), first_new,
                                           existing);
        return copy.release();
    });
}

}  // namespace document_merge
