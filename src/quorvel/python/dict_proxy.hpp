#pragma once

// The class `DictItem`: a reference to a table or inline table.

#include <Python.h>

#include "quorvel/python/item_proxy.hpp"

namespace dict_proxy {

using DictProxy = item_proxy::ItemProxy;

// The class object (a subclass of `Item`), made on first need. Borrowed; null with a Python
// error set.
PyTypeObject* dict_item_type() noexcept;
inline constexpr py::ReceiverClass kDictItemClass{"DictItem", &dict_item_type};

}  // namespace dict_proxy
