#pragma once

// The class `ScalarItem`: a reference to a string, number, boolean or date-time.

#include <Python.h>

#include "quorvel/python/item_proxy.hpp"

namespace scalar_proxy {

using ScalarProxy = item_proxy::ItemProxy;

// The class object (a subclass of `Item`), made on first need. Borrowed; null with a Python
// error set.
PyTypeObject* scalar_item_type() noexcept;
inline constexpr py::ReceiverClass kScalarItemClass{"ScalarItem", &scalar_item_type};

}  // namespace scalar_proxy
