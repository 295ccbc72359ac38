#include "dravine/written_order.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "dravine/encode.hpp"

namespace dravine {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The items asked about, sorted by address, each with its place in the request.
class GoneSet {
  public:
    explicit GoneSet(std::span<const Item* const> gone) {
        sorted_.reserve(gone.size());
        for (std::size_t i = 0; i < gone.size(); ++i)
            sorted_.emplace_back(gone[i], i);
        std::sort(sorted_.begin(), sorted_.end());
    }
    // The item's place in the request, or kNone.
    std::size_t find(const Item& item) const {
        const auto at = std::lower_bound(sorted_.begin(), sorted_.end(),
                                         std::pair<const Item*, std::size_t>(&item, 0));
        return at != sorted_.end() && at->first == &item ? at->second : kNone;
    }

  private:
    std::vector<std::pair<const Item*, std::size_t>> sorted_;
};

// A table the writer gives a chunk of text: its header (if written) and its body lines.
struct Chunk {
    std::int64_t position;
    Table* table;
    bool is_array;
    bool is_root;
    std::size_t gone;  // the asked-about item it belongs to, or kNone
};

// As the writer decides; the root has no header.
bool writes_header(const Chunk& c) {
    return !c.is_root && encode::writes_header(*c.table, c.is_array);
}

// The chunks in the writer's order: depth first in entry order, then stably by position, where a
// table without a position takes that of the table before it.
std::vector<Chunk> chunks_in_order(Table& root, const GoneSet& gone) {
    struct Frame {
        Table* table;
        std::size_t next_entry;
        std::size_t next_element;
        std::size_t gone;
    };
    std::vector<Chunk> chunks;
    std::vector<Frame> frames;
    std::int64_t position = 0;
    const auto enter = [&](Table& t, bool is_array, bool is_root, std::size_t g) {
        if (!t.dotted) {
            if (t.doc_position) position = *t.doc_position;
            chunks.push_back(Chunk{position, &t, is_array, is_root, g});
        }
        frames.push_back(Frame{&t, 0, 0, g});
    };
    enter(root, false, true, kNone);
    while (!frames.empty()) {
        Frame& f = frames.back();
        ItemMap& items = f.table->items;
        if (f.next_entry == items.size()) {
            frames.pop_back();
            continue;
        }
        Item& item = items.value_at(f.next_entry);
        const std::size_t g = f.gone != kNone ? f.gone : gone.find(item);
        if (Table* child = item.as_table()) {
            ++f.next_entry;
            enter(*child, false, false, g);
        } else if (ArrayOfTables* aot = item.as_array_of_tables()) {
            if (f.next_element == aot->values.size()) {
                ++f.next_entry;
                f.next_element = 0;
                continue;
            }
            Item& element = aot->values[f.next_element++];
            if (Table* t = element.as_table())
                enter(*t, true, false, g != kNone ? g : gone.find(element));
        } else {
            ++f.next_entry;
        }
    }
    const auto before = [](const Chunk& a, const Chunk& b) { return a.position < b.position; };
    if (!std::is_sorted(chunks.begin(), chunks.end(), before))
        std::stable_sort(chunks.begin(), chunks.end(), before);
    return chunks;
}

// Calls piece(prefix, gone) for each key/value line of the table's body in written order: the
// prefix of its last key, and the asked-about item the line belongs to (or kNone).
template <class Piece>
void body_lines(Table& table, std::size_t chunk_gone, const GoneSet& gone, Piece&& piece) {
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
        const std::size_t g = f.gone != kNone ? f.gone : gone.find(item);
        if (Value* v = item.as_value()) {
            InlineTable* it = v->as_inline_table();
            if (it != nullptr && it->dotted) {
                frames.push_back(Frame{&it->items, 0, g});
            } else if (!piece(map.key_ref(i).leaf_decor.prefix, g)) {
                return;
            }
        } else if (Table* t = item.as_table(); t != nullptr && t->dotted) {
            frames.push_back(Frame{&t->items, 0, g});
        }
    }
}

}  // namespace

std::vector<WrittenPlace> written_places(Table& root, std::span<const Item* const> gone) {
    std::vector<WrittenPlace> places(gone.size());
    if (gone.empty()) return places;
    const GoneSet set(gone);
    std::vector<std::size_t> waiting;  // items whose first piece is found, their next not yet
    std::size_t found = 0;
    // False once every place is complete.
    const auto piece = [&](OptionalRaw& prefix, std::size_t g) {
        if (g != kNone) {
            if (places[g].first == nullptr) {
                places[g].first = &prefix;
                waiting.push_back(g);
                ++found;
            }
        } else {
            for (const std::size_t w : waiting)
                places[w].next = &prefix;
            waiting.clear();
        }
        return found < gone.size() || !waiting.empty();
    };
    for (const Chunk& c : chunks_in_order(root, set)) {
        if (writes_header(c) && !piece(c.table->decor.prefix, c.gone)) break;
        bool more = true;
        body_lines(*c.table, c.gone, set,
                   [&](OptionalRaw& prefix, std::size_t g) { return more = piece(prefix, g); });
        if (!more) break;
    }
    return places;
}

OptionalRaw* first_place_if_written_last(Table& root, std::span<const Item* const> items) {
    if (items.empty()) return nullptr;
    const GoneSet set(items);
    OptionalRaw* first = nullptr;
    bool before = false;
    bool after = false;
    // False once a piece of none of the items follows one of theirs.
    const auto piece = [&](OptionalRaw& prefix, std::size_t g) {
        if (g != kNone) {
            if (first == nullptr) first = &prefix;
        } else if (first != nullptr) {
            after = true;
        } else {
            before = true;
        }
        return !after;
    };
    for (const Chunk& c : chunks_in_order(root, set)) {
        if (writes_header(c) && !piece(c.table->decor.prefix, c.gone)) break;
        bool more = true;
        body_lines(*c.table, c.gone, set,
                   [&](OptionalRaw& prefix, std::size_t g) { return more = piece(prefix, g); });
        if (!more) break;
    }
    return before && !after ? first : nullptr;
}

}  // namespace dravine
