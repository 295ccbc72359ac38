/*
 * Defines the base Python Item type, an instance of which holds a document object, a key path into
 * its tree and a freshness stamp. class_for picks the concrete type from the kind of item the path
 * reaches, and into_typed resolves the path under a shared claim before allocating the reference.
 * Mutating callers use the bump_ methods to advance the document's generation, stamping the
 * document's trie only when other references could become stale. A detached reference wraps a lone
 * value in a new document under the key "_", which is how parse builds values. clone_item copies
 * the referenced value for reuse elsewhere, stripping container line breaks and carrying the
 * element's inline comment along.
 */
#include "quorvel/python/item_proxy.hpp"

#include <atomic>
#include <string>

#include "dravine/value_parse.hpp"
#include "quorvel/capi/errors.hpp"
#include "quorvel/engine/comments.hpp"
#include "quorvel/engine/to_python.hpp"
#include "quorvel/python/args.hpp"
#include "quorvel/python/classes.hpp"
#include "quorvel/python/dict_proxy.hpp"
#include "quorvel/python/engine_errors.hpp"
#include "quorvel/python/item_access.hpp"
#include "quorvel/python/item_protocol.hpp"
#include "quorvel/python/list_proxy.hpp"
#include "quorvel/python/scalar_proxy.hpp"

namespace item_proxy {

using py::PyRef;

namespace {

constexpr const char* kDoc =
    "A live reference to a TOML value inside a Document.\n\n"
    "Items are obtained by indexing a Document or another Item:\n\n"
    "    port = doc[\"server\"][\"port\"]\n"
    "    doc[\"server\"][\"port\"] = 8080\n\n"
    "Every Item is one of three concrete subtypes \u2014 ``DictItem`` for tables,\n"
    "``ListItem`` for arrays, or ``ScalarItem`` for plain values \u2014 which can\n"
    "be narrowed with ``isinstance`` if needed.  Without narrowing, the full\n"
    "set of dict-like, list-like, and scalar methods is available directly\n"
    "on Item and will raise at runtime if called on the wrong kind.\n\n"
    "Under the hood, an Item is really a path into the Document. An Item can\n"
    "become stale when a mutation to the Document changes the value that the\n"
    "Item points at.  Using a stale Item raises a ``RuntimeError``.";

// Text-signature form again; parse is registered as a static method, so it is called on the class.
constexpr const char* kParseDoc =
    "parse(text)\n--\n\n"
    "Parse a TOML value fragment, preserving its representation.\n\n"
    "Use this when you need a specific TOML representation that can't be\n"
    "expressed through plain Python types, e.g. hex integers or literal strings:\n\n"
    "    doc[\"mask\"] = Item.parse(\"0xFF\")\n"
    "    doc[\"msg\"]  = Item.parse(\"'''multi\\nline'''\")";

constexpr const char* kValueDoc =
    "The underlying data as a native Python object (int, str, list, dict, etc).";

// The key of the single root entry of a detached document.
constexpr std::string_view DETACHED_KEY = "_";

// Relies on every instance of this type being allocated with ItemProxy's layout; the spec's basic
// size is sizeof(ItemProxy).
ItemProxy* as_proxy(PyObject* obj) noexcept {
    return reinterpret_cast<ItemProxy*>(obj);
}

}  // namespace

// Kinds are tested in order: standard or inline table gives the dict type, array or array of
// tables gives the list type, and anything else gives the scalar type.
PyTypeObject* class_for(const dravine::Item& item) noexcept {
    // A reference to a table is mostly used at once (`doc[s][k] = v`): its record is asked for
    // now, so that the load overlaps the interpreter's work until the next call.
    if (const dravine::Table* table = item.as_table()) {
        // The record may straddle two lines: both are asked for.
        ordmap::prefetch_lines<false>(&table->items, sizeof table->items);
        return dict_proxy::dict_item_type();
    }
    if (const dravine::InlineTable* table = item.as_inline_table()) {
        __builtin_prefetch(&table->items);
        return dict_proxy::dict_item_type();
    }
    if (item.as_array() != nullptr || item.as_array_of_tables() != nullptr) {
        return list_proxy::list_item_type();
    }
    return scalar_proxy::scalar_item_type();
}

// Takes ownership of the path, the document reference and the pending count by moving them into
// the new instance.
PyObject* new_reference(PyTypeObject* cls, item_ops::Path&& path, PyRef doc, std::uint64_t stamp,
                        document::PendingReference counted) noexcept {
    // A null class yields null without allocating; doc and counted, held by value, are released
    // when this returns.
    if (cls == nullptr) return nullptr;
    return reinterpret_cast<PyObject*>(
        py::alloc_instance<ItemProxy>(cls, std::move(path), std::move(doc), stamp, counted));
}

namespace {

// Verifies the receiver is an Item and takes a shared claim on it; value_of then claims the
// document and checks freshness itself.
PyObject* item_value(PyObject* self, void*) noexcept {
    return py::guarded([&]() -> PyObject* {
        if (!py::check_receiver(self, kItemClass)) return nullptr;
        auto claim = py::claim<py::ClaimMode::Shared>(as_proxy(self));
        if (!claim) return nullptr;
        return value_of(*as_proxy(self));
    });
}

// Receives no self because parse is static; the single parameter "text" may come by position or
// keyword, and conversion failures return null with the error set.
PyObject* item_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"text"}};
        static constexpr py::Signature sig{"Item.parse()", params};
        auto bound = py::bind(sig, args, nargs, kwnames);
        if (!bound) return nullptr;
        auto text = py::convert_arg("text", (*bound)[0], py::to_text);
        if (!text) return nullptr;
        return parse_detached(*text);
    });
}

// parse's fastcall-with-keywords signature differs from PyCFunction, so it is cast through a plain
// function pointer; the all-null entry ends the table.
PyMethodDef methods[] = {
    {"as_toml", &item_protocol::as_toml, METH_NOARGS, item_protocol::kAsTomlDoc},
    {"clear", &item_protocol::clear, METH_NOARGS, item_protocol::kClearDoc},
    {"fmt", &item_protocol::fmt, METH_NOARGS, item_protocol::kFmtDoc},
    {"parse", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&item_parse)),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, kParseDoc},
    {nullptr, nullptr, 0, nullptr},
};

// value has no setter and is read-only; both comment properties are read-write.
PyGetSetDef getset[] = {
    {"value", &item_value, nullptr, kValueDoc, nullptr},
    {"comment", &item_protocol::get_comment, &item_protocol::set_comment,
     item_protocol::kCommentDoc, nullptr},
    {"inline_comment", &item_protocol::get_inline_comment, &item_protocol::set_inline_comment,
     item_protocol::kInlineCommentDoc, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Subscript and assignment share the mapping slots for all kinds, and the length slot also serves
// len().
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(kDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc<ItemProxy>)},
    // Defines equality; without a hash operation it is unhashable.
    {Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)},
    {Py_tp_methods, methods},
    {Py_tp_getset, getset},
    {Py_mp_subscript, reinterpret_cast<void*>(&item_access::getitem)},
    {Py_mp_ass_subscript, reinterpret_cast<void*>(&item_access::ass_subscript)},
    {Py_mp_length, reinterpret_cast<void*>(&item_protocol::length)},
    {Py_tp_iter, reinterpret_cast<void*>(&item_protocol::iter)},
    {Py_sq_contains, reinterpret_cast<void*>(&item_protocol::contains)},
    {Py_nb_bool, reinterpret_cast<void*>(&item_protocol::truth)},
    {Py_tp_str, reinterpret_cast<void*>(&item_protocol::str)},
    {Py_tp_repr, reinterpret_cast<void*>(&item_protocol::repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&item_protocol::richcompare)},
    {0, nullptr},
};

// BASETYPE lets the concrete item types derive from this one, while DISALLOW_INSTANTIATION stops
// Item() from Python, so instances come only through new_reference.
PyType_Spec spec = {
    "quorvel.Item",
    static_cast<int>(sizeof(ItemProxy)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    slots,
};

// Passed to get_or_make_type as the cache for the created type object.
std::atomic<PyObject*> type_slot{nullptr};

}  // namespace

PyTypeObject* item_type() noexcept {
    return py::get_or_make_type(type_slot, spec, nullptr);
}

bool is_item(PyObject* obj) noexcept {
    return py::is_instance(obj, kItemClass);
}

// Delegates to the document, comparing this reference's path and stamp against the stamps recorded
// for it.
bool ItemProxy::check_fresh() const noexcept {
    return document::check_fresh(document(), path, stamp);
}

// The stamping steps skip the trie when this reference is the only one: nobody else could be
// made stale.

void ItemProxy::bump_child(const item_ops::Key& key) {
    document::Document& d = document();
    const std::uint64_t g = d.next_generation();
    if (d.referenced_beyond(1)) d.trie.stamp_child(path, key, g);
}

// Same as bump_child, with the text wrapped as a key.
void ItemProxy::bump_child_text(std::string_view key) {
    document::Document& d = document();
    const std::uint64_t g = d.next_generation();
    if (d.referenced_beyond(1)) d.trie.stamp_child(path, item_ops::Key::text(key), g);
}

// Adopting g keeps this reference fresh after the mutation it made, while other references at or
// below the path are stamped past their own stamps.
void ItemProxy::bump_self() {
    document::Document& d = document();
    const std::uint64_t g = d.next_generation();
    if (d.referenced_beyond(1)) d.trie.stamp(path, g);
    stamp = g;
}

// A single affected key is handled as a child bump; otherwise as_range is assumed non-null, and
// the range from start to end is stamped.
void ItemProxy::bump_affected(const list_ops::Affected& affected) {
    if (const auto* key = affected.as_key()) {
        bump_child(*key);
        return;
    }
    const auto& range = *affected.as_range();
    document::Document& d = document();
    // With other references alive, bump_range stamps the range and returns the stamp to adopt;
    // alone, only a new generation is taken.
    stamp = d.referenced_beyond(1) ? document::bump_range(d, path, range.start, range.end)
                                   : d.next_generation();
}

PyObject* into_typed(item_ops::Path&& path, PyRef doc, std::uint64_t stamp,
                     document::PendingReference counted) noexcept {
    return py::guarded([&]() -> PyObject* {
        auto* d = reinterpret_cast<document::Document*>(doc.get());
        PyTypeObject* cls = nullptr;
        {
            auto claim = py::claim<py::ClaimMode::Shared>(d);
            if (!claim) return nullptr;
            const dravine::Item* item = item_ops::find_path(d->root(), path);
            // A path that no longer resolves raises the engine's path-no-longer-valid error and
            // creates nothing.
            if (item == nullptr) {
                claim->release();
                py::set_engine_error(item_ops::path_no_longer_valid());
                return nullptr;
            }
            cls = class_for(*item);
        }
        return new_reference(cls, std::move(path), std::move(doc), stamp, std::move(counted));
    });
}

PyObject* make_child_typed(const item_ops::Path& parent, PyObject* doc, std::uint64_t stamp,
                           item_ops::Key key, document::PendingReference counted) noexcept {
    return py::guarded([&]() -> PyObject* {
        // new_ref adds a reference to the borrowed doc, and the child path is built by appending
        // key to a copy of parent.
        return into_typed(parent.child(std::move(key)), PyRef::new_ref(doc), stamp,
                          std::move(counted));
    });
}

PyObject* child_proxy_typed(const ItemProxy& ref, item_ops::Key key) noexcept {
    // The pending count is taken before the claim, so it exists whatever happens next and goes
    // into the new reference.
    document::PendingReference counted(ref.document());
    std::uint64_t now = 0;
    {
        auto claim = py::claim<py::ClaimMode::Shared>(&ref.document());
        if (!claim) return nullptr;
        // The child starts with the document's current generation as its stamp, so it is fresh at
        // the moment of creation.
        now = ref.document().generation;
    }
    return make_child_typed(ref.path, ref.doc.get(), now, std::move(key), std::move(counted));
}

// Under a shared claim, a stale reference returns null and a dangling path raises
// path-no-longer-valid; otherwise the item is converted to a native Python object.
PyObject* value_of(const ItemProxy& ref) noexcept {
    return py::guarded([&]() -> PyObject* {
        document::Document& d = ref.document();
        auto claim = py::claim<py::ClaimMode::Shared>(&d);
        if (!claim) return nullptr;
        if (!ref.check_fresh()) return nullptr;
        const dravine::Item* item = item_ops::find_path(d.root(), ref.path);
        if (item == nullptr) {
            py::set_engine_error(item_ops::path_no_longer_valid());
            return nullptr;
        }
        return item_ops::item_to_py(*item);
    });
}

// Only elements have an inline comment stored on their container; a path of fewer than two keys
// yields none.
engine::Result<std::optional<std::string>> element_inline_comment(std::span<const item_ops::Key> p,
                                                                  const dravine::Item& root) {
    if (p.size() < 2) return std::optional<std::string>{};
    const dravine::Item* parent = item_ops::find_path(root, p.first(p.size() - 1));
    if (parent == nullptr) return item_ops::path_no_longer_valid();
    const item_ops::Key& last = p.back();
    // With a text key, only an inline-table parent holds such a comment; a key of a standard table
    // yields none.
    if (const std::string* key = last.as_text()) {
        if (const dravine::InlineTable* table = parent->as_inline_table()) {
            return comments::get_inline_table_inline_comment(*table, *key);
        }
        return std::optional<std::string>{};
    }
    if (const dravine::Value* value = parent->as_value()) {
        // A non-text key is taken as an index: for path ["a", 2] with an array at "a", the comment
        // after element 2 is returned.
        return comments::get_array_inline_comment(*value, *last.as_index());
    }
    return std::optional<std::string>{};
}

namespace {

// An array element's decor holds the array's line breaks, and its prefix the comment of the
// element before it: in front of or after a value elsewhere they would break its line. The
// prefix goes; the suffix keeps what stands before its first line break. An empty prefix goes
// too: the first element of a one-line array stood right after "[", and elsewhere it would be
// glued to what comes before it (`b =1`, `[1, 2,1]`).
void drop_line_breaks(dravine::Decor& decor) {
    // A prefix "\n  " or "" is dropped, a prefix " " is kept, and a decor part that is not a plain
    // string stays as it is.
    if (decor.prefix) {
        const auto text = decor.prefix->as_str();
        if (text && (text->empty() || text->find('\n') != std::string_view::npos))
            decor.prefix.reset();
    }
    if (decor.suffix) {
        const auto text = decor.suffix->as_str();
        // A suffix " # c\n  " becomes " # c", while a suffix with no line break is kept whole.
        const std::size_t nl = text ? text->find('\n') : std::string_view::npos;
        if (nl != std::string_view::npos) decor.suffix = dravine::RawString(text->substr(0, nl));
    }
}

}  // namespace

// Returns nullopt with a Python error set on a failed claim, a stale reference, a dangling path or
// a thrown exception.
std::optional<dravine::Item> clone_item(const ItemProxy& ref) noexcept {
    try {
        document::Document& d = ref.document();
        auto claim = py::claim<py::ClaimMode::Shared>(&d);
        if (!claim) return std::nullopt;
        if (!ref.check_fresh()) return std::nullopt;
        const dravine::Item* item = item_ops::find_path(d.root(), ref.path);
        if (item == nullptr) {
            py::set_engine_error(item_ops::path_no_longer_valid());
            return std::nullopt;
        }
        dravine::Item copy = *item;
        // Only values are cleaned; tables and arrays of tables keep their decor.
        if (dravine::Value* value = copy.as_value()) drop_line_breaks(value->decor());
        auto comment = element_inline_comment(ref.path, d.root());
        if (const auto* error = std::get_if<engine::EngineError>(&comment)) {
            py::set_engine_error(*error);
            return std::nullopt;
        }
        const auto& text = std::get<std::optional<std::string>>(comment);
        if (text) {
            // An element leaving its container takes the comment written after it along.
            if (dravine::Value* value = copy.as_value()) value->decor().set_suffix(" " + *text);
        }
        return copy;
    } catch (...) {
        // The function is noexcept, so any C++ exception becomes the current Python error here.
        py::set_error_from_current_exception();
        return std::nullopt;
    }
}

// The value becomes the only entry of a fresh document under the key "_", and the reference points
// at that entry with stamp 0.
PyObject* detached_reference(dravine::Item value) noexcept {
    return py::guarded([&]() -> PyObject* {
        // Built as a root table first, so that the document learns the order of the tables the
        // value brings.
        dravine::Table root;
        root.doc_position = 0;
        root.insert(DETACHED_KEY, std::move(value));
        dravine::DocumentMut tree(std::move(root));
        PyRef doc =
            PyRef::steal(reinterpret_cast<PyObject*>(document::from_inner(std::move(tree))));
        if (!doc) return nullptr;
        item_ops::Path path;
        path.emplace_back(DETACHED_KEY);
        // The pending count is taken on the newly built document so that the returned reference
        // counts against it.
        document::PendingReference counted(*reinterpret_cast<document::Document*>(doc.get()));
        return into_typed(std::move(path), std::move(doc), 0, std::move(counted));
    });
}

// The kind of the result follows from the parsed value: "0xFF" gives a scalar reference, "[1, 2]"
// a list and "{a = 1}" a dict.
PyObject* parse_detached(std::string_view text) noexcept {
    return py::guarded([&]() -> PyObject* {
        auto parsed = dravine::value_from_str(text);
        if (!parsed) {
            // A parse failure raises the parse error and builds no document.
            py::set_parse_error(parsed.error());
            return nullptr;
        }
        return detached_reference(dravine::Item(std::move(parsed).value()));
    });
}

// Backs the typed parse methods: the text is parsed as by Item.parse, and the result is kept only
// if its type is expected or a subclass.
PyObject* parse_as(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   const py::Signature& sig, std::string_view class_name, std::string_view kind,
                   PyTypeObject* expected) noexcept {
    return py::guarded([&]() -> PyObject* {
        auto bound = py::bind(sig, args, nargs, kwnames);
        if (!bound) return nullptr;
        auto text = py::convert_arg("text", (*bound)[0], py::to_text);
        if (!text) return nullptr;
        // A null expected type returns null after the arguments are bound but before any parsing.
        if (expected == nullptr) return nullptr;
        PyRef result = PyRef::steal(parse_detached(*text));
        if (!result) return nullptr;
        if (PyObject_TypeCheck(result.get(), expected)) return result.release();
        // The qualified name is read before result is dropped, because it comes from the result's
        // type.
        PyRef got = PyRef::steal(PyType_GetQualName(Py_TYPE(result.get())));
        result.reset();  // its detached document goes with it
        if (!got) return nullptr;
        // Widths are passed with %.*s because string_view data need not end in a null byte, giving
        // for example "DictItem.parse() requires a table value, got " followed by the result
        // type's qualified name.
        PyErr_Format(PyExc_ValueError, "%.*s.parse() requires a %.*s value, got %U",
                     static_cast<int>(class_name.size()), class_name.data(),
                     static_cast<int>(kind.size()), kind.data(), got.get());
        return nullptr;
    });
}

}  // namespace item_proxy
