/*
 * Binds Python call arguments to a `Signature`, reproducing the interpreter's own binding rules
 * and TypeError messages. `bind_impl` checks the positional count and collects extras into a
 * tuple. It then matches keywords by name, sends unmatched ones to `**kwargs` or to errors, and
 * finally reports missing required parameters. The fast-call `bind` passes its arguments straight
 * through. The tuple-and-dict `bind` flattens the dict into the fast-call layout and keeps the
 * values alive in `held`. The conversion helpers leave their error set so that `rewrite_arg_error`
 * can prefix it with the argument name.
 */
#include "quorvel/python/args.hpp"

#include <string>
#include <vector>

#include "quorvel/capi/critical_section.hpp"
#include "quorvel/capi/errors.hpp"

namespace py {

namespace {

// Gives the int precision that "%.*s" needs for a view that is not NUL-terminated.
int length_of(std::string_view text) noexcept {
    return static_cast<int>(text.size());
}

void set_type_error(const std::string& message) noexcept {
    PyErr_SetString(PyExc_TypeError, message.c_str());
}

// 'a' / 'a' and 'b' / 'a', 'b', and 'c'
std::string quoted_list(std::span<const std::string_view> names) {
    // A comma follows each name except the last only when there are more than two names, and " and
    // " precedes the last; a single name gets no separator.
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            if (names.size() > 2) out += ',';
            out += i + 1 == names.size() ? " and " : " ";
        }
        out += '\'';
        out += names[i];
        out += '\'';
    }
    return out;
}

// Positional-only and positional-or-keyword parameters both take positional slots.
bool is_positional(const Param& p) noexcept {
    return p.kind != ParamKind::KeywordOnly;
}

bool name_is(PyObject* name, std::string_view text) noexcept {
    // Comparing against 1 treats every other result as no match.
    return PyUnicode_EqualToUTF8AndSize(name, text.data(), static_cast<Py_ssize_t>(text.size())) ==
           1;
}

std::optional<BoundArgs> bind_impl(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
    const auto params = sig.params;
    std::size_t n_pos = 0;
    std::size_t n_required_pos = 0;
    for (const Param& p : params) {
        if (!is_positional(p)) continue;
        ++n_pos;
        if (p.required) ++n_required_pos;
    }
    // Keyword values follow the positionals in `args`, at `args[nargs + k]`.
    const auto given = static_cast<std::size_t>(nargs);
    BoundArgs out;

    // Example: 1 required of 3 positional parameters, given 4: "X takes from 1 to 3 positional
    // arguments but 4 were given".
    if (given > n_pos && !sig.var_positional) {
        const char* verb = given == 1 ? "was" : "were";
        std::string msg(sig.full_name);
        if (n_required_pos == n_pos) {
            msg += " takes " + std::to_string(n_pos) + " positional arguments but " +
                   std::to_string(given) + " " + verb + " given";
        } else {
            msg += " takes from " + std::to_string(n_required_pos) + " to " +
                   std::to_string(n_pos) + " positional arguments but " + std::to_string(given) +
                   " " + verb + " given";
        }
        set_type_error(msg);
        return std::nullopt;
    }
    // Positional arguments map directly to parameter indices because the positional parameters
    // come first in `params`.
    for (std::size_t i = 0; i < given && i < n_pos; ++i)
        out.values[i] = args[i];
    if (given > n_pos) {
        out.rest = PyRef::steal(PyTuple_New(nargs - static_cast<Py_ssize_t>(n_pos)));
        if (!out.rest) return std::nullopt;
        for (std::size_t i = n_pos; i < given; ++i) {
            // PyTuple_SET_ITEM steals the new reference; the call's own reference stays borrowed.
            PyTuple_SET_ITEM(out.rest.get(), i - n_pos, Py_NewRef(args[i]));
        }
    }

    std::vector<std::string_view> positional_only_by_keyword;
    const Py_ssize_t n_kw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < n_kw; ++k) {
        PyObject* name = PyTuple_GET_ITEM(kwnames, k);
        PyObject* value = args[nargs + k];
        // `params.size()` serves as the not-found index.
        std::size_t index = params.size();
        for (std::size_t i = 0; i < params.size(); ++i) {
            // Positional-only names cannot be matched by keyword; they are handled further down.
            if (params[i].kind != ParamKind::PositionalOnly && name_is(name, params[i].name)) {
                index = i;
                break;
            }
        }
        if (index < params.size()) {
            // A value is already present either from a positional argument or from the same
            // keyword given twice.
            if (out.values[index] != nullptr) {
                set_type_error(std::string(sig.full_name) + " got multiple values for argument '" +
                               std::string(params[index].name) + "'");
                return std::nullopt;
            }
            out.values[index] = value;
            continue;
        }
        // With `**name`, even a positional-only parameter's name lands here as an extra keyword
        // rather than an error.
        if (sig.var_keyword) {
            if (!out.kwargs) {
                out.kwargs = PyRef::steal(PyDict_New());
                if (!out.kwargs) return std::nullopt;
            }
            if (PyDict_SetItem(out.kwargs.get(), name, value) < 0) return std::nullopt;
            continue;
        }
        // Offending names are collected so that one error can list all of them.
        const Param* positional_only = nullptr;
        for (const Param& p : params) {
            if (p.kind == ParamKind::PositionalOnly && name_is(name, p.name)) positional_only = &p;
        }
        if (positional_only != nullptr) {
            positional_only_by_keyword.push_back(positional_only->name);
            continue;
        }
        PyErr_Format(PyExc_TypeError, "%.*s got an unexpected keyword argument '%U'",
                     length_of(sig.full_name), sig.full_name.data(), name);
        return std::nullopt;
    }
    if (!positional_only_by_keyword.empty()) {
        set_type_error(std::string(sig.full_name) +
                       " got some positional-only arguments passed as keyword arguments: " +
                       quoted_list(positional_only_by_keyword));
        return std::nullopt;
    }

    // Missing positional parameters are reported before keyword-only ones; only the first pass
    // that finds any raises. Example: with 'a' positional and 'b' keyword-only both absent, only
    // 'a' is named.
    for (const bool keyword_only : {false, true}) {
        std::vector<std::string_view> missing;
        for (std::size_t i = 0; i < params.size(); ++i) {
            const Param& p = params[i];
            if (p.required && is_positional(p) != keyword_only && out.values[i] == nullptr) {
                missing.push_back(p.name);
            }
        }
        if (missing.empty()) continue;
        set_type_error(std::string(sig.full_name) + " missing " + std::to_string(missing.size()) +
                       " required " + (keyword_only ? "keyword-only" : "positional") +
                       (missing.size() == 1 ? " argument: " : " arguments: ") +
                       quoted_list(missing));
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<BoundArgs> bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) noexcept {
    try {
        // PyVectorcall_NARGS strips the PY_VECTORCALL_ARGUMENTS_OFFSET flag bit from `nargs`.
        return bind_impl(sig, args, PyVectorcall_NARGS(nargs), kwnames);
    } catch (...) {
        // C++ exceptions such as a failed allocation in strings or vectors become a Python error.
        set_error_from_current_exception();
        return std::nullopt;
    }
}

bool check_receiver(PyObject* self, const ReceiverClass& cls) noexcept {
    PyTypeObject* type = cls.type();
    // When the class object cannot be made, the result is false and no refusal is added.
    return type != nullptr && check_receiver(self, type, cls.name);
}

bool is_instance(PyObject* obj, const ReceiverClass& cls) noexcept {
    PyTypeObject* type = cls.type();
    if (type == nullptr) {
        // No class, so no instance of it either.
        PyErr_Clear();
        return false;
    }
    return PyObject_TypeCheck(obj, type);
}

std::optional<BoundArgs> bind_method(const ReceiverClass& cls, PyObject* self, const Signature& sig,
                                     PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) noexcept {
    auto bound = bind(sig, args, nargs, kwnames);
    // The receiver is checked only after binding succeeds, so binding errors take precedence.
    if (bound && !check_receiver(self, cls)) return std::nullopt;
    return bound;
}

std::optional<BoundArgs> bind(const Signature& sig, PyObject* args, PyObject* kwargs) noexcept {
    try {
        const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
        // The tuple's item array is borrowed; the caller keeps the tuple alive for the whole call.
        std::vector<PyObject*> flat(PySequence_Fast_ITEMS(args),
                                    PySequence_Fast_ITEMS(args) + nargs);
        PyRef kwnames;
        std::vector<PyRef> kwvalues;
        // An empty dict counts as no keywords, and `kwnames` stays null.
        if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) {
            // Strong references are taken inside the dict's critical section.
            CriticalSection section(kwargs);
            // The size is read again inside the section so that the tuple matches the entries
            // iterated.
            kwnames = PyRef::steal(PyTuple_New(PyDict_GET_SIZE(kwargs)));
            if (!kwnames) return std::nullopt;
            Py_ssize_t pos = 0;
            Py_ssize_t k = 0;
            PyObject* key = nullptr;
            PyObject* value = nullptr;
            while (PyDict_Next(kwargs, &pos, &key, &value)) {
                PyTuple_SET_ITEM(kwnames.get(), k++, Py_NewRef(key));
                kwvalues.push_back(PyRef::new_ref(value));
            }
        }
        // The pointers in `flat` stay valid because `kwvalues` owns the references and is not
        // resized afterwards.
        for (const PyRef& value : kwvalues)
            flat.push_back(value.get());
        auto bound = bind_impl(sig, flat.data(), nargs, kwnames.get());
        // `values` borrows these objects, so `BoundArgs` must hold them for as long as it lives.
        if (bound) bound->held = std::move(kwvalues);
        return bound;
    } catch (...) {
        set_error_from_current_exception();
        return std::nullopt;
    }
}

std::optional<std::string_view> to_text(PyObject* obj) noexcept {
    if (!PyUnicode_Check(obj)) {
        set_not_instance(obj, "str");
        return std::nullopt;
    }
    Py_ssize_t size = 0;
    // This can fail, for instance on a string with lone surrogates, and then leaves its error set.
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
    if (data == nullptr) return std::nullopt;
    return std::string_view(data, static_cast<std::size_t>(size));
}

std::optional<std::optional<std::string_view>> to_text_or_none(PyObject* obj) noexcept {
    // An outer nullopt means failure; an empty inner value means None.
    if (obj == Py_None) return std::optional<std::string_view>{};
    auto text = to_text(obj);
    if (!text) return std::nullopt;
    return std::optional<std::string_view>{*text};
}

std::optional<std::int64_t> to_i64(PyObject* obj) noexcept {
    const long long value = PyLong_AsLongLong(obj);
    // Because -1 is also a valid result, PyErr_Occurred decides whether it signals failure.
    if (value == -1 && PyErr_Occurred()) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<bool> to_bool(PyObject* obj) noexcept {
    if (!PyBool_Check(obj)) {
        set_not_instance(obj, "bool");
        return std::nullopt;
    }
    // `bool` has only the two singletons, so an identity comparison decides the value.
    return obj == Py_True;
}

void rewrite_arg_error(std::string_view name) noexcept {
    // Takes ownership of the error and clears the indicator, so every path below must either
    // restore an error or let its own error stand.
    PyObject* raised = PyErr_GetRaisedException();
    if (raised == nullptr) return;
    PyRef first = PyRef::steal(raised);
    // The check is exact, so subclasses of TypeError pass through unchanged.
    if (!Py_IS_TYPE(first.get(), reinterpret_cast<PyTypeObject*>(PyExc_TypeError))) {
        PyErr_SetRaisedException(first.release());
        return;
    }
    PyRef text = PyRef::steal(PyObject_Str(first.get()));
    if (!text) return;  // the failure of str() is the error now
    PyRef message = PyRef::steal(
        PyUnicode_FromFormat("argument '%.*s': %U", length_of(name), name.data(), text.get()));
    if (!message) return;
    // The replacement is built by calling TypeError with the prefixed message.
    PyRef replacement = PyRef::steal(PyObject_CallOneArg(PyExc_TypeError, message.get()));
    if (!replacement) return;
    if (PyObject* cause = PyException_GetCause(first.get())) {
        PyException_SetCause(replacement.get(), cause);  // steals the reference
    }
    // The first error is released when `first` goes out of scope.
    PyErr_SetRaisedException(replacement.release());
}

}  // namespace py
