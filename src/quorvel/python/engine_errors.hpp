#pragma once

// Raising the editing engine's failures as Python exceptions.

#include <Python.h>

#include <string_view>

#include "dravine/toml_error.hpp"
#include "quorvel/engine/engine_error.hpp"

namespace py {

// Sets the Python exception of the error's kind with its message (for KeyError the key text is
// the exception's sole argument).
void set_engine_error(const engine::EngineError& error) noexcept;

// Sets an exception of class `cls` whose message is the whole text (NUL characters included).
void set_error_text(PyObject* cls, std::string_view text) noexcept;

// Sets ValueError with the parse failure's whole text, carrying where it is as tomllib's errors
// do: `pos` (0-based) and `lineno` and `colno` (1-based), in characters; None without a position.
void set_parse_error(const dravine::TomlError& error) noexcept;

}  // namespace py
