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
    bool empty() const noexcept { return sorted_.empty(); }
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
    const Table* table;
    const Key* array_key;  // for a table of an array of tables
    bool is_root;
    std::size_t gone;  // the asked-about item it belongs to, or kStays
    bool gone_lines;   // its body holds lines of an asked-about item while it stays
};

// The chunks depth first in entry order, where a table without a position takes that of the
// table before it. Only reads: a value handed out for change would cost every map a step of its
// placeholder count.
std::vector<Chunk> chunks_in_tree_order(const Table& root, const GoneSet& gone) {
    struct Frame {
        const ItemMap* items;
        std::size_t next_entry;
        std::size_t next_element;
        std::size_t gone;
        std::size_t chunk;  // the chunk its lines are written in
    };
    std::vector<Chunk> chunks;
    std::vector<Frame> frames;
    std::int64_t position = 0;
    const auto enter = [&](const Table& t, const Key* array_key, bool is_root, std::size_t g) {
        std::size_t chunk = frames.empty() ? 0 : frames.back().chunk;
        if (!t.dotted) {
            if (t.doc_position) position = *t.doc_position;
            chunk = chunks.size();
            chunks.push_back(Chunk{position, &t, array_key, is_root, g, false});
        } else if (g != kStays && chunks[chunk].gone == kStays) {
            chunks[chunk].gone_lines = true;
        }
        frames.push_back(Frame{&t.items, 0, 0, g, chunk});
    };
    enter(root, nullptr, true, kStays);
    while (!frames.empty()) {
        Frame& f = frames.back();
        const auto entries = f.items->buckets();
        if (f.next_entry == entries.size()) {
            frames.pop_back();
            continue;
        }
        const auto& entry = entries[f.next_entry];
        const Item& item = entry.value;
        if (const Table* child = item.as_table()) {
            ++f.next_entry;
            enter(*child, nullptr, false, f.gone != kStays ? f.gone : gone.find(item));
        } else if (const ArrayOfTables* aot = item.as_array_of_tables()) {
            if (f.next_element == aot->values.size()) {
                ++f.next_entry;
                f.next_element = 0;
                continue;
            }
            const std::size_t g = f.gone != kStays ? f.gone : gone.find(item);
            const Item& element = aot->values[f.next_element++];
            if (const Table* t = element.as_table())
                enter(*t, &entry.key, false, g != kStays ? g : gone.find(element));
        } else {
            ++f.next_entry;
            if (f.gone == kStays && !gone.empty() && !item.is_none() && gone.find(item) != kStays)
                chunks[f.chunk].gone_lines = true;
        }
    }
    return chunks;
}

bool by_position(const Chunk& a, const Chunk& b) {
    return a.position < b.position;
}

// The chunks in the writer's order: in tree order, then stably by position.
std::vector<Chunk> chunks_in_order(const Table& root, const GoneSet& gone) {
    std::vector<Chunk> chunks = chunks_in_tree_order(root, gone);
    if (!std::is_sorted(chunks.begin(), chunks.end(), by_position))
        std::stable_sort(chunks.begin(), chunks.end(), by_position);
    return chunks;
}

// Calls piece(prefix, gone) for each key/value line of the table's body in written order: the
// prefix of its last key, and the asked-about item the line belongs to (or kStays), until piece
// returns false.
template <class Piece>
bool body_lines(const Table& table, std::size_t chunk_gone, const GoneSet& gone,
                std::vector<std::pair<const ItemMap*, std::size_t>>& frames, Piece&& piece) {
    frames.assign(1, {&table.items, chunk_gone});
    std::vector<std::size_t> next(1, 0);
    while (!frames.empty()) {
        auto& [map, map_gone] = frames.back();
        const auto entries = map->buckets();
        std::size_t& i = next.back();
        if (i == entries.size()) {
            frames.pop_back();
            next.pop_back();
            continue;
        }
        const auto& entry = entries[i++];
        const Item& item = entry.value;
        const std::size_t g = map_gone != kStays ? map_gone : gone.find(item);
        if (const Value* v = item.as_value()) {
            const InlineTable* it = v->as_inline_table();
            if (it != nullptr && it->dotted) {
                frames.emplace_back(&it->items, g);
                next.push_back(0);
            } else if (!piece(entry.key.leaf_decor.prefix, g)) {
                return false;
            }
        } else if (const Table* t = item.as_table(); t != nullptr && t->dotted) {
            frames.emplace_back(&t->items, g);
            next.push_back(0);
        }
    }
    return true;
}

bool writes_header(const Chunk& c) {
    return !c.is_root && encode::writes_header(*c.table, c.array_key != nullptr);
}

// The prefix of the chunk's first body line, or null.
const OptionalRaw* first_line(const Chunk& c, const GoneSet& gone,
                              std::vector<std::pair<const ItemMap*, std::size_t>>& frames) {
    const OptionalRaw* first = nullptr;
    body_lines(*c.table, kStays, gone, frames, [&](const OptionalRaw& prefix, std::size_t) {
        first = &prefix;
        return false;
    });
    return first;
}

}  // namespace

void for_each_written_piece(Table& root, std::span<const Item* const> gone,
                            FunctionRef<bool(const WrittenPiece&)> visit) {
    if (gone.empty()) return;
    const GoneSet set(gone);
    const std::vector<Chunk> chunks = chunks_in_order(root, set);
    std::size_t last = chunks.size();  // the last chunk that holds a piece of an asked-about item
    for (std::size_t i = chunks.size(); i-- > 0;) {
        if (chunks[i].gone != kStays || chunks[i].gone_lines) {
            last = i;
            break;
        }
    }
    if (last == chunks.size()) return;
    // The walk hands out every piece of the chunks that hold pieces of the items. Of the others
    // only a first piece can matter: the first piece that stays, and the piece after a stretch
    // of the items' pieces. The tree is the caller's to change: the pieces are handed out so.
    bool any_stays = false;
    bool last_gone = false;
    std::vector<std::pair<const ItemMap*, std::size_t>> frames;
    const auto hand_out = [&](const OptionalRaw& prefix, std::size_t g, bool alone,
                              const Key* array_key, bool header) {
        last_gone = g != kStays;
        any_stays = any_stays || !last_gone;
        return visit(WrittenPiece{const_cast<OptionalRaw*>(&prefix), g, alone,
                                  const_cast<Key*>(array_key), header});
    };
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        const bool holds = c.gone != kStays || c.gone_lines;
        if (!holds) {
            if (any_stays && !last_gone) continue;
            const bool header = writes_header(c);
            const OptionalRaw* first = header ? &c.table->decor.prefix : first_line(c, set, frames);
            if (first == nullptr) continue;
            if (!hand_out(*first, kStays, true, header ? c.array_key : nullptr, header) || i > last)
                return;
            continue;
        }
        if (writes_header(c) && !hand_out(c.table->decor.prefix, c.gone, true, c.array_key, true))
            return;
        const bool alone = c.gone == kStays;
        if (!body_lines(*c.table, c.gone, set, frames,
                        [&](const OptionalRaw& prefix, std::size_t g) {
                            return hand_out(prefix, g, alone, nullptr, false);
                        }))
            return;
        if (i == last && !last_gone) return;
    }
}

bool written_in_tree_order(const Table& root) {
    const std::vector<Chunk> chunks = chunks_in_tree_order(root, GoneSet({}));
    return std::is_sorted(chunks.begin(), chunks.end(), by_position);
}

OptionalRaw* first_written_prefix(Table& root) {
    const GoneSet none({});
    std::vector<std::pair<const ItemMap*, std::size_t>> frames;
    for (const Chunk& c : chunks_in_order(root, none)) {
        const OptionalRaw* first =
            writes_header(c) ? &c.table->decor.prefix : first_line(c, none, frames);
        // The tree is the caller's to change.
        if (first != nullptr) return const_cast<OptionalRaw*>(first);
    }
    return nullptr;
}

OptionalRaw* first_place_if_written_last(Table& root, std::span<const Item* const> items) {
    OptionalRaw* first = nullptr;
    bool before = false;
    bool after = false;
    // The walk hands out a piece that stays after the items' last one, if any is written.
    for_each_written_piece(root, items, [&](const WrittenPiece& piece) {
        if (piece.gone != kStays) {
            if (first == nullptr) first = piece.prefix;
        } else if (first != nullptr) {
            after = true;
        } else {
            before = true;
        }
        return !after;
    });
    return before && !after ? first : nullptr;
}

}  // namespace dravine
