#include "quorvel/engine/kept_comments.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "dravine/written_order.hpp"
#include "quorvel/engine/comments.hpp"
#include "quorvel/engine/explicit_text.hpp"
#include "quorvel/engine/seam.hpp"
#include "quorvel/engine/table_neighbours.hpp"

namespace kept_comments {

using dravine::ArrayOfTables;
using dravine::Item;
using dravine::OptionalRaw;
using dravine::RawString;
using dravine::Table;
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
    // `text` for the place (null: the end), when it differs from what stands there.
    void set(OptionalRaw* place, std::string text) {
        if (text != (place != nullptr ? explicit_text(*place) : end_text()))
            texts_.emplace_back(place, std::move(text));
    }
    // Comment lines for the start of the document, after any already there.
    void add_file_block(std::string_view block) { file_.append(block); }

    void apply() {
        std::vector<RawString> raws;
        raws.reserve(texts_.size());
        for (const auto& [place, text] : texts_)
            raws.emplace_back(text);
        Table& root = doc_.as_table_mut();
        std::optional<RawString> prefix;
        if (!file_.empty()) prefix.emplace(std::string(explicit_text(root.decor.prefix)) + file_);
        const bool suffix_ends = !explicit_text(root.decor.suffix).empty();
        for (std::size_t i = 0; i < texts_.size(); ++i) {
            if (OptionalRaw* place = texts_[i].first; place != nullptr && texts_[i].second.empty())
                // Left without text at the document's start: the default, which gives a header
                // its blank line again should a line come to stand before it.
                place->reset();
            else if (place != nullptr)
                *place = std::move(raws[i]);
            else if (suffix_ends)
                root.decor.suffix = std::move(raws[i]);
            else
                doc_.set_trailing(std::move(raws[i]));
        }
        if (prefix) root.decor.prefix = std::move(*prefix);
    }

  private:
    dravine::DocumentMut& doc_;
    std::vector<std::pair<OptionalRaw*, std::string>> texts_;
    std::string file_;
};

// Calls close(seam, next, where) for each stretch of the gone items' lines in written order, with
// the prefix of the line written after it (null: the document's end), and what that is to the
// stretch. The key of an array of tables whose tables are among the gone items, if any.
template <class Close>
dravine::Key* for_each_stretch(dravine::DocumentMut& doc, std::span<const Item* const> gone,
                               Close&& close) {
    std::optional<seam::Seam> stretch;
    bool of_lines = false;  // the stretch starts with a line, not a header
    bool at_start = true;
    dravine::Key* array_key = nullptr;
    dravine::for_each_written_piece(
        doc.as_table_mut(), gone, [&](const dravine::WrittenPiece& piece) {
            if (piece.gone == dravine::kStays) {
                if (stretch)
                    close(*stretch, piece.prefix,
                          of_lines && piece.header ? Next::AfterBody : Next::Between);
                stretch.reset();
                at_start = false;
            } else {
                if (piece.array_key != nullptr) array_key = piece.array_key;
                const std::string_view text = explicit_text(*piece.prefix);
                if (!stretch) {
                    stretch.emplace(text, at_start);
                    of_lines = !piece.header;
                } else if (piece.stands_alone) {
                    stretch->add(text);
                }
            }
            return true;
        });
    if (stretch) close(*stretch, nullptr, Next::End);
    return array_key;
}

// The text a stretch leaves, put in place of the text before the line after it.
void close_before(Edits& edits, const seam::Seam& s, OptionalRaw* next, Next where) {
    edits.add_file_block(s.file_block());
    edits.set(next, s.close(next != nullptr ? explicit_text(*next) : edits.end_text(), where));
}

// A table whose neighbours told what is written after it: only its own header's text leaves
// anything.
void keep_before(dravine::DocumentMut& doc, const Table& table, table_neighbours::After after) {
    const seam::Seam s(explicit_text(table.decor.prefix), false);
    Edits edits(doc);
    close_before(edits, s, after.next, after.next != nullptr ? Next::Between : Next::End);
    edits.apply();
}

// Each stretch's kept text before the line written after it.
void keep_before_next(dravine::DocumentMut& doc, std::span<const Item* const> gone) {
    Edits edits(doc);
    for_each_stretch(doc, gone, [&](const seam::Seam& s, OptionalRaw* next, Next where) {
        close_before(edits, s, next, where);
    });
    edits.apply();
}

// The kept text of every stretch, joined, for the caller to place; the file's first comment
// lines are put at the start of the document at once.
std::string kept_text(dravine::DocumentMut& doc, std::span<const Item* const> gone,
                      dravine::Key** array_key, std::string* first_own) {
    Edits edits(doc);
    std::string kept;
    bool first = true;
    dravine::Key* key = for_each_stretch(doc, gone, [&](const seam::Seam& s, OptionalRaw*, Next) {
        edits.add_file_block(s.file_block());
        kept = seam::put_before(kept, s.close("", Next::Between));
        if (first && first_own != nullptr) *first_own = s.first_own();
        first = false;
    });
    if (array_key != nullptr) *array_key = key;
    edits.apply();
    return kept;
}

bool is_dotted(const Item& item) {
    if (const Table* t = item.as_table()) return t->dotted;
    const dravine::InlineTable* t = item.as_inline_table();
    return t != nullptr && t->dotted;
}

// The prefix of the first line written for the entry at `at` of a table body (a dotted entry's
// first line is held by the last key of that line); null when it writes none.
OptionalRaw* line_prefix(dravine::ItemMap& map, std::size_t at) {
    const Item& item = std::as_const(map).value_at(at);
    if (!is_dotted(item)) return item.is_value() ? &map.key_ref(at).leaf_decor.prefix : nullptr;
    const dravine::ItemMap& inner =
        item.as_table() != nullptr ? item.as_table()->items : item.as_inline_table()->items;
    // Our own document, so the key may be written through.
    auto* first = const_cast<dravine::Key*>(comments::first_line_key(inner, false));
    return first != nullptr ? &first->leaf_decor.prefix : nullptr;
}

// The prefix of the root's first key/value line, or null.
const OptionalRaw* root_first_line(const Table& root) {
    const dravine::Key* first = comments::first_line_key(root);
    return first != nullptr ? &first->leaf_decor.prefix : nullptr;
}

// The prefix of the line written after the value line at `at` of a table's own body, when one
// follows in that body; else null. Child tables are written after the body.
OptionalRaw* next_line_prefix(Table& table, std::size_t at) {
    for (std::size_t i = at + 1; i < table.items.size(); ++i)
        if (OptionalRaw* prefix = line_prefix(table.items, i)) return prefix;
    return nullptr;
}

// Whether a line of the root's body stands before the entry at `at`.
bool root_line_before(const Table& root, std::size_t at) {
    const auto entries = root.items.buckets();
    for (std::size_t i = at; i-- > 0;)
        if (entries[i].value.is_value() || is_dotted(entries[i].value)) return true;
    return false;
}

// Whether any text before a header or a line standing alone in the entry has a line break: only
// then can removing it keep text or close a seam away from the document's start.
bool may_leave_text(const dravine::Key& key, const Item& item) {
    const auto breaks = [](const OptionalRaw& prefix) {
        return explicit_text(prefix).find('\n') != std::string_view::npos;
    };
    if (item.is_value() && !is_dotted(item)) return breaks(key.leaf_decor.prefix);
    std::vector<const Item*> work{&item};
    while (!work.empty()) {
        const Item& x = *work.back();
        work.pop_back();
        const dravine::ItemMap* map = nullptr;
        if (const Table* t = x.as_table()) {
            if (!t->dotted && breaks(t->decor.prefix)) return true;
            map = &t->items;
        } else if (const ArrayOfTables* tables = x.as_array_of_tables()) {
            for (const Item& element : tables->values)
                work.push_back(&element);
        } else if (const dravine::InlineTable* t = x.as_inline_table(); t && t->dotted) {
            map = &t->items;
        }
        if (map == nullptr) continue;
        // Lines of a dotted table stand in the body of the table above it.
        const bool lines_alone = is_dotted(x);
        for (const auto& entry : map->buckets()) {
            if (lines_alone && entry.value.is_value() && breaks(entry.key.leaf_decor.prefix))
                return true;
            if (entry.value.is_table() || entry.value.is_array_of_tables() ||
                is_dotted(entry.value))
                work.push_back(&entry.value);
        }
    }
    return false;
}

}  // namespace

void keep_for_entry(dravine::DocumentMut& doc, Item& container, std::string_view key) {
    Table* table = container.as_table();
    if (table == nullptr) return;
    const std::optional<std::size_t> at = table->items.get_index_of(key);
    if (!at) return;
    const Item& item = std::as_const(table->items).value_at(*at);
    if (item.is_none()) return;
    Table& root = doc.as_table_mut();
    if (item.is_value() && !is_dotted(item) && !table->dotted) {
        // A line of the table's own body: it comes first in the document only as the root's
        // first line, and the line after it is most often the next one of the same body.
        const std::string_view prefix = explicit_text(table->items.key_ref(*at).leaf_decor.prefix);
        const bool at_start = table == &root && !root_line_before(root, *at);
        const bool whole_lines = prefix.find('\n') != std::string_view::npos;
        if (!at_start && !whole_lines) return;
        OptionalRaw* next = next_line_prefix(*table, *at);
        // Without lines of its own text, only the blank lines the next line starts with could go:
        // those the document would start with.
        if (!whole_lines && next != nullptr && !seam::starts_with_blank_line(explicit_text(*next)))
            return;
        const seam::Seam s(prefix, at_start);
        // Blank lines alone part lines of this body only.
        if (next != nullptr || (!at_start && !s.keeps_comment())) {
            Edits edits(doc);
            if (next != nullptr) close_before(edits, s, next, Next::Between);
            return edits.apply();
        }
    } else {
        // A line comes first in the document only as the root's first line, a header only when
        // the root writes no line.
        const OptionalRaw* line = item.is_value() && !is_dotted(item)
                                      ? &table->items.key_ref(*at).leaf_decor.prefix
                                      : line_prefix(table->items, *at);
        const auto may_be_first = [&] {
            return line != nullptr ? root_first_line(root) == line
                                   : !table_neighbours::root_writes_lines(root);
        };
        if (!may_leave_text(table->items.key_ref(*at), item) && !may_be_first()) {
            // Nothing to keep, and no blank line to close over.
            return;
        }
        if (const auto after = table_neighbours::after_entry(doc, *table, *at))
            return keep_before(doc, *item.as_table(), *after);
    }
    const Item* gone[] = {&item};
    keep_before_next(doc, gone);
}

void keep_for_tables(dravine::DocumentMut& doc, ArrayOfTables& tables,
                     std::span<const std::size_t> positions) {
    std::vector<std::size_t> sorted(positions.begin(), positions.end());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    sorted.erase(std::lower_bound(sorted.begin(), sorted.end(), tables.len()), sorted.end());
    if (sorted.empty()) return;
    std::vector<const Item*> gone;
    gone.reserve(sorted.size());
    for (const std::size_t p : sorted)
        gone.push_back(&tables.values[p]);
    if (sorted.size() < tables.len()) {
        const dravine::Key none("");
        const bool any = std::any_of(gone.begin(), gone.end(),
                                     [&](const Item* t) { return may_leave_text(none, *t); });
        if (!any && table_neighbours::root_writes_lines(doc.as_table())) return;
        if (sorted.size() == 1) {
            if (const auto after = table_neighbours::after_array_table(doc, tables, sorted[0]))
                return keep_before(doc, *tables.get(sorted[0]), *after);
        }
        return keep_before_next(doc, gone);
    }
    // The emptied array is written as a key/value line: what its tables leave goes before it.
    dravine::Key* key = nullptr;
    std::string kept = kept_text(doc, gone, &key, nullptr);
    if (key == nullptr) return;
    const Table& root = doc.as_table();
    if (const auto at = root.items.get_index_of(key->get());
        at && root.items.value_at(*at).as_array_of_tables() == &tables &&
        !root_line_before(root, *at)) {
        // That line is the root's first: it may come to stand before the first header.
        keep_file_block_first(doc, true);
        kept = std::string(seam::without_leading_blank_lines(kept));
    }
    // Blank lines alone part no group before a new line of a body.
    if (kept.find('#') != std::string::npos) key->leaf_decor.prefix = RawString(kept);
}

std::string keep_for_replaced_tables(dravine::DocumentMut& doc, ArrayOfTables& tables,
                                     std::size_t start, std::size_t stop) {
    std::vector<const Item*> gone;
    for (std::size_t p = start; p < stop && p < tables.len(); ++p)
        gone.push_back(&tables.values[p]);
    if (gone.empty()) return {};
    std::string own;
    std::string kept = kept_text(doc, gone, nullptr, &own);
    return seam::put_before(kept, own);
}

void keep_file_block_first(dravine::DocumentMut& doc, bool adds_root_line) {
    Table& root = doc.as_table_mut();
    OptionalRaw* first = nullptr;  // the first header, when the root writes no line
    if (!root.is_empty()) {
        // A table added is written after the first header; a line only comes first when the
        // root writes no line yet.
        if (!adds_root_line || table_neighbours::root_writes_lines(root)) return;
        first = dravine::first_written_prefix(root);
    }
    const std::string_view text =
        first != nullptr ? explicit_text(*first) : explicit_text(doc.trailing());
    // Moved once: a block that leads already stays the one.
    const std::string_view block =
        explicit_text(root.decor.prefix).empty() ? seam::file_block(text) : std::string_view();
    // What stood after the block is now parted from the line before it by a blank line: the
    // default one before a header, or one of its own.
    const std::string_view after = text.substr(block.size());
    const bool parted = after.empty() || seam::starts_with_blank_line(after);
    if (block.empty() && (first == nullptr || (parted && !after.empty()))) return;
    RawString rest(parted ? std::string(after) : std::string("\n").append(after));
    RawString prefix(block);
    if (!block.empty()) root.decor.prefix = std::move(prefix);
    if (first != nullptr && after.empty())
        first->reset();
    else if (first != nullptr)
        *first = std::move(rest);
    else
        doc.set_trailing(std::move(rest));
}

}  // namespace kept_comments
