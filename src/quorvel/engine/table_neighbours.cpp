#include "quorvel/engine/table_neighbours.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "dravine/encode.hpp"
#include "quorvel/engine/explicit_text.hpp"
#include "quorvel/engine/seam.hpp"

namespace table_neighbours {

using dravine::ArrayOfTables;
using dravine::Item;
using dravine::ItemMap;
using dravine::OptionalRaw;
using dravine::Table;

namespace {

// The places from `first` to `last` that a table's headers and those below it take.
struct Run {
    std::int64_t first;
    std::int64_t last;
};

// The run of a table's headers, when they stand together (its own header has a place, those
// below it that have one fill the places after it without a gap; one without a place follows
// the table before it, which is one of them) and none below its own keeps comment lines.
std::optional<Run> header_run(const Table& table, bool in_array) {
    if (table.dotted || !table.doc_position || !dravine::encode::writes_header(table, in_array))
        return std::nullopt;
    Run run{*table.doc_position, *table.doc_position};
    std::int64_t count = 1;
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
        if (t->dotted || !dravine::encode::writes_header(*t, element)) continue;
        if (!seam::not_owned_part(engine::explicit_text(t->decor.prefix)).empty())
            return std::nullopt;
        if (!t->doc_position) continue;
        if (*t->doc_position < run.first) return std::nullopt;
        run.last = std::max(run.last, *t->doc_position);
        ++count;
    }
    if (count != run.last - run.first + 1) return std::nullopt;
    return run;
}

// The first header an entry of a table writes: none for an entry that writes no header (a
// key/value line, a placeholder, an empty array of tables), unknown when the entry does not
// tell (a dotted table's lines and headers, a table without a place or without a header).
struct First {
    enum class Kind { None, Header, Unknown } kind;
    const OptionalRaw* prefix = nullptr;
    std::int64_t position = 0;
};

First first_header(const Item& item) {
    const Table* table = item.as_table();
    bool in_array = false;
    if (const ArrayOfTables* tables = item.as_array_of_tables()) {
        if (tables->is_empty()) return First{First::Kind::None};
        table = tables->get(0);
        in_array = true;
    }
    if (table == nullptr) return First{First::Kind::None};
    if (table->dotted || !table->doc_position || !dravine::encode::writes_header(*table, in_array))
        return First{First::Kind::Unknown};
    return First{First::Kind::Header, &table->decor.prefix, *table->doc_position};
}

// Whether a key/value line of the root is written: then nothing removed below comes first.
bool root_has_lines(const Table& root) {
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

// Whether something is written before the run of headers from `first` of the table at `at` of
// `container`: a header with an earlier place just before it, its table's header, or any line
// of the root.
bool written_before(const Table& root, std::span<const ItemMap::BucketType> entries, std::size_t at,
                    const Table& container, std::int64_t first) {
    for (std::size_t i = at; i-- > 0;) {
        const First before = first_header(entries[i].value);
        if (before.kind == First::Kind::None) continue;
        if (before.kind == First::Kind::Header && before.position < first) return true;
        break;
    }
    if (&container != &root && container.doc_position && *container.doc_position < first &&
        dravine::encode::writes_header(container, false))
        return true;
    return root_has_lines(root);
}

// The document is the caller's to change; the walk above only reads it.
OptionalRaw* writable(const OptionalRaw* prefix) {
    return const_cast<OptionalRaw*>(prefix);
}

}  // namespace

std::optional<After> after_entry(dravine::DocumentMut& doc, const Table& container,
                                 std::size_t at) {
    const auto entries = container.items.buckets();
    const Table* table = entries[at].value.as_table();
    if (table == nullptr) return std::nullopt;
    const std::optional<Run> run = header_run(*table, false);
    if (!run) return std::nullopt;
    std::optional<After> after;
    for (std::size_t i = at + 1; i < entries.size() && !after; ++i) {
        const First next = first_header(entries[i].value);
        if (next.kind == First::Kind::None) continue;
        if (next.kind == First::Kind::Unknown || next.position != run->last + 1)
            return std::nullopt;
        after = After{writable(next.prefix), run->first};
    }
    const Table& root = doc.as_table();
    if (!after) {
        // Last in its table: the document's end, when that is the root and no header comes later.
        if (&container != &root || run->last != doc.last_position()) return std::nullopt;
        after = After{nullptr, run->first};
    }
    if (written_before(root, entries, at, container, run->first)) return after;
    return std::nullopt;
}

std::optional<After> after_array_table(dravine::DocumentMut& doc, const ArrayOfTables& tables,
                                       std::size_t index) {
    const Table* table = tables.get(index);
    if (table == nullptr) return std::nullopt;
    const std::optional<Run> run = header_run(*table, true);
    if (!run) return std::nullopt;
    After after{nullptr, run->first};
    const Table& root = doc.as_table();
    if (const Table* next = tables.get(index + 1)) {
        if (!next->doc_position || *next->doc_position != run->last + 1) return std::nullopt;
        after.next = writable(&next->decor.prefix);
    } else {
        // The last table: the document's end, when the array is the root's last entry that
        // writes a header and no header comes later.
        if (run->last != doc.last_position()) return std::nullopt;
        const auto entries = root.items.buckets();
        std::size_t i = entries.size();
        while (i > 0 && first_header(entries[i - 1].value).kind == First::Kind::None)
            --i;
        if (i == 0 || entries[i - 1].value.as_array_of_tables() != &tables) return std::nullopt;
    }
    // The table before it, when it has an earlier place, is written before it, and shares none
    // of its places.
    const Table* before = index > 0 ? tables.get(index - 1) : nullptr;
    const bool earlier =
        before != nullptr && before->doc_position && *before->doc_position < run->first;
    if (!earlier && (before != nullptr || !root_has_lines(root))) return std::nullopt;
    return after;
}

}  // namespace table_neighbours
