#include "quorvel/engine/kept_comments.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dravine/written_order.hpp"
#include "quorvel/engine/comments.hpp"
#include "quorvel/engine/explicit_text.hpp"

namespace kept_comments {

using dravine::ArrayOfTables;
using dravine::Item;
using dravine::OptionalRaw;
using dravine::RawString;
using dravine::Table;
using engine::explicit_text;

namespace {

// A kept text and the prefix it goes before; null: the end of the document.
struct Move {
    OptionalRaw* next;
    std::string_view kept;
};

// Puts each kept text before its place, those going to one place in the order given (the
// written order). Every new text is made before the first is stored, so that running out of
// memory changes nothing.
void put(dravine::DocumentMut& doc, std::span<const Move> moves) {
    Table& root = doc.as_table_mut();
    // The root's suffix, when it has text, is written before the trailing text.
    OptionalRaw* end = explicit_text(root.decor.suffix).empty() ? nullptr : &root.decor.suffix;
    std::vector<std::pair<OptionalRaw*, std::string>> texts;  // null: the trailing text
    for (auto m = moves.rbegin(); m != moves.rend(); ++m) {
        OptionalRaw* place = m->next != nullptr ? m->next : end;
        auto at = std::find_if(texts.begin(), texts.end(),
                               [&](const auto& t) { return t.first == place; });
        if (at == texts.end()) {
            texts.emplace_back(
                place, place != nullptr ? explicit_text(*place) : explicit_text(doc.trailing()));
            at = texts.end() - 1;
        }
        at->second = comments::put_before(m->kept, at->second);
    }
    std::vector<RawString> raws;
    raws.reserve(texts.size());
    for (const auto& [place, text] : texts)
        raws.emplace_back(text);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].first != nullptr)
            *texts[i].first = std::move(raws[i]);
        else
            doc.set_trailing(std::move(raws[i]));
    }
}

// The prefix of the entry's first line or header where it is found without walking the
// document: none when only a walk finds it, null when the entry writes nothing.
std::optional<const OptionalRaw*> own_prefix(const dravine::Key& key, const Item& item) {
    if (const dravine::Value* value = item.as_value()) {
        const dravine::InlineTable* t = value->as_inline_table();
        if (t != nullptr && t->dotted) return std::nullopt;
        return &key.leaf_decor.prefix;
    }
    if (const Table* t = item.as_table()) {
        if (t->dotted) {
            const dravine::Key* line = comments::first_line_key(*t);
            if (line == nullptr) return std::nullopt;
            return &line->leaf_decor.prefix;
        }
        // An implicit table may write no header of its own: its first piece is further down.
        if (t->implicit) return std::nullopt;
        return &t->decor.prefix;
    }
    if (const ArrayOfTables* tables = item.as_array_of_tables()) {
        const Table* first = tables->get(0);
        return first != nullptr ? &first->decor.prefix : nullptr;
    }
    return nullptr;
}

// The prefix of the line written after the value line at `at` of a table's body, when the body
// has one that is found without walking the document (a plain value entry); else null.
OptionalRaw* next_line_prefix(Table& table, std::size_t at) {
    if (table.dotted) return nullptr;  // its lines go on in the parent's body
    for (std::size_t i = at + 1; i < table.items.size(); ++i) {
        const Item& item = std::as_const(table.items).value_at(i);
        if (const dravine::Value* value = item.as_value()) {
            const dravine::InlineTable* t = value->as_inline_table();
            if (t != nullptr && t->dotted) return nullptr;
            return &table.items.key_ref(i).leaf_decor.prefix;
        }
        if (const Table* t = item.as_table(); t != nullptr && t->dotted) return nullptr;
        // Placeholders write nothing; tables and arrays of tables are written after the body.
    }
    return nullptr;
}

// Whether any text that may be written first for the item (a header's prefix, the prefix of a
// key/value line in its bodies) has a part not_owned_part keeps. Without one there is nothing to
// look for in the document: a walk of the item alone, no longer than its removal.
bool may_keep_text(const Item& item) {
    const auto keeps = [](const OptionalRaw& prefix) {
        return !comments::not_owned_part(explicit_text(prefix)).empty();
    };
    std::vector<const dravine::ItemMap*> maps;
    const auto visit = [&](const Item& x) {
        if (const Table* t = x.as_table()) {
            if (keeps(t->decor.prefix)) return true;
            maps.push_back(&t->items);
        } else if (const ArrayOfTables* tables = x.as_array_of_tables()) {
            for (const Item& element : tables->values) {
                if (const Table* t = element.as_table()) {
                    if (keeps(t->decor.prefix)) return true;
                    maps.push_back(&t->items);
                }
            }
        } else if (const dravine::InlineTable* t = x.as_inline_table(); t && t->dotted) {
            maps.push_back(&t->items);  // its entries are lines of the body it stands in
        }
        return false;
    };
    if (visit(item)) return true;
    while (!maps.empty()) {
        const dravine::ItemMap& map = *maps.back();
        maps.pop_back();
        for (const auto& entry : map.buckets())
            if (keeps(entry.key.leaf_decor.prefix) || visit(entry.value)) return true;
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
    const std::optional<const OptionalRaw*> own = own_prefix(table->items.key_at(*at), item);
    if (own) {
        if (*own == nullptr) return;
        const std::string_view kept = comments::not_owned_part(explicit_text(**own));
        if (kept.empty()) return;
        if (item.is_value()) {
            if (OptionalRaw* next = next_line_prefix(*table, *at)) {
                const Move move{next, kept};
                return put(doc, std::span(&move, 1));
            }
        }
    } else if (!may_keep_text(item)) {
        return;
    }
    const Item* gone[] = {&item};
    const dravine::WrittenPlace place = dravine::written_places(doc.as_table_mut(), gone)[0];
    if (place.first == nullptr) return;
    const Move move{place.next, comments::not_owned_part(explicit_text(*place.first))};
    if (!move.kept.empty()) put(doc, std::span(&move, 1));
}

bool keep_for_tables(dravine::DocumentMut& doc, ArrayOfTables& tables,
                     std::span<const std::size_t> positions) {
    const bool any = std::any_of(positions.begin(), positions.end(), [&](std::size_t p) {
        const Table* t = tables.get(p);
        return t != nullptr && !comments::not_owned_part(explicit_text(t->decor.prefix)).empty();
    });
    if (!any) return false;
    std::vector<std::size_t> sorted(positions.begin(), positions.end());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    sorted.erase(std::lower_bound(sorted.begin(), sorted.end(), tables.len()), sorted.end());

    std::vector<const Item*> gone;
    gone.reserve(sorted.size());
    for (const std::size_t p : sorted)
        gone.push_back(&tables.values[p]);
    const std::vector<dravine::WrittenPlace> places =
        dravine::written_places(doc.as_table_mut(), gone);
    // The table that stays first, if the first goes.
    OptionalRaw* first_left = nullptr;
    if (sorted.front() == 0) {
        for (std::size_t i = 0, k = 0; i < tables.len(); ++i) {
            if (k < sorted.size() && sorted[k] == i) {
                ++k;
            } else {
                if (Table* t = tables.get_mut(i)) first_left = &t->decor.prefix;
                break;
            }
        }
    }
    std::vector<Move> moves;
    bool before_first_left = false;
    for (const dravine::WrittenPlace& place : places) {
        if (place.first == nullptr) continue;
        const std::string_view kept = comments::not_owned_part(explicit_text(*place.first));
        if (kept.empty()) continue;
        moves.push_back(Move{place.next, kept});
        before_first_left =
            before_first_left || (first_left != nullptr && place.next == first_left);
    }
    put(doc, moves);
    return before_first_left;
}

}  // namespace kept_comments
