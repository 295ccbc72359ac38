#pragma once

// Between Python subscripts and the tree: reading a Python object as a table key, classifying a
// subscript, turning an item into a value, and the messages for what an item's kind does not
// support. None of these changes a document.

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dravine/tree.hpp"
#include "quorvel/capi/py_ref.hpp"
#include "quorvel/engine/engine_error.hpp"

namespace item_ops {

// The key text of a Python object: a `str`, or an `Item` naming a TOML string.
struct KeyText {
    enum class Status : std::uint8_t { Text, NoKey, Error };
    Status status = Status::NoKey;
    std::string text;

    bool is_text() const noexcept { return status == Status::Text; }
    bool no_key() const noexcept { return status == Status::NoKey; }
    // A Python exception is set (a stale or vanished `Item` operand, or one no fallback drops).
    bool failed() const noexcept { return status == Status::Error; }
};
KeyText extract_key_str(PyObject* obj) noexcept;
// The same for a key being stored: a `str` that does not encode (lone surrogates) fails with the
// codec's own UnicodeEncodeError, as the same text in a value does. A lookup finds nothing there.
KeyText extract_stored_key(PyObject* obj) noexcept;

// The UTF-8 text of a `str` (or subclass); nullopt, with no error left set, for anything else or
// a string that does not encode (lone surrogates); nullopt with the error still set when the
// read failed otherwise (exhausted memory, an interrupt).
std::optional<std::string_view> utf8_of(PyObject* obj) noexcept;
// The UTF-8 text of a `str` (or subclass); nullopt with the codec's error set when it does not
// encode.
std::optional<std::string_view> encoded_utf8(PyObject* str) noexcept;

// A subscript, classified. An `Item` operand is already replaced by its plain value.
struct SubscriptKey {
    struct Slice {
        py::PyRef slice;
    };
    struct Text {
        std::string text;
    };
    struct Index {
        std::int64_t index;  // not yet normalised
    };
    struct Other {
        py::PyRef object;
        // An index outside 64 bits: an array refuses it as Python's list does, a table looks it
        // up as any other key.
        bool wide_index;
    };
    std::variant<Slice, Text, Index, Other> v;
};
// Nullopt with the Python error set: a stale or vanished `Item` operand, or an error met while
// classifying that no fallback drops (an interrupt from `__index__`, exhausted memory).
std::optional<SubscriptKey> resolve_subscript_key(PyObject* obj) noexcept;

// What the error for an unusable subscript depends on: the kind of the item subscripted.
enum class Subscripted : std::uint8_t { Table, Array, Other };
Subscripted subscripted(const dravine::Item& item) noexcept;

// Sets the error for reading or removing at an unusable subscript: IndexError "cannot fit 'int'
// into an index-sized integer" for an index outside 64 bits on an array, KeyError(repr of the
// key) on a table-like item, otherwise invalid_subscript_type.
void invalid_subscript(const SubscriptKey::Other& key, Subscripted kind) noexcept;
// The same for a store, where a table-like item refuses the key's type instead.
void invalid_store_subscript(const SubscriptKey::Other& key, Subscripted kind) noexcept;
// Sets TypeError "indices must be integers or strings, not {}".
void invalid_subscript_type(PyObject* key) noexcept;

// A text key on an array-like or scalar item, or an integer on a table-like or scalar item.
engine::EngineError subscript_type_error(const dravine::Item& item);
// TypeError "TOML {} item does not support {}".
engine::EngineError unsupported_op(const dravine::Item& item, std::string_view op);

// A table-like item iterates over its key texts, an array-like one over its indices.
using IterKind = std::variant<std::vector<std::string>, std::size_t>;
engine::Result<IterKind> item_iter_kind(const dravine::Item& item);

// A value stays; a table becomes an inline table, an array of tables an array of inline tables.
// A none item is dropped with TypeError "cannot convert none to a TOML value".
engine::Result<dravine::Value> into_value(dravine::Item item);

// The key texts of a table-like item in order, placeholders left out.
std::vector<std::string> table_like_keys(const dravine::Item& item);

}  // namespace item_ops
