#include "quorvel/engine/added_tables.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "dravine/line_text.hpp"
#include "dravine/lines.hpp"
#include "quorvel/engine/explicit_text.hpp"

namespace added_tables {

using dravine::ArrayOfTables;
using dravine::Item;
using dravine::RawString;
using dravine::Table;
using dravine::WrittenOrder;
using engine::explicit_text;

namespace {

bool holds_tables(const Item& item) {
    return item.is_table() || item.is_array_of_tables();
}

// The first table in the order of a depth-first walk that `item` or a table below it gives the
// writer text of its own; null when there is none.
const Table* first_table_in(const Item& item) {
    std::vector<const Item*> pending{&item};
    while (!pending.empty()) {
        const Item& it = *pending.back();
        pending.pop_back();
        if (const Table* t = it.as_table()) {
            if (!t->dotted) return t;
            // A dotted table's tables, first to last.
            const auto entries = t->items.buckets();
            for (std::size_t i = entries.size(); i-- > 0;)
                if (holds_tables(entries[i].value)) pending.push_back(&entries[i].value);
        } else if (const ArrayOfTables* tables = it.as_array_of_tables()) {
            if (!tables->values.empty()) return tables->values.front().as_table();
        }
    }
    return nullptr;
}

// The first placed table the walk meets in the entries, or the elements, of `holder` from `from`
// on; null when there is none. Entries whose tables have no place yet are passed over.
const Table* first_placed_from(const Item& holder, std::size_t from) {
    const auto placed = [](const Table* t) { return t != nullptr && WrittenOrder::placed(*t); };
    if (const Table* table = holder.as_table()) {
        const auto entries = table->items.buckets();
        for (std::size_t i = from; i < entries.size(); ++i)
            if (holds_tables(entries[i].value))
                if (const Table* t = first_table_in(entries[i].value); placed(t)) return t;
    } else if (const ArrayOfTables* tables = holder.as_array_of_tables()) {
        for (std::size_t i = from; i < tables->values.size(); ++i)
            if (const Table* t = tables->values[i].as_table(); placed(t)) return t;
    }
    return nullptr;
}

// The first placed table the walk meets from entry `from` of `chain.back()` (the item at `path`,
// a table or an array of tables) on, or after it and all below it; null at the end of the walk.
const Table* placed_table_from(std::span<Item* const> chain, std::span<const item_ops::Key> path,
                               std::size_t from) {
    if (const Table* t = first_placed_from(*chain.back(), from)) return t;
    // On in the items above, after the entry each one is.
    for (std::size_t level = chain.size() - 1; level > 0; --level) {
        const Item& holder = *chain[level - 1];
        const item_ops::Key& key = path[level - 1];
        std::optional<std::size_t> at;
        if (const std::size_t* index = key.as_index())
            at = *index;
        else if (const Table* table = holder.as_table())
            at = table->items.get_index_of(*key.as_text());
        if (!at) return nullptr;
        if (const Table* t = first_placed_from(holder, *at + 1)) return t;
    }
    return nullptr;
}

// The table a new one put at entry `at` of `chain.back()` (the item at `path`) is written after:
// the one the walk meets before the first placed table after it, or last. The entries before it
// are not looked at.
const Table& table_before(WrittenOrder& order, std::span<Item* const> chain,
                          std::span<const item_ops::Key> path, std::size_t at) {
    return order.walk_previous(placed_table_from(chain, path, at + 1));
}

// Whether the root wrote a key/value line before the entries at `stored` were stored: the
// document's count of its lines tells, or, when that is only a bound of none, its entries.
bool root_wrote_lines(const dravine::DocumentMut& doc, std::span<const std::size_t> stored) {
    const dravine::DocumentMut::RootLines known = doc.root_lines();
    if (known.count > 0 || known.exact) return known.count > 0;
    const auto entries = doc.as_table().items.buckets();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!std::binary_search(stored.begin(), stored.end(), i) &&
            dravine::detail::writes_lines_here(entries[i].value))
            return true;
    return false;
}

// The comment lines that start the trailing text belong to the table written last before the
// added items' tables: when these are written last, the lines go in front of the first of them.
void keep_last_table_comments(dravine::DocumentMut& doc, std::span<const Item* const> added,
                              bool elements) {
    if (added.empty()) return;
    const std::string_view trailing = explicit_text(doc.trailing());
    const std::size_t own = dravine::line_text::leading_comment_lines(trailing);
    if (own == 0) return;
    WrittenOrder& order = doc.written_order();
    WrittenOrder::Marks marks(order);
    for (const Item* item : added)
        if (!marks.mark(*item, elements)) return;
    WrittenOrder::Marks::Stretch stretch;
    while (marks.next_rest(stretch)) {
        if (stretch.next != nullptr) continue;
        // Something must be written before them for the lines to end it.
        if (marks.first(stretch) && !root_wrote_lines(doc, {})) return;
        dravine::OptionalRaw& header = stretch.tables.front()->decor.prefix;
        std::string text(trailing.substr(0, own));
        if (text.back() != '\n') text.push_back('\n');
        // Unset, the header's text is the blank line before it.
        text.append(header ? explicit_text(header) : "\n");
        // Both texts made before either is stored: running out of memory changes nothing.
        RawString moved(text);
        RawString rest(trailing.substr(own));
        header = std::move(moved);
        doc.set_trailing(std::move(rest));
        return;
    }
}

// The header that came first in a file just read, now that a line is written before it: a blank
// line parts them (unset, the header takes the default one).
void part_from_line_before(Table& header) {
    const std::string_view text = explicit_text(header.decor.prefix);
    if (text.empty())
        header.decor.prefix.reset();
    else if (!dravine::line_text::starts_with_blank_line(text))
        header.decor.prefix = RawString(std::string("\n").append(text));
}

// The header written first, now that a line of the root is written before it: a blank line
// parts them (unset, the header takes the default one). In a file just read it is the one that
// came first; else the order tells.
void part_first_header(dravine::DocumentMut& doc) {
    const Table* first = doc.first_header();
    if (first == nullptr && !doc.as_read())
        first = doc.written_order().next_written(doc.as_table());
    // Our own document, so the header may be written through.
    if (first != nullptr) part_from_line_before(*const_cast<Table*>(first));
}

}  // namespace

void after_entries_stored(dravine::DocumentMut& doc, std::span<const item_ops::Key> path,
                          Item& container, std::size_t first_new,
                          std::span<const std::string> replaced,
                          std::span<const std::string> made_lines) {
    Table* table = container.as_table();
    if (table == nullptr) return;
    const std::size_t size = table->items.size();
    std::vector<std::size_t> stored;
    for (std::size_t at = first_new; at < size; ++at)
        stored.push_back(at);
    bool replaced_tables = false;
    for (const std::string& key : made_lines) {
        if (const auto at = table->items.get_index_of(key)) stored.push_back(*at);
    }
    for (const std::string& key : replaced) {
        if (const auto at = table->items.get_index_of(key)) {
            stored.push_back(*at);
            replaced_tables =
                replaced_tables || holds_tables(std::as_const(table->items).value_at(*at));
        }
    }
    if (stored.empty()) return;
    // The items from the document down to the container, walked only when asked: for the body a
    // dotted container's lines stand in, or for tables to place.
    std::optional<std::vector<Item*>> walked;
    const auto chain = [&]() -> const std::vector<Item*>& {
        if (!walked) walked = item_ops::chain_of(doc.as_item_mut(), path);
        return *walked;
    };
    // The table whose body the entries' lines stand in: a line there makes it write its header,
    // tables alone may leave an implicit one without, and a replaced entry may leave it with
    // lines or tables below it or without.
    const Table* body = table;
    if (table->dotted) {
        const auto above = std::find_if(chain().rbegin(), chain().rend(), [](const Item* it) {
            const Table* t = it->as_table();
            return t == nullptr || !t->dotted;
        });
        body = above != chain().rend() ? (*above)->as_table() : nullptr;
    }
    // A dotted table whose entries are all tables counts with the tables: it writes no line.
    const auto writes_a_line = [&](std::size_t at) {
        return dravine::detail::writes_a_line_here(std::as_const(table->items).value_at(at));
    };
    if (body != nullptr && !replaced.empty())
        WrittenOrder::body_changed(*body);
    else if (body != nullptr && std::any_of(stored.begin(), stored.end(), writes_a_line))
        WrittenOrder::line_added(*body);
    else if (body != nullptr)
        WrittenOrder::tables_added(*body);
    std::sort(stored.begin(), stored.end());
    stored.erase(std::unique(stored.begin(), stored.end()), stored.end());

    // The new tables take their places in the order first: what follows may ask it.
    if (WrittenOrder* order = doc.kept_written_order()) {
        // Placed last to first, each finds the one placed after it at once.
        for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
            Item& item = table->items.value_at(*it);
            // Out of the walk's order, the tables a replaced entry held may have had tables
            // without a position after them, which follow the one now before them.
            const bool gone = *it < first_new && !order->in_tree_order();
            if (!holds_tables(item) && !gone) continue;
            if (chain().empty()) {
                doc.forget_written_order();
                break;
            }
            const Table* after = placed_table_from(chain(), path, *it + 1);
            if (gone && after != nullptr) order->follow_walk(*after);
            if (holds_tables(item)) order->place_after(order->walk_previous(after), item, false);
        }
    }

    if (&container == &doc.as_item_mut()) {
        // The first lines of a document that wrote none follow its first comment lines.
        if (first_new == 0) doc.lead_with_file_block();
        // Lines where there were none (new entries, and entries made lines), and replaced entries
        // that are lines now or are not, whatever they were.
        std::size_t new_lines = 0, replaced_lines = 0, replaced_others = 0;
        for (const std::size_t at : stored) {
            const bool line =
                dravine::detail::writes_lines_here(std::as_const(table->items).value_at(at));
            const bool made =
                at >= first_new ||
                std::any_of(made_lines.begin(), made_lines.end(), [&](const std::string& key) {
                    return table->items.key_at(at).get() == key;
                });
            if (made)
                new_lines += line;
            else if (line)
                ++replaced_lines;
            else
                ++replaced_others;
        }
        const dravine::DocumentMut::RootLines known = doc.root_lines();
        // The first line of the root is written before the header that came first.
        if (new_lines > 0 && replaced_lines == 0 && !root_wrote_lines(doc, stored))
            part_first_header(doc);
        if (replaced_lines + replaced_others == 0) {
            doc.set_root_lines({known.count + new_lines, known.exact});
        } else {
            // Each replaced entry may have been a line or not: a lower bound is known.
            const std::size_t replaced = replaced_lines + replaced_others;
            const std::size_t others = known.count > replaced ? known.count - replaced : 0;
            doc.set_root_lines({others + new_lines + replaced_lines, false});
        }
    } else if (path.size() > 0 && first_new < size) {
        // Lines of a dotted table of the root are lines of the root.
        const Item* top = item_ops::find_path(doc.as_item(), path.first(1));
        const Table* dotted = top != nullptr ? top->as_table() : nullptr;
        if (dotted != nullptr && dotted->dotted) {
            // It may have written none before.
            const dravine::DocumentMut::RootLines lines = doc.root_lines();
            doc.set_root_lines({std::max<std::size_t>(lines.count, 1), false});
        }
    }
    if (first_new < size || replaced_tables) doc.structure_changed();
    // Replaced tables keep the comment lines after them; new ones at the end follow those.
    std::vector<const Item*> appended;
    for (std::size_t at = first_new; at < size; ++at) {
        const Item& item = std::as_const(table->items).value_at(at);
        if (holds_tables(item)) appended.push_back(&item);
    }
    keep_last_table_comments(doc, appended, false);
    doc.check_written_order();
}

namespace {

void after_value_replaced(dravine::DocumentMut& doc, std::span<const item_ops::Key> path,
                          Item& container, std::string_view key) {
    Table* table = container.as_table();
    if (table == nullptr) return;
    const WrittenOrder* order = doc.kept_written_order();
    if (table->dotted || (order != nullptr && !order->in_tree_order())) {
        // The body its line stands in is a table above it; tables it held may have had others
        // after them that follow another now.
        const std::string replaced(key);
        after_entries_stored(doc, path, container, table->items.size(), std::span(&replaced, 1));
        return;
    }
    // A value writes a line, whatever the entry was before: the table's body changed, and the
    // root writes at least this line.
    WrittenOrder::body_changed(*table);
    if (&container == &doc.as_item_mut()) {
        const dravine::DocumentMut::RootLines known = doc.root_lines();
        doc.set_root_lines({std::max<std::size_t>(known.count, 1), false});
    }
    doc.check_written_order();
}

}  // namespace

void after_entry_set(dravine::DocumentMut& doc, std::span<const item_ops::Key> path,
                     Item& container, std::size_t first_new, std::string_view key, bool existed,
                     bool value) {
    if (!existed) return after_entries_stored(doc, path, container, first_new);
    if (value) return after_value_replaced(doc, path, container, key);
    const std::string replaced(key);
    after_entries_stored(doc, path, container, first_new, std::span(&replaced, 1));
}

void after_tables_stored(dravine::DocumentMut& doc, std::span<const item_ops::Key> path, Item& list,
                         std::size_t first, std::size_t count, bool after_last) {
    ArrayOfTables* tables = list.as_array_of_tables();
    if (tables == nullptr || count == 0) return;
    doc.structure_changed();
    const std::size_t end = std::min(first + count, tables->len());
    WrittenOrder* order = doc.kept_written_order();
    // Walked only for a table an edit did not place itself.
    std::optional<std::vector<Item*>> chain;
    // The placed table the walk meets before a new table at `e`; null when there is none.
    const auto walk_before = [&](std::size_t e) -> const Table* {
        if (!chain) chain = item_ops::chain_of(doc.as_item_mut(), path);
        const Table* before = chain->empty() ? nullptr : &table_before(*order, *chain, path, e);
        return before != nullptr && WrittenOrder::placed(*before) ? before : nullptr;
    };
    // Headers out of tree order may write a table of the one before the new tables after the
    // last table the walk meets there, and so after new ones put next to that, under their
    // header; a table without a position would also move there when the tables before it go.
    // Given the position of the one written last, the new tables go after it, and stay there.
    // Tables given the position of the one they precede go after them already, and those an
    // edit placed itself stay where it placed them.
    WrittenOrder::WrittenLast last;
    const Table* first_table = first < end ? tables->values[first].as_table() : nullptr;
    if (first > 0 && first_table != nullptr && !first_table->doc_position &&
        !WrittenOrder::placed(*first_table) && (order == nullptr || !order->in_tree_order())) {
        const Table& before = *tables->values[first - 1].as_table();
        const Table* walked =
            order != nullptr && WrittenOrder::placed(before) ? walk_before(first) : nullptr;
        last = walked != nullptr ? order->written_last(before, *walked)
                                 : WrittenOrder::written_last(tables->values[first - 1], true);
        for (std::size_t e = first; last.table != nullptr && e < end; ++e)
            tables->values[e].as_table()->doc_position = last.position;
    }
    if (order != nullptr) {
        bool kept = true;
        const Table* walk_last = nullptr;  // of the new tables, once placed
        // Placed last to first, as after_entries_stored places entries.
        for (std::size_t e = end; e-- > first;) {
            Item& element = tables->values[e];
            const Table& table = *element.as_table();
            if (WrittenOrder::placed(table)) continue;
            // Given the position of the table it precedes, it is written just before that one.
            const Table* next = tables->get(e + 1);
            if (table.doc_position && next != nullptr && next->doc_position == table.doc_position &&
                WrittenOrder::placed(*next)) {
                order->place_before(*next, element, true);
                continue;
            }
            const Table* before = walk_before(e);
            // The last new table after the one written last, met after `before`.
            const Table* after = last.table != nullptr ? last.table : before;
            kept = before != nullptr && WrittenOrder::placed(*after);
            if (!kept) break;
            const Table* last_placed = order->place_after(*after, *before, element, true);
            if (e + 1 == end) walk_last = last_placed;
        }
        if (!kept)
            doc.forget_written_order();
        else if (walk_last != nullptr)
            // Tables without a position that the walk meets after the new ones took theirs from
            // the table before these, and take the new tables' one now, which may be another.
            order->follow_walk_after(*walk_last);
    }
    if (after_last) {
        std::vector<const Item*> added;
        for (std::size_t e = first; e < end; ++e)
            added.push_back(&tables->values[e]);
        keep_last_table_comments(doc, added, true);
    }
    doc.check_written_order();
}

void after_tables_replaced(dravine::DocumentMut& doc, std::span<Item> news,
                           std::span<const Item> olds) {
    WrittenOrder* order = doc.kept_written_order();
    if (order == nullptr || olds.empty()) return;
    const Table& first = *olds.front().as_table();
    if (!WrittenOrder::placed(first)) return doc.forget_written_order();
    for (Item& item : news)
        order->place_before(first, item, true);
    for (const Item& item : olds)
        order->remove(item, true);
}

void after_table_made_header(dravine::DocumentMut& doc, std::span<const item_ops::Key> path,
                             Item& item) {
    WrittenOrder* order = doc.kept_written_order();
    const Table* table = item.as_table();
    if (order == nullptr || table == nullptr || WrittenOrder::placed(*table) || path.empty())
        return;
    const std::vector<Item*> chain =
        item_ops::chain_of(doc.as_item_mut(), path.first(path.size() - 1));
    const item_ops::Key& key = path.back();
    const Table* holder = chain.empty() ? nullptr : chain.back()->as_table();
    const auto at = holder != nullptr && key.is_text() ? holder->items.get_index_of(*key.as_text())
                                                       : std::nullopt;
    const Table* before =
        at ? &table_before(*order, chain, path.first(path.size() - 1), *at) : nullptr;
    if (before == nullptr || !WrittenOrder::placed(*before)) return doc.forget_written_order();
    order->place_after(*before, item, false);
}

}  // namespace added_tables
