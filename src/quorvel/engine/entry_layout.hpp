#pragma once

// The layout a new table entry takes from the entries before it, where the writer's default
// would stand out: the indentation of the table's last key/value line, the spacing around the
// dots of a dotted sibling, and inside an inline table laid out over lines, a line of its own and
// the table's trailing-comma style. Tables laid out the default way are left to the writer.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "dravine/tree.hpp"

namespace entry_layout {

// follow_table_lines past its glance at the common case.
void follow_table_lines_slow(dravine::Table& table, std::size_t at);

// Lays out the key/value entry just appended at `at` of a table like the last key/value line
// before it: the same indentation (never its comments or blank lines), and in a dotted table the
// sibling's spacing around the dot. Only a few entries before it are looked at, so the cost does
// not grow with the table. With no line among them, the entry takes the indentation of the line
// removed last (keep_removed_indent).
inline void follow_table_lines(dravine::Table& table, std::size_t at) {
    // The common case, kept to a glance: a plain table whose last line stands at the margin.
    if (at > 0 && !table.dotted) {
        const dravine::Value* before = std::as_const(table.items).value_at(at - 1).as_value();
        const dravine::OptionalRaw& prefix = table.items.key_ref(at - 1).leaf_decor.prefix;
        if (before != nullptr && !before->is_inline_table() && (!prefix || prefix->is_empty()))
            return;
    }
    follow_table_lines_slow(table, at);
}

// Called before the entry at `at` of a table is removed: when it is a key/value line (or the
// lines of a dotted entry), the table keeps its indentation for keys added once no line is left.
void keep_removed_indent(dravine::Table& table, std::size_t at);

// Called before the last entry of an inline table, at `at`, is removed: the table keeps the line
// layout of that entry's line, when it starts one, for the first entry added after.
void keep_emptied_layout(dravine::InlineTable& table, std::size_t at);

// Lays out the entry just stored in an inline table that was empty: on the line its entries had
// (keep_emptied_layout) while the table is still written over lines, and with no spacing of its
// own before the text that ends the table when that text brings its own.
void lay_out_first_entry(dravine::InlineTable& table);

// How an inline table lays out an entry appended after its last value: read before the append,
// applied to the appended entry after it.
struct InlineEntry {
    // The new key's leaf prefix: a line break and the last entry's indentation.
    std::optional<std::string> key_prefix;
    // The new value's suffix: in a table without a trailing comma, what stood between the old
    // last value (after the comment on its line) and the closing brace; with one, the spacing
    // before the comma.
    std::optional<std::string> value_suffix;
    // The new entry's dotted spacing, copied from its dotted sibling.
    std::optional<dravine::Decor> dotted_decor;
    // The suffix moved from the old last value: a comment taken with the new value goes into it,
    // as the last value's own comment stands before the closing brace.
    bool suffix_ends_table = false;
};

// The value written on the last line of the entry at `pos`: the entry's own value, or for a
// dotted entry the last value below it; null when there is none near the end.
dravine::Value* last_line_value(dravine::InlineTable& table, std::size_t pos);

// The layout for an entry appended after the value entry at `last` of `table`; none where the
// writer's defaults keep the table's layout (a table on one line without a trailing comma).
std::optional<InlineEntry> plan_inline_entry(const dravine::InlineTable& table, std::size_t last);

// Applies the plan to the entry at `at`. `comment` is the comment the new value brought with it
// (as comments::take_value_inline_comment gives it); it is taken into the value's suffix when the
// suffix ends the table, and is then left empty.
void apply_inline_entry(dravine::InlineTable& table, std::size_t at, const InlineEntry& entry,
                        std::string& comment);

}  // namespace entry_layout
