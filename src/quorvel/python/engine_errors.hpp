#pragma once

// Raising the editing engine's failures as Python exceptions.

#include <Python.h>

#include "quorvel/engine/engine_error.hpp"

namespace py {

// Sets the Python exception of the error's kind with its message (for KeyError the key text is
// the exception's sole argument).
void set_engine_error(const engine::EngineError& error) noexcept;

}  // namespace py
