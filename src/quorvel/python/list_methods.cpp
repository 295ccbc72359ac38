#include "quorvel/python/list_methods.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "quorvel/capi/borrow.hpp"
#include "quorvel/capi/errors.hpp"
#include "quorvel/engine/added_tables.hpp"
#include "quorvel/engine/equality.hpp"
#include "quorvel/engine/from_python.hpp"
#include "quorvel/engine/item_ops.hpp"
#include "quorvel/engine/list_copies.hpp"
#include "quorvel/engine/list_ops.hpp"
#include "quorvel/engine/nesting.hpp"
#include "quorvel/engine/operands.hpp"
#include "quorvel/engine/to_python.hpp"
#include "quorvel/python/args.hpp"
#include "quorvel/python/list_proxy.hpp"
#include "quorvel/python/reference_frame.hpp"

namespace list_methods {

namespace {

using document::Document;
using item_proxy::ItemProxy;
using py::ClaimMode;
using py::PyRef;
using reference_frame::as_proxy;
using reference_frame::failed;

// The arguments of a call, by parameter, null when left out: the common call, positional
// arguments only and as many as the positional parameters take, is taken as it comes; any other
// goes through the full rules and their errors.
struct Args {
    std::array<PyObject*, 3> values{};
    PyObject* operator[](std::size_t index) const noexcept { return values[index]; }
};

std::optional<Args> bind_positional(const py::Signature& sig, PyObject* const* args,
                                    Py_ssize_t nargs, PyObject* kwnames) noexcept {
    const auto given = static_cast<std::size_t>(PyVectorcall_NARGS(nargs));
    std::size_t required = 0;
    std::size_t positional = 0;
    for (const py::Param& p : sig.params) {
        if (p.kind == py::ParamKind::KeywordOnly) continue;
        ++positional;
        if (p.required) ++required;
    }
    Args out;
    if (kwnames == nullptr && given >= required && given <= positional) {
        std::copy(args, args + given, out.values.begin());
        return out;
    }
    // Keyword values are the call's own, which outlives the method.
    auto bound = py::bind(sig, args, nargs, kwnames);
    if (!bound) return std::nullopt;
    std::copy(bound->values.begin(), bound->values.begin() + out.values.size(), out.values.begin());
    return out;
}

// The arguments bound, then the receiver checked: the first steps of every list method.
std::optional<Args> bind_args(const py::Signature& sig, PyObject* self, PyObject* const* args,
                              Py_ssize_t nargs, PyObject* kwnames) noexcept {
    auto bound = bind_positional(sig, args, nargs, kwnames);
    if (bound && !py::check_receiver(self, list_proxy::kListItemClass)) return std::nullopt;
    return bound;
}

// The receiver's document claimed exclusively, the receiver found fresh, its path walked and its
// item seen as a list for `op`; then `body(doc, item, list)`. The caller holds the receiver.
template <class Body>
PyObject* writing(ItemProxy& ref, std::string_view op, Body&& body) {
    Document& doc = ref.document();
    auto doc_claim = py::claim<ClaimMode::Exclusive>(&doc);
    if (!doc_claim || !ref.check_fresh()) return nullptr;
    dravine::Item* item = reference_frame::walk_mut(doc, ref.path);
    if (item == nullptr) return nullptr;
    auto list = list_ops::as_array_like_mut(*item, op);
    if (failed(list)) return nullptr;
    return body(doc, *item, std::get<list_ops::ArrayLike>(list));
}

// The same under a shared claim: `body(doc, list)`.
template <class Body>
PyObject* reading(ItemProxy& ref, std::string_view op, Body&& body) {
    Document& doc = ref.document();
    auto doc_claim = py::claim<ClaimMode::Shared>(&doc);
    if (!doc_claim || !ref.check_fresh()) return nullptr;
    const dravine::Item* item = reference_frame::walk(doc, ref.path);
    if (item == nullptr) return nullptr;
    auto list = list_ops::as_array_like(*item, op);
    if (failed(list)) return nullptr;
    return body(doc, std::get<list_ops::ConstArrayLike>(list));
}

bool nested_too_deep(const Document& doc, const ItemProxy& ref, const dravine::Item& x) {
    if (auto deep = item_ops::check_nesting(doc.root(), ref.path, x)) {
        py::set_engine_error(*deep);
        return true;
    }
    return false;
}

// The same for values going into `list`, a result of + that is to stand in a document of its own.
bool nested_too_deep(const dravine::Item& list, const std::vector<dravine::Item>& items) {
    return failed(item_ops::NestingPlace::root_entry(list).check_all(items));
}

// Whether an element equals `x`, by the equality of TOML items with Python objects; nullopt
// with the error set when a comparison raised.
auto equal_to(PyObject* x) {
    return [x](const dravine::Item& element) -> std::optional<bool> {
        int eq = 0;
        if (const dravine::Value* value = element.as_value()) {
            eq = equality::value_eq(*value, x);
        } else if (const dravine::Table* table = element.as_table()) {
            eq = equality::table_eq(*table, x);
        }
        if (eq < 0) return std::nullopt;
        return eq == 1;
    };
}

// The position of the first element equal to `x` from start to stop, as an int.
PyObject* position_result(
    const std::variant<std::size_t, engine::EngineError, list_ops::ComparisonFailed>& found) {
    if (const auto* error = std::get_if<engine::EngineError>(&found)) {
        py::set_engine_error(*error);
        return nullptr;
    }
    if (std::holds_alternative<list_ops::ComparisonFailed>(found)) return nullptr;
    return PyLong_FromSize_t(std::get<std::size_t>(found));
}

// A list operand of + (besides the ListItem): a list, a list subclass or a ListItem.
bool is_list_like(PyObject* obj) noexcept {
    return PyList_Check(obj) || list_proxy::is_list_item(obj);
}

// None or absent: no bound.
std::optional<std::optional<std::int64_t>> bound_arg(std::string_view name, PyObject* value) {
    if (value == nullptr || value == Py_None) return std::optional<std::int64_t>();
    auto bound = py::convert_arg(name, value, py::to_i64);
    if (!bound) return std::nullopt;
    return std::optional<std::int64_t>(*bound);
}

std::optional<std::uint64_t> to_u64(PyObject* obj) noexcept {
    PyRef index = PyRef::steal(PyNumber_Index(obj));
    if (!index) return std::nullopt;
    const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

// A copy of the item the reference names, read under its document's shared claim. The caller
// holds the reference.
std::optional<dravine::Item> copy_of(const ItemProxy& ref) {
    return item_proxy::clone_item(ref);
}

// The result of +, * and ListItem.parse: a reference to a copy in a document of its own. An
// array of tables left with no table is written as an empty array, as everywhere else.
PyObject* detached(dravine::Item list) {
    list_ops::settle_empty_array_of_tables(list);
    return item_proxy::detached_reference(std::move(list));
}

// lst + other: the receiver's copy, then the other operand's elements: copied with their
// formatting from a ListItem of the same kind, otherwise converted as extend converts them.
PyObject* concat(PyObject* left, PyObject* right) {
    std::optional<dravine::Item> copy;
    {
        ItemProxy& ref = as_proxy(left);
        auto claim = py::claim<ClaimMode::Shared>(&ref);
        if (!claim) return nullptr;
        copy = copy_of(ref);
        if (!copy) return nullptr;
    }
    auto target = list_ops::as_array_like_mut(*copy, "__add__()");
    if (failed(target)) return nullptr;
    if (list_proxy::is_list_item(right)) {
        std::optional<dravine::Item> other = operands::services().copy_item(right);
        if (!other) return nullptr;
        auto source = list_ops::as_array_like(*other, "__add__()");
        if (failed(source)) return nullptr;
        if (list_ops::append_copies(std::get<list_ops::ArrayLike>(target),
                                    std::get<list_ops::ConstArrayLike>(source), 1))
            return detached(std::move(*copy));
    }
    auto items = list_proxy::collect_items(right);
    if (!items || nested_too_deep(*copy, *items)) return nullptr;
    if (failed(list_ops::item_extend(std::get<list_ops::ArrayLike>(target), std::move(*items))))
        return nullptr;
    return detached(std::move(*copy));
}

// other + lst: an empty list of the receiver's kind, the other operand's elements converted as
// extend converts them, then the receiver's elements with their formatting.
PyObject* concat_reflected(PyObject* left, PyObject* right) {
    auto items = list_proxy::collect_items(left);
    if (!items) return nullptr;
    std::optional<dravine::Item> copy;
    {
        ItemProxy& ref = as_proxy(right);
        auto claim = py::claim<ClaimMode::Shared>(&ref);
        if (!claim) return nullptr;
        copy = copy_of(ref);
        if (!copy) return nullptr;
    }
    auto source = list_ops::as_array_like(*copy, "__radd__()");
    if (failed(source)) return nullptr;
    const auto& elements = std::get<list_ops::ConstArrayLike>(source);
    dravine::Item result = elements.is_array_of_tables()
                               ? dravine::Item(dravine::ArrayOfTables())
                               : dravine::Item(dravine::Value(dravine::Array()));
    if (nested_too_deep(result, *items)) return nullptr;
    auto target = list_ops::as_array_like_mut(result, "__radd__()");
    if (failed(target)) return nullptr;
    const auto& list = std::get<list_ops::ArrayLike>(target);
    if (failed(list_ops::item_extend(list, std::move(*items)))) return nullptr;
    list_ops::append_copies(list, elements, 1);
    return detached(std::move(result));
}

// Whether `n` can count a repetition: anything with __index__. Any other operand is of the wrong
// type, and the operator answers NotImplemented.
bool is_count(PyObject* n) noexcept {
    return PyIndex_Check(n) != 0;
}

// lst * n: a copy holding n copies of the elements (none for n < 1).
PyObject* repeat(PyObject* receiver, PyObject* n) {
    ItemProxy& ref = as_proxy(receiver);
    auto claim = py::claim<ClaimMode::Shared>(&ref);
    if (!claim) return nullptr;
    const auto times = py::to_i64(n);
    if (!times) return nullptr;
    std::optional<dravine::Item> copy = copy_of(ref);
    if (!copy) return nullptr;
    claim.reset();
    if (*times < 1) {
        auto list = list_ops::as_array_like_mut(*copy, "clear()");
        if (failed(list)) return nullptr;
        list_ops::remove_all(std::get<list_ops::ArrayLike>(list));
    } else if (*times > 1) {
        auto list = list_ops::as_array_like_mut(*copy, "__mul__()");
        if (failed(list)) return nullptr;
        const auto& elements = std::get<list_ops::ArrayLike>(list);
        list_ops::append_copies(elements, elements, static_cast<std::size_t>(*times - 1));
    }
    return detached(std::move(*copy));
}

// The body of extend and +=: the values are converted before anything is claimed, so they may
// be read from this very list or document.
bool extend_with(PyObject* self, PyObject* values) {
    auto items = list_proxy::collect_items(values);
    if (!items) return false;
    ItemProxy& ref = as_proxy(self);
    auto claim = py::claim<ClaimMode::Exclusive>(&ref);
    if (!claim) return false;
    PyRef done = PyRef::steal(
        writing(ref, "extend()",
                [&](Document& doc, dravine::Item& item, list_ops::ArrayLike list) -> PyObject* {
                    if (failed(item_ops::check_nesting(doc.root(), ref.path, *items)))
                        return nullptr;
                    const std::size_t first_new = list.len();
                    if (failed(list_ops::item_extend(list, std::move(*items)))) return nullptr;
                    added_tables::after_tables_stored(doc.inner, ref.path, item, first_new,
                                                      list.len() - first_new, true);
                    Py_RETURN_NONE;
                }));
    return static_cast<bool>(done);
}

}  // namespace

PyObject* pop(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"index", py::ParamKind::PositionalOnly, false}};
        static constexpr py::Signature sig{"ListItem.pop()", params};
        auto bound = bind_args(sig, self, args, nargs, kwnames);
        if (!bound) return nullptr;
        ItemProxy& ref = as_proxy(self);
        auto claim = py::claim<ClaimMode::Exclusive>(&ref);
        if (!claim) return nullptr;
        // The index is read before the document is claimed: a reference's value, or an
        // __index__, may read this very document.
        std::optional<std::int64_t> index;
        if (PyObject* given = (*bound)[0]; given != nullptr && given != Py_None) {
            PyRef operand = PyRef::new_ref(given);
            if (operands::is_reference(operands::kind_of(given))) {
                operand = operands::services().plain_value(given);
                if (!operand) return nullptr;
            }
            index = py::to_i64(operand.get());
            if (!index) return nullptr;
        }
        return writing(
            ref, "pop()",
            [&](Document& doc, dravine::Item& item, list_ops::ArrayLike list) -> PyObject* {
                auto position = list_ops::pop_position(list.len(), index);
                if (failed(position)) return nullptr;
                const std::size_t p = std::get<std::size_t>(position);
                // Converted in place: an element Python cannot hold stays where it is.
                PyRef value = PyRef::steal(item_ops::item_to_py(list.elements()[p]));
                if (!value) return nullptr;
                auto removed = list_ops::item_remove_at(doc.inner, list, p);
                if (failed(removed)) return nullptr;
                const auto& out = std::get<list_ops::Removed>(removed);
                ref.bump_affected(out.affected);
                if (out.emptied_tables) reference_frame::settle_after_removal(doc, ref.path, item);
                return value.release();
            });
    });
}

PyObject* append(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"value", py::ParamKind::PositionalOnly}};
        static constexpr py::Signature sig{"ListItem.append()", params};
        auto bound = bind_args(sig, self, args, nargs, kwnames);
        if (!bound) return nullptr;
        // Converted before the receiver is claimed: the value may be the receiver itself, or
        // name a place in its document.
        auto x = py::convert_arg("value", (*bound)[0], item::Item::extract);
        if (!x) return nullptr;
        ItemProxy& ref = as_proxy(self);
        auto claim = py::claim<ClaimMode::Exclusive>(&ref);
        if (!claim) return nullptr;
        return writing(
            ref, "append()",
            [&](Document& doc, dravine::Item& item, list_ops::ArrayLike list) -> PyObject* {
                if (nested_too_deep(doc, ref, *x)) return nullptr;
                const std::size_t first_new = list.len();
                if (failed(list_ops::item_append(list, std::move(*x)))) return nullptr;
                added_tables::after_tables_stored(doc.inner, ref.path, item, first_new, 1, true);
                Py_RETURN_NONE;
            });
    });
}

PyObject* insert(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"index", py::ParamKind::PositionalOnly},
                                               {"value", py::ParamKind::PositionalOnly}};
        static constexpr py::Signature sig{"ListItem.insert()", params};
        auto bound = bind_args(sig, self, args, nargs, kwnames);
        if (!bound) return nullptr;
        // Both before the receiver is claimed, as in append.
        auto index = py::convert_arg("index", (*bound)[0], py::to_i64);
        if (!index) return nullptr;
        auto x = py::convert_arg("value", (*bound)[1], item::Item::extract);
        if (!x) return nullptr;
        ItemProxy& ref = as_proxy(self);
        auto claim = py::claim<ClaimMode::Exclusive>(&ref);
        if (!claim) return nullptr;
        return writing(
            ref, "insert()",
            [&](Document& doc, dravine::Item& item, list_ops::ArrayLike list) -> PyObject* {
                if (nested_too_deep(doc, ref, *x)) return nullptr;
                std::size_t at = list.len();
                auto shifted = list_ops::item_insert(list, *index, std::move(*x));
                if (failed(shifted)) return nullptr;
                // Appended when no element moved.
                const auto& affected = std::get<std::optional<list_ops::Affected>>(shifted);
                if (affected) {
                    ref.bump_affected(*affected);
                    at = affected->as_range()->start;
                }
                added_tables::after_tables_stored(doc.inner, ref.path, item, at, 1, !affected);
                Py_RETURN_NONE;
            });
    });
}

PyObject* remove(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"value", py::ParamKind::PositionalOnly}};
        static constexpr py::Signature sig{"ListItem.remove()", params};
        auto bound = bind_args(sig, self, args, nargs, kwnames);
        if (!bound) return nullptr;
        ItemProxy& ref = as_proxy(self);
        // A reference into the receiver's document is compared as a detached copy: the
        // receiver itself is held exclusively while the elements are compared with it.
        PyRef value = PyRef::new_ref((*bound)[0]);
        if (item_proxy::is_item(value.get()) && as_proxy(value.get()).doc.get() == ref.doc.get()) {
            auto copy = operands::services().copy_item(value.get());
            if (!copy) return nullptr;
            value = PyRef::steal(item_proxy::detached_reference(std::move(*copy)));
            if (!value) return nullptr;
        }
        auto claim = py::claim<ClaimMode::Exclusive>(&ref);
        if (!claim) return nullptr;
        // The search runs Python code (the value's __eq__), which may read the document: it
        // runs under a shared claim, the removal under a later exclusive one. An edit that
        // moves or replaces elements advances the generation: seen between the two, the
        // search starts again.
        for (;;) {
            std::size_t position = 0;
            std::uint64_t searched_at = 0;
            PyObject* found = reading(
                ref, "remove()", [&](Document& doc, list_ops::ConstArrayLike list) -> PyObject* {
                    auto at = list_ops::item_index(list, equal_to(value.get()));
                    PyObject* result = position_result(at);
                    if (result != nullptr) {
                        position = std::get<std::size_t>(at);
                        searched_at = doc.generation;
                    }
                    return result;
                });
            if (found == nullptr) return nullptr;
            Py_DECREF(found);
            bool moved = false;
            PyObject* done = writing(
                ref, "remove()",
                [&](Document& doc, dravine::Item& item, list_ops::ArrayLike list) -> PyObject* {
                    if (doc.generation != searched_at) {
                        moved = true;
                        Py_RETURN_NONE;
                    }
                    auto removed = list_ops::item_remove_at(doc.inner, list, position);
                    if (failed(removed)) return nullptr;
                    const auto& out = std::get<list_ops::Removed>(removed);
                    ref.bump_affected(out.affected);
                    if (out.emptied_tables)
                        reference_frame::settle_after_removal(doc, ref.path, item);
                    Py_RETURN_NONE;
                });
            if (done == nullptr || !moved) return done;
            Py_DECREF(done);
        }
    });
}

PyObject* extend(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"values", py::ParamKind::PositionalOnly}};
        static constexpr py::Signature sig{"ListItem.extend()", params};
        auto bound = bind_args(sig, self, args, nargs, kwnames);
        if (!bound) return nullptr;
        if (!extend_with(self, (*bound)[0])) return nullptr;
        Py_RETURN_NONE;
    });
}

PyObject* count(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"value", py::ParamKind::PositionalOnly}};
        static constexpr py::Signature sig{"ListItem.count()", params};
        auto bound = bind_args(sig, self, args, nargs, kwnames);
        if (!bound) return nullptr;
        ItemProxy& ref = as_proxy(self);
        auto claim = py::claim<ClaimMode::Shared>(&ref);
        if (!claim) return nullptr;
        return reading(ref, "count()", [&](Document&, list_ops::ConstArrayLike list) -> PyObject* {
            auto n = list_ops::item_count(list, equal_to((*bound)[0]));
            if (std::holds_alternative<list_ops::ComparisonFailed>(n)) return nullptr;
            return PyLong_FromSize_t(std::get<std::size_t>(n));
        });
    });
}

PyObject* index(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"value", py::ParamKind::PositionalOnly},
                                               {"start", py::ParamKind::PositionalOnly, false},
                                               {"stop", py::ParamKind::PositionalOnly, false}};
        static constexpr py::Signature sig{"ListItem.index()", params};
        auto bound = bind_args(sig, self, args, nargs, kwnames);
        if (!bound) return nullptr;
        ItemProxy& ref = as_proxy(self);
        auto claim = py::claim<ClaimMode::Shared>(&ref);
        if (!claim) return nullptr;
        auto start = bound_arg("start", (*bound)[1]);
        if (!start) return nullptr;
        auto stop = bound_arg("stop", (*bound)[2]);
        if (!stop) return nullptr;
        return reading(ref, "index()", [&](Document&, list_ops::ConstArrayLike list) {
            return position_result(
                list_ops::item_index(list, equal_to((*bound)[0]), *start, *stop));
        });
    });
}

PyObject* set_multiline(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"indent", py::ParamKind::KeywordOnly, false}};
        static constexpr py::Signature sig{"ListItem.set_multiline()", params};
        auto bound = bind_args(sig, self, args, nargs, kwnames);
        if (!bound) return nullptr;
        ItemProxy& ref = as_proxy(self);
        auto claim = py::claim<ClaimMode::Exclusive>(&ref);
        if (!claim) return nullptr;
        std::uint64_t indent = 4;
        if ((*bound)[0] != nullptr) {
            auto given = py::convert_arg("indent", (*bound)[0], to_u64);
            if (!given) return nullptr;
            indent = *given;
        }
        return writing(ref, "set_multiline()",
                       [&](Document&, dravine::Item&, list_ops::ArrayLike list) -> PyObject* {
                           // Every element gets its own run of spaces: refused before any change
                           // when they could not all be held.
                           if (!list.is_array_of_tables() && list.len() > 0 &&
                               (indent >= std::numeric_limits<std::size_t>::max() / 2 ||
                                !list_ops::fits_in_memory(list.len() + 1, indent + 1)))
                               throw std::bad_alloc();
                           list_ops::item_set_multiline(list, static_cast<std::size_t>(indent));
                           Py_RETURN_NONE;
                       });
    });
}

PyObject* add(PyObject* left, PyObject* right) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (list_proxy::is_list_item(left) && is_list_like(right)) return concat(left, right);
        if (list_proxy::is_list_item(right) && is_list_like(left))
            return concat_reflected(left, right);
        Py_RETURN_NOTIMPLEMENTED;
    });
}

PyObject* multiply(PyObject* left, PyObject* right) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (list_proxy::is_list_item(left) && is_count(right)) return repeat(left, right);
        if (list_proxy::is_list_item(right) && is_count(left)) return repeat(right, left);
        Py_RETURN_NOTIMPLEMENTED;
    });
}

PyObject* inplace_add(PyObject* self, PyObject* other) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (!list_proxy::is_list_item(self)) Py_RETURN_NOTIMPLEMENTED;
        if (!extend_with(self, other)) return nullptr;
        return Py_NewRef(self);
    });
}

PyObject* inplace_multiply(PyObject* self, PyObject* n) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (!list_proxy::is_list_item(self) || !is_count(n)) Py_RETURN_NOTIMPLEMENTED;
        ItemProxy& ref = as_proxy(self);
        // Refused, the claim raises: answering NotImplemented would let Python bind the name
        // to a detached repetition while the document stays as it was.
        auto claim = py::claim<ClaimMode::Exclusive>(&ref);
        if (!claim) return nullptr;
        const auto times = py::to_i64(n);
        if (!times) return nullptr;
        if (*times == 1) return Py_NewRef(self);
        if (*times < 1) {
            PyObject* done =
                writing(ref, "clear()",
                        [&](Document& doc, dravine::Item& item, list_ops::ArrayLike) -> PyObject* {
                            if (failed(item_ops::item_clear(doc.inner, ref.path, item)))
                                return nullptr;
                            reference_frame::settle_after_removal(doc, ref.path, item);
                            ref.bump_self();
                            Py_RETURN_NONE;
                        });
            if (done == nullptr) return nullptr;
            Py_DECREF(done);
            return Py_NewRef(self);
        }
        // Copied from the array itself under the one exclusive claim: no other edit can come
        // between the copy and the write.
        PyObject* done = writing(
            ref, "__imul__()", [&](Document& doc, dravine::Item& item, list_ops::ArrayLike list) {
                const std::size_t first_new = list.len();
                list_ops::append_copies(list, list, static_cast<std::size_t>(*times - 1));
                added_tables::after_tables_stored(doc.inner, ref.path, item, first_new,
                                                  list.len() - first_new, true);
                return Py_NewRef(Py_None);
            });
        if (done == nullptr) return nullptr;
        Py_DECREF(done);
        return Py_NewRef(self);
    });
}

}  // namespace list_methods
