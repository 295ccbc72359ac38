#include "quorvel/engine/subscript.hpp"
#include "quorvel/engine/text.hpp"

#include <string>
#include <utility>

#include "quorvel/capi/errors.hpp"
#include "quorvel/engine/operands.hpp"

namespace item_ops {

std::optional<std::string_view> utf8_of(PyObject* obj) noexcept {
    if (!PyUnicode_Check(obj)) return std::nullopt;
    // An ASCII string is its own UTF-8: read in place, without a call.
    if (PyUnicode_IS_COMPACT_ASCII(obj))
        return std::string_view(static_cast<const char*>(PyUnicode_DATA(obj)),
                                static_cast<std::size_t>(PyUnicode_GET_LENGTH(obj)));
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
    if (data == nullptr) {
        py::discard_ordinary_error();
        return std::nullopt;
    }
    return std::string_view(data, static_cast<std::size_t>(size));
}

namespace {

using engine::EngineError;

std::string kind_of(const dravine::Item& item) {
    return std::string(item.type_name());
}

}  // namespace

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

std::optional<SubscriptKey> resolve_subscript_key(PyObject* obj) noexcept {
    try {
        if (Py_IS_TYPE(obj, &PySlice_Type)) {
            return SubscriptKey{SubscriptKey::Slice{py::PyRef::new_ref(obj)}};
        }
        if (PyUnicode_CheckExact(obj)) {
            // The common case, taken before the Item test; the text is copied once, in place.
            if (auto text = utf8_of(obj)) {
                std::optional<SubscriptKey> key(std::in_place);
                key->v.emplace<SubscriptKey::Text>().text.assign(text->data(), text->size());
                return key;
            }
            if (PyErr_Occurred()) return std::nullopt;
        }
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
                if (overflow == 0 && !(n == -1 && PyErr_Occurred())) {
                    return SubscriptKey{SubscriptKey::Index{static_cast<std::int64_t>(n)}};
                }
            }
            // An index that does not convert, or falls outside 64 bits (which sets no error),
            // makes an "other" subscript; an interrupt does not.
            if (!py::discard_ordinary_error()) return std::nullopt;
        }
        return SubscriptKey{SubscriptKey::Other{std::move(x)}};
    } catch (...) {
        py::set_error_from_current_exception();
        return std::nullopt;
    }
}

void invalid_subscript(PyObject* key, const dravine::Item& item) noexcept {
    if (!item.as_table_like()) {
        invalid_subscript_type(key);
        return;
    }
    py::PyRef text = py::PyRef::steal(PyObject_Repr(key));
    if (!text) {
        if (!py::discard_ordinary_error()) return;
        text = py::PyRef::steal(PyUnicode_FromString("?"));
        if (!text) return;
    }
    PyErr_SetObject(PyExc_KeyError, text.get());
}

void invalid_subscript_type(PyObject* key) noexcept {
    py::PyRef name = py::PyRef::steal(PyType_GetName(Py_TYPE(key)));
    if (!name) {
        if (!py::discard_ordinary_error()) return;
        PyErr_SetString(PyExc_TypeError, "indices must be integers or strings, not ?");
        return;
    }
    PyErr_Format(PyExc_TypeError, "indices must be integers or strings, not %U", name.get());
}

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

std::vector<std::string> table_like_keys(const dravine::Item& item) {
    std::vector<std::string> keys;
    if (auto table = item.as_table_like()) {
        keys.reserve(table->len());
        for (auto entry : table->iter())
            if (!entry.item.is_none()) keys.emplace_back(entry.text());
    }
    return keys;
}

engine::Result<IterKind> item_iter_kind(const dravine::Item& item) {
    if (item.as_table_like()) return IterKind(table_like_keys(item));
    if (const dravine::Array* array = item.as_array()) return IterKind(array->len());
    if (const auto* tables = item.as_array_of_tables()) return IterKind(tables->len());
    return EngineError::type_error(
        engine::concat({"TOML ", item.type_name(),
                        " item is not iterable (use .value to get the Python object)"}));
}

engine::Result<dravine::Value> into_value(dravine::Item item) {
    const std::string kind = kind_of(item);
    if (auto value = item.into_value()) return std::move(*value);
    return EngineError::type_error(engine::concat({"cannot convert ", kind, " to a TOML value"}));
}

}  // namespace item_ops
