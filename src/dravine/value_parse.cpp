/*
 * Parses one value and returns the sink's error instead, if it took one.
 */
#include "dravine/value_parse.hpp"

#include "dravine/parser.hpp"

namespace dravine {

ParseResult<Value> value_from_str(std::string_view text) {
    TomlSink sink(text);
    Value value = parser::parse_value(text, sink);
    if (auto error = sink.take_error()) return std::move(*error);
    value.decor().clear();
    // Leaves the value owning its text, free of the input.
    value.despan(text);
    return value;
}

}  // namespace dravine
