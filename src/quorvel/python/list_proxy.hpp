#pragma once

// The class `ListItem`: a reference to an array or array of tables.

#include <Python.h>

#include <optional>
#include <vector>

#include "dravine/tree.hpp"
#include "quorvel/python/item_proxy.hpp"

namespace list_proxy {

using ListProxy = item_proxy::ItemProxy;

// The class object (a subclass of `Item`), made on first need. Borrowed; null with a Python
// error set.
PyTypeObject* list_item_type() noexcept;
inline constexpr py::ReceiverClass kListItemClass{"ListItem", &list_item_type};

// Whether the object is a `ListItem` (the class or a subclass).
bool is_list_item(PyObject* obj) noexcept;

// The elements of an iterable, each converted to a TOML item in order; nullopt with the first
// failure set. Claims nothing itself, so the iterable may read or name any document.
std::optional<std::vector<dravine::Item>> collect_items(PyObject* values) noexcept;

}  // namespace list_proxy
