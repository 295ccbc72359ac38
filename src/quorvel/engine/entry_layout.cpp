#include "quorvel/engine/entry_layout.hpp"

#include <string_view>
#include <utility>

#include "quorvel/engine/comments.hpp"
#include "quorvel/engine/explicit_text.hpp"

namespace entry_layout {

using dravine::InlineTable;
using dravine::Item;
using dravine::ItemMap;
using dravine::Key;
using dravine::RawString;
using dravine::Table;
using dravine::Value;
using engine::explicit_text;

namespace {

// Entries looked at, from the end, for the last key/value line: the tables with headers of
// their own that follow a table's lines in its map are few.
constexpr std::size_t kLookBack = 8;
// Dotted tables entered to reach the last line of a dotted entry.
constexpr std::size_t kDepth = 8;

bool is_blanks(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

// The blanks a line-start prefix puts before its line: after its last line break, or the whole
// prefix when it has none. "" when that text is anything but blanks.
std::string_view indentation(std::string_view prefix) {
    const std::size_t nl = prefix.rfind('\n');
    const std::string_view tail = nl == std::string_view::npos ? prefix : prefix.substr(nl + 1);
    return is_blanks(tail) ? tail : std::string_view();
}

// The entries of a dotted entry, which are written as lines of the table holding it (through
// the item's own constness).
template <class ItemRef>
auto dotted_entries(ItemRef& item) -> decltype(&item.as_table()->items) {
    if (auto* t = item.as_table()) return t->dotted ? &t->items : nullptr;
    if (auto* v = item.as_value())
        if (auto* t = v->as_inline_table(); t != nullptr && t->dotted) return &t->items;
    return nullptr;
}

// The last of the entries before `end` that is written as key/value lines.
std::optional<std::size_t> last_line_entry(const ItemMap& items, std::size_t end) {
    for (std::size_t i = end, seen = 0; i-- > 0 && seen < kLookBack; ++seen) {
        const Item& item = items.value_at(i);
        if (item.is_value() || dotted_entries(item) != nullptr) return i;
    }
    return std::nullopt;
}

// The last line the entry at `i` writes: the map holding it and its place there. Its key's leaf
// prefix stands before the line.
template <class Map>
std::optional<std::pair<Map*, std::size_t>> last_line(Map& items, std::size_t i) {
    Map* map = &items;
    for (std::size_t depth = 0; depth < kDepth; ++depth) {
        Map* inner = dotted_entries(map->value_at(i));
        if (inner == nullptr) {
            if (!map->value_at(i).is_value()) return std::nullopt;
            return std::pair(map, i);
        }
        const auto j = last_line_entry(*inner, inner->size());
        if (!j) return std::nullopt;
        map = inner;
        i = *j;
    }
    return std::nullopt;
}

}  // namespace

void follow_table_lines_slow(Table& table, std::size_t at) {
    ItemMap& items = table.items;
    const auto before = last_line_entry(items, at);
    Key& key = items.key_ref(at);
    if (!before) {
        // No line left to follow: the one removed last shows where the lines stood.
        if (!table.removed_indent.is_empty()) key.leaf_decor.prefix = table.removed_indent;
        return;
    }
    // Both sides of the dot as the sibling has them, never one from it and one by default.
    if (table.dotted) key.dotted_decor = items.key_ref(*before).dotted_decor;
    const auto line = last_line(items, *before);
    if (!line) return;
    const std::string_view indent =
        indentation(explicit_text(line->first->key_ref(line->second).leaf_decor.prefix));
    if (!indent.empty()) key.leaf_decor.prefix = RawString(indent);
}

void keep_removed_indent(Table& table, std::size_t at) {
    const ItemMap& items = table.items;
    const Item& entry = items.value_at(at);
    if (!entry.is_value() && dotted_entries(entry) == nullptr) return;
    const auto line = last_line(items, at);
    if (!line) return;
    // A line at the margin leaves none: a key added later stands at the margin too.
    table.removed_indent =
        RawString(indentation(explicit_text(line->first->key_ref(line->second).leaf_decor.prefix)));
}

void keep_emptied_layout(InlineTable& table, std::size_t at) {
    const auto line = last_line(std::as_const(table.items), at);
    const std::string_view prefix =
        line ? explicit_text(line->first->key_ref(line->second).leaf_decor.prefix) : "";
    table.emptied_layout = prefix.find('\n') == std::string_view::npos
                               ? RawString()
                               : RawString(std::string("\n").append(indentation(prefix)));
}

void lay_out_first_entry(InlineTable& table) {
    if (table.items.size() != 1) return;
    const std::string_view trailing = explicit_text(table.trailing);
    // A prefix already set holds a comment that followed the opening brace.
    dravine::OptionalRaw& prefix = table.items.key_ref(0).leaf_decor.prefix;
    if (!prefix && !table.emptied_layout.is_empty() &&
        trailing.find('\n') != std::string_view::npos) {
        prefix = table.emptied_layout;
    }
    Value* value = table.items.value_at(0).as_value();
    if (value == nullptr || !is_blanks(explicit_text(value->decor().suffix))) return;
    // The comma, or the blanks or line break before the brace, follow the value directly.
    if (table.trailing_comma || trailing.find_first_of(" \t\r\n") == 0)
        value->decor().suffix = RawString();
}

Value* last_line_value(InlineTable& table, std::size_t pos) {
    const auto line = last_line(table.items, pos);
    if (!line) return nullptr;
    return line->first->value_at(line->second).as_value();
}

std::optional<InlineEntry> plan_inline_entry(const InlineTable& table, std::size_t last) {
    const auto line = last_line(table.items, last);
    if (!line) return std::nullopt;
    const std::string_view prefix =
        explicit_text(line->first->key_ref(line->second).leaf_decor.prefix);
    const dravine::OptionalRaw& last_suffix =
        line->first->value_at(line->second).as_value()->decor().suffix;
    const std::string_view suffix = explicit_text(last_suffix);
    // A dotted table's lines stand among its parent's: the comma after them is the parent's.
    const bool own_comma = table.trailing_comma && !table.dotted;
    const std::size_t suffix_break = suffix.find('\n');
    const bool starts_line = prefix.find('\n') != std::string_view::npos;
    const bool brace_on_own_line =
        own_comma ? explicit_text(table.trailing).find('\n') != std::string_view::npos
                  : suffix_break != std::string_view::npos;

    InlineEntry entry;
    if (table.dotted) entry.dotted_decor = table.items.key_ref(last).dotted_decor;
    if (starts_line) entry.key_prefix = std::string("\n").append(indentation(prefix));
    if (own_comma) {
        // The comma follows the new value as it follows the old last one.
        entry.value_suffix = std::string(is_blanks(suffix) ? suffix : std::string_view());
    } else if ((starts_line || brace_on_own_line) && last_suffix) {
        // The old last value is now followed by a comma; what stood between it (and its
        // comment) and the closing brace goes after the new one. An unset suffix, the default
        // space, stays the new value's default.
        entry.value_suffix = std::string(
            suffix_break == std::string_view::npos ? suffix : suffix.substr(suffix_break));
        entry.suffix_ends_table = !table.dotted;
    }
    if (!entry.key_prefix && !entry.value_suffix && !entry.dotted_decor) return std::nullopt;
    return entry;
}

void apply_inline_entry(InlineTable& table, std::size_t at, const InlineEntry& entry,
                        std::string& comment) {
    Key& key = table.items.key_ref(at);
    if (entry.key_prefix) key.leaf_decor.prefix = RawString(*entry.key_prefix);
    if (entry.dotted_decor) key.dotted_decor = *entry.dotted_decor;
    Value* value = table.items.value_at(at).as_value();
    if (value == nullptr || !entry.value_suffix) return;
    if (entry.suffix_ends_table && !comment.empty()) {
        // Without a comma after it, the comment has no slot of its own: it ends the value's line.
        value->decor().suffix =
            RawString(comments::PrefixParts::with_inline(*entry.value_suffix, comment));
        comment.clear();
        return;
    }
    value->decor().suffix = RawString(*entry.value_suffix);
}

}  // namespace entry_layout
