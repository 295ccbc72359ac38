// Default written forms of strings, floats and keys, through the literal writer.

#include "dravine/key.hpp"
#include "dravine/raw_string.hpp"
#include "toml_literals/string.hpp"
#include "toml_literals/value.hpp"

namespace dravine {

// Lets the string builder choose the default quoting style and whether a newline follows the
// opening quote, then writes the value in that style.
void write_default_repr(std::string& out, std::string_view value) {
    const toml_literals::TomlStringBuilder builder(value);
    const toml_literals::StringStyle style = builder.as_default();
    toml_literals::write_toml_value(value, style.style, style.newline_after_open, out);
}

void write_default_repr(std::string& out, double value) {
    toml_literals::write_toml_float(value, out);
}

Repr Key::default_repr() const {
    std::string text;
    const toml_literals::TomlKeyBuilder builder(key_);
    toml_literals::write_toml_value(key_, builder.as_default(), false, text);
    return Repr(std::move(text));
}

// Appends the key's written form when its raw text is a plain string, and otherwise the builder's
// default form, as default_repr makes it.
void Key::write_display_repr(std::string& out) const {
    if (repr) {
        if (auto text = repr->raw.as_str()) {
            out.append(*text);
            return;
        }
    }
    const toml_literals::TomlKeyBuilder builder(key_);
    toml_literals::write_toml_value(key_, builder.as_default(), false, out);
}

}  // namespace dravine
