#include "quorvel/engine/merge.hpp"

#include <string_view>

#include "quorvel/capi/critical_section.hpp"
#include "quorvel/capi/errors.hpp"
#include "quorvel/capi/text.hpp"
#include "quorvel/engine/comments.hpp"
#include "quorvel/engine/dict_ops.hpp"
#include "quorvel/engine/from_python.hpp"
#include "quorvel/engine/operands.hpp"
#include "quorvel/engine/subscript.hpp"

namespace dict_ops {

namespace {

using py::PyRef;

// One (key, item) pair from a Python key and value: the key must give a text, the value
// converts by the item rules.
bool push_pair(PyObject* key, PyObject* value, UpdatePairs& pairs) {
    item_ops::KeyText text = item_ops::extract_stored_key(key);
    if (text.failed()) return false;
    if (!text.is_text()) {
        PyErr_SetString(PyExc_TypeError, "keys must be strings");
        return false;
    }
    auto item = item::Item::extract(value);
    if (!item) return false;
    pairs.emplace_back(std::move(text.text), std::move(*item));
    return true;
}

// Calls `each(key, value)` for the entries of a dict in order, taking each step under the dict's
// critical section and strong references inside it; `each` runs outside. False when `each`
// fails.
template <class Each>
bool for_each_dict_entry(PyObject* dict, Each&& each) {
    Py_ssize_t pos = 0;
    for (;;) {
        PyRef key;
        PyRef value;
        {
            py::CriticalSection section(dict);
            PyObject* k = nullptr;
            PyObject* v = nullptr;
            if (!PyDict_Next(dict, &pos, &k, &v)) break;
            key = PyRef::new_ref(k);
            value = PyRef::new_ref(v);
        }
        if (!each(key.get(), value.get())) return false;
    }
    return true;
}

// Calls `each(first, second)` for the two-item pairs an iterable yields. False when an element
// is no pair, the iteration fails or `each` fails.
template <class Each>
bool for_each_pair(PyObject* iterable, Each&& each) {
    PyRef iter = PyRef::steal(PyObject_GetIter(iterable));
    if (!iter) return false;
    while (PyRef element = PyRef::steal(PyIter_Next(iter.get()))) {
        auto pair = py_pairs::extract_pair(element.get());
        if (!pair || !each(pair->first.get(), pair->second.get())) return false;
    }
    return !PyErr_Occurred();
}

// The result of a mapping's items().
PyRef items_of(PyObject* mapping) {
    return PyRef::steal(PyObject_CallMethod(mapping, "items", nullptr));
}

}  // namespace

int is_mapping_like(PyObject* obj) noexcept {
    const operands::Kind kind = operands::kind_of(obj);
    if (kind == operands::Kind::Document || kind == operands::Kind::TableReference) return 1;
    if (kind == operands::Kind::Reference) return 0;
    if (PyDict_Check(obj)) return 1;
    PyRef abc = PyRef::steal(PyImport_ImportModule("collections.abc"));
    PyRef mapping = abc ? PyRef::steal(PyObject_GetAttrString(abc.get(), "Mapping")) : PyRef();
    const int found = mapping ? PyObject_IsInstance(obj, mapping.get()) : -1;
    if (found < 0) return py::discard_ordinary_error() ? 0 : -1;
    return found;
}

std::optional<UpdatePairs> dict_to_pairs(PyObject* dict) noexcept {
    try {
        UpdatePairs pairs;
        const bool ok = for_each_dict_entry(
            dict, [&](PyObject* key, PyObject* value) { return push_pair(key, value, pairs); });
        if (!ok) return std::nullopt;
        return pairs;
    } catch (...) {
        py::set_error_from_current_exception();
        return std::nullopt;
    }
}

std::optional<UpdatePairs> extract_update_pairs(PyObject* obj) noexcept {
    if (PyDict_Check(obj)) return dict_to_pairs(obj);
    try {
        PyRef items;
        const int mapping = is_mapping_like(obj);
        if (mapping < 0) return std::nullopt;
        if (mapping) {
            items = items_of(obj);
            if (!items) return std::nullopt;
        }
        UpdatePairs pairs;
        const bool ok = for_each_pair(items ? items.get() : obj, [&](PyObject* k, PyObject* v) {
            return push_pair(k, v, pairs);
        });
        if (!ok) return std::nullopt;
        return pairs;
    } catch (...) {
        py::set_error_from_current_exception();
        return std::nullopt;
    }
}

engine::Status merge_table_entries(dravine::Item& target, const dravine::Item& source,
                                   ExistingKeys& existing) {
    const auto from = source.as_table_like();
    if (!from) return item_ops::unsupported_op(source, "|");
    if (!target.as_table_like()) return item_ops::unsupported_op(target, "|");
    const std::vector<std::string> keys = item_ops::table_like_keys(source);
    std::vector<bool> contained;
    contained.reserve(keys.size());
    for (const std::string& key : keys)
        contained.push_back(target.as_table_like()->contains_key(key));
    // Comment lines inside an inline table on one line would break its line (TOML 1.1 only):
    // there a copied entry comes without them, as the store leaves its inline comment behind.
    // Stores leave a table on one line or not as it was, so one walk, when first needed, tells.
    std::optional<bool> takes_comments;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = keys[i];
        if (contained[i]) existing.push_back(key);
        (void)set_with_decor_preservation(target, key, dravine::Item(*from->get(key)));
        if (contained[i]) continue;
        auto comment = comments::get_block_comment(source, key);
        if (!comment) continue;
        if (!takes_comments) {
            const dravine::InlineTable* inline_target = target.as_inline_table();
            takes_comments = inline_target == nullptr || !comments::is_one_line(*inline_target);
        }
        if (!*takes_comments) continue;
        if (auto error = comments::set_block_comment(target, key, *comment)) return error;
    }
    return std::nullopt;
}

engine::Status check_entries_fit(const dravine::Item& source, item_ops::NestingPlace& place) {
    const auto from = source.as_table_like();
    if (!from) return std::nullopt;
    for (auto entry : from->iter()) {
        if (entry.item.is_none()) continue;
        if (auto error = place.check(entry.item)) return error;
    }
    return std::nullopt;
}

engine::Status check_pairs_fit(const UpdatePairs& pairs, item_ops::NestingPlace& place) {
    for (const auto& [key, item] : pairs) {
        if (auto error = place.check(item)) return error;
    }
    return std::nullopt;
}

void apply_update_pairs(dravine::Item& target, UpdatePairs&& pairs, ExistingKeys& existing) {
    // Room for every key at once: growing step by step moves every entry again and again.
    if (dravine::Table* table = target.as_table())
        table->items.reserve(table->items.size() + pairs.size());
    for (auto& [key, item] : pairs) {
        if (set_with_decor_preservation(target, key, std::move(item))) existing.push_back(key);
    }
}

PyRef normalize_plain_dict_key(PyObject* key) noexcept {
    item_ops::KeyText text = item_ops::extract_key_str(key);
    if (text.failed()) return {};
    if (!text.is_text()) return PyRef::new_ref(key);
    return PyRef::steal(py::str_from_utf8(text.text));
}

PyRef copy_mapping_to_pydict(PyObject* mapping) noexcept {
    try {
        PyRef out = PyRef::steal(PyDict_New());
        if (!out) return {};
        auto store = [&](PyObject* key, PyObject* value) {
            PyRef k = normalize_plain_dict_key(key);
            return k && PyDict_SetItem(out.get(), k.get(), value) == 0;
        };
        if (PyDict_Check(mapping)) {
            if (!for_each_dict_entry(mapping, store)) return {};
            return out;
        }
        PyRef items = items_of(mapping);
        if (!items || !for_each_pair(items.get(), store)) return {};
        return out;
    } catch (...) {
        py::set_error_from_current_exception();
        return {};
    }
}

}  // namespace dict_ops
