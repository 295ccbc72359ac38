#pragma once

// Binding of call arguments to a method's text signature, and conversion of typed arguments
// with the "argument '{}': {}" rewrite of their TypeErrors.

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quorvel/capi/py_ref.hpp"

namespace py {

enum class ParamKind : unsigned char { PositionalOnly, PositionalOrKeyword, KeywordOnly };

struct Param {
    std::string_view name;
    ParamKind kind = ParamKind::PositionalOrKeyword;
    bool required = true;
};

inline constexpr std::size_t kMaxParams = 8;

// A method's parameters as its text signature shows them (the receiver excluded), in order:
// positional-only, then positional-or-keyword, then keyword-only; among the positional ones
// every required parameter comes before the optional ones.
struct Signature {
    std::string_view full_name;  // "Document.get()": names the method in binding errors
    std::span<const Param> params;
    bool var_positional = false;  // "*name"
    bool var_keyword = false;     // "**name"
};

// The class a method, property or slot belongs to. The interpreter's descriptors hand it only
// receivers of that class, but their C functions can be called with any object: every entry
// point checks its receiver before it reads it as one of its own.
struct ReceiverClass {
    std::string_view name;             // the class name in the refusal
    PyTypeObject* (*type)() noexcept;  // the class object, made on first need
};

// Whether `self` is an instance of the class or of a subclass; otherwise TypeError
// "'{}' object is not an instance of '{}'".
bool check_receiver(PyObject* self, const ReceiverClass& cls) noexcept;

// Whether `obj` is an instance of the class or of a subclass; no error is left set. For the
// operators, which answer NotImplemented to an operand of another class.
bool is_instance(PyObject* obj, const ReceiverClass& cls) noexcept;

struct BoundArgs {
    // Borrowed from the call, by parameter index; null when left out (the default applies).
    std::array<PyObject*, kMaxParams> values{};
    // The extra positionals ("*name") as a tuple, and the extra keywords ("**name") as a dict;
    // each null when there are none.
    PyRef rest;
    PyRef kwargs;
    // Strong references to keyword values taken from a caller's dict, which could change.
    std::vector<PyRef> held;

    [[nodiscard]] PyObject* operator[](std::size_t index) const noexcept { return values[index]; }
    [[nodiscard]] Py_ssize_t rest_size() const noexcept {
        return rest ? PyTuple_GET_SIZE(rest.get()) : 0;
    }
};

// The fast-call convention (METH_FASTCALL | METH_KEYWORDS). Nullopt with TypeError set when
// the arguments do not bind.
std::optional<BoundArgs> bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) noexcept;
// A method's first two steps: `bind`, then `check_receiver`. Nullopt with TypeError set.
std::optional<BoundArgs> bind_method(const ReceiverClass& cls, PyObject* self, const Signature& sig,
                                     PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) noexcept;
// The tuple-and-dict convention of tp_new.
std::optional<BoundArgs> bind(const Signature& sig, PyObject* args, PyObject* kwargs) noexcept;

// Conversions of typed arguments. Each returns nullopt with the Python error set; apply
// `convert_arg` (or `rewrite_arg_error`) to get the argument's name into a TypeError.

// Only `str`; the view is the object's UTF-8 form and lives as long as the object.
std::optional<std::string_view> to_text(PyObject* obj) noexcept;
// `str` or None (nullopt inside).
std::optional<std::optional<std::string_view>> to_text_or_none(PyObject* obj) noexcept;
// Anything with `__index__` within the signed 64-bit range (OverflowError outside it).
std::optional<std::int64_t> to_i64(PyObject* obj) noexcept;
// Exactly `bool`.
std::optional<bool> to_bool(PyObject* obj) noexcept;

// With a conversion error set: when its class is exactly TypeError, replaces it by TypeError
// "argument '{name}': {its text}" whose cause is the first error's cause; any other error stays.
void rewrite_arg_error(std::string_view name) noexcept;

// Runs `convert(value)`, which returns something testable for failure (optional, pointer), and
// applies the rewrite when it failed.
template <class Convert>
auto convert_arg(std::string_view name, PyObject* value, Convert&& convert) {
    auto result = convert(value);
    if (!result) rewrite_arg_error(name);
    return result;
}

}  // namespace py
