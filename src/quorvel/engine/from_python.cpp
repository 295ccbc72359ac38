#include "quorvel/engine/from_python.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/capi/critical_section.hpp"
#include "quorvel/capi/errors.hpp"
#include "quorvel/capi/shared_state.hpp"
#include "quorvel/engine/dict_ops.hpp"
#include "quorvel/engine/nesting.hpp"
#include "quorvel/engine/operands.hpp"
#include "quorvel/engine/subscript.hpp"

namespace {

using py::PyRef;

// What TOML text can nest: a value of at most 80 arrays and inline tables one inside the other,
// a key of at most 80 segments. A value nested deeper converts to a node whose text would not
// read back, so it is refused here, which also ends a self-referencing value long before the
// native stack runs out. The same limit as the check of a node stored deep in a document.
constexpr int kMaxNesting = static_cast<int>(item_ops::kMaxTextNesting);

struct Depth {
    int containers = 0;    // arrays and inline tables
    int tables = 0;        // tables, each a segment of its header's key
    bool refused = false;  // a level beyond the limit was met: the RecursionError is our own
};

// One level of nesting, counted in one of the two, for the lifetime of the guard.
class Nest {
  public:
    Nest(int& level, Depth& depth) noexcept : level_(level) {
        ok_ = ++level_ <= kMaxNesting;
        if (!ok_) {
            depth.refused = true;
            PyErr_SetString(PyExc_RecursionError,
                            "maximum nesting depth exceeded while converting a Python value to "
                            "TOML (TOML nests at most 80 levels)");
        }
    }
    ~Nest() { --level_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    bool ok() const noexcept { return ok_; }

  private:
    int& level_;
    bool ok_;
};

// Types that are certainly no mapping skip the (Python-level) ABC test.
bool surely_not_mapping(PyObject* obj) noexcept {
    return PyUnicode_CheckExact(obj) || PyLong_CheckExact(obj) || PyFloat_CheckExact(obj) ||
           PyBool_Check(obj) || PyList_CheckExact(obj) || PyTuple_CheckExact(obj) || obj == Py_None;
}

// 1 for a mapping, 0 for anything else, -1 with the Python error set. An ordinary error of the
// Mapping test is reported as unraisable and the object is no mapping; an interrupt passes.
int is_mapping(PyObject* obj) noexcept {
    if (PyDict_Check(obj)) return 1;
    if (surely_not_mapping(obj)) return 0;
    PyObject* mapping = py::abc_mapping();
    const int found = mapping ? PyObject_IsInstance(obj, mapping) : -1;
    if (found < 0) {
        if (!py::pending_error_is_ordinary()) return -1;
        PyErr_WriteUnraisable(obj);
        return 0;
    }
    return found;
}

bool is_list_or_tuple(PyObject* obj) noexcept {
    return PyList_Check(obj) || PyTuple_Check(obj);
}

std::optional<dravine::Item> item_rules(PyObject* obj, Depth& depth);
std::optional<dravine::Value> value_rules(PyObject* obj, Depth& depth);

// ---- date-times ----

// A UTC offset, as the normalised timedelta gives it: days, then 0 <= seconds < 86400 and
// 0 <= microseconds < 1000000.
struct UtcOffset {
    long long days = 0;
    long long seconds = 0;
    long long microseconds = 0;
};

// A UTC offset result: nullopt (None), the offset, or failure (error set).
struct OffsetRead {
    bool ok = true;
    std::optional<UtcOffset> offset;
};

OffsetRead read_utcoffset(PyObject* obj, const PyDateTime_CAPI* api) {
    PyRef result = PyRef::steal(PyObject_CallMethod(obj, "utcoffset", nullptr));
    if (!result) return {false, {}};
    if (result.get() == Py_None) return {};
    if (!PyObject_TypeCheck(result.get(), api->DeltaType)) {
        py::set_cannot_convert(result.get(), "timedelta");
        return {false, {}};
    }
    return {true, UtcOffset{PyDateTime_DELTA_GET_DAYS(result.get()),
                            PyDateTime_DELTA_GET_SECONDS(result.get()),
                            PyDateTime_DELTA_GET_MICROSECONDS(result.get())}};
}

// ValueError for an offset with seconds, shown as ±HH:MM:SS[.ffffff].
void offset_has_seconds(const UtcOffset& offset) {
    long long micro = (offset.days * 86400 + offset.seconds) * 1000000 + offset.microseconds;
    const char sign = micro < 0 ? '-' : '+';
    if (micro < 0) micro = -micro;
    const long long whole = micro / 1000000;
    char text[32];
    int n = std::snprintf(text, sizeof text, "%c%02lld:%02lld:%02lld", sign, whole / 3600,
                          whole / 60 % 60, whole % 60);
    if (micro % 1000000 != 0 && n > 0)
        std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ".%06lld",
                      micro % 1000000);
    PyErr_Format(PyExc_ValueError,
                 "UTC offset %s cannot be written in TOML, whose offsets have no seconds", text);
}

// The offset of a date-time, or nullopt with ValueError. Cutting seconds off would store another
// instant than the one given; and TOML offsets stop at ±23:59.
std::optional<toml_dates::Offset> writable_offset(const UtcOffset& offset) {
    if (offset.seconds % 60 != 0 || offset.microseconds != 0) {
        offset_has_seconds(offset);
        return std::nullopt;
    }
    const long long minutes = offset.days * 1440 + offset.seconds / 60;
    if (minutes <= -1440 || minutes >= 1440) {
        PyErr_Format(PyExc_ValueError,
                     "UTC offset of %lld minutes cannot be written in TOML (at most 23:59 "
                     "either way)",
                     minutes);
        return std::nullopt;
    }
    return toml_dates::Offset::Custom(static_cast<std::int16_t>(minutes));
}

toml_dates::Time time_fields(int hour, int minute, int second, int microsecond) {
    toml_dates::Time t;
    t.hour = static_cast<std::uint8_t>(hour);
    t.minute = static_cast<std::uint8_t>(minute);
    t.second = static_cast<std::uint8_t>(second);
    if (microsecond != 0) t.nanosecond = static_cast<std::uint32_t>(microsecond) * 1000u;
    return t;
}

toml_dates::Date date_fields(PyObject* obj) {
    return toml_dates::Date{static_cast<std::uint16_t>(PyDateTime_GET_YEAR(obj)),
                            static_cast<std::uint8_t>(PyDateTime_GET_MONTH(obj)),
                            static_cast<std::uint8_t>(PyDateTime_GET_DAY(obj))};
}

// Nullopt with no error: not a date-time object at all.
std::optional<std::optional<dravine::Value>> datetime_value(PyObject* obj) {
    // Only objects of datetime's own classes (or subclasses) need the C interface.
    const PyDateTime_CAPI* api = py::datetime_api();
    if (api == nullptr) return std::optional<dravine::Value>();
    toml_dates::Datetime dt;
    if (PyObject_TypeCheck(obj, api->DateTimeType)) {
        dt.date = date_fields(obj);
        dt.time =
            time_fields(PyDateTime_DATE_GET_HOUR(obj), PyDateTime_DATE_GET_MINUTE(obj),
                        PyDateTime_DATE_GET_SECOND(obj), PyDateTime_DATE_GET_MICROSECOND(obj));
        OffsetRead read = read_utcoffset(obj, api);
        if (!read.ok) return std::optional<dravine::Value>();
        if (read.offset) {
            dt.offset = writable_offset(*read.offset);
            if (!dt.offset) return std::optional<dravine::Value>();
        }
    } else if (PyObject_TypeCheck(obj, api->DateType)) {
        dt.date = date_fields(obj);
    } else if (PyObject_TypeCheck(obj, api->TimeType)) {
        OffsetRead read = read_utcoffset(obj, api);
        if (!read.ok) return std::optional<dravine::Value>();
        if (read.offset) {
            PyErr_SetString(PyExc_TypeError, "TOML local times cannot have timezone information");
            return std::optional<dravine::Value>();
        }
        dt.time =
            time_fields(PyDateTime_TIME_GET_HOUR(obj), PyDateTime_TIME_GET_MINUTE(obj),
                        PyDateTime_TIME_GET_SECOND(obj), PyDateTime_TIME_GET_MICROSECOND(obj));
    } else {
        return std::nullopt;
    }
    return std::optional<dravine::Value>(dravine::Value(std::move(dt)));
}

bool maybe_datetime(PyObject* obj) noexcept {
    // Cheap pre-test: the common scalar types are never date-times.
    return !(PyUnicode_CheckExact(obj) || PyLong_CheckExact(obj) || PyFloat_CheckExact(obj) ||
             PyBool_Check(obj) || PyDict_CheckExact(obj) || PyList_CheckExact(obj) ||
             PyTuple_CheckExact(obj) || obj == Py_None);
}

// ---- containers ----

template <class Node, class Convert>
std::optional<Node> mapping_rules(PyObject* obj, Depth& depth, int& level, Convert&& convert) {
    using Entry = typename decltype(convert(obj, depth))::value_type;
    Nest nest(level, depth);
    if (!nest.ok()) return std::nullopt;
    const int mapping = is_mapping(obj);
    if (mapping <= 0) {
        if (mapping == 0) py::set_cannot_convert(obj, "Mapping");
        return std::nullopt;
    }
    // A length that fails fails the conversion; its size is not trusted: items() gives the room.
    if (PyMapping_Size(obj) < 0) return std::nullopt;
    PyRef items = PyRef::steal(PyMapping_Items(obj));
    if (!items) return std::nullopt;
    if (!PyList_Check(items.get())) {
        PyErr_SetString(PyExc_TypeError, "items() did not return a list");
        return std::nullopt;
    }
    std::vector<std::pair<std::string, Entry>> pairs;
    const Py_ssize_t initial = PyList_GET_SIZE(items.get());
    pairs.reserve(static_cast<std::size_t>(initial));
    for (Py_ssize_t i = 0;; ++i) {
        PyRef element;
        {
            // Python code run by a conversion may change the list: read one element at a time.
            py::CriticalSection section(items.get());
            if (i >= initial || i >= PyList_GET_SIZE(items.get())) break;
            element = PyRef::new_ref(PyList_GET_ITEM(items.get(), i));
        }
        auto pair = py_pairs::extract_pair(element.get());
        if (!pair) return std::nullopt;
        item_ops::KeyText key = item_ops::extract_stored_key(pair->first.get());
        if (key.failed()) return std::nullopt;
        if (!key.is_text()) {
            PyErr_SetString(PyExc_TypeError, "keys must be strings");
            return std::nullopt;
        }
        auto converted = convert(pair->second.get(), depth);
        if (!converted) return std::nullopt;
        pairs.emplace_back(std::move(key.text), std::move(*converted));
    }
    return Node::from_pairs(std::move(pairs));
}

std::optional<dravine::Table> table_rules(PyObject* obj, Depth& depth) {
    return mapping_rules<dravine::Table>(obj, depth, depth.tables, item_rules);
}

std::optional<dravine::InlineTable> inline_table_rules(PyObject* obj, Depth& depth) {
    return mapping_rules<dravine::InlineTable>(obj, depth, depth.containers, value_rules);
}

// Room to make before reading a sequence of `size` elements. An exact list or tuple holds that
// many; a subclass's `__len__` may claim anything, so its answer is only a bounded hint and the
// elements its iteration gives are what is stored.
std::size_t capacity_hint(PyObject* obj, Py_ssize_t size) noexcept {
    constexpr Py_ssize_t kMaxHint = Py_ssize_t{1} << 12;
    if (PyList_CheckExact(obj) || PyTuple_CheckExact(obj)) return static_cast<std::size_t>(size);
    return static_cast<std::size_t>(std::min(size, kMaxHint));
}

// Walks a list or tuple through its iterator, converting each element; `start` receives a
// capacity hint. An array of tables nests nothing itself: its tables share its key.
template <class Start, class Each>
bool for_each_element(PyObject* obj, Depth& depth, int* level, Start&& start, Each&& each) {
    int unused = 0;
    Nest nest(level ? *level : unused, depth);
    if (!nest.ok()) return false;
    if (!PySequence_Check(obj)) {
        py::set_cannot_convert(obj, "Sequence");
        return false;
    }
    const Py_ssize_t size = PySequence_Size(obj);
    if (size < 0) return false;
    start(capacity_hint(obj, size));
    PyRef iter = PyRef::steal(PyObject_GetIter(obj));
    if (!iter) return false;
    while (PyRef element = PyRef::steal(PyIter_Next(iter.get()))) {
        if (!each(element.get())) return false;
    }
    return !PyErr_Occurred();
}

std::optional<dravine::Array> array_rules(PyObject* obj, Depth& depth) {
    dravine::Array array;
    const bool ok = for_each_element(
        obj, depth, &depth.containers, [&](std::size_t n) { array.values.reserve(n); },
        [&](PyObject* element) {
            auto value = value_rules(element, depth);
            if (!value) return false;
            array.values.emplace_back(std::move(*value));
            return true;
        });
    if (!ok) return std::nullopt;
    return array;
}

std::optional<dravine::ArrayOfTables> array_of_tables_rules(PyObject* obj, Depth& depth) {
    dravine::ArrayOfTables tables;
    const bool ok = for_each_element(
        obj, depth, nullptr, [&](std::size_t n) { tables.values.reserve(n); },
        [&](PyObject* element) {
            auto table = table_rules(element, depth);
            if (!table) return false;
            tables.values.emplace_back(std::move(*table));
            return true;
        });
    if (!ok) return std::nullopt;
    return tables;
}

// ---- the two rule sets ----

// The UTF-8 text of a str; nothing, with the Python error set, when it does not encode.
std::optional<std::string_view> str_text(PyObject* obj) {
    // An ASCII string is its own UTF-8.
    if (PyUnicode_IS_COMPACT_ASCII(obj))
        return std::string_view(static_cast<const char*>(PyUnicode_DATA(obj)),
                                static_cast<std::size_t>(PyUnicode_GET_LENGTH(obj)));
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
    if (data == nullptr) return std::nullopt;
    return std::string_view(data, static_cast<std::size_t>(size));
}

// The value of an int; nothing, with the Python error set, when it does not fit in 64 bits.
std::optional<std::int64_t> int_value(PyObject* obj) {
    // Most ints are small enough to be read in place, without a call.
    auto* number = reinterpret_cast<PyLongObject*>(obj);
    if (PyUnstable_Long_IsCompact(number)) return PyUnstable_Long_CompactValue(number);
    // The C long conversion where it is 64 bits wide, so that an overflow raises the
    // interpreter's own message for it.
    if constexpr (sizeof(long) == sizeof(std::int64_t)) {
        const long n = PyLong_AsLong(obj);
        if (n == -1 && PyErr_Occurred()) return std::nullopt;
        return static_cast<std::int64_t>(n);
    } else {
        const long long n = PyLong_AsLongLong(obj);
        if (n == -1 && PyErr_Occurred()) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
}

std::optional<dravine::Value> value_rules(PyObject* obj, Depth& depth) {
    if (maybe_datetime(obj)) {
        auto dt = datetime_value(obj);
        if (dt) return std::move(*dt);
        if (PyErr_Occurred()) return std::nullopt;
    }
    if (PyUnicode_Check(obj)) {
        const auto text = str_text(obj);
        if (!text) return std::nullopt;
        return dravine::Value(*text);
    }
    if (PyBool_Check(obj)) return dravine::Value(obj == Py_True);
    if (PyLong_Check(obj)) {
        const auto n = int_value(obj);
        if (!n) return std::nullopt;
        return dravine::Value(*n);
    }
    if (PyFloat_Check(obj)) return dravine::Value(PyFloat_AS_DOUBLE(obj));
    const int mapping = is_mapping(obj);
    if (mapping < 0) return std::nullopt;
    if (mapping) {
        auto table = inline_table_rules(obj, depth);
        if (!table) return std::nullopt;
        return dravine::Value(std::move(*table));
    }
    if (is_list_or_tuple(obj)) {
        auto array = array_rules(obj, depth);
        if (!array) return std::nullopt;
        return dravine::Value(std::move(*array));
    }
    PyRef name = PyRef::steal(PyType_GetName(Py_TYPE(obj)));
    if (!name) return std::nullopt;
    PyErr_Format(PyExc_TypeError, "Could not convert object of type '%U' to TOML value",
                 name.get());
    return std::nullopt;
}

std::optional<dravine::Item> item_rules(PyObject* obj, Depth& depth) {
    // An exact str, int, float or bool matches none of the rules tried before the value rules,
    // nor is it a date-time: it becomes its value in place, the common case of an assignment.
    if (PyLong_CheckExact(obj)) {
        const auto n = int_value(obj);
        if (!n) return std::nullopt;
        return std::optional<dravine::Item>(std::in_place, dravine::Value(*n));
    }
    if (PyUnicode_CheckExact(obj)) {
        const auto text = str_text(obj);
        if (!text) return std::nullopt;
        return std::optional<dravine::Item>(std::in_place, dravine::Value(*text));
    }
    if (PyFloat_CheckExact(obj)) {
        return std::optional<dravine::Item>(std::in_place, dravine::Value(PyFloat_AS_DOUBLE(obj)));
    }
    if (PyBool_Check(obj)) {
        return std::optional<dravine::Item>(std::in_place, dravine::Value(obj == Py_True));
    }
    if (operands::kind_of(obj) != operands::Kind::Foreign) {
        auto copy = operands::services().copy_item(obj);
        // Header positions belong to the place copied from; here they would misorder headers.
        if (copy) dict_ops::clear_doc_positions(*copy);
        return copy;
    }
    if (obj == Py_None) {
        PyErr_SetString(PyExc_TypeError, "None is not a valid TOML value (TOML has no null type)");
        return std::nullopt;
    }
    const int mapping = is_mapping(obj);
    if (mapping < 0) return std::nullopt;
    if (mapping) {
        auto table = table_rules(obj, depth);
        if (!table) return std::nullopt;
        return dravine::Item(std::move(*table));
    }
    if (is_list_or_tuple(obj)) {
        const Py_ssize_t size = PyObject_Size(obj);
        if (size < 0) {
            if (!py::discard_ordinary_error()) return std::nullopt;
        } else if (size > 0) {
            const bool refused_before = std::exchange(depth.refused, false);
            // A length that claimed elements its iteration did not give makes an empty array.
            auto tables = array_of_tables_rules(obj, depth);
            if (tables && !tables->values.empty()) return dravine::Item(std::move(*tables));
            // Tables nested too deep for their headers may still fit as inline tables: that
            // refusal of our own falls back like an ordinary failure.
            const bool too_deep = std::exchange(depth.refused, refused_before);
            if (too_deep) {
                PyErr_Clear();
            } else if (!py::discard_ordinary_error()) {
                return std::nullopt;
            }
        }
    }
    auto value = value_rules(obj, depth);
    if (!value) return std::nullopt;
    return dravine::Item(std::move(*value));
}

template <class F>
auto guarded_conversion(F&& convert) noexcept -> decltype(convert()) {
    try {
        return convert();
    } catch (...) {
        py::set_error_from_current_exception();
        return std::nullopt;
    }
}

}  // namespace

namespace item {

std::optional<dravine::Item> Item::extract(PyObject* obj) noexcept {
    return guarded_conversion([&] {
        Depth depth;
        return item_rules(obj, depth);
    });
}

}  // namespace item

namespace value {

std::optional<dravine::Value> Value::extract(PyObject* obj) noexcept {
    return guarded_conversion([&] {
        Depth depth;
        return value_rules(obj, depth);
    });
}

std::optional<dravine::Table> RootTable::extract(PyObject* obj) noexcept {
    return guarded_conversion([&] {
        Depth depth;
        // The root has no header: its own level is no segment of its tables' keys, so it counts
        // apart, and a value fits here as deep as an update of the root lets it.
        int root_level = 0;
        return mapping_rules<dravine::Table>(obj, depth, root_level, item_rules);
    });
}

std::optional<dravine::InlineTable> InlineTable::extract(PyObject* obj) noexcept {
    return guarded_conversion([&] {
        Depth depth;
        return inline_table_rules(obj, depth);
    });
}

std::optional<dravine::Array> Array::extract(PyObject* obj) noexcept {
    return guarded_conversion([&] {
        Depth depth;
        return array_rules(obj, depth);
    });
}

std::optional<dravine::ArrayOfTables> ArrayOfTables::extract(PyObject* obj) noexcept {
    return guarded_conversion([&] {
        Depth depth;
        return array_of_tables_rules(obj, depth);
    });
}

}  // namespace value

namespace py_pairs {

std::optional<std::pair<PyRef, PyRef>> extract_pair(PyObject* obj) noexcept {
    PyRef iter = PyRef::steal(PyObject_GetIter(obj));
    if (!iter) return std::nullopt;
    auto bad_pair = [] {
        PyErr_SetString(PyExc_ValueError, "expected a length-2 iterable pair");
        return std::nullopt;
    };
    PyRef first = PyRef::steal(PyIter_Next(iter.get()));
    if (!first) return PyErr_Occurred() ? std::nullopt : bad_pair();
    PyRef second = PyRef::steal(PyIter_Next(iter.get()));
    if (!second) return PyErr_Occurred() ? std::nullopt : bad_pair();
    PyRef third = PyRef::steal(PyIter_Next(iter.get()));
    if (third) return bad_pair();
    if (PyErr_Occurred()) return std::nullopt;
    return std::pair<PyRef, PyRef>(std::move(first), std::move(second));
}

}  // namespace py_pairs
