#include "quorvel/engine/equality.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorvel/capi/critical_section.hpp"
#include "quorvel/capi/errors.hpp"
#include "quorvel/capi/py_ref.hpp"
#include "quorvel/capi/shared_state.hpp"
#include "quorvel/engine/operands.hpp"
#include "quorvel/engine/to_python.hpp"

namespace equality {

namespace {

using dravine::Item;
using dravine::ItemMap;
using dravine::Table;
using dravine::Value;
using py::PyRef;

enum class Verdict : std::uint8_t { Unequal, Equal, Failed };

Verdict verdict_of(int result) noexcept {
    return result < 0 ? Verdict::Failed : result ? Verdict::Equal : Verdict::Unequal;
}

// Where a comparison starts on the tree's side.
using Node = std::variant<const Item*, const Table*, const Value*>;

// Objects of these types are never references nor documents: they skip the class tests.
bool surely_foreign(PyObject* obj) noexcept {
    return PyLong_CheckExact(obj) || PyUnicode_CheckExact(obj) || PyFloat_CheckExact(obj) ||
           PyBool_Check(obj) || PyDict_CheckExact(obj) || PyList_CheckExact(obj) ||
           PyTuple_CheckExact(obj) || obj == Py_None;
}

// The structural rule between a node and the item a reference or document names.
bool node_matches(Node node, const Item& target) {
    if (const Item* const* item = std::get_if<const Item*>(&node))
        return items_structural_eq(**item, target);
    if (const Table* const* table = std::get_if<const Table*>(&node)) {
        if (const Table* t = target.as_table()) return tables_structural_eq(**table, *t);
        if (const Value* v = target.as_value()) return table_inline_eq(**table, *v);
        return false;
    }
    const Value& value = *std::get<const Value*>(node);
    if (const Value* v = target.as_value()) return values_structural_eq(value, *v);
    if (const Table* t = target.as_table()) return table_inline_eq(*t, value);
    if (const dravine::ArrayOfTables* tables = target.as_array_of_tables()) {
        const dravine::Array* array = value.as_array();
        return array != nullptr && aot_array_eq(*tables, *array);
    }
    return false;
}

// The UTF-8 text of a `str`: nullopt with no error for a string that does not encode (lone
// surrogates), nullopt with the error set for a failure no comparison drops.
std::optional<std::string_view> str_text(PyObject* obj) noexcept {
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

// The truth of Python's `mine == other`, `mine` a new object (null: failed to make it).
Verdict python_eq(PyRef mine, PyObject* other) noexcept {
    if (!mine) return Verdict::Failed;
    PyRef result = PyRef::steal(PyObject_RichCompare(mine.get(), other, Py_EQ));
    if (!result) return Verdict::Failed;
    return verdict_of(PyObject_IsTrue(result.get()));
}

Verdict same(bool equal) noexcept {
    return equal ? Verdict::Equal : Verdict::Unequal;
}

Verdict string_eq(const dravine::CompactString& text, PyObject* other) noexcept {
    if (!PyUnicode_Check(other)) return Verdict::Unequal;
    const auto theirs = str_text(other);
    if (!theirs) return PyErr_Occurred() ? Verdict::Failed : Verdict::Unequal;
    return same(text.view() == *theirs);
}

Verdict integer_eq(std::int64_t n, PyObject* other) noexcept {
    if (PyBool_Check(other)) return Verdict::Unequal;
    if (PyLong_CheckExact(other)) {
        auto* number = reinterpret_cast<PyLongObject*>(other);
        if (PyUnstable_Long_IsCompact(number))
            return same(PyUnstable_Long_CompactValue(number) == n);
        int overflow = 0;
        const long long theirs = PyLong_AsLongLongAndOverflow(other, &overflow);
        if (overflow != 0) return Verdict::Unequal;  // beyond 64 bits: no int64 equals it
        if (theirs == -1 && PyErr_Occurred()) return Verdict::Failed;
        return same(theirs == n);
    }
    // A float can never convert; it goes straight to Python's own comparison.
    if (!PyFloat_CheckExact(other)) {
        const long long theirs = PyLong_AsLongLong(other);  // an int subclass, or __index__
        if (!(theirs == -1 && PyErr_Occurred())) return same(theirs == n);
        if (!py::discard_ordinary_error()) return Verdict::Failed;
    }
    return python_eq(PyRef::steal(PyLong_FromLongLong(n)), other);
}

Verdict float_eq(double x, PyObject* other) noexcept {
    if (PyBool_Check(other)) return Verdict::Unequal;
    if (PyFloat_CheckExact(other)) return same(x == PyFloat_AS_DOUBLE(other));
    return python_eq(PyRef::steal(PyFloat_FromDouble(x)), other);
}

// numpy's boolean scalar (`numpy.bool_`, named `numpy.bool` from numpy 2 on). A type whose
// names cannot be read is not it.
int is_numpy_bool(PyObject* obj) noexcept {
    if (surely_foreign(obj)) return 0;
    PyTypeObject* type = Py_TYPE(obj);
    PyRef name = PyRef::steal(PyType_GetName(type));
    if (!name) return py::discard_ordinary_error() ? 0 : -1;
    if (PyUnicode_CompareWithASCIIString(name.get(), "bool_") != 0 &&
        PyUnicode_CompareWithASCIIString(name.get(), "bool") != 0) {
        return 0;
    }
    PyRef module = PyRef::steal(PyType_GetModuleName(type));
    if (!module) return py::discard_ordinary_error() ? 0 : -1;
    return PyUnicode_Check(module.get()) &&
           PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0;
}

Verdict boolean_eq(bool b, PyObject* other) noexcept {
    if (PyBool_Check(other)) return same((other == Py_True) == b);
    const int numpy = is_numpy_bool(other);
    if (numpy <= 0) return numpy < 0 ? Verdict::Failed : Verdict::Unequal;
    const int truth = PyObject_IsTrue(other);
    if (truth < 0) return py::discard_ordinary_error() ? Verdict::Unequal : Verdict::Failed;
    return same((truth != 0) == b);
}

// Whether Python's datetime classes can hold the value: they know no year 0 and no leap second.
bool fits_python(const dravine::Datetime& dt) noexcept {
    if (dt.date && (dt.date->year < 1 || dt.date->year > 9999)) return false;
    return !dt.time || dt.time->second.value_or(0) <= 59;
}

Verdict datetime_eq(const dravine::Datetime& dt, PyObject* other) noexcept {
    if (surely_foreign(other)) return Verdict::Unequal;
    const PyDateTime_CAPI* api = py::datetime_api();
    if (api == nullptr) return Verdict::Failed;
    if (PyObject_TypeCheck(other, api->DateTimeType)) {
        if (!fits_python(dt)) return Verdict::Unequal;
        return python_eq(PyRef::steal(item_ops::datetime_to_py(dt)), other);
    }
    if (PyObject_TypeCheck(other, api->DateType)) {
        if (!dt.date || dt.time || dt.offset) return Verdict::Unequal;
        return same(dt.date->year == PyDateTime_GET_YEAR(other) &&
                    dt.date->month == PyDateTime_GET_MONTH(other) &&
                    dt.date->day == PyDateTime_GET_DAY(other));
    }
    if (PyObject_TypeCheck(other, api->TimeType)) {
        if (!dt.time || dt.date || dt.offset) return Verdict::Unequal;
        if (PyDateTime_TIME_GET_TZINFO(other) != Py_None) return Verdict::Unequal;
        const toml_dates::Time& t = *dt.time;
        const std::uint64_t micro =
            static_cast<std::uint64_t>(PyDateTime_TIME_GET_MICROSECOND(other));
        return same(t.hour == PyDateTime_TIME_GET_HOUR(other) &&
                    t.minute == PyDateTime_TIME_GET_MINUTE(other) &&
                    t.second.value_or(0) == PyDateTime_TIME_GET_SECOND(other) &&
                    t.nanosecond.value_or(0) == micro * 1000);
    }
    return Verdict::Unequal;
}

// Containers being compared, one frame per level: the frame of the deepest level is on top.
// Each step compares one entry; its own containers push their frames.

// A mapping other than a dict: its entries looked up in the table's order.
struct LookupFrame {
    const ItemMap* map;
    PyRef other;
    std::size_t next = 0;
};

// A dict or dict subclass, read as dict's own comparison reads it: its storage, walked in its own
// order, each step under its critical section; a subclass's `__len__`, `__getitem__` or
// `__missing__` is never called, so the comparison neither answers for keys the dict lacks nor
// adds them. As many entries as the table has, each found in the table, make them equal;
// counting what was visited keeps a dict that Python code changed in between from passing.
struct DictFrame {
    const ItemMap* map;
    PyRef dict;
    std::size_t expected;
    std::size_t visited = 0;
    Py_ssize_t pos = 0;
};

// A list against an array or an array of tables, element by element, each fetched fresh.
struct ListFrame {
    const std::vector<Item>* elements;
    PyRef list;
    std::size_t next = 0;
};

using Frame = std::variant<LookupFrame, DictFrame, ListFrame>;

// The entry of `map` under `text`, placeholders counting as absent.
const Item* find(const ItemMap& map, std::string_view text) {
    const Item* item = map.get(text);
    return item != nullptr && !item->is_none() ? item : nullptr;
}

class Walk {
  public:
    Verdict run(Node node, PyObject* other) {
        Verdict verdict = start(node, other);
        while (verdict == Verdict::Equal && !frames_.empty())
            verdict = std::visit([this](auto& frame) { return step(frame); }, frames_.back());
        return verdict;
    }

  private:
    Verdict start(Node node, PyObject* other) {
        if (!surely_foreign(other) && operands::kind_of(other) != operands::Kind::Foreign) {
            return verdict_of(operands::test_item(
                other, [node](const Item& target) { return node_matches(node, target); }));
        }
        if (const Item* const* item = std::get_if<const Item*>(&node))
            return start_item(**item, other);
        if (const Table* const* table = std::get_if<const Table*>(&node))
            return start_mapping((*table)->items, (*table)->len(), other);
        return start_value(*std::get<const Value*>(node), other);
    }

    Verdict start_item(const Item& item, PyObject* other) {
        switch (item.kind()) {
            case Item::Kind::None:
                return Verdict::Unequal;
            case Item::Kind::Value:
                return start_value(*item.as_value(), other);
            case Item::Kind::Table:
                return start_mapping(item.as_table()->items, item.as_table()->len(), other);
            case Item::Kind::ArrayOfTables:
                return start_list(item.as_array_of_tables()->values, other);
        }
        return Verdict::Unequal;
    }

    Verdict start_value(const Value& value, PyObject* other) {
        switch (value.kind()) {
            case Value::Kind::String:
                return string_eq(value.get_if<dravine::Formatted<dravine::CompactString>>()->value,
                                 other);
            case Value::Kind::Integer:
                return integer_eq(value.get_if<dravine::Formatted<std::int64_t>>()->value, other);
            case Value::Kind::Float:
                return float_eq(value.get_if<dravine::Formatted<double>>()->value, other);
            case Value::Kind::Boolean:
                return boolean_eq(value.get_if<dravine::Formatted<bool>>()->value, other);
            case Value::Kind::Datetime:
                return datetime_eq(value.get_if<dravine::Formatted<dravine::Datetime>>()->value,
                                   other);
            case Value::Kind::Array:
                return start_list(value.as_array()->values, other);
            case Value::Kind::InlineTable:
                return start_mapping(value.as_inline_table()->items, value.as_inline_table()->len(),
                                     other);
        }
        return Verdict::Unequal;
    }

    Verdict start_list(const std::vector<Item>& elements, PyObject* other) {
        if (!PyList_Check(other)) return Verdict::Unequal;  // a tuple included
        if (static_cast<std::size_t>(PyList_Size(other)) != elements.size())
            return Verdict::Unequal;
        frames_.emplace_back(ListFrame{&elements, PyRef::new_ref(other)});
        return Verdict::Equal;
    }

    Verdict start_mapping(const ItemMap& map, std::size_t len, PyObject* other) {
        if (PyDict_Check(other)) {
            if (static_cast<std::size_t>(PyDict_Size(other)) != len) return Verdict::Unequal;
            frames_.emplace_back(DictFrame{&map, PyRef::new_ref(other), len});
            return Verdict::Equal;
        }
        if (surely_foreign(other)) return Verdict::Unequal;
        // An object whose Mapping test raises is no mapping.
        PyObject* mapping = py::abc_mapping();
        const int is_mapping = mapping ? PyObject_IsInstance(other, mapping) : -1;
        if (is_mapping < 0)
            return py::discard_ordinary_error() ? Verdict::Unequal : Verdict::Failed;
        if (is_mapping == 0) return Verdict::Unequal;
        const Py_ssize_t size = PyObject_Size(other);
        if (size < 0) return Verdict::Failed;
        if (static_cast<std::size_t>(size) != len) return Verdict::Unequal;
        frames_.emplace_back(LookupFrame{&map, PyRef::new_ref(other)});
        return Verdict::Equal;
    }

    // A step may push a frame: what it needs of its own frame is read before the child starts.

    Verdict step(ListFrame& frame) {
        if (frame.next >= frame.elements->size()) {
            frames_.pop_back();
            return Verdict::Equal;
        }
        const std::size_t i = frame.next++;
        const Item& element = (*frame.elements)[i];
        PyRef theirs =
            PyRef::steal(PyList_GetItemRef(frame.list.get(), static_cast<Py_ssize_t>(i)));
        if (!theirs) return Verdict::Failed;  // the list shrank meanwhile: IndexError
        return start(&element, theirs.get());
    }

    Verdict step(LookupFrame& frame) {
        const ItemMap& map = *frame.map;
        while (frame.next < map.size() && map.value_at(frame.next).is_none())
            ++frame.next;
        if (frame.next >= map.size()) {
            frames_.pop_back();
            return Verdict::Equal;
        }
        const std::size_t i = frame.next++;
        const std::string_view text = map.key_ref(i).get();
        PyRef key = PyRef::steal(
            PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
        if (!key) return Verdict::Failed;
        PyRef theirs = PyRef::steal(PyObject_GetItem(frame.other.get(), key.get()));
        if (!theirs) {
            // A key the mapping does not give (missing, or its lookup raised) makes it unequal.
            return py::discard_ordinary_error() ? Verdict::Unequal : Verdict::Failed;
        }
        return start(&map.value_at(i), theirs.get());
    }

    Verdict step(DictFrame& frame) {
        PyRef key;
        PyRef theirs;
        {
            py::CriticalSection section(frame.dict.get());
            PyObject* k = nullptr;
            PyObject* v = nullptr;
            if (PyDict_Next(frame.dict.get(), &frame.pos, &k, &v)) {
                key = PyRef::new_ref(k);
                theirs = PyRef::new_ref(v);
            }
        }
        if (!key) {
            const bool all = frame.visited == frame.expected;
            frames_.pop_back();
            return same(all);
        }
        ++frame.visited;
        if (!PyUnicode_Check(key.get())) return Verdict::Unequal;
        const auto text = str_text(key.get());
        if (!text) return PyErr_Occurred() ? Verdict::Failed : Verdict::Unequal;
        const Item* mine = find(*frame.map, *text);
        if (mine == nullptr) return Verdict::Unequal;
        return start(mine, theirs.get());
    }

    std::vector<Frame> frames_;
};

int compare(Node node, PyObject* other) noexcept {
    // Python code of the other object may compare again from inside this comparison.
    if (Py_EnterRecursiveCall(" in comparison")) return -1;
    Verdict verdict = Verdict::Failed;
    try {
        Walk walk;
        verdict = walk.run(node, other);
    } catch (...) {
        py::set_error_from_current_exception();
        verdict = Verdict::Failed;
    }
    Py_LeaveRecursiveCall();
    return verdict == Verdict::Failed ? -1 : verdict == Verdict::Equal ? 1 : 0;
}

}  // namespace

int item_eq(const Item& item, PyObject* other) noexcept {
    return compare(&item, other);
}

int table_eq(const Table& table, PyObject* other) noexcept {
    return compare(&table, other);
}

int value_eq(const Value& value, PyObject* other) noexcept {
    return compare(&value, other);
}

}  // namespace equality
