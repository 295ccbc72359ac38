#pragma once

// The class `ListItem`: a reference to an array or array of tables.

#include <Python.h>

#include "quorvel/python/item_proxy.hpp"

namespace list_proxy {

using ListProxy = item_proxy::ItemProxy;

// The class object (a subclass of `Item`), made on first need. Borrowed; null with a Python
// error set.
PyTypeObject* list_item_type() noexcept;

}  // namespace list_proxy
