/*
 * Reads Python objects as TOML keys and subscripts, and sets the Python error for one that cannot
 * be used. encoded_utf8 and utf8_of supply the text. extract_key_str and resolve_subscript_key
 * take a str directly and otherwise ask the operands services about an Item operand, and
 * resolve_subscript_key also sorts a subscript into slice, text, 64-bit index or other. The
 * invalid_* functions turn an "other" subscript into the IndexError, KeyError or TypeError that
 * fits the kind subscripted returns. The remaining functions only build EngineError messages or
 * read keys, leaving the item unchanged.
 */
#include "quorvel/engine/subscript.hpp"
#include "quorvel/engine/text.hpp"

#include <string>
#include <utility>

#include "quorvel/capi/errors.hpp"
#include "quorvel/engine/operands.hpp"

namespace item_ops {

// The caller must pass a str, since the macros below do not check the type.
// PyUnicode_AsUTF8AndSize caches the UTF-8 inside the string object, so the view lives as long as
// str; when encoding fails it returns null with the error set.
std::optional<std::string_view> encoded_utf8(PyObject* str) noexcept {
    // An ASCII string is its own UTF-8: read in place, without a call.
    if (PyUnicode_IS_COMPACT_ASCII(str))
        return std::string_view(static_cast<const char*>(PyUnicode_DATA(str)),
                                static_cast<std::size_t>(PyUnicode_GET_LENGTH(str)));
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(str, &size);
    if (data == nullptr) return std::nullopt;
    return std::string_view(data, static_cast<std::size_t>(size));
}

std::optional<std::string_view> utf8_of(PyObject* obj) noexcept {
    if (!PyUnicode_Check(obj)) return std::nullopt;
    auto text = encoded_utf8(obj);
    // Only an ordinary error such as a failed encoding is dropped; an interrupt or memory error
    // stays set, which is how callers tell a hard failure from a string that merely does not
    // encode.
    if (!text) py::discard_ordinary_error();
    return text;
}

namespace {

using engine::EngineError;

std::string kind_of(const dravine::Item& item) {
    return std::string(item.type_name());
}

}  // namespace

// Tried in order: a str, then a hard error left by that read, then an Item operand through the
// services; anything else gives the default NoKey. The catch turns a C++ exception, such as a
// failed string copy, into a Python error, as noexcept requires.
KeyText extract_key_str(PyObject* obj) noexcept {
    try {
        if (auto text = utf8_of(obj)) return {KeyText::Status::Text, std::string(*text)};
        if (PyErr_Occurred()) return {KeyText::Status::Error, {}};
        if (operands::is_reference(operands::kind_of(obj)))
            return operands::services().key_text(obj);
        return {};
    } catch (...) {
        py::set_error_from_current_exception();
        return {KeyText::Status::Error, {}};
    }
}

KeyText extract_stored_key(PyObject* obj) noexcept {
    // Unlike extract_key_str, a str that does not encode keeps its codec error here instead of
    // being dropped.
    if (!PyUnicode_Check(obj)) return extract_key_str(obj);
    try {
        auto text = encoded_utf8(obj);
        if (!text) return {KeyText::Status::Error, {}};
        return {KeyText::Status::Text, std::string(*text)};
    } catch (...) {
        py::set_error_from_current_exception();
        return {KeyText::Status::Error, {}};
    }
}

std::optional<SubscriptKey> resolve_subscript_key(PyObject* obj) noexcept {
    try {
        if (Py_IS_TYPE(obj, &PySlice_Type)) {
            return SubscriptKey{SubscriptKey::Slice{py::PyRef::new_ref(obj)}};
        }
        // Only an exact str takes this path; a subclass reaches the general read at 430.
        if (PyUnicode_CheckExact(obj)) {
            // The common case, taken before the Item test; the text is copied once, in place.
            if (auto text = utf8_of(obj)) {
                std::optional<SubscriptKey> key(std::in_place);
                key->v.emplace<SubscriptKey::Text>().text.assign(text->data(), text->size());
                return key;
            }
            if (PyErr_Occurred()) return std::nullopt;
        }
        // From here x is the object classified: the subscript itself, or the plain value of an
        // Item operand.
        py::PyRef x = py::PyRef::new_ref(obj);
        if (operands::is_reference(operands::kind_of(obj))) {
            x = operands::services().plain_value(obj);
            if (!x) return std::nullopt;
        }
        if (auto text = utf8_of(x.get())) {
            return SubscriptKey{SubscriptKey::Text{std::string(*text)}};
        }
        if (PyErr_Occurred()) return std::nullopt;
        if (PyIndex_Check(x.get())) {
            py::PyRef number = py::PyRef::steal(PyNumber_Index(x.get()));
            if (number) {
                int overflow = 0;
                const long long n = PyLong_AsLongLongAndOverflow(number.get(), &overflow);
                // -1 with an error set is a failed conversion, not the index -1. Example: 2**64
                // sets overflow, with no error, and becomes an "other" subscript marked wide.
                if (overflow == 0 && !(n == -1 && PyErr_Occurred())) {
                    return SubscriptKey{SubscriptKey::Index{static_cast<std::int64_t>(n)}};
                }
                // Outside 64 bits (which sets no error): kept for an array's IndexError.
                if (overflow != 0) return SubscriptKey{SubscriptKey::Other{std::move(x), true}};
            }
            // An index that does not convert makes an "other" subscript; an interrupt does not.
            if (!py::discard_ordinary_error()) return std::nullopt;
        }
        return SubscriptKey{SubscriptKey::Other{std::move(x), false}};
    } catch (...) {
        py::set_error_from_current_exception();
        return std::nullopt;
    }
}

namespace {

// A list's IndexError for an index outside 64 bits, word for word. Made here rather than by
// converting again: that would run the key's `__index__` a second time.
void index_cannot_fit(PyObject* key) noexcept {
    PyErr_Format(PyExc_IndexError, "cannot fit '%.200s' into an index-sized integer",
                 Py_TYPE(key)->tp_name);
}

}  // namespace

Subscripted subscripted(const dravine::Item& item) noexcept {
    if (item.as_table_like()) return Subscripted::Table;
    if (item.is_array_of_tables() || item.as_array()) return Subscripted::Array;
    return Subscripted::Other;
}

void invalid_store_subscript(const SubscriptKey::Other& key, Subscripted kind) noexcept {
    // Only an array gets the IndexError for a wide index; a wide index on a table or scalar, like
    // every other key, gets the TypeError.
    if (key.wide_index && kind == Subscripted::Array) {
        index_cannot_fit(key.object.get());
        return;
    }
    invalid_subscript_type(key.object.get());
}

// A table-like item reports the key as missing, with its repr, as a dict does; if repr fails with
// an ordinary error, "?" stands in, while an interrupt stays set and no KeyError is raised.
void invalid_subscript(const SubscriptKey::Other& key, Subscripted kind) noexcept {
    if (kind != Subscripted::Table) {
        invalid_store_subscript(key, kind);
        return;
    }
    py::PyRef text = py::PyRef::steal(PyObject_Repr(key.object.get()));
    if (!text) {
        if (!py::discard_ordinary_error()) return;
        text = py::PyRef::steal(PyUnicode_FromString("?"));
        if (!text) return;
    }
    PyErr_SetObject(PyExc_KeyError, text.get());
}

// If the type's name cannot be read, the message ends in "?" instead; an error that
// discard_ordinary_error keeps is left set as it is.
void invalid_subscript_type(PyObject* key) noexcept {
    py::PyRef name = py::PyRef::steal(PyType_GetName(Py_TYPE(key)));
    if (!name) {
        if (!py::discard_ordinary_error()) return;
        PyErr_SetString(PyExc_TypeError, "indices must be integers or strings, not ?");
        return;
    }
    PyErr_Format(PyExc_TypeError, "indices must be integers or strings, not %U", name.get());
}

// The message fits the item's kind; this is reached for a text key on an array or an integer key
// on a table.
EngineError subscript_type_error(const dravine::Item& item) {
    if (item.as_table_like()) {
        return EngineError::type_error("TOML table keys must be strings, not integers");
    }
    if (item.is_array_of_tables() || item.as_array()) {
        return EngineError::type_error("TOML array indices must be integers, not strings");
    }
    return EngineError::type_error(
        engine::concat({"'", item.type_name(), "' is not subscriptable"}));
}

EngineError unsupported_op(const dravine::Item& item, std::string_view op) {
    return EngineError::type_error(
        engine::concat({"TOML ", item.type_name(), " item does not support ", op}));
}

// Empty for any item that is not table-like.
std::vector<std::string> table_like_keys(const dravine::Item& item) {
    std::vector<std::string> keys;
    if (auto table = item.as_table_like()) {
        keys.reserve(table->len());
        for (auto entry : table->iter())
            if (!entry.item.is_none()) keys.emplace_back(entry.text());
    }
    return keys;
}

// An array or array of tables yields only its length, and the caller iterates over the indices
// below it.
engine::Result<IterKind> item_iter_kind(const dravine::Item& item) {
    if (item.as_table_like()) return IterKind(table_like_keys(item));
    if (const dravine::Array* array = item.as_array()) return IterKind(array->len());
    if (const auto* tables = item.as_array_of_tables()) return IterKind(tables->len());
    return EngineError::type_error(
        engine::concat({"TOML ", item.type_name(),
                        " item is not iterable (use .value to get the Python object)"}));
}

engine::Result<dravine::Value> into_value(dravine::Item item) {
    // The type name is read before into_value consumes the item, since the error message needs it
    // afterwards.
    const std::string kind = kind_of(item);
    if (auto value = item.into_value()) return std::move(*value);
    return EngineError::type_error(engine::concat({"cannot convert ", kind, " to a TOML value"}));
}

}  // namespace item_ops
