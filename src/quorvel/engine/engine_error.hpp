#pragma once

// The failure of an editing operation: the Python exception class it maps to and its final
// message. The engine stays Python-free; the Python layer raises the matching exception.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace engine {

struct EngineError {
    enum class Kind { TypeError, ValueError, KeyError, IndexError, RuntimeError };
    Kind kind;
    // For KeyError: the key text, the exception's sole argument.
    std::string message;

    static EngineError type_error(std::string m) { return {Kind::TypeError, std::move(m)}; }
    static EngineError value_error(std::string m) { return {Kind::ValueError, std::move(m)}; }
    static EngineError key_error(std::string key) { return {Kind::KeyError, std::move(key)}; }
    static EngineError index_error(std::string m) { return {Kind::IndexError, std::move(m)}; }
    static EngineError runtime_error(std::string m) { return {Kind::RuntimeError, std::move(m)}; }

    friend bool operator==(const EngineError&, const EngineError&) = default;
};

// Nothing on success, the error otherwise.
using Status = std::optional<EngineError>;

// A result or the error.
template <class T>
using Result = std::variant<T, EngineError>;

}  // namespace engine
