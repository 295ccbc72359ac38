#include "dravine/written_order.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dravine/encode.hpp"

namespace dravine {
namespace {

// The items asked about, sorted by address, each with its place in the request.
class GoneSet {
  public:
    explicit GoneSet(std::span<const Item* const> gone) {
        sorted_.reserve(gone.size());
        for (std::size_t i = 0; i < gone.size(); ++i)
            sorted_.emplace_back(gone[i], i);
        std::sort(sorted_.begin(), sorted_.end());
    }
    // The item's place in the request, or kStays.
    std::size_t find(const Item& item) const {
        const auto at = std::lower_bound(sorted_.begin(), sorted_.end(),
                                         std::pair<const Item*, std::size_t>(&item, 0));
        return at != sorted_.end() && at->first == &item ? at->second : kStays;
    }

  private:
    std::vector<std::pair<const Item*, std::size_t>> sorted_;
};

// A table the writer gives a chunk of text: its header (if written) and its body lines.
struct Chunk {
    std::int64_t position;
    Table* table;
    Key* array_key;  // for a table of an array of tables
    bool is_root;
    std::size_t gone;  // the asked-about item it belongs to, or kStays
    bool gone_lines;   // its body holds lines of an asked-about item while it stays
};

// The chunks in the writer's order: depth first in entry order, then stably by position, where a
// table without a position takes that of the table before it.
std::vector<Chunk> chunks_in_order(Table& root, const GoneSet& gone) {
    struct Frame {
        Table* table;
        std::size_t next_entry;
        std::size_t next_element;
        std::size_t gone;
        std::size_t chunk;  // the chunk its lines are written in
    };
    std::vector<Chunk> chunks;
    std::vector<Frame> frames;
    std::int64_t position = 0;
    const auto enter = [&](Table& t, Key* array_key, bool is_root, std::size_t g) {
        std::size_t chunk = frames.empty() ? 0 : frames.back().chunk;
        if (!t.dotted) {
            if (t.doc_position) position = *t.doc_position;
            chunk = chunks.size();
            chunks.push_back(Chunk{position, &t, array_key, is_root, g, false});
        } else if (g != kStays && chunks[chunk].gone == kStays) {
            chunks[chunk].gone_lines = true;
        }
        frames.push_back(Frame{&t, 0, 0, g, chunk});
    };
    enter(root, nullptr, true, kStays);
    while (!frames.empty()) {
        Frame& f = frames.back();
        ItemMap& items = f.table->items;
        if (f.next_entry == items.size()) {
            frames.pop_back();
            continue;
        }
        Item& item = items.value_at(f.next_entry);
        const std::size_t g = f.gone != kStays ? f.gone : gone.find(item);
        if (Table* child = item.as_table()) {
            ++f.next_entry;
            enter(*child, nullptr, false, g);
        } else if (ArrayOfTables* aot = item.as_array_of_tables()) {
            if (f.next_element == aot->values.size()) {
                ++f.next_entry;
                f.next_element = 0;
                continue;
            }
            Key* key = &items.key_ref(f.next_entry);
            Item& element = aot->values[f.next_element++];
            if (Table* t = element.as_table())
                enter(*t, key, false, g != kStays ? g : gone.find(element));
        } else {
            ++f.next_entry;
            if (g != kStays && !item.is_none() && chunks[f.chunk].gone == kStays)
                chunks[f.chunk].gone_lines = true;
        }
    }
    const auto before = [](const Chunk& a, const Chunk& b) { return a.position < b.position; };
    if (!std::is_sorted(chunks.begin(), chunks.end(), before))
        std::stable_sort(chunks.begin(), chunks.end(), before);
    return chunks;
}

// Calls piece(prefix, gone) for each key/value line of the table's body in written order: the
// prefix of its last key, and the asked-about item the line belongs to (or kStays).
template <class Piece>
bool body_lines(Table& table, std::size_t chunk_gone, const GoneSet& gone, Piece&& piece) {
    struct Frame {
        ItemMap* map;
        std::size_t next;
        std::size_t gone;
    };
    std::vector<Frame> frames{Frame{&table.items, 0, chunk_gone}};
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.next == f.map->size()) {
            frames.pop_back();
            continue;
        }
        const std::size_t i = f.next++;
        ItemMap& map = *f.map;
        Item& item = map.value_at(i);
        const std::size_t g = f.gone != kStays ? f.gone : gone.find(item);
        if (Value* v = item.as_value()) {
            InlineTable* it = v->as_inline_table();
            if (it != nullptr && it->dotted) {
                frames.push_back(Frame{&it->items, 0, g});
            } else if (!piece(map.key_ref(i).leaf_decor.prefix, g)) {
                return false;
            }
        } else if (Table* t = item.as_table(); t != nullptr && t->dotted) {
            frames.push_back(Frame{&t->items, 0, g});
        }
    }
    return true;
}

}  // namespace

void for_each_written_piece(Table& root, std::span<const Item* const> gone,
                            FunctionRef<bool(const WrittenPiece&)> visit) {
    if (gone.empty()) return;
    const GoneSet set(gone);
    const std::vector<Chunk> chunks = chunks_in_order(root, set);
    std::size_t last = 0;  // the last chunk that holds a piece of an asked-about item
    bool any = false;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].gone != kStays || chunks[i].gone_lines) {
            last = i;
            any = true;
        }
    }
    if (!any) return;
    // Once every chunk with pieces of the items is behind, the walk ends at the next piece that
    // stays.
    bool past = false;
    bool last_gone = false;
    const auto piece = [&](const WrittenPiece& p) {
        last_gone = p.gone != kStays;
        return visit(p) && !(past && !last_gone);
    };
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        if (!c.is_root && encode::writes_header(*c.table, c.array_key != nullptr) &&
            !piece(WrittenPiece{&c.table->decor.prefix, c.gone, true, c.array_key}))
            return;
        const bool alone = c.gone == kStays;
        if (!body_lines(*c.table, c.gone, set, [&](OptionalRaw& prefix, std::size_t g) {
                return piece(WrittenPiece{&prefix, g, alone, nullptr});
            }))
            return;
        if (i == last) {
            if (!last_gone) return;
            past = true;
        }
    }
}

OptionalRaw* first_written_prefix(Table& root) {
    const GoneSet none({});
    for (const Chunk& c : chunks_in_order(root, none)) {
        if (!c.is_root && encode::writes_header(*c.table, c.array_key != nullptr))
            return &c.table->decor.prefix;
        OptionalRaw* first = nullptr;
        body_lines(*c.table, kStays, none, [&](OptionalRaw& prefix, std::size_t) {
            first = &prefix;
            return false;
        });
        if (first != nullptr) return first;
    }
    return nullptr;
}

}  // namespace dravine
