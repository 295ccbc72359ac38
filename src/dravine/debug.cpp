// Debug forms of the tree, for diagnostic texts only. Deep trees are cut off with "..." so that
// printing never recurses without bound.

#include <charconv>
#include <sstream>
#include <string>

#include "dravine/tree.hpp"

namespace dravine {
namespace {

// Depth limit shared by map_debug and items_debug. Past 32 levels they print "{...}" or "[...]"
// instead of recursing, which bounds the stack for deeply nested trees.
constexpr int kMaxDepth = 32;

std::string bool_text(bool b) {
    return b ? "true" : "false";
}

// to_chars gives the shortest form that reads back to the same number, so 3.0 comes out as "3".
// Appending ".0" keeps the text looking like a float. Texts containing '.', 'e', 'E' or 'n' (the
// last covers "nan" and "inf") are left as they are.
std::string float_text(double x) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x);
    std::string s(buf, res.ptr);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string optional_text(const std::optional<Span>& span) {
    return span ? "Some(" + debug_span(*span) + ")" : "None";
}

std::string repr_text(const OptionalRepr& repr) {
    return repr ? "Some(" + repr->debug() + ")" : "None";
}

// Declared ahead because item_debug and value_debug call each other through arrays and maps.
std::string item_debug(const Item& item, int depth);
std::string value_debug(const Value& value, int depth);

std::string map_debug(const ItemMap& map, int depth) {
    if (depth > kMaxDepth) return "{...}";
    std::string out = "{";
    // A nested item is printed at depth + 1. table_debug and value_debug pass the depth on
    // unchanged, so the count rises once per level of items, not once per call.
    for (std::size_t i = 0; i < map.size(); ++i) {
        if (i > 0) out += ", ";
        out += map.key_ref(i).debug() + ": " + item_debug(map.value_at(i), depth + 1);
    }
    return out + "}";
}

std::string items_debug(const std::vector<Item>& values, int depth) {
    if (depth > kMaxDepth) return "[...]";
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += item_debug(values[i], depth + 1);
    }
    return out + "]";
}

std::string table_debug(const Table& t, int depth) {
    return "Table { decor: " + t.decor.debug() + ", implicit: " + bool_text(t.implicit) +
           ", dotted: " + bool_text(t.dotted) + ", doc_position: " +
           (t.doc_position ? "Some(" + std::to_string(*t.doc_position) + ")" : "None") +
           ", span: " + optional_text(t.span) + ", items: " + map_debug(t.items, depth) + " }";
}

template <class T>
std::string formatted_debug(const Formatted<T>& f) {
    std::string value;
    if constexpr (std::is_same_v<T, CompactString>) {
        value = debug_quoted(f.value);
    } else if constexpr (std::is_same_v<T, bool>) {
        value = bool_text(f.value);
    } else if constexpr (std::is_same_v<T, double>) {
        value = float_text(f.value);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        value = std::to_string(f.value);
    } else {
        // Every T other than the four scalar types above is printed with its stream operator.
        std::ostringstream os;
        os << f.value;
        value = os.str();
    }
    return "Formatted { value: " + value + ", repr: " + repr_text(f.repr) +
           ", decor: " + f.decor.debug() + " }";
}

std::string value_debug(const Value& value, int depth) {
    // Looked up by the variant's alternative index, so the order of these names must match the
    // order of the alternatives in Value's variant.
    static constexpr const char* kNames[] = {"String",   "Integer", "Float",      "Boolean",
                                             "Datetime", "Array",   "InlineTable"};
    std::string payload = std::visit(
        [&](const auto& alt) -> std::string {
            const auto& v = unbox(alt);
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Array>) {
                return "Array { trailing: " + v.trailing.debug() +
                       ", trailing_comma: " + bool_text(v.trailing_comma) +
                       ", decor: " + v.decor.debug() + ", span: " + optional_text(v.span) +
                       ", values: " + items_debug(v.values, depth) + " }";
            } else if constexpr (std::is_same_v<T, InlineTable>) {
                return "InlineTable { trailing: " + v.trailing.debug() +
                       ", trailing_comma: " + bool_text(v.trailing_comma) +
                       ", implicit: " + bool_text(v.implicit) + ", decor: " + v.decor.debug() +
                       ", span: " + optional_text(v.span) + ", dotted: " + bool_text(v.dotted) +
                       ", items: " + map_debug(v.items, depth) + " }";
            } else {
                return formatted_debug(v);
            }
        },
        value.variant());
    return std::string(kNames[value.variant().index()]) + "(" + payload + ")";
}

std::string item_debug(const Item& item, int depth) {
    switch (item.kind()) {
        case Item::Kind::None:
            return "None";
        case Item::Kind::Value:
            return "Value(" + value_debug(*item.as_value(), depth) + ")";
        case Item::Kind::Table:
            return "Table(" + table_debug(*item.as_table(), depth) + ")";
        case Item::Kind::ArrayOfTables: {
            const ArrayOfTables& a = *item.as_array_of_tables();
            return "ArrayOfTables(ArrayOfTables { span: " + optional_text(a.span) +
                   ", values: " + items_debug(a.values, depth) + " })";
        }
    }
    // Reached only if kind() returns something outside the listed enumerators; it keeps every path
    // returning a string.
    return "None";
}

}  // namespace

// The public entry points start at depth 0, so any tree gets the full 32 levels before the
// cut-off.
std::string Item::debug() const {
    return item_debug(*this, 0);
}
std::string Value::debug() const {
    return value_debug(*this, 0);
}

std::string Key::debug() const {
    return "Key { key: " + debug_quoted(key_) + ", repr: " + repr_text(repr) +
           ", leaf_decor: " + leaf_decor.debug() + ", dotted_decor: " + dotted_decor.debug() + " }";
}

// Applies despan with the same source to both decors and, when a repr is set, to its raw text.
// Afterwards the key no longer relies on the parsed text staying alive.
void Key::despan(std::string_view source) {
    leaf_decor.despan(source);
    dotted_decor.despan(source);
    if (repr) repr->raw.despan(source);
}

}  // namespace dravine
