#include "quorvel/engine/last_table_comments.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "dravine/written_order.hpp"
#include "quorvel/engine/explicit_text.hpp"

namespace last_table_comments {

using dravine::Item;
using dravine::RawString;
using engine::explicit_text;

namespace {

// The length of the comment lines the text starts with, up to a blank line or any other line.
std::size_t leading_comment_lines(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        const std::string_view line =
            text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] != '#') break;
        at = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return at;
}

// Whether the item is written under headers of its own (a dotted table's lines stand in its
// parent's body).
bool holds_tables(const Item& item) {
    if (const dravine::Table* table = item.as_table()) return !table->dotted;
    return item.is_array_of_tables();
}

// Moves the comment lines the trailing text starts with (`own` bytes) in front of the header of
// the first of `added` when those tables are written last.
void keep_before(dravine::DocumentMut& doc, std::span<const Item* const> added, std::size_t own) {
    dravine::OptionalRaw* header = dravine::first_place_if_written_last(doc.as_table_mut(), added);
    if (header == nullptr) return;
    const std::string_view trailing = explicit_text(doc.trailing());
    std::string text(trailing.substr(0, own));
    if (text.back() != '\n') text.push_back('\n');
    // Something is written before the header: unset, it takes a blank line.
    text.append(*header && !(*header)->is_span() ? explicit_text(*header) : "\n");
    // Both texts made before either is stored: running out of memory changes nothing.
    RawString moved(text);
    RawString rest(trailing.substr(own));
    *header = std::move(moved);
    doc.set_trailing(std::move(rest));
}

}  // namespace

void after_entries_added_slow(dravine::DocumentMut& doc, const Item& container,
                              std::size_t first_new) {
    const std::size_t own = leading_comment_lines(explicit_text(doc.trailing()));
    if (own == 0) return;
    const dravine::Table* table = container.as_table();
    if (table == nullptr) return;
    std::vector<const Item*> added;
    for (std::size_t i = first_new; i < table->items.size(); ++i)
        if (const Item& item = table->items.value_at(i); holds_tables(item)) added.push_back(&item);
    keep_before(doc, added, own);
}

void after_elements_added_slow(dravine::DocumentMut& doc, const Item& list, std::size_t first_new) {
    const std::size_t own = leading_comment_lines(explicit_text(doc.trailing()));
    if (own == 0) return;
    const dravine::ArrayOfTables* tables = list.as_array_of_tables();
    if (tables == nullptr) return;
    std::vector<const Item*> added;
    for (std::size_t i = first_new; i < tables->values.size(); ++i)
        added.push_back(&tables->values[i]);
    keep_before(doc, added, own);
}

}  // namespace last_table_comments
