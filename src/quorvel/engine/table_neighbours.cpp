#include "quorvel/engine/table_neighbours.hpp"

#include <span>
#include <utility>
#include <vector>

#include "dravine/encode.hpp"
#include "dravine/written_order.hpp"
#include "ordmap/failure.hpp"
#include "quorvel/engine/explicit_text.hpp"
#include "quorvel/engine/seam.hpp"

namespace table_neighbours {

using dravine::ArrayOfTables;
using dravine::Item;
using dravine::OptionalRaw;
using dravine::Table;
using Entries = std::span<const dravine::ItemMap::BucketType>;

namespace {

// Whether the table writes a header and none of the headers below it has comment lines before
// its own.
bool only_own_text(const Table& table, bool in_array) {
    if (table.dotted || !dravine::encode::writes_header(table, in_array)) return false;
    std::vector<std::pair<const Table*, bool>> work;
    const auto below = [&](const Table& t) {
        for (const auto& entry : t.items.buckets()) {
            if (const Table* child = entry.value.as_table()) {
                work.emplace_back(child, false);
            } else if (const ArrayOfTables* tables = entry.value.as_array_of_tables()) {
                for (const Item& element : tables->values)
                    if (const Table* t = element.as_table()) work.emplace_back(t, true);
            }
        }
    };
    below(table);
    while (!work.empty()) {
        const auto [t, element] = work.back();
        work.pop_back();
        below(*t);
        if (!t->dotted && dravine::encode::writes_header(*t, element) &&
            !seam::not_owned_part(engine::explicit_text(t->decor.prefix)).empty())
            return false;
    }
    return true;
}

// What an entry of a table writes where the tree walk meets it: nothing (a key/value line, which
// stands in its table's body, a placeholder, an empty array of tables), a header first, or
// something else first (a dotted table's headers below it, an implicit table's below it).
enum class Writes { Nothing, Header, Other };

Writes writes(const Item& item, const OptionalRaw** header) {
    const Table* table = item.as_table();
    bool in_array = false;
    if (const ArrayOfTables* tables = item.as_array_of_tables()) {
        if (tables->is_empty()) return Writes::Nothing;
        table = tables->get(0);
        in_array = true;
    }
    if (table == nullptr) return Writes::Nothing;
    if (table->dotted || !dravine::encode::writes_header(*table, in_array)) return Writes::Other;
    *header = &table->decor.prefix;
    return Writes::Header;
}

// The header the walk meets after entry `at`: its prefix, null for none, none when another kind
// of text comes first.
std::optional<const OptionalRaw*> header_after(Entries entries, std::size_t at) {
    for (std::size_t i = at + 1; i < entries.size(); ++i) {
        const OptionalRaw* header = nullptr;
        switch (writes(entries[i].value, &header)) {
            case Writes::Nothing:
                continue;
            case Writes::Header:
                return header;
            case Writes::Other:
                return std::nullopt;
        }
    }
    return nullptr;
}

// Whether an entry before `at` writes anything.
bool written_before(Entries entries, std::size_t at) {
    for (std::size_t i = at; i-- > 0;) {
        const OptionalRaw* header = nullptr;
        if (writes(entries[i].value, &header) != Writes::Nothing) return true;
    }
    return false;
}

// Whether the document's tables may be taken in tree order. Checked builds walk it to be sure
// that no edit has put a table out of that order.
bool in_tree_order(dravine::DocumentMut& doc) {
#ifndef NDEBUG
    if (doc.tables_in_tree_order() && !dravine::written_in_tree_order(doc.as_table()))
        ordmap::internal_failure("tables written out of tree order");
#endif
    return doc.tables_in_tree_order();
}

// The document is the caller's to change; the look above only reads it.
OptionalRaw* writable(const OptionalRaw* prefix) {
    return const_cast<OptionalRaw*>(prefix);
}

}  // namespace

std::optional<After> after_entry(dravine::DocumentMut& doc, const Table& container,
                                 std::size_t at) {
    if (!in_tree_order(doc)) return std::nullopt;
    const Entries entries = container.items.buckets();
    const Table* table = entries[at].value.as_table();
    if (table == nullptr || !only_own_text(*table, false)) return std::nullopt;
    const std::optional<const OptionalRaw*> next = header_after(entries, at);
    // The last table of a table below the root: what follows is further up the tree.
    const Table& root = doc.as_table();
    if (!next || (*next == nullptr && &container != &root)) return std::nullopt;
    // Something before it: an entry before it, its table's header, or a line of the root.
    const bool before = written_before(entries, at) ||
                        (&container != &root && dravine::encode::writes_header(container, false)) ||
                        root_writes_lines(root);
    if (!before) return std::nullopt;
    return After{writable(*next)};
}

std::optional<After> after_array_table(dravine::DocumentMut& doc, const ArrayOfTables& tables,
                                       std::size_t index) {
    if (!in_tree_order(doc)) return std::nullopt;
    const Table* table = tables.get(index);
    if (table == nullptr || !only_own_text(*table, true)) return std::nullopt;
    if (const Table* next = tables.get(index + 1)) {
        if (index > 0) return After{writable(&next->decor.prefix)};
    }
    // The first or the last table: the array's place among the root's entries tells what is
    // before or after it; one below the root is left to the walk.
    const Table& root = doc.as_table();
    const Entries entries = root.items.buckets();
    std::size_t at = entries.size();
    while (at > 0 && entries[at - 1].value.as_array_of_tables() != &tables)
        --at;
    if (at-- == 0) return std::nullopt;
    if (index == 0 && !written_before(entries, at) && !root_writes_lines(root)) return std::nullopt;
    if (const Table* next = tables.get(index + 1)) return After{writable(&next->decor.prefix)};
    const std::optional<const OptionalRaw*> next = header_after(entries, at);
    if (!next) return std::nullopt;
    return After{writable(*next)};
}

bool root_writes_lines(const Table& root) {
    const auto entries = root.items.buckets();
    const auto line = [](const Item& item) {
        if (item.is_value()) return true;
        const Table* t = item.as_table();
        return t != nullptr && t->dotted;
    };
    for (std::size_t i = 0, j = entries.size(); i < j;) {
        if (line(entries[i++].value)) return true;
        if (i < j && line(entries[--j].value)) return true;
    }
    return false;
}

}  // namespace table_neighbours
