/*
 * Defines the Document heap class, a Python object that holds a dravine::DocumentMut together with
 * the generation counter and trie used to mark references stale. Most slots run through
 * with_entry_claim, which checks the receiver and takes a shared claim for reading or an exclusive
 * one for fmt and clear. Subscripting, the mapping methods and the merge operators come from
 * document_access and document_merge. Mutations that invalidate references draw a new generation
 * and stamp the affected paths in the trie, and check_fresh tests a reference's stamp against it.
 */
#include "quorvel/python/document.hpp"

#include <atomic>
#include <string>
#include <type_traits>
#include <utility>

#include "quorvel/capi/errors.hpp"
#include "quorvel/engine/item_ops.hpp"
#include "quorvel/engine/to_python.hpp"
#include "quorvel/python/args.hpp"
#include "quorvel/python/classes.hpp"
#include "quorvel/python/document_access.hpp"
#include "quorvel/python/document_compare.hpp"
#include "quorvel/python/document_merge.hpp"
#include "quorvel/python/engine_errors.hpp"
#include "quorvel/python/views.hpp"

namespace document {

namespace {

using py::PyRef;

constexpr const char* kDoc =
    "Document(data=None)\n--\n\n"
    "A TOML document that preserves formatting when edited.\n\n"
    "Create an empty document with ``Document()``, or from a dict with\n"
    "``Document({\"key\": \"value\"})``.  To round-trip an existing TOML file\n"
    "use ``Document.parse(text)`` which retains comments and whitespace.";

constexpr const char* kParseDoc =
    "parse(text)\n--\n\n"
    "Parse a TOML string into a Document, preserving formatting.\n\n"
    "This is the main entry point for editing existing TOML files:\n"
    "comments, whitespace, and style are retained so that only the\n"
    "values you change are affected when you call ``doc.as_toml()``.";
constexpr const char* kAsTomlDoc =
    "as_toml($self)\n--\n\nReturn the document serialised as a TOML string.";
constexpr const char* kFmtDoc =
    "fmt($self)\n--\n\n"
    "Normalize formatting of the document's top-level entries.\n\n"
    "This only reformats root-level key/value entries. It does not recurse\n"
    "into nested tables or arrays; call `.fmt()` on a nested `Item` if you\n"
    "want to reformat that value specifically.\n"
    "Useful after mutations that leave awkward top-level whitespace.\n"
    "Note: comments on formatted root-level entries are removed.";
constexpr const char* kCopyDoc = "__copy__($self)\n--\n\n";
constexpr const char* kDeepCopyDoc = "__deepcopy__($self, _memo=None)\n--\n\n";
constexpr const char* kClearDoc = "clear($self)\n--\n\n";
constexpr const char* kValueDoc = "The entire document as a native Python dict.";

Document* as_doc(PyObject* self) noexcept {
    return reinterpret_cast<Document*>(self);
}

// Runs `body(doc)` under a claim of `Mode` taken on entry; the claim ends with the call. Under a
// shared claim, which other threads may hold at once, the body sees the document read-only.
template <py::ClaimMode Mode, class Body>
auto with_entry_claim(PyObject* self, Body&& body) noexcept {
    using Seen = std::conditional_t<Mode == py::ClaimMode::Shared, const Document&, Document&>;
    using R = decltype(body(std::declval<Seen>()));
    // Seen is const Document& under a shared claim, so a shared body cannot write. When the
    // receiver check or the claim fails, failure_value gives the error value for the body's return
    // type R.
    return py::guarded([&]() -> R {
        if (!py::check_receiver(self, kDocumentClass)) return py::failure_value<R>();
        auto claim = py::claim<Mode>(as_doc(self));
        if (!claim) return py::failure_value<R>();
        return body(static_cast<Seen>(*as_doc(self)));
    });
}

// The exact byte count is passed, so text with embedded NULs is not cut short; invalid UTF-8 sets
// a UnicodeDecodeError.
PyObject* text_to_py(const std::string& text) noexcept {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// data is optional and is null when omitted; document_access::construct builds the instance from
// it.
PyObject* document_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"data", py::ParamKind::PositionalOrKeyword, false}};
        static constexpr py::Signature sig{"Document.__new__()", params};
        auto bound = py::bind(sig, args, kwargs);
        if (!bound) return nullptr;
        (void)type;  // final class: always a Document
        return document_access::construct((*bound)[0]);
    });
}

PyObject* doc_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {{"text"}};
        static constexpr py::Signature sig{"Document.parse()", params};
        auto bound = py::bind(sig, args, nargs, kwnames);
        if (!bound) return nullptr;
        auto text = py::convert_arg("text", (*bound)[0], py::to_text);
        if (!text) return nullptr;
        // A failed parse sets the error from the parser's report; a successful one moves the tree
        // into a fresh Document, which is null if allocation fails.
        auto parsed = dravine::DocumentMut::from_str(*text);
        if (!parsed) {
            py::set_parse_error(parsed.error());
            return nullptr;
        }
        return reinterpret_cast<PyObject*>(from_inner(std::move(parsed).value()));
    });
}

PyObject* doc_as_toml(PyObject* self, PyObject*) noexcept {
    return with_entry_claim<py::ClaimMode::Shared>(
        self, [](const Document& doc) { return text_to_py(doc.inner.to_string()); });
}

PyObject* doc_str(PyObject* self) noexcept {
    return with_entry_claim<py::ClaimMode::Shared>(self, [](const Document& doc) -> PyObject* {
        PyRef dict = PyRef::steal(item_ops::table_to_pydict(doc.inner.as_table()));
        return dict ? PyObject_Str(dict.get()) : nullptr;
    });
}

PyObject* doc_repr(PyObject* self) noexcept {
    return with_entry_claim<py::ClaimMode::Shared>(self, [](const Document& doc) -> PyObject* {
        // Only top-level entries of the root table are counted; nested entries are not.
        return PyUnicode_FromFormat("Document(%zu keys)", doc.inner.as_table().len());
    });
}

Py_ssize_t doc_len(PyObject* self) noexcept {
    return with_entry_claim<py::ClaimMode::Shared>(self, [](const Document& doc) -> Py_ssize_t {
        return static_cast<Py_ssize_t>(doc.inner.as_table().len());
    });
}

int doc_bool(PyObject* self) noexcept {
    // Truthiness follows a dict: an empty root table is falsy.
    return with_entry_claim<py::ClaimMode::Shared>(
        self, [](const Document& doc) -> int { return doc.inner.as_table().is_empty() ? 0 : 1; });
}

PyObject* doc_value(PyObject* self, void*) noexcept {
    return with_entry_claim<py::ClaimMode::Shared>(
        self, [](const Document& doc) { return item_ops::table_to_pydict(doc.inner.as_table()); });
}

PyObject* doc_fmt(PyObject* self, PyObject*) noexcept {
    // fmt rewrites the tree, so it needs the exclusive claim; no generation is drawn, so existing
    // references are not marked stale by it.
    return with_entry_claim<py::ClaimMode::Exclusive>(self, [](Document& doc) -> PyObject* {
        doc.inner.as_table_mut().fmt();
        Py_RETURN_NONE;
    });
}

// A shared claim is enough, because copy_of only reads the source.
PyObject* doc_copy(PyObject* self, PyObject*) noexcept {
    return with_entry_claim<py::ClaimMode::Shared>(
        self, [](const Document& doc) { return reinterpret_cast<PyObject*>(copy_of(doc)); });
}

template <views::ViewKind Kind>
PyObject* doc_view(PyObject* self, PyObject*) noexcept {
    // No claim is taken here; the view receives the document object and the empty path, which is
    // the root.
    return py::guarded([&]() -> PyObject* {
        if (!py::check_receiver(self, kDocumentClass)) return nullptr;
        return views::make_view(Kind, self, item_ops::Path());
    });
}

// _memo is bound only to validate the call and is otherwise unused; the deep copy is the same
// whole-tree copy as __copy__.
PyObject* doc_deepcopy(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) noexcept {
    return py::guarded([&]() -> PyObject* {
        static constexpr py::Param params[] = {
            {"_memo", py::ParamKind::PositionalOrKeyword, false}};
        static constexpr py::Signature sig{"Document.__deepcopy__()", params};
        if (!py::bind_method(kDocumentClass, self, sig, args, nargs, kwnames)) return nullptr;
        return doc_copy(self, nullptr);
    });
}

PyObject* doc_clear(PyObject* self, PyObject*) noexcept {
    return with_entry_claim<py::ClaimMode::Exclusive>(self, [](Document& doc) -> PyObject* {
        (void)item_ops::item_clear(doc.inner, {}, doc.root_mut());
        // The root lies on every path: every reference and view made before goes stale.
        const std::uint64_t g = doc.next_generation();
        // The generation is drawn even when no stamp is made, so references made later carry a
        // newer one; stamping the empty path covers everything beneath the root.
        if (doc.referenced_beyond(0)) doc.trie.stamp({}, g);
        Py_RETURN_NONE;
    });
}

// Fastcall functions are stored by casting through void (*)(); METH_FASTCALL | METH_KEYWORDS tells
// Python their real signature.
PyMethodDef methods[] = {
    {"parse", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&doc_parse)),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, kParseDoc},
    {"as_toml", &doc_as_toml, METH_NOARGS, kAsTomlDoc},
    {"fmt", &doc_fmt, METH_NOARGS, kFmtDoc},
    {"__copy__", &doc_copy, METH_NOARGS, kCopyDoc},
    {"__deepcopy__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&doc_deepcopy)),
     METH_FASTCALL | METH_KEYWORDS, kDeepCopyDoc},
    {"clear", &doc_clear, METH_NOARGS, kClearDoc},
    {"keys", &doc_view<views::ViewKind::Keys>, METH_NOARGS, "keys($self)\n--\n\n"},
    {"items", &doc_view<views::ViewKind::Items>, METH_NOARGS, "items($self)\n--\n\n"},
    {"values", &doc_view<views::ViewKind::Values>, METH_NOARGS, "values($self)\n--\n\n"},
    {"update", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&document_merge::update)),
     METH_FASTCALL | METH_KEYWORDS, document_merge::kUpdateDoc},
    {"get", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&document_access::get)),
     METH_FASTCALL | METH_KEYWORDS, document_access::kGetDoc},
    {"pop", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&document_access::pop)),
     METH_FASTCALL | METH_KEYWORDS, document_access::kPopDoc},
    {"popitem", &document_access::popitem, METH_NOARGS, document_access::kPopitemDoc},
    {"setdefault",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&document_access::setdefault)),
     METH_FASTCALL | METH_KEYWORDS, document_access::kSetdefaultDoc},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getset[] = {
    {"value", &doc_value, nullptr, kValueDoc, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(kDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc<Document>)},
    {Py_tp_new, reinterpret_cast<void*>(&document_new)},
    // Defines equality; without a hash operation it is unhashable.
    {Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&document_compare::richcompare)},
    {Py_tp_str, reinterpret_cast<void*>(&doc_str)},
    {Py_tp_repr, reinterpret_cast<void*>(&doc_repr)},
    {Py_mp_length, reinterpret_cast<void*>(&doc_len)},
    {Py_mp_subscript, reinterpret_cast<void*>(&document_access::getitem)},
    {Py_mp_ass_subscript, reinterpret_cast<void*>(&document_access::ass_subscript)},
    {Py_sq_contains, reinterpret_cast<void*>(&document_access::contains)},
    {Py_tp_iter, reinterpret_cast<void*>(&document_access::iter)},
    {Py_nb_bool, reinterpret_cast<void*>(&doc_bool)},
    {Py_nb_or, reinterpret_cast<void*>(&document_merge::binary_or)},
    {Py_nb_inplace_or, reinterpret_cast<void*>(&document_merge::inplace_or)},
    {Py_tp_methods, methods},
    {Py_tp_getset, getset},
    {0, nullptr},
};

// Py_TPFLAGS_MAPPING lets instances match mapping patterns in match statements; without
// Py_TPFLAGS_BASETYPE the class cannot be subclassed.
PyType_Spec spec = {
    "quorvel.Document",
    static_cast<int>(sizeof(Document)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_MAPPING,
    slots,
};

// Null until document_type first succeeds; get_or_make_type publishes the class here.
std::atomic<PyObject*> type_slot{nullptr};

}  // namespace

// No base is given, so Document derives from object; the class is made on the first call.
PyTypeObject* document_type() noexcept {
    return py::get_or_make_type(type_slot, spec, nullptr);
}

// construct_members is called with no arguments. The result is null with a Python error set when
// the class or the allocation fails.
Document* new_document() noexcept {
    PyTypeObject* type = document_type();
    return type ? py::alloc_instance<Document>(type) : nullptr;
}

Document* from_inner(dravine::DocumentMut tree) noexcept {
    PyTypeObject* type = document_type();
    return type ? py::alloc_instance<Document>(type, std::move(tree)) : nullptr;
}

// Copying the DocumentMut can throw, so it runs under guarded.
Document* copy_of(const Document& source) noexcept {
    return py::guarded([&]() -> Document* {
        dravine::DocumentMut copy = source.inner;  // every node with its formatting
        return from_inner(std::move(copy));
    });
}

// If the trie rejects stamp for path, RuntimeError with kStaleMessage is set and false lets the
// caller return its error value.
bool check_fresh(const Document& doc, std::span<const item_ops::Key> path,
                 std::uint64_t stamp) noexcept {
    if (doc.trie.is_valid(path, stamp)) return true;
    PyErr_SetString(PyExc_RuntimeError, kStaleMessage);
    return false;
}

// Only the child key under the root is stamped, so references into other root entries stay fresh;
// the counter advances even without references.
void bump_root_key(Document& doc, std::string_view key) {
    const std::uint64_t g = doc.next_generation();
    // Without references there is nobody to invalidate.
    if (doc.referenced_beyond(0)) doc.trie.stamp_child({}, item_ops::Key::text(key), g);
}

// Stamps each index in [start, end) under path with one new generation. For example, start 2 and
// end 5 stamp indices 2, 3 and 4. Unlike bump_root_key, it stamps without checking for references,
// and it returns the generation to the caller.
std::uint64_t bump_range(Document& doc, std::span<const item_ops::Key> path, std::size_t start,
                         std::size_t end) {
    const std::uint64_t g = doc.next_generation();
    for (std::size_t i = start; i < end; ++i)
        doc.trie.stamp_child(path, item_ops::Key::index(i), g);
    return g;
}

}  // namespace document
