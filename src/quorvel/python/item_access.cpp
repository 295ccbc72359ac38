#include "quorvel/python/item_access.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ordmap/failure.hpp"
#include "quorvel/capi/borrow.hpp"
#include "quorvel/capi/errors.hpp"
#include "quorvel/engine/added_tables.hpp"
#include "quorvel/engine/dict_ops.hpp"
#include "quorvel/engine/from_python.hpp"
#include "quorvel/engine/item_ops.hpp"
#include "quorvel/engine/item_setitem.hpp"
#include "quorvel/engine/list_ops.hpp"
#include "quorvel/engine/nesting.hpp"
#include "quorvel/engine/slice_ops.hpp"
#include "quorvel/engine/subscript.hpp"
#include "quorvel/engine/text.hpp"
#include "quorvel/python/document.hpp"
#include "quorvel/python/engine_errors.hpp"
#include "quorvel/python/item_proxy.hpp"
#include "quorvel/python/list_proxy.hpp"
#include "quorvel/python/reference_frame.hpp"

namespace item_access {

namespace {

using item_ops::SubscriptKey;
using item_proxy::ItemProxy;
using py::ClaimMode;
using py::PyRef;
using reference_frame::settle_after_removal;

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

// A slice's bounds, read before any document is claimed: reading them may run Python code
// (`__index__` of a reference into this very document).
struct SliceBounds {
    Py_ssize_t start = 0;
    Py_ssize_t stop = 0;
    Py_ssize_t step = 1;

    // The positions for a container of `length`, as the interpreter normalises the slice.
    std::vector<std::size_t> positions(std::size_t length, Py_ssize_t& from, Py_ssize_t& to) const {
        from = start;
        to = stop;
        (void)PySlice_AdjustIndices(static_cast<Py_ssize_t>(length), &from, &to, step);
        return list_ops::collect_slice_indices(from, to, step);
    }
};

std::optional<SliceBounds> unpack_slice(PyObject* slice) noexcept {
    SliceBounds bounds;
    if (PySlice_Unpack(slice, &bounds.start, &bounds.stop, &bounds.step) < 0) return std::nullopt;
    return bounds;
}

// What a read subscript names, found under the document's shared claim.
struct ChildKeys {
    std::vector<item_ops::Key> keys;
    bool many = false;  // a slice: a list of references
};

std::optional<ChildKeys> child_keys(const dravine::Item& item, const SubscriptKey& key,
                                    const std::optional<SliceBounds>& bounds) {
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
    if (std::holds_alternative<SubscriptKey::Slice>(key.v)) {
        auto list = list_ops::as_array_like(item, "slicing");
        if (failed(list)) return std::nullopt;
        Py_ssize_t from = 0, to = 0;
        ChildKeys out{{}, true};
        for (std::size_t p :
             bounds->positions(std::get<list_ops::ConstArrayLike>(list).len(), from, to))
            out.keys.push_back(item_ops::Key::index(p));
        return out;
    }
    ordmap::internal_failure("unclassified subscript");
}

// Whether `value` is a reference to the very place `ref[key]` names: storing it there would
// replace the item with a copy of itself, so the store is nothing but a freshness test.
bool names_own_place(const ItemProxy& ref, std::string_view key, PyObject* value) noexcept {
    if (!item_proxy::is_item(value)) return false;
    const ItemProxy& other = *as_proxy(value);
    if (other.doc.get() != ref.doc.get() || other.path.size() != ref.path.size() + 1) return false;
    const item_ops::Key* last = other.path.end() - 1;
    if (!last->is_text() || *last->as_text() != key) return false;
    return std::equal(ref.path.begin(), ref.path.end(), other.path.begin());
}

int delitem(PyObject* self, PyObject* key) {
    ItemProxy& ref = *as_proxy(self);
    // The key first, as a get or a store does: its __index__ may read the document, and a claim
    // it met would be dropped with its other errors, leaving an unusable subscript.
    auto resolved = item_ops::resolve_subscript_key(key);
    if (!resolved) return -1;
    auto self_claim = py::claim<ClaimMode::Exclusive>(&ref);
    if (!self_claim) return -1;
    std::optional<SliceBounds> bounds;
    if (auto* slice = std::get_if<SubscriptKey::Slice>(&resolved->v)) {
        bounds = unpack_slice(slice->slice.get());
        if (!bounds) return -1;
    }
    item_ops::Subscripted kind = item_ops::Subscripted::Other;  // for an unusable subscript
    {
        document::Document& doc = ref.document();
        auto doc_claim = py::claim<ClaimMode::Exclusive>(&doc);
        if (!doc_claim || !ref.check_fresh()) return -1;
        auto walked = item_ops::navigate_path_mut(doc.root_mut(), ref.path);
        if (failed(walked)) return -1;
        dravine::Item& item = *std::get<dravine::Item*>(walked);
        if (auto* text = std::get_if<SubscriptKey::Text>(&resolved->v)) {
            auto affected = item_ops::item_delitem_str(doc.inner, ref.path, item, text->text);
            if (failed(affected)) return -1;
            ref.bump_affected(std::get<list_ops::Affected>(affected));
            return 0;
        }
        if (auto* index = std::get_if<SubscriptKey::Index>(&resolved->v)) {
            auto removed = item_ops::item_delitem_int(doc.inner, item, index->index);
            if (failed(removed)) return -1;
            ref.bump_affected(std::get<list_ops::Removed>(removed).affected);
            settle_after_removal(doc, ref.path, item);
            return 0;
        }
        if (bounds) {
            auto list = list_ops::as_array_like_mut(item, "slice deletion");
            if (failed(list)) return -1;
            const std::size_t length = std::get<list_ops::ArrayLike>(list).len();
            Py_ssize_t from = 0, to = 0;
            std::vector<std::size_t> positions = bounds->positions(length, from, to);
            if (positions.empty()) return 0;
            const std::size_t lowest = *std::min_element(positions.begin(), positions.end());
            (void)list_ops::item_delitem_slice(doc.inner, std::get<list_ops::ArrayLike>(list),
                                               std::move(positions));
            ref.bump_affected(list_ops::Affected::range(lowest, length));
            settle_after_removal(doc, ref.path, item);
            return 0;
        }
        kind = item_ops::subscripted(item);
    }
    // The message may call repr(): made after the claims are released.
    self_claim.reset();
    item_ops::invalid_subscript(std::get<SubscriptKey::Other>(resolved->v), kind);
    return -1;
}

// item[s] = values: the invalidation follows the positions and the number of values.
int setitem_slice(ItemProxy& ref, const SliceBounds& bounds, std::vector<dravine::Item>&& items) {
    auto self_claim = py::claim<ClaimMode::Exclusive>(&ref);
    if (!self_claim) return -1;
    document::Document& doc = ref.document();
    auto doc_claim = py::claim<ClaimMode::Exclusive>(&doc);
    if (!doc_claim || !document::check_fresh(doc, ref.path, ref.stamp)) return -1;
    auto walked = item_ops::navigate_path_mut(doc.root_mut(), ref.path);
    if (failed(walked)) return -1;
    dravine::Item& item = *std::get<dravine::Item*>(walked);
    if (auto deep = item_ops::check_nesting(doc.root(), ref.path, items)) {
        py::set_engine_error(*deep);
        return -1;
    }
    auto list = list_ops::as_array_like_mut(item, "slice assignment");
    if (failed(list)) return -1;
    const std::size_t length = std::get<list_ops::ArrayLike>(list).len();
    Py_ssize_t from = 0, to = 0;
    const std::vector<std::size_t> positions = bounds.positions(length, from, to);
    const std::size_t n = items.size();
    auto edit = list_ops::item_setitem_slice(doc.inner, std::get<list_ops::ArrayLike>(list), from,
                                             to, bounds.step, std::move(items));
    if (failed(edit)) return -1;
    if (n != positions.size()) {
        const std::size_t lowest = positions.empty()
                                       ? static_cast<std::size_t>(from)
                                       : *std::min_element(positions.begin(), positions.end());
        ref.bump_affected(list_ops::Affected::range(lowest, std::max(length, lowest)));
    } else {
        for (std::size_t p : positions)
            ref.bump_child(item_ops::Key::index(p));
    }
    if (std::get<list_ops::SliceEdit>(edit).emptied_tables)
        settle_after_removal(doc, ref.path, item);
    // Tables put in by a slice of steps of one are new, where the slice was.
    if (bounds.step == 1 && n > 0)
        added_tables::after_tables_stored(doc.inner, ref.path, item, static_cast<std::size_t>(from),
                                          n, from == static_cast<Py_ssize_t>(length));
    return 0;
}

// A store at a str that does not encode, the codec's error pending. A table stores keys, so that
// error stands, as for the same text in a value; any other item refuses a text key whatever it
// spells. Always -1.
int refuse_unencodable_key(PyObject* self) {
    if (!py::pending_error_is_ordinary()) return -1;
    PyRef encoding = PyRef::steal(PyErr_GetRaisedException());
    const int table = reference_frame::reading(
        item_proxy::kItemClass, self, [](const dravine::Item& item) -> int {
            if (item.as_table_like()) return 1;
            py::set_engine_error(item_ops::subscript_type_error(item));
            return -1;
        });
    if (table == 1) PyErr_SetRaisedException(encoding.release());
    return -1;
}

int setitem(PyObject* self, PyObject* key, PyObject* value) {
    ItemProxy& ref = *as_proxy(self);
    // Key and value are converted before any claim: they may read this very document.
    // A str is read in place, the common case; the key object outlives the call. One that does
    // not encode fails here with the codec's error, as the same text in a value does.
    std::optional<std::string_view> text_key;
    if (PyUnicode_Check(key)) {
        text_key = item_ops::encoded_utf8(key);
        if (!text_key) return refuse_unencodable_key(self);
    }
    std::optional<SubscriptKey> resolved;
    if (!text_key) {
        resolved = item_ops::resolve_subscript_key(key);
        if (!resolved) return -1;
        if (auto* other = std::get_if<SubscriptKey::Other>(&resolved->v)) {
            // Only an index outside 64 bits is refused by the item's kind: read it first.
            auto kind = item_ops::Subscripted::Other;
            if (other->wide_index) {
                const int found = reference_frame::reading(
                    item_proxy::kItemClass, self, [](const dravine::Item& item) {
                        return static_cast<int>(item_ops::subscripted(item));
                    });
                if (found < 0) return -1;
                kind = static_cast<item_ops::Subscripted>(found);
            }
            item_ops::invalid_store_subscript(*other, kind);
            return -1;
        }
        if (auto* slice = std::get_if<SubscriptKey::Slice>(&resolved->v)) {
            auto bounds = unpack_slice(slice->slice.get());
            if (!bounds) return -1;
            // The values, every one converted before any claim.
            auto items = list_proxy::collect_items(value);
            if (!items) return -1;
            return setitem_slice(ref, *bounds, std::move(*items));
        }
        if (auto* text = std::get_if<SubscriptKey::Text>(&resolved->v)) text_key = text->text;
    }
    if (text_key && names_own_place(ref, *text_key, value)) {
        // `t[k] = t[k]`, and the store Python makes after `t[k] |= m`: nothing to replace.
        auto claim = py::claim<ClaimMode::Shared>(&ref.document());
        if (!claim || !as_proxy(value)->check_fresh()) return -1;
        if (item_ops::find_path(ref.document().root(), as_proxy(value)->path) == nullptr) {
            py::set_engine_error(item_ops::path_no_longer_valid());
            return -1;
        }
        return 0;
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
        const std::size_t first_new = added_tables::append_position(item);
        const bool stores_value = x->is_value();
        auto existed = item_ops::item_setitem_str(item, *text_key, std::move(*x));
        if (failed(existed)) return -1;
        const bool replaced = std::get<bool>(existed);
        if (replaced) ref.bump_child_text(*text_key);
        added_tables::after_entry_set(doc.inner, ref.path, item, first_new, *text_key, replaced,
                                      stores_value);
        return 0;
    }
    const auto& index = std::get<SubscriptKey::Index>(resolved->v);
    auto position = item_ops::item_setitem_int(doc.inner, item, index.index, std::move(*x));
    if (failed(position)) return -1;
    ref.bump_child(std::get<item_ops::Key>(position));
    return 0;
}

}  // namespace

PyObject* getitem(PyObject* self, PyObject* key) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (!py::check_receiver(self, item_proxy::kItemClass)) return nullptr;
        ItemProxy& ref = *as_proxy(self);
        auto self_claim = py::claim<ClaimMode::Shared>(&ref);
        if (!self_claim) return nullptr;
        auto resolved = item_ops::resolve_subscript_key(key);
        if (!resolved) return nullptr;
        std::optional<SliceBounds> bounds;
        if (auto* slice = std::get_if<SubscriptKey::Slice>(&resolved->v)) {
            bounds = unpack_slice(slice->slice.get());
            if (!bounds) return nullptr;
        }
        auto* other = std::get_if<SubscriptKey::Other>(&resolved->v);
        std::optional<ChildKeys> children;
        auto kind = item_ops::Subscripted::Other;  // for the message on an unusable subscript
        PyTypeObject* single_class = nullptr;      // a single child's class, found under the claim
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
                kind = item_ops::subscripted(target);
            } else {
                children = child_keys(target, *resolved, bounds);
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
            item_ops::invalid_subscript(*other, kind);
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
        if (!py::check_receiver(self, item_proxy::kItemClass)) return -1;
        return value == nullptr ? delitem(self, key) : setitem(self, key, value);
    });
}

}  // namespace item_access
