/*
 * Implements the protocol slots, methods and comment accessors of `Item` references. Each entry
 * point runs inside py::guarded and reaches its item through reference_frame. `reading` hands a
 * callback the item the reference names, `in_frame` hands it the reference and its document under
 * the two listed claim modes, and `setting` is given py::to_text_or_none to convert the assigned
 * value. Failures set a Python error and return null or -1. Block comments are placed by where the
 * entry sits in its parent, and the file's leading comment block is joined to the first entry's
 * comment.
 */
#include "quorvel/python/item_protocol.hpp"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dravine/encode.hpp"
#include "quorvel/capi/borrow.hpp"
#include "quorvel/capi/errors.hpp"
#include "quorvel/capi/text.hpp"
#include "quorvel/engine/comments.hpp"
#include "quorvel/engine/equality.hpp"
#include "quorvel/engine/item_ops.hpp"
#include "quorvel/engine/operands.hpp"
#include "quorvel/engine/subscript.hpp"
#include "quorvel/engine/text.hpp"
#include "quorvel/engine/to_python.hpp"
#include "quorvel/python/args.hpp"
#include "quorvel/python/document.hpp"
#include "quorvel/python/engine_errors.hpp"
#include "quorvel/python/item_proxy.hpp"
#include "quorvel/python/reference_frame.hpp"

namespace item_protocol {

namespace {

using document::Document;
using item_proxy::ItemProxy;
using py::ClaimMode;
using py::PyRef;

using reference_frame::as_proxy;
using reference_frame::failed;
using reference_frame::in_frame;
using reference_frame::reading;
using reference_frame::walk;
using reference_frame::walk_mut;

// An absent text becomes None; otherwise the text is decoded as UTF-8.
PyObject* optional_text(const std::optional<std::string>& text) noexcept {
    if (!text) Py_RETURN_NONE;
    return py::str_from_utf8(*text);
}

// `x` compared with each element of an array or array of tables; -1 with the error set.
int list_contains(const dravine::Item& item, PyObject* x) {
    // Only value elements are compared. A match (1) or a failure (-1) ends the scan at once.
    if (const dravine::Array* array = item.as_array()) {
        for (const dravine::Item& element : array->values) {
            const dravine::Value* value = element.as_value();
            if (value == nullptr) continue;
            const int eq = equality::value_eq(*value, x);
            if (eq != 0) return eq;
        }
        return 0;
    }
    // Reached only for an array of tables: contains calls this for no other kind.
    for (const dravine::Item& element : item.as_array_of_tables()->values) {
        const dravine::Table* table = element.as_table();
        if (table == nullptr) continue;
        const int eq = equality::table_eq(*table, x);
        if (eq != 0) return eq;
    }
    return 0;
}

// The index of the last segment when it names element 0 of an array of tables held under a text
// key: the block comment above the first header belongs to that key in its table.
bool names_first_table(const Document& doc, std::span<const item_ops::Key> path) {
    // Example: for the path ["servers", 0], where servers is an array of tables, the result is
    // true. For ["servers", 1], or for an index right under the root, it is false.
    if (path.size() < 2 || !path.back().is_index() || *path.back().as_index() != 0) return false;
    if (!path[path.size() - 2].is_text()) return false;
    const dravine::Item* container = item_ops::find_path(doc.root(), path.first(path.size() - 1));
    return container != nullptr && container->is_array_of_tables();
}

// A table the writer gives no header line: a comment set above it would be lost. (A dotted
// table's comment goes above its first key/value line.)
engine::Status refuse_headerless(const dravine::Item* item, bool in_array,
                                 std::optional<std::string_view> c) {
    // Nothing is refused when the comment is being removed (no `c`), when the item is not a table,
    // when it is dotted, or when the writer gives it a header line.
    const dravine::Table* table = item != nullptr ? item->as_table() : nullptr;
    if (!c || table == nullptr || table->dotted || dravine::encode::writes_header(*table, in_array))
        return std::nullopt;
    return engine::EngineError::value_error(
        "cannot set a comment on an implicit table: it has no header line to hold it");
}

}  // namespace

// The item's rendered TOML text, as item_text produces it.
PyObject* as_toml(PyObject* self, PyObject*) noexcept {
    return py::guarded([&]() -> PyObject* {
        return reading(item_proxy::kItemClass, self, [](const dravine::Item& item) -> PyObject* {
            return py::str_from_utf8(item_ops::item_text(item));
        });
    });
}

// item_len gives no length for kinds that have none, such as a plain scalar value. Those raise
// TypeError here instead of returning a size.
Py_ssize_t length(PyObject* self) noexcept {
    return py::guarded([&]() -> Py_ssize_t {
        return reading(item_proxy::kItemClass, self, [](const dravine::Item& item) -> Py_ssize_t {
            if (auto n = item_ops::item_len(item)) return static_cast<Py_ssize_t>(*n);
            py::set_engine_error(engine::EngineError::type_error(
                engine::concat({"TOML ", item.type_name(),
                                " item has no len() (use .value to get the Python object)"})));
            return -1;
        });
    });
}

// Table-like items yield their keys and arrays yield element references. Both are collected into a
// list under the read, and the iterator runs over that list, so later edits do not change what
// this iteration yields.
PyObject* iter(PyObject* self) noexcept {
    return py::guarded([&]() -> PyObject* {
        PyRef list = reading(item_proxy::kItemClass, self, [&](const dravine::Item& item) -> PyRef {
            auto kind = item_ops::item_iter_kind(item);
            if (failed(kind)) return {};
            PyRef out = PyRef::steal(PyList_New(0));
            if (!out) return {};
            if (auto* keys =
                    std::get_if<std::vector<std::string>>(&std::get<item_ops::IterKind>(kind))) {
                for (const std::string& key : *keys) {
                    PyRef text = PyRef::steal(py::str_from_utf8(key));
                    if (!text || PyList_Append(out.get(), text.get()) < 0) return {};
                }
                return out;
            }
            // The element references, made under this claim with the generation of now.
            ItemProxy& ref = as_proxy(self);
            Document& doc = ref.document();
            const std::size_t n = std::get<std::size_t>(std::get<item_ops::IterKind>(kind));
            for (std::size_t i = 0; i < n; ++i) {
                const dravine::Item* child =
                    item_ops::find_path(item, std::span<const item_ops::Key>());
                const item_ops::Key key = item_ops::Key::index(i);
                child = item_ops::find_path(item, std::span(&key, 1));
                // A position that no longer resolves is skipped instead of failing the iteration.
                if (child == nullptr) continue;
                // Each element gets its own PendingReference, which is moved into the new
                // reference it counts.
                document::PendingReference counted(doc);
                PyRef element = PyRef::steal(
                    item_proxy::new_reference(item_proxy::class_for(*child), ref.path.child(key),
                                              ref.doc, doc.generation, std::move(counted)));
                if (!element || PyList_Append(out.get(), element.get()) < 0) return {};
            }
            return out;
        });
        if (!list) return nullptr;
        // The returned iterator is over the snapshot list, not over the document.
        return PyObject_GetIter(list.get());
    });
}

// For table-like items, a key that is not a str is simply not contained (0). Only a failed key
// extraction raises.
int contains(PyObject* self, PyObject* x) noexcept {
    return py::guarded([&]() -> int {
        return reading(item_proxy::kItemClass, self, [&](const dravine::Item& item) -> int {
            if (item.as_table_like()) {
                item_ops::KeyText key = item_ops::extract_key_str(x);
                if (key.failed()) return -1;
                if (!key.is_text()) return 0;
                return item.as_table_like()->contains_key(key.text) ? 1 : 0;
            }
            if (!item.as_array() && !item.is_array_of_tables()) {
                py::set_engine_error(item_ops::unsupported_op(item, "'in'"));
                return -1;
            }
            // A reference operand by its current plain value.
            PyRef operand = PyRef::new_ref(x);
            // A reference is compared by its plain value so that it can match an element stored in
            // the array. If that value cannot be read, the read fails.
            if (operands::is_reference(operands::kind_of(x))) {
                operand = operands::services().plain_value(x);
                if (!operand) return -1;
            }
            return list_contains(item, operand.get());
        });
    });
}

// Truth follows item_bool for every kind; no error is raised here.
int truth(PyObject* self) noexcept {
    return py::guarded([&]() -> int {
        return reading(item_proxy::kItemClass, self,
                       [](const dravine::Item& item) { return item_ops::item_bool(item) ? 1 : 0; });
    });
}

// Strings, booleans and integers are turned into text directly, without a full conversion. For
// example, the integer 42 gives "42", and a bool gives "True" or "False".
PyObject* str(PyObject* self) noexcept {
    return py::guarded([&]() -> PyObject* {
        PyRef value = reading(item_proxy::kItemClass, self, [](const dravine::Item& item) -> PyRef {
            if (const dravine::Value* v = item.as_value()) {
                if (const auto* s = v->get_if<dravine::Formatted<dravine::CompactString>>())
                    return PyRef::steal(py::str_from_utf8(s->value.str()));
                if (const auto* b = v->get_if<dravine::Formatted<bool>>())
                    return PyRef::steal(PyUnicode_FromString(b->value ? "True" : "False"));
                if (const auto* i = v->get_if<dravine::Formatted<std::int64_t>>())
                    return PyRef::steal(PyUnicode_FromString(std::to_string(i->value).c_str()));
            }
            return PyRef::steal(item_ops::item_to_py(item));
        });
        if (!value) return nullptr;
        // str() is called after `reading` has returned, on a plain Python object, so any Python
        // code it runs does so outside the read.
        return PyObject_Str(value.get());
    });
}

// The repr text comes entirely from item_repr.
PyObject* repr(PyObject* self) noexcept {
    return py::guarded([&]() -> PyObject* {
        return reading(item_proxy::kItemClass, self, [](const dravine::Item& item) -> PyObject* {
            return py::str_from_utf8(item_ops::item_repr(item));
        });
    });
}

// Only == is computed here, from item_eq. != negates a full == comparison. Orderings return
// NotImplemented, so Python asks the other operand.
PyObject* richcompare(PyObject* self, PyObject* other, int op) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (!item_proxy::is_item(self)) Py_RETURN_NOTIMPLEMENTED;
        if (op == Py_NE) {
            // The full == comparison, the other operand's own __eq__ included.
            PyRef eq = PyRef::steal(PyObject_RichCompare(self, other, Py_EQ));
            if (!eq) return nullptr;
            const int truth = PyObject_IsTrue(eq.get());
            if (truth < 0) return nullptr;
            return PyBool_FromLong(!truth);
        }
        if (op != Py_EQ) Py_RETURN_NOTIMPLEMENTED;
        const int eq = reading(item_proxy::kItemClass, self, [&](const dravine::Item& item) {
            return equality::item_eq(item, other);
        });
        if (eq < 0) return nullptr;
        return PyBool_FromLong(eq);
    });
}

// Both claims are exclusive because the item is changed. On a failed clear the engine error is
// raised, and settle_after_removal and bump_self are skipped.
PyObject* clear(PyObject* self, PyObject*) noexcept {
    return py::guarded([&]() -> PyObject* {
        return in_frame<ClaimMode::Exclusive, ClaimMode::Exclusive>(
            item_proxy::kItemClass, self, [&](ItemProxy& ref, Document& doc) -> PyObject* {
                dravine::Item* item = walk_mut(doc, ref.path);
                if (item == nullptr || failed(item_ops::item_clear(doc.inner, ref.path, *item)))
                    return nullptr;
                // This runs after the clear, on the now empty item, before the reference's own
                // stamp is changed.
                reference_frame::settle_after_removal(doc, ref.path, *item);
                ref.bump_self();
                Py_RETURN_NONE;
            });
    });
}

// Only arrays and table-like items are reformatted; any other item is left as it is and None is
// still returned. No stamp is changed.
PyObject* fmt(PyObject* self, PyObject*) noexcept {
    return py::guarded([&]() -> PyObject* {
        return in_frame<ClaimMode::Shared, ClaimMode::Exclusive>(
            item_proxy::kItemClass, self, [&](ItemProxy& ref, Document& doc) -> PyObject* {
                dravine::Item* item = walk_mut(doc, ref.path);
                if (item == nullptr) return nullptr;
                if (dravine::Array* array = item->as_array()) {
                    array->fmt();
                } else if (auto table = item->as_table_like()) {
                    table->fmt();
                }
                Py_RETURN_NONE;
            });
    });
}

// The root has no place for a block comment and always reads None.
PyObject* get_comment(PyObject* self, void*) noexcept {
    return py::guarded([&]() -> PyObject* {
        return in_frame<ClaimMode::Shared, ClaimMode::Shared>(
            item_proxy::kItemClass, self, [&](ItemProxy& ref, const Document& doc) -> PyObject* {
                const std::span<const item_ops::Key> path = ref.path;
                if (path.empty()) Py_RETURN_NONE;
                // In a file just read, the first entry's comment starts with the file's.
                const std::string_view block = comments::file_block_before(doc.inner, path);
                const auto text = [&](std::optional<std::string> comment) {
                    return optional_text(comments::with_file_block(block, std::move(comment)));
                };
                // An entry under a text key keeps its comment in its container, stored against
                // that key.
                if (const std::string* key = path.back().as_text()) {
                    const dravine::Item* container = walk(doc, path.first(path.size() - 1));
                    if (container == nullptr) return nullptr;
                    return text(comments::get_block_comment(*container, *key));
                }
                // For the first table of an array of tables, the comment is stored against the
                // array's key. Example: ["servers", 0] reads the comment of key "servers" in the
                // root.
                if (names_first_table(doc, path)) {
                    const dravine::Item* holder = walk(doc, path.first(path.size() - 2));
                    if (holder == nullptr) return nullptr;
                    return text(
                        comments::get_block_comment(*holder, *path[path.size() - 2].as_text()));
                }
                const dravine::Item* item = walk(doc, path);
                if (item == nullptr) return nullptr;
                // Other tables carry the comment at their header; values carry it in their prefix
                // decoration. Anything else has none.
                if (const dravine::Table* table = item->as_table())
                    return text(comments::get_header_block_comment(*table));
                if (const dravine::Value* value = item->as_value())
                    return text(comments::get_element_block_comment(value->decor().prefix));
                Py_RETURN_NONE;
            });
    });
}

namespace {

// The block comment `c` set above the entry at `path` (the file's first comment lines aside).
int set_block(Document& doc, std::span<const item_ops::Key> path,
              std::optional<std::string_view> c) {
    // The placement follows the same order of cases as get_comment, so a comment that is set reads
    // back from the same place.
    if (const std::string* key = path.back().as_text()) {
        dravine::Item* container = walk_mut(doc, path.first(path.size() - 1));
        if (container == nullptr) return -1;
        return failed(comments::set_block_comment(*container, *key, c)) ? -1 : 0;
    }
    if (names_first_table(doc, path)) {
        dravine::Item* holder = walk_mut(doc, path.first(path.size() - 2));
        if (holder == nullptr) return -1;
        return failed(comments::set_block_comment(*holder, *path[path.size() - 2].as_text(), c))
                   ? -1
                   : 0;
    }
    dravine::Item* item = walk_mut(doc, path);
    if (item == nullptr) return -1;
    if (dravine::Table* table = item->as_table())
        return failed(comments::set_header_block_comment(*table, c)) ? -1 : 0;
    if (dravine::Value* v = item->as_value())
        return failed(comments::set_element_block_comment(v->decor().prefix, c)) ? -1 : 0;
    // An item that is neither a table nor a value is left unchanged, and this still counts as
    // success.
    return 0;
}

}  // namespace

// None removes the comment. Setting a comment on the root raises TypeError, and a comment on a
// table without a header line is refused.
int set_comment(PyObject* self, PyObject* value, void*) noexcept {
    return py::guarded([&]() -> int {
        return reference_frame::setting(
            item_proxy::kItemClass, self, value, "value", py::to_text_or_none,
            [&](ItemProxy& ref, Document& doc, std::optional<std::string_view> c) -> int {
                const std::span<const item_ops::Key> path = ref.path;
                if (path.empty()) {
                    PyErr_SetString(PyExc_TypeError, "cannot set comment on root");
                    return -1;
                }
                // The last segment being an index tells the writer the table is an element of an
                // array of tables.
                if (failed(refuse_headerless(item_ops::find_path(doc.root(), path),
                                             path.back().is_index(), c)))
                    return -1;
                // In a file just read, the first entry's comment starts with the file's: the new
                // comment replaces both.
                const bool replaces_file_block =
                    !comments::file_block_before(doc.inner, path).empty();
                const int done = set_block(doc, path, c);
                // The file's block is dropped only once the new comment is stored, so a failed
                // store keeps it.
                if (done == 0 && replaces_file_block) doc.inner.as_table_mut().decor.prefix.reset();
                return done;
            });
    });
}

// The comment held in the element's slot of its container is tried first. Only when that gives no
// text is the item's own comment used.
PyObject* get_inline_comment(PyObject* self, void*) noexcept {
    return py::guarded([&]() -> PyObject* {
        return in_frame<ClaimMode::Shared, ClaimMode::Shared>(
            item_proxy::kItemClass, self, [&](ItemProxy& ref, const Document& doc) -> PyObject* {
                auto in_slot = item_proxy::element_inline_comment(ref.path, doc.root());
                if (failed(in_slot)) return nullptr;
                if (auto& text = std::get<std::optional<std::string>>(in_slot))
                    return optional_text(text);
                const dravine::Item* item = walk(doc, ref.path);
                if (item == nullptr) return nullptr;
                return optional_text(comments::get_inline_comment(*item));
            });
    });
}

int set_inline_comment(PyObject* self, PyObject* value, void*) noexcept {
    return py::guarded([&]() -> int {
        return reference_frame::setting(
            item_proxy::kItemClass, self, value, "value", py::to_text_or_none,
            [&](ItemProxy& ref, Document& doc, std::optional<std::string_view> c) -> int {
                // When the comment is removed, `part` stays empty, and that empty text is what the
                // setters below store.
                std::string part;
                if (c) {
                    auto checked = comments::validate_inline_comment(*c);
                    if (failed(checked)) return -1;
                    part = std::move(std::get<std::string>(checked));
                }
                const std::span<const item_ops::Key> path = ref.path;
                if (path.size() >= 2) {
                    dravine::Item* container = walk_mut(doc, path.first(path.size() - 1));
                    if (container == nullptr) return -1;
                    // A text key under an array, or an index under a container that is not an
                    // array, falls through to the item's own comment below.
                    if (const std::size_t* index = path.back().as_index()) {
                        if (dravine::Array* array = container->as_array()) {
                            // A last element without a comma after it keeps its comment in its
                            // own suffix: that one is replaced, so there are never two.
                            dravine::Value* element = array->get_mut(*index);
                            if (element == nullptr ||
                                !comments::replace_value_inline_comment(*element, part))
                                comments::set_array_inline_comment(*array, *index, part);
                            return 0;
                        }
                    } else if (dravine::InlineTable* table = container->as_inline_table()) {
                        dravine::Value* entry = table->get_mut(*path.back().as_text());
                        // Written as dotted keys, a dotted table has no line of its own.
                        const dravine::InlineTable* inner =
                            entry != nullptr ? entry->as_inline_table() : nullptr;
                        // Only a new comment is refused for a dotted inline table; removing one is
                        // allowed.
                        if (c && inner != nullptr && inner->dotted) {
                            py::set_engine_error(*comments::refuse_lineless_inline_comment(true));
                            return -1;
                        }
                        // If the entry's own suffix holds no comment to replace, the table's slot
                        // for the key takes it.
                        if (entry == nullptr ||
                            !comments::replace_value_inline_comment(*entry, part))
                            comments::set_inline_table_inline_comment(*table,
                                                                      *path.back().as_text(), part);
                        return 0;
                    }
                }
                // Root, top-level entries and every case not handled above set the comment on the
                // item itself, which is told whether it is an array element.
                dravine::Item* item = walk_mut(doc, path);
                if (item == nullptr) return -1;
                return failed(comments::set_inline_comment(*item, c,
                                                           !path.empty() && path.back().is_index()))
                           ? -1
                           : 0;
            });
    });
}

}  // namespace item_protocol
