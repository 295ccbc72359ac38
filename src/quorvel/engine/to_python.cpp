#include "quorvel/engine/to_python.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvel/capi/errors.hpp"
#include "quorvel/capi/py_ref.hpp"
#include "quorvel/capi/shared_state.hpp"

namespace item_ops {

using dravine::Item;
using dravine::Value;
using py::PyRef;

namespace {

PyObject* text_to_py(std::string_view text) noexcept {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// State of one conversion: `datetime.timezone`, looked up through the module on first need and
// reused for the rest of this conversion (nothing can change it in between: no Python code runs).
struct Conversion {
    PyRef timezone;
    // The last offset converted and its `datetime.timezone`: documents tend to use one offset.
    std::optional<std::int32_t> last_offset;
    PyRef last_tz;
    // Table keys repeat (every `name` of a lockfile): a small cache of the strings made, so a
    // repeated key costs no new string and no new hash.
    struct CachedKey {
        std::string_view text;  // the tree's own key text; the tree does not change meanwhile
        PyRef str;
    };
    std::array<CachedKey, 64> keys;

    PyObject* key_to_py(std::string_view text) noexcept {
        if (text.size() > 32) return text_to_py(text);
        const auto first = text.empty() ? 0u : static_cast<unsigned char>(text.front());
        const auto last = text.empty() ? 0u : static_cast<unsigned char>(text.back());
        CachedKey& slot = keys[(text.size() * 31 + first * 7 + last) % keys.size()];
        if (slot.str && slot.text == text) return Py_NewRef(slot.str.get());
        PyRef made = PyRef::steal(text_to_py(text));
        if (!made) return nullptr;
        slot.text = text;
        slot.str = made;
        return made.release();
    }

    // The fixed offset as a `datetime.timezone`.
    PyRef timezone_for(const PyDateTime_CAPI& api, const toml_dates::Offset& offset) noexcept {
        const std::int32_t minutes = static_cast<std::int32_t>(offset.total_minutes());
        if (last_offset == minutes) return last_tz;
        PyRef tz = make_timezone(api, minutes);
        if (tz) {
            last_offset = minutes;
            last_tz = tz;
        }
        return tz;
    }

    PyRef make_timezone(const PyDateTime_CAPI& api, std::int32_t minutes) noexcept {
        if (!timezone) {
            PyRef module = PyRef::steal(PyImport_ImportModule("datetime"));
            if (!module) return {};
            timezone = PyRef::steal(PyObject_GetAttrString(module.get(), "timezone"));
            if (!timezone) return {};
        }
        PyRef delta = PyRef::steal(
            api.Delta_FromDelta(0, 60 * static_cast<int>(minutes), 0, 1, api.DeltaType));
        if (!delta) return {};
        PyRef tz = PyRef::steal(PyObject_CallOneArg(timezone.get(), delta.get()));
        if (!tz) return {};
        if (!PyObject_TypeCheck(tz.get(), api.TZInfoType)) {
            py::set_cannot_convert(tz.get(), "tzinfo");
            return {};
        }
        return tz;
    }
};

PyObject* datetime_in(const dravine::Datetime& dt, Conversion& cx) noexcept;

// A container being filled: its Python object and where its children come from.
struct Frame {
    PyObject* obj;  // borrowed: owned by its parent, or by the result for the outermost frame
    std::variant<const std::vector<Item>*, const dravine::ItemMap*> source;
    std::size_t next = 0;
};

// For a leaf item, its object in `leaf`; for a container, a new empty list or dict in `leaf` and
// the frame that fills it. Null `leaf` means failure with the error set.
struct Start {
    PyRef obj;
    bool container = false;
    Frame frame{nullptr, static_cast<const std::vector<Item>*>(nullptr)};
};

Start start_value(const Value& value, Conversion& cx) noexcept;

Start start_item(const Item& item, Conversion& cx) noexcept {
    Start s;
    switch (item.kind()) {
        case Item::Kind::None:
            s.obj = PyRef::new_ref(Py_None);
            return s;
        case Item::Kind::Value:
            return start_value(*item.as_value(), cx);
        case Item::Kind::Table:
            s.obj = PyRef::steal(PyDict_New());
            s.container = true;
            s.frame.source = &item.as_table()->items;
            return s;
        case Item::Kind::ArrayOfTables: {
            const auto& tables = item.as_array_of_tables()->values;
            s.obj = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(tables.size())));
            s.container = true;
            s.frame.source = &tables;
            return s;
        }
    }
    return s;
}

Start start_value(const Value& value, Conversion& cx) noexcept {
    Start s;
    switch (value.kind()) {
        case Value::Kind::String:
            s.obj = PyRef::steal(
                text_to_py(value.get_if<dravine::Formatted<dravine::CompactString>>()->value));
            return s;
        case Value::Kind::Integer:
            s.obj = PyRef::steal(
                PyLong_FromLongLong(value.get_if<dravine::Formatted<std::int64_t>>()->value));
            return s;
        case Value::Kind::Float:
            s.obj =
                PyRef::steal(PyFloat_FromDouble(value.get_if<dravine::Formatted<double>>()->value));
            return s;
        case Value::Kind::Boolean:
            s.obj = PyRef::new_ref(value.get_if<dravine::Formatted<bool>>()->value ? Py_True
                                                                                   : Py_False);
            return s;
        case Value::Kind::Datetime:
            s.obj = PyRef::steal(
                datetime_in(value.get_if<dravine::Formatted<dravine::Datetime>>()->value, cx));
            return s;
        case Value::Kind::Array: {
            const auto& values = value.as_array()->values;
            s.obj = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
            s.container = true;
            s.frame.source = &values;
            return s;
        }
        case Value::Kind::InlineTable:
            s.obj = PyRef::steal(PyDict_New());
            s.container = true;
            s.frame.source = &value.as_inline_table()->items;
            return s;
    }
    return s;
}

// Fills the container of `first` and everything below it with an explicit stack, so trees of
// any depth convert without deep recursion.
PyObject* fill(Start first, Conversion& cx) noexcept {
    if (!first.obj) return nullptr;
    if (!first.container) return first.obj.release();
    PyRef result = std::move(first.obj);
    first.frame.obj = result.get();
    try {
        std::vector<Frame> stack;
        stack.push_back(first.frame);
        while (!stack.empty()) {
            Frame& top = stack.back();
            Start child;
            if (const auto* list = std::get_if<const std::vector<Item>*>(&top.source)) {
                if (top.next >= (*list)->size()) {
                    stack.pop_back();
                    continue;
                }
                const std::size_t i = top.next++;
                child = start_item((**list)[i], cx);
                if (!child.obj) return nullptr;
                child.frame.obj = child.obj.get();
                PyList_SET_ITEM(top.obj, static_cast<Py_ssize_t>(i), Py_NewRef(child.obj.get()));
            } else {
                const dravine::ItemMap& map = *std::get<const dravine::ItemMap*>(top.source);
                while (top.next < map.size() && map.value_at(top.next).is_none())
                    ++top.next;
                if (top.next >= map.size()) {
                    stack.pop_back();
                    continue;
                }
                const std::size_t i = top.next++;
                PyRef key = PyRef::steal(cx.key_to_py(map.key_ref(i).get()));
                if (!key) return nullptr;
                child = start_item(map.value_at(i), cx);
                if (!child.obj) return nullptr;
                child.frame.obj = child.obj.get();
                if (PyDict_SetItem(top.obj, key.get(), child.obj.get()) < 0) return nullptr;
            }
            // `top` may dangle after this push; the parent already owns the child object.
            if (child.container) stack.push_back(child.frame);
        }
    } catch (...) {
        py::set_error_from_current_exception();
        return nullptr;
    }
    return result.release();
}

}  // namespace

PyObject* item_to_py(const Item& item) noexcept {
    Conversion cx;
    return fill(start_item(item, cx), cx);
}

PyObject* value_to_py(const Value& value) noexcept {
    Conversion cx;
    return fill(start_value(value, cx), cx);
}

PyObject* table_to_pydict(const dravine::Table& table) noexcept {
    Start s;
    s.obj = PyRef::steal(PyDict_New());
    s.container = true;
    s.frame.source = &table.items;
    Conversion cx;
    return fill(std::move(s), cx);
}

PyObject* datetime_to_py(const dravine::Datetime& dt) noexcept {
    Conversion cx;
    return datetime_in(dt, cx);
}

namespace {

PyObject* datetime_in(const dravine::Datetime& dt, Conversion& cx) noexcept {
    const PyDateTime_CAPI* api = py::datetime_api();
    if (api == nullptr) return nullptr;
    int second = 0;
    int micro = 0;
    if (dt.time) {
        second = dt.time->second.value_or(0);
        micro = static_cast<int>(dt.time->nanosecond.value_or(0) / 1000);
    }
    if (dt.date && !dt.time) {
        return api->Date_FromDate(dt.date->year, dt.date->month, dt.date->day, api->DateType);
    }
    if (dt.date) {
        PyRef tz;
        if (dt.offset) {
            tz = cx.timezone_for(*api, *dt.offset);
            if (!tz) return nullptr;
        }
        return api->DateTime_FromDateAndTime(dt.date->year, dt.date->month, dt.date->day,
                                             dt.time->hour, dt.time->minute, second, micro,
                                             tz ? tz.get() : Py_None, api->DateTimeType);
    }
    if (dt.time) {
        return api->Time_FromTime(dt.time->hour, dt.time->minute, second, micro, Py_None,
                                  api->TimeType);
    }
    PyErr_SetString(PyExc_ValueError, "date-time without a date or a time");
    return nullptr;
}

}  // namespace

}  // namespace item_ops
