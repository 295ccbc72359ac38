#pragma once

// The frame of a reference's methods: the receiver checked and claimed, its document claimed,
// freshness tested and the path walked, then the method's step under the claims. Shared by the
// reference classes.

#include <Python.h>

#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "quorvel/capi/borrow.hpp"
#include "quorvel/capi/errors.hpp"
#include "quorvel/engine/engine_error.hpp"
#include "quorvel/engine/item_ops.hpp"
#include "quorvel/engine/path.hpp"
#include "quorvel/python/args.hpp"
#include "quorvel/python/document.hpp"
#include "quorvel/python/engine_errors.hpp"
#include "quorvel/python/item_proxy.hpp"

namespace reference_frame {

inline item_proxy::ItemProxy& as_proxy(PyObject* obj) noexcept {
    return *reinterpret_cast<item_proxy::ItemProxy*>(obj);
}

// Sets the Python error of a failed engine result; whether it failed.
template <class T>
bool failed(const engine::Result<T>& result) noexcept {
    if (const auto* error = std::get_if<engine::EngineError>(&result)) {
        py::set_engine_error(*error);
        return true;
    }
    return false;
}

inline bool failed(const engine::Status& status) noexcept {
    if (!status) return false;
    py::set_engine_error(*status);
    return true;
}

// The document as a body under a claim of mode `Doc` sees it: read-only under a shared claim,
// which other threads may hold at once, so that nothing there can change it.
template <py::ClaimMode Doc>
using ClaimedDocument = std::conditional_t<Doc == py::ClaimMode::Shared, const document::Document&,
                                           document::Document&>;

template <py::ClaimMode Doc, class Body>
using FrameResult = decltype(std::declval<Body&>()(std::declval<item_proxy::ItemProxy&>(),
                                                   std::declval<ClaimedDocument<Doc>>()));

// The frame after the receiver check: the receiver claimed on entry (`Receiver`), its document
// claimed (`Doc`), freshness tested, then `body(ref, doc)` under the claims.
template <py::ClaimMode Receiver, py::ClaimMode Doc, class Body>
FrameResult<Doc, Body> claimed(PyObject* self, Body&& body) {
    using R = FrameResult<Doc, Body>;
    item_proxy::ItemProxy& ref = as_proxy(self);
    auto ref_claim = py::claim<Receiver>(&ref);
    if (!ref_claim) return py::failure_value<R>();
    document::Document& doc = ref.document();
    auto doc_claim = py::claim<Doc>(&doc);
    if (!doc_claim || !ref.check_fresh()) return py::failure_value<R>();
    return body(ref, static_cast<ClaimedDocument<Doc>>(doc));
}

// The receiver checked against the class `cls` the method belongs to, then `claimed`.
template <py::ClaimMode Receiver, py::ClaimMode Doc, class Body>
FrameResult<Doc, Body> in_frame(const py::ReceiverClass& cls, PyObject* self, Body&& body) {
    using R = FrameResult<Doc, Body>;
    if (!py::check_receiver(self, cls)) return py::failure_value<R>();
    return claimed<Receiver, Doc>(self, std::forward<Body>(body));
}

// The frame of a property setter: the receiver checked, deletion refused, the new value
// converted by `convert` (a TypeError names the argument `name`), then `body(ref, doc, value)`
// with the receiver shared and its document exclusively claimed. 0, or -1 with the error set.
template <class Convert, class Body>
int setting(const py::ReceiverClass& cls, PyObject* self, PyObject* value, std::string_view name,
            Convert&& convert, Body&& body) {
    if (!py::check_receiver(self, cls)) return -1;
    if (value == nullptr) {
        PyErr_SetString(PyExc_AttributeError, "property has no deleter");
        return -1;
    }
    auto converted = py::convert_arg(name, value, std::forward<Convert>(convert));
    if (!converted) return -1;
    return claimed<py::ClaimMode::Shared, py::ClaimMode::Exclusive>(
        self, [&](item_proxy::ItemProxy& ref, document::Document& doc) -> int {
            return body(ref, doc, *converted);
        });
}

// `body(item)` on the item the reference names, under shared claims.
template <class Body>
auto reading(const py::ReceiverClass& cls, PyObject* self, Body&& body)
    -> decltype(body(std::declval<const dravine::Item&>())) {
    using R = decltype(body(std::declval<const dravine::Item&>()));
    return in_frame<py::ClaimMode::Shared, py::ClaimMode::Shared>(
        cls, self, [&](item_proxy::ItemProxy& ref, const document::Document& doc) {
            auto item = item_ops::navigate_path(doc.root(), ref.path);
            if (failed(item)) return py::failure_value<R>();
            return body(*std::get<const dravine::Item*>(item));
        });
}

// The item at `path` in `doc`, or null with KeyError "path no longer valid" set.
inline dravine::Item* walk_mut(document::Document& doc,
                               std::span<const item_ops::Key> path) noexcept {
    auto item = item_ops::navigate_path_mut(doc.root_mut(), path);
    if (failed(item)) return nullptr;
    return std::get<dravine::Item*>(item);
}

inline const dravine::Item* walk(const document::Document& doc,
                                 std::span<const item_ops::Key> path) noexcept {
    auto item = item_ops::navigate_path(doc.root(), path);
    if (failed(item)) return nullptr;
    return std::get<const dravine::Item*>(item);
}

// After a removal from the item at `path`: an array of tables left without tables becomes
// `key = []`, a dotted or implicit table left empty gets a header of its own.
inline void settle_after_removal(document::Document& doc, std::span<const item_ops::Key> path,
                                 dravine::Item& item) {
    item_ops::keep_emptied_table_written(doc.inner, path, item);
    if (path.empty() || !path.back().is_text()) return;
    if (dravine::Item* container =
            item_ops::find_path_mut(doc.root_mut(), path.first(path.size() - 1)))
        item_ops::settle_emptied_array_of_tables(doc.inner, path.first(path.size() - 1), *container,
                                                 *path.back().as_text());
}

}  // namespace reference_frame
