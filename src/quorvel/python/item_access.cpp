#include "quorvel/python/item_access.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ordmap/failure.hpp"
#include "quorvel/capi/borrow.hpp"
#include "quorvel/capi/errors.hpp"
#include "quorvel/engine/dict_ops.hpp"
#include "quorvel/engine/from_python.hpp"
#include "quorvel/engine/item_setitem.hpp"
#include "quorvel/engine/nesting.hpp"
#include "quorvel/engine/subscript.hpp"
#include "quorvel/engine/text.hpp"
#include "quorvel/python/document.hpp"
#include "quorvel/python/engine_errors.hpp"
#include "quorvel/python/item_proxy.hpp"

namespace item_access {

namespace {

using item_ops::SubscriptKey;
using item_proxy::ItemProxy;
using py::ClaimMode;
using py::PyRef;

ItemProxy* as_proxy(PyObject* obj) noexcept {
    return reinterpret_cast<ItemProxy*>(obj);
}

template <class T>
bool failed(const engine::Result<T>& result) noexcept {
    if (const auto* error = std::get_if<engine::EngineError>(&result)) {
        py::set_engine_error(*error);
        return true;
    }
    return false;
}

// What a read subscript names, found under the document's shared claim.
struct ChildKeys {
    std::vector<item_ops::Key> keys;
    bool many = false;  // a slice: a list of references
};

std::optional<ChildKeys> child_keys(const dravine::Item& item, const SubscriptKey& key) {
    if (const auto* text = std::get_if<SubscriptKey::Text>(&key.v)) {
        auto has = dict_ops::item_has_key(item, text->text);
        if (failed(has)) return std::nullopt;
        if (!std::get<bool>(has)) {
            py::set_engine_error(engine::EngineError::key_error(text->text));
            return std::nullopt;
        }
        return ChildKeys{{item_ops::Key::text(text->text)}, false};
    }
    if (const auto* index = std::get_if<SubscriptKey::Index>(&key.v)) {
        auto position = item_ops::require_array_index(item, index->index);
        if (failed(position)) return std::nullopt;
        return ChildKeys{{item_ops::Key::index(std::get<std::size_t>(position))}, false};
    }
    if (const auto* slice = std::get_if<SubscriptKey::Slice>(&key.v)) {
        std::size_t length = 0;
        if (const dravine::Array* array = item.as_array()) {
            length = array->len();
        } else if (const auto* tables = item.as_array_of_tables()) {
            length = tables->len();
        } else {
            py::set_engine_error(engine::EngineError::type_error(
                engine::concat({"'", item.type_name(), "' does not support slicing"})));
            return std::nullopt;
        }
        Py_ssize_t start = 0, stop = 0, step = 0;
        if (PySlice_Unpack(slice->slice.get(), &start, &stop, &step) < 0) return std::nullopt;
        const Py_ssize_t n =
            PySlice_AdjustIndices(static_cast<Py_ssize_t>(length), &start, &stop, step);
        ChildKeys out{{}, true};
        out.keys.reserve(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0, p = start; i < n; ++i, p += step)
            out.keys.push_back(item_ops::Key::index(static_cast<std::size_t>(p)));
        return out;
    }
    ordmap::internal_failure("unclassified subscript");
}

// The UTF-8 text of an exact str; nullopt, with no error left set, for anything else or a
// string that does not encode (the general resolution then decides).
std::optional<std::string_view> exact_str_text(PyObject* key) noexcept {
    if (!PyUnicode_CheckExact(key)) return std::nullopt;
    return item_ops::utf8_of(key);
}

}  // namespace

PyObject* getitem(PyObject* self, PyObject* key) noexcept {
    return py::guarded([&]() -> PyObject* {
        ItemProxy& ref = *as_proxy(self);
        auto self_claim = py::claim<ClaimMode::Shared>(&ref);
        if (!self_claim) return nullptr;
        auto resolved = item_ops::resolve_subscript_key(key);
        if (!resolved) return nullptr;
        auto* other = std::get_if<SubscriptKey::Other>(&resolved->v);
        std::optional<ChildKeys> children;
        std::optional<dravine::Item> kind_only;  // for the message on an unusable subscript
        PyTypeObject* single_class = nullptr;    // a single child's class, found under the claim
        std::uint64_t now = 0;
        document::PendingReference counted(ref.document());
        {
            document::Document& doc = ref.document();
            auto doc_claim = py::claim<ClaimMode::Shared>(&doc);
            if (!doc_claim) return nullptr;
            if (!ref.check_fresh()) return nullptr;
            auto item = item_ops::navigate_path(doc.root(), ref.path);
            if (failed(item)) return nullptr;
            const dravine::Item& target = *std::get<const dravine::Item*>(item);
            if (other != nullptr) {
                // The message may call repr(): build it after the claims are released.
                kind_only =
                    target.as_table_like() ? dravine::Item(dravine::Table()) : dravine::Item();
            } else {
                children = child_keys(target, *resolved);
                if (!children) return nullptr;
                if (!children->many) {
                    const dravine::Item* child =
                        item_ops::find_path(target, std::span(children->keys.data(), 1));
                    if (child == nullptr) {
                        py::set_engine_error(item_ops::path_no_longer_valid());
                        return nullptr;
                    }
                    single_class = item_proxy::class_for(*child);
                    now = doc.generation;
                }
            }
        }
        self_claim.reset();
        if (other != nullptr) {
            item_ops::invalid_subscript(other->object.get(), *kind_only);
            return nullptr;
        }
        if (!children->many) {
            return item_proxy::new_reference(single_class,
                                             ref.path.child(std::move(children->keys[0])), ref.doc,
                                             now, std::move(counted));
        }
        PyRef list = PyRef::steal(PyList_New(0));
        if (!list) return nullptr;
        for (item_ops::Key& k : children->keys) {
            PyRef child = PyRef::steal(item_proxy::child_proxy_typed(ref, std::move(k)));
            if (!child || PyList_Append(list.get(), child.get()) < 0) return nullptr;
        }
        return list.release();
    });
}

int ass_subscript(PyObject* self, PyObject* key, PyObject* value) noexcept {
    return py::guarded([&]() -> int {
        if (value == nullptr) {
            PyErr_SetString(PyExc_TypeError, "item deletion is not supported here");
            return -1;
        }
        ItemProxy& ref = *as_proxy(self);
        // Key and value are converted before any claim: they may read this very document.
        // An exact str is read in place, the common case; the key object outlives the call.
        std::optional<std::string_view> text_key = exact_str_text(key);
        std::optional<SubscriptKey> resolved;
        if (!text_key) {
            resolved = item_ops::resolve_subscript_key(key);
            if (!resolved) return -1;
            if (std::holds_alternative<SubscriptKey::Other>(resolved->v)) {
                item_ops::invalid_subscript_type(
                    std::get<SubscriptKey::Other>(resolved->v).object.get());
                return -1;
            }
            if (std::holds_alternative<SubscriptKey::Slice>(resolved->v)) {
                PyErr_SetString(PyExc_NotImplementedError, "slice assignment");
                return -1;
            }
            if (auto* text = std::get_if<SubscriptKey::Text>(&resolved->v)) text_key = text->text;
        }
        auto x = item::Item::extract(value);
        if (!x) return -1;
        auto self_claim = py::claim<ClaimMode::Exclusive>(&ref);
        if (!self_claim) return -1;
        document::Document& doc = ref.document();
        auto doc_claim = py::claim<ClaimMode::Exclusive>(&doc);
        if (!doc_claim) return -1;
        if (!document::check_fresh(doc, ref.path, ref.stamp)) return -1;
        auto walked = item_ops::navigate_path_mut(doc.root_mut(), ref.path);
        if (failed(walked)) return -1;
        if (auto deep = item_ops::check_nesting(doc.root(), ref.path, *x)) {
            py::set_engine_error(*deep);
            return -1;
        }
        dravine::Item& item = *std::get<dravine::Item*>(walked);
        if (text_key) {
            auto existed = item_ops::item_setitem_str(item, *text_key, std::move(*x));
            if (failed(existed)) return -1;
            if (std::get<bool>(existed)) ref.bump_child_text(*text_key);
            return 0;
        }
        const auto& index = std::get<SubscriptKey::Index>(resolved->v);
        auto position = item_ops::item_setitem_int(item, index.index, std::move(*x));
        if (failed(position)) return -1;
        ref.bump_child(std::get<item_ops::Key>(position));
        return 0;
    });
}

}  // namespace item_access
