#include "quorvel/engine/kept_comments.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "dravine/lines.hpp"
#include "ordmap/failure.hpp"
#include "quorvel/engine/explicit_text.hpp"
#include "quorvel/engine/seam.hpp"

namespace kept_comments {

using dravine::ArrayOfTables;
using dravine::Item;
using dravine::OptionalRaw;
using dravine::RawString;
using dravine::Table;
using dravine::WrittenOrder;
using engine::explicit_text;
using Next = seam::Seam::Next;

namespace {

// New texts for places in the document, all made before the first is stored, so that running
// out of memory changes nothing.
class Edits {
  public:
    explicit Edits(dravine::DocumentMut& doc) : doc_(doc) {}

    // The end of the document: the root's suffix when it holds text (written before the
    // trailing text), else the trailing text.
    std::string_view end_text() const {
        const std::string_view suffix = explicit_text(doc_.as_table().decor.suffix);
        return !suffix.empty() ? suffix : explicit_text(doc_.trailing());
    }
    // The text that stands in a place (null: the end).
    std::string_view text_at(const OptionalRaw* place) const {
        return place != nullptr ? explicit_text(*place) : end_text();
    }
    // The text that a stretch leaves, put in place of the text before the line after it.
    void close(const seam::Seam& s, OptionalRaw* next, Next where) {
        std::string text = s.close(text_at(next), where);
        if (text != text_at(next)) texts_.emplace_back(next, std::move(text));
    }

    void apply() {
        std::vector<RawString> raws;
        raws.reserve(texts_.size());
        for (const auto& [place, text] : texts_)
            raws.emplace_back(text);
        Table& root = doc_.as_table_mut();
        const bool suffix_ends = !explicit_text(root.decor.suffix).empty();
        for (std::size_t i = 0; i < texts_.size(); ++i) {
            if (OptionalRaw* place = texts_[i].first)
                *place = std::move(raws[i]);
            else if (suffix_ends)
                root.decor.suffix = std::move(raws[i]);
            else
                doc_.set_trailing(std::move(raws[i]));
        }
    }

  private:
    dravine::DocumentMut& doc_;
    std::vector<std::pair<OptionalRaw*, std::string>> texts_;
};

bool is_dotted(const Item& item) {
    if (const Table* t = item.as_table()) return t->dotted;
    const dravine::InlineTable* t = item.as_inline_table();
    return t != nullptr && t->dotted;
}

dravine::ItemMap* map_of(Item& item) {
    if (Table* t = item.as_table()) return &t->items;
    if (dravine::InlineTable* t = item.as_inline_table()) return &t->items;
    return nullptr;
}

// Calls each(prefix) for the key/value lines the entry at `at` of a table body writes where it
// stands (its line, or a dotted entry's lines), until each returns false.
template <class Each>
void for_each_line(dravine::ItemMap& map, std::size_t at, Each&& each) {
    const Item& item = std::as_const(map).value_at(at);
    if (item.is_value() && !is_dotted(item)) {
        each(map.key_ref(at).leaf_decor.prefix);
        return;
    }
    if (!is_dotted(item)) return;
    const bool inline_table = item.is_value();
    const dravine::ItemMap& inner =
        inline_table ? item.as_inline_table()->items : item.as_table()->items;
    std::vector<const dravine::Key*> path;
    // Our own document, so the keys may be written through.
    dravine::detail::walk_lines(inner, inline_table, path, [&](const auto& p, const auto&) {
        return each(const_cast<dravine::Key*>(p.back())->leaf_decor.prefix);
    });
}

// A removal from the table `chain.back()` of a document: its lines stand in the body of the
// nearest table above it (or itself) that is not dotted.
class Body {
  public:
    Body(std::vector<Item*> chain, std::span<const item_ops::Key> path)
        : chain_(std::move(chain)), path_(path) {}

    // The table whose body holds the lines.
    Table& table() const {
        for (std::size_t level = chain_.size(); level-- > 0;) {
            Table* t = chain_[level]->as_table();
            if (t != nullptr && !t->dotted) return *t;
        }
        return *chain_.front()->as_table();
    }

    // The prefix of the line written after the lines of entry `at` of the container, in the
    // same body; null when the body has none after them.
    OptionalRaw* line_after(std::size_t at) const {
        for (std::size_t level = chain_.size(); level-- > 0;) {
            dravine::ItemMap* map = map_of(*chain_[level]);
            if (map == nullptr) return nullptr;
            for (std::size_t i = at + 1; i < map->size(); ++i)
                if (OptionalRaw* prefix = dravine::detail::first_line_prefix(*map, i))
                    return prefix;
            // The body's own table: its lines end here.
            if (level == 0 || !is_dotted(*chain_[level])) return nullptr;
            const std::string* key = path_[level - 1].as_text();
            dravine::ItemMap* above = map_of(*chain_[level - 1]);
            const auto found =
                key != nullptr && above != nullptr ? above->get_index_of(*key) : std::nullopt;
            if (!found) return nullptr;
            at = *found;
        }
        return nullptr;
    }

  private:
    std::vector<Item*> chain_;
    std::span<const item_ops::Key> path_;
};

// The items' tables marked in the document's written order, which is built again when one of
// them has no place there (checked builds have failed before that).
WrittenOrder::Marks& mark(dravine::DocumentMut& doc, std::optional<WrittenOrder::Marks>& marks,
                          std::span<const Item* const> items, bool elements) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        marks.emplace(doc.written_order());
        bool all = true;
        for (const Item* item : items)
            all = marks->mark(*item, elements) && all;
        if (all) break;
        marks.reset();
        doc.forget_written_order();
    }
    return *marks;
}

// The text before a table's header line.
std::string_view header_text(const Table* table) {
    return explicit_text(table->decor.prefix);
}

// Each stretch of the marked tables not yet closed leaves its text before the table after it.
// `taken`: a table whose header text the caller takes, which leaves none.
void close_stretches(Edits& edits, WrittenOrder::Marks& marks, const Table* taken = nullptr) {
    WrittenOrder::Marks::Stretch stretch;
    while (marks.next_rest(stretch)) {
        const Table* first = stretch.tables.front();
        seam::Seam s(first == taken ? std::string_view() : header_text(first));
        for (std::size_t i = 1; i < stretch.tables.size(); ++i)
            if (stretch.tables[i] != taken) s.add(header_text(stretch.tables[i]));
        Table* next = stretch.next;
        edits.close(s, next != nullptr ? &next->decor.prefix : nullptr,
                    next != nullptr ? Next::Between : Next::End);
    }
}

// The lines of the entries at `ats` (ascending) of `map`, the container of `body`, in runs that
// no line that stays parts: each leaves its text before the line written after it, or, when it
// ends the body, before the next table that stays (the tables after the body that go join the
// run). Whether the entries write any line.
bool close_line_runs(Edits& edits, const Body& body, WrittenOrder& order,
                     WrittenOrder::Marks& marks, dravine::ItemMap& map,
                     std::span<const std::size_t> ats) {
    std::optional<seam::Seam> run;
    bool any = false;
    std::size_t last = 0;     // the last entry of the run
    std::size_t checked = 0;  // the entries before it are known to write no line that stays
    const auto close_run = [&] {
        OptionalRaw* next = body.line_after(last);
        Next where = Next::Between;
        if (next == nullptr) {
            Table* after = order.next_written(body.table());
            if (after != nullptr && marks.marked(*after)) {
                const WrittenOrder::Marks::Stretch stretch = marks.stretch_from(*after);
                for (const Table* t : stretch.tables)
                    run->add(header_text(t));
                after = stretch.next;
            }
            next = after != nullptr ? &after->decor.prefix : nullptr;
            where = after != nullptr ? Next::AfterBody : Next::End;
        }
        edits.close(*run, next, where);
        run.reset();
    };
    for (const std::size_t at : ats) {
        if (run) {
            for (std::size_t i = std::max(last + 1, checked); i < at; ++i) {
                if (dravine::detail::first_line_prefix(map, i) != nullptr) {
                    close_run();
                    break;
                }
            }
        }
        checked = at + 1;
        for_each_line(map, at, [&](OptionalRaw& prefix) {
            any = true;
            if (run)
                run->add(explicit_text(prefix));
            else
                run.emplace(explicit_text(prefix));
            last = at;
            return true;
        });
    }
    if (run) close_run();
    return any;
}

// Whether a table that writes text of its own stays among the entries of `table` beside those at
// `ats` (ascending), which go: the entries next to them are looked at.
bool tables_stay(const Table& table, std::span<const std::size_t> ats) {
    const auto entries = table.items.buckets();
    const auto holds = [&](std::size_t i) {
        if (std::binary_search(ats.begin(), ats.end(), i)) return false;
        const Item& item = entries[i].value;
        const Table* t = item.as_table();
        const ArrayOfTables* tables = item.as_array_of_tables();
        return (t != nullptr && !t->dotted) || (tables != nullptr && !tables->is_empty());
    };
    const std::size_t after = ats.back() + 1;
    return (after < entries.size() && holds(after)) || (ats.front() > 0 && holds(ats.front() - 1));
}

// Root lines the removal of `items` (entries of `container`) takes away from the document's count.
void count_root_lines_gone(dravine::DocumentMut& doc, const Item& container,
                           std::span<const Item* const> items) {
    dravine::DocumentMut::RootLines lines = doc.root_lines();
    if (&container != &doc.as_item()) {
        // A line of a dotted table of the root: the table may write none after it.
        lines = {lines.count > 0 ? lines.count - 1 : 0, false};
    } else {
        for (const Item* item : items)
            if (dravine::detail::writes_lines_here(*item) && lines.count > 0) --lines.count;
    }
    doc.set_root_lines(lines);
}

// Before the entries at `ats` (ascending) leave `table`, the container at `path`; `items` are
// their items.
void keep_for(dravine::DocumentMut& doc, std::span<const item_ops::Key> path, Item& container,
              Table& table, std::span<const std::size_t> ats, std::span<const Item* const> items) {
    doc.structure_changed();
    const bool root = &container == &doc.as_item();
    // Lines of a table's own body with no line break before them keep no text and close no
    // seam: nothing to look up.
    const bool plain_lines =
        !table.dotted && std::all_of(ats.begin(), ats.end(), [&](std::size_t at) {
            const Item& item = std::as_const(table.items).value_at(at);
            return item.is_value() && !is_dotted(item) &&
                   explicit_text(table.items.key_ref(at).leaf_decor.prefix).find('\n') ==
                       std::string_view::npos;
        });
    if (plain_lines) {
        if (root) count_root_lines_gone(doc, container, items);
        WrittenOrder::body_changed(table);
        return;
    }
    // The body the entries' lines stand in, when they write lines or stand in a dotted table.
    std::optional<Body> body;
    if (table.dotted || std::any_of(items.begin(), items.end(), [](const Item* item) {
            return dravine::detail::writes_lines_here(*item);
        })) {
        // The items down to the container, walked for a dotted one: its lines stand in a body
        // above it.
        std::vector<Item*> chain{&container};
        if (table.dotted) {
            chain = item_ops::chain_of(doc.as_item_mut(), path);
            if (chain.empty() || chain.back() != &container)
                ordmap::internal_failure("the path does not name the container");
        }
        body.emplace(std::move(chain), path);
    }
    const Table& body_table = body ? body->table() : table;

    std::optional<WrittenOrder::Marks> marks;
    WrittenOrder::Marks& marked = mark(doc, marks, items, false);
    Edits edits(doc);
    const bool lines =
        body && close_line_runs(edits, *body, marked.order(), marked, table.items, ats);
    close_stretches(edits, marked);
    if ((lines || root) && &body_table == &doc.as_table())
        count_root_lines_gone(doc, container, items);
    edits.apply();
    // Whether the body's table writes its header may change with the lines and tables it loses;
    // tables alone leave it known while another table stays beside them. The root writes none.
    if (&body_table != &doc.as_table() &&
        (lines || &body_table != &table || !tables_stay(table, ats)))
        WrittenOrder::body_changed(body_table);
    marks->take_out();
}

}  // namespace

void keep_for_entries(dravine::DocumentMut& doc, std::span<const item_ops::Key> path,
                      Item& container, std::span<const std::size_t> entries) {
    Table* table = container.as_table();
    if (table == nullptr) return;
    std::vector<std::size_t> ats;
    std::vector<const Item*> items;
    for (const std::size_t at : entries) {
        if (at >= table->items.size()) continue;
        const Item& item = std::as_const(table->items).value_at(at);
        if (item.is_none()) continue;
        ats.push_back(at);
        items.push_back(&item);
    }
    if (!ats.empty()) keep_for(doc, path, container, *table, ats, items);
}

void keep_for_entry(dravine::DocumentMut& doc, std::span<const item_ops::Key> path, Item& container,
                    std::size_t at) {
    Table* table = container.as_table();
    if (table == nullptr || at >= table->items.size()) return;
    const Item& item = std::as_const(table->items).value_at(at);
    if (item.is_none()) return;
    const std::size_t ats[] = {at};
    const Item* items[] = {&item};
    keep_for(doc, path, container, *table, ats, items);
}

void keep_for_tables(dravine::DocumentMut& doc, ArrayOfTables& tables,
                     std::span<const std::size_t> positions) {
    std::vector<const Item*> items;
    for (const std::size_t p : positions)
        if (p < tables.len()) items.push_back(&tables.values[p]);
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    if (items.empty()) return;
    doc.structure_changed();
    std::optional<WrittenOrder::Marks> marks;
    Edits edits(doc);
    close_stretches(edits, mark(doc, marks, items, true));
    edits.apply();
    marks->take_out();
}

std::string keep_for_replaced_tables(dravine::DocumentMut& doc, ArrayOfTables& tables,
                                     std::size_t start, std::size_t stop) {
    std::vector<const Item*> items;
    for (std::size_t p = start; p < stop && p < tables.len(); ++p)
        items.push_back(&tables.values[p]);
    if (items.empty()) return {};
    doc.structure_changed();
    const Table* first = items.front()->as_table();
    std::string header(header_text(first));
    std::optional<WrittenOrder::Marks> marks;
    Edits edits(doc);
    close_stretches(edits, mark(doc, marks, items, true), first);
    edits.apply();
    // The replaced tables keep their places until the new ones have taken them.
    return header;
}

}  // namespace kept_comments
