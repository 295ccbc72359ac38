#include "dravine/encode.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <variant>
#include <vector>

#include "dravine/line_text.hpp"
#include "dravine/lines.hpp"

namespace dravine::encode {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The nodes of a table body lie in separate allocations, so writing a long body waits on memory
// at every line. While one line is written, the lines ahead are fetched a level at a time: the
// entry itself sixteen lines ahead, the container records eight ahead, their storage four ahead,
// the children two ahead and the grandchildren's storage one ahead.
constexpr std::size_t kCacheLine = 64;
constexpr std::size_t kPrefetchFrom = 32;

// Scratch storage of the header rule, reused across the tables of one write.
struct HeaderScratch {
    std::vector<const Key*> path;
    std::vector<detail::LineFrame> frames;
    std::vector<const ItemMap*> below;
};

// Whether a table written with a header lies below the table (through dotted tables).
bool has_table_below(const Table& table, std::vector<const ItemMap*>& stack) {
    stack.assign(1, &table.items);
    while (!stack.empty()) {
        const ItemMap& items = *stack.back();
        stack.pop_back();
        for (const auto& b : items.buckets()) {
            if (const Table* child = b.value.as_table()) {
                if (!child->dotted) return true;
                stack.push_back(&child->items);
            } else if (const ArrayOfTables* aot = b.value.as_array_of_tables()) {
                for (const Item& e : aot->values) {
                    const Table* element = e.as_table();
                    if (element == nullptr) continue;
                    if (!element->dotted) return true;
                    stack.push_back(&element->items);
                }
            }
        }
    }
    return false;
}

// The header rule. A dotted table is written as dotted keys of its parent, never with a header.
// An implicit table without key/value lines gets no header while some table below it is
// written; one with nothing written below keeps its header, so that an edit that empties it does
// not make it vanish from the text.
bool header_written(const Table& t, bool in_array, HeaderScratch& scratch) {
    if (t.dotted) return false;
    if (in_array || !t.implicit) return true;
    const bool has_lines =
        !detail::walk_lines(t.items, false, scratch.path, scratch.frames,
                            [](const std::vector<const Key*>&, const Value&) { return false; });
    return has_lines || !has_table_below(t, scratch.below);
}

// The output, written through a raw pointer into the string's own storage: one room check per
// piece instead of std::string's bookkeeping (length, terminator, a memcpy call) per append.
// The string is grown ahead and cut back to what was written when the sink closes, also when a
// write throws.
class Sink {
  public:
    // Room kept past every piece, so that short pieces are stored as whole words.
    static constexpr std::size_t kSlack = 16;

    explicit Sink(std::string& out) : out_(out) {
        const std::size_t used = out_.size();
        out_.resize(std::max(out_.capacity(), used + 64));
        reopen(used);
    }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    ~Sink() { out_.resize(static_cast<std::size_t>(cur_ - out_.data())); }

    // The slack is always there: every piece makes room for itself and the slack.
    [[gnu::always_inline]] void room(std::size_t n) {
        if (static_cast<std::size_t>(end_ - cur_) - kSlack < n) [[unlikely]]
            grow(n);
    }
    [[gnu::always_inline]] void put(char c) {
        room(1);
        *cur_++ = c;
    }
    [[gnu::always_inline]] void put(std::string_view text) {
        room(text.size());
        copy(text.data(), text.size());
    }
    // A text with every carriage return left out.
    void put_without_cr(std::string_view text) {
        if (text.size() <= 16) {
            for (char c : text)
                if (c == '\r') return put_cr_slow(text);
        } else if (std::memchr(text.data(), '\r', text.size()) != nullptr) {
            return put_cr_slow(text);
        }
        put(text);
    }
    // A text held in a RawString's word: one store.
    [[gnu::always_inline]] void put_word(std::uint64_t word, std::size_t size) {
        room(sizeof word);
        std::memcpy(cur_, &word, sizeof word);
        cur_ += size;
    }
    // Text made through a std::string (default written forms); `scratch` is reused storage.
    template <class F>
    void put_via(std::string& scratch, F&& f) {
        scratch.clear();
        f(scratch);
        put(scratch);
    }

    std::size_t size() const noexcept { return static_cast<std::size_t>(cur_ - out_.data()); }
    const char* data() const noexcept { return out_.data(); }
    // Drops what was written past `size`.
    void rewind(std::size_t size) noexcept { cur_ = out_.data() + size; }
    // Drops `n` bytes written from `at` on.
    void erase(std::size_t at, std::size_t n) noexcept {
        std::memmove(out_.data() + at, out_.data() + at + n, size() - at - n);
        cur_ -= n;
    }

  private:
    // n bytes, room already made: short pieces as two overlapping words.
    void copy(const char* p, std::size_t n) {
        if (n > 16) {
            std::memcpy(cur_, p, n);
        } else if (n >= 8) {
            std::uint64_t a, b;
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + n - 8, 8);
            std::memcpy(cur_, &a, 8);
            std::memcpy(cur_ + n - 8, &b, 8);
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            std::memcpy(cur_, &a, 4);
            std::memcpy(cur_ + n - 4, &b, 4);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                cur_[i] = p[i];
        }
        cur_ += n;
    }
    [[gnu::noinline]] void put_cr_slow(std::string_view text) {
        room(text.size());
        for (char c : text)
            if (c != '\r') *cur_++ = c;
    }
    void reopen(std::size_t used) {
        cur_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }
    [[gnu::noinline]] void grow(std::size_t n) {
        const std::size_t used = static_cast<std::size_t>(cur_ - out_.data());
        out_.resize(std::max(out_.size() * 2, used + n + kSlack));
        out_.resize(out_.capacity());
        reopen(used);
    }

    std::string& out_;
    char* cur_;
    char* end_;
};

// No byte of the word is a carriage return (bytes past an inline text are zero, never one).
inline bool word_without_cr(std::uint64_t word) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    const std::uint64_t x = word ^ (kOnes * '\r');
    return ((x - kOnes) & ~x & kHighs) == 0;
}

void touch(const void* p, std::size_t bytes) noexcept {
    const char* c = static_cast<const char*>(p);
    for (std::size_t off = 0; off < bytes; off += kCacheLine)
        __builtin_prefetch(c + off);
}

// An array or inline table held in an item, without the out-of-line Item accessors.
const Array* array_in(const Item& item) noexcept {
    const Value* v = item.as_value();
    return v != nullptr ? v->as_array() : nullptr;
}
const InlineTable* inline_table_in(const Item& item) noexcept {
    const Value* v = item.as_value();
    return v != nullptr ? v->as_inline_table() : nullptr;
}

// The record of an array or inline table; the written form of a scalar.
void touch_record(const Item& item) noexcept {
    const Value* v = item.as_value();
    if (v == nullptr) return;
    if (const Array* a = v->as_array()) {
        touch(a, sizeof(Array));
    } else if (const InlineTable* t = v->as_inline_table()) {
        touch(t, sizeof(InlineTable));
    } else {
        std::visit(
            [](const auto& alt) {
                if constexpr (requires { alt.repr; })
                    if (alt.repr) alt.repr->raw.prefetch();
            },
            v->variant());
    }
}

// The element or entry storage of an array or inline table.
void touch_storage(const Item& item) noexcept {
    constexpr std::size_t kMax = 16 * kCacheLine;
    if (const Array* a = item.as_array()) {
        touch(a->values.data(), std::min(a->values.size() * sizeof(Item), kMax));
    } else if (const InlineTable* t = item.as_inline_table()) {
        const auto buckets = t->items.buckets();
        touch(buckets.data(), std::min(buckets.size_bytes(), kMax));
    }
}

template <class F>
void each_child(const Item& item, F&& f) {
    constexpr std::size_t kMax = 16;
    if (const Array* a = item.as_array()) {
        const std::size_t n = std::min(a->values.size(), kMax);
        for (std::size_t i = 0; i < n; ++i)
            f(a->values[i]);
    } else if (const InlineTable* t = item.as_inline_table()) {
        const auto buckets = t->items.buckets();
        const std::size_t n = std::min(buckets.size(), kMax);
        for (std::size_t i = 0; i < n; ++i)
            f(buckets[i].value);
    }
}

void prefetch_lines(const ItemMap& items, std::size_t i) {
    const auto buckets = items.buckets();
    if (i + 16 < buckets.size()) touch(&buckets[i + 16], sizeof(buckets[i + 16]));
    if (i + 8 < buckets.size()) touch_record(buckets[i + 8].value);
    if (i + 4 < buckets.size()) touch_storage(buckets[i + 4].value);
    if (i + 2 < buckets.size()) each_child(buckets[i + 2].value, touch_record);
    if (i + 1 < buckets.size()) each_child(buckets[i + 1].value, touch_storage);
}

// Tables live in separate allocations, so writing many small tables waits on memory. While one
// table is written, the tables after it in the same table or array of tables are fetched ahead,
// a level of their trees per table written: a table is started kSteps - 1 tables before its
// turn, with its record, then its entries, then the records of its values and child tables,
// their storage, and so on. Each level's nodes are kept, so no level is walked twice.
class Lookahead {
  public:
    static constexpr std::size_t kSteps = 7;

    void reset() noexcept {
        for (Slot& s : slots_)
            s.nodes.clear();
        started_ = 0;
    }
    // Called as sibling `at` of `count` is written: moves every started table on by a level and
    // starts the tables up to kSteps - 1 places ahead. `sibling(j)` is sibling j's item when it
    // is a table, else null.
    template <class F>
    void step(std::size_t at, std::size_t count, F&& sibling) {
        for (Slot& s : slots_)
            if (!s.nodes.empty()) advance(s);
        const std::size_t until = std::min(at + kSteps, count);
        for (std::size_t j = std::max(started_, at + 1); j < until; ++j) {
            if (const Item* item = sibling(j)) {
                Slot& s = slots_[next_++ % kSteps];
                s.nodes.assign(1, item);
                s.stage = 0;
                touch_node(*item);
            }
        }
        started_ = std::max(started_, until);
    }

  private:
    struct Slot {
        std::vector<const Item*> nodes;
        std::size_t stage = 0;
    };
    static constexpr std::size_t kMaxNodes = 32;

    static const ItemMap* map_in(const Item& item) noexcept {
        if (const Table* t = item.as_table()) return &t->items;
        if (const InlineTable* t = inline_table_in(item)) return &t->items;
        return nullptr;
    }
    static bool has_children(const Item& item) noexcept {
        if (item.is_table()) return true;
        const Value* v = item.as_value();
        return v != nullptr && (v->is_array() || v->is_inline_table());
    }
    static void touch_node(const Item& item) noexcept {
        if (const Table* t = item.as_table()) return touch(t, sizeof(Table));
        touch_record(item);
    }
    void advance(Slot& s) {
        if (++s.stage == kSteps) return s.nodes.clear();
        if (s.stage % 2 == 1) {
            for (const Item* n : s.nodes) {
                if (const ItemMap* m = map_in(*n)) {
                    const auto buckets = m->buckets();
                    touch(buckets.data(), std::min(buckets.size_bytes(), 16 * kCacheLine));
                } else if (const Array* a = array_in(*n)) {
                    touch(a->values.data(),
                          std::min(a->values.size() * sizeof(Item), 16 * kCacheLine));
                }
            }
            return;
        }
        next_nodes_.clear();
        for (const Item* n : s.nodes) {
            if (const ItemMap* m = map_in(*n)) {
                // A long body fetches its own lines as it is written.
                if (m->size() > kPrefetchFrom) continue;
                for (const auto& b : m->buckets()) {
                    if (next_nodes_.size() == kMaxNodes) break;
                    if (b.key.repr) b.key.repr->raw.prefetch();
                    touch_node(b.value);
                    if (has_children(b.value)) next_nodes_.push_back(&b.value);
                }
            } else if (const Array* a = array_in(*n)) {
                for (const Item& v : a->values) {
                    if (next_nodes_.size() == kMaxNodes) break;
                    touch_node(v);
                    if (has_children(v)) next_nodes_.push_back(&v);
                }
            }
        }
        s.nodes.swap(next_nodes_);
    }

    std::array<Slot, kSteps> slots_;
    std::vector<const Item*> next_nodes_;
    std::size_t next_ = 0;
    std::size_t started_ = 0;
};

class Writer {
  public:
    explicit Writer(std::string& out) : out_(out) {}

    void value(const Value& v, const Defaults& d) {
        start_value(v, d);
        run();
    }

    void table_lines(const Table& table) { write_body_lines(table.items); }

    void document(const Item& root, const RawString& trailing, bool final_line_feed,
                  bool began_with_blank_line);

  private:
    // The text of one table written by document(), kept for putting tables in position order.
    struct Chunk {
        std::int64_t position;
        std::size_t begin;
        std::size_t default_at;  // where the default before the header went, kNone if none
        std::size_t default_size;
        std::size_t end;
        bool is_root;
        bool header;
        bool lines;
    };
    struct TableFrame {
        const ItemMap* items;
        std::size_t next_entry;
        std::size_t next_element;
    };

    void tables(const Table& root);
    void enter_table(const Table& t, bool is_array, bool is_root);
    void table_chunk(const Table& t, bool is_array, bool is_root);
    void reorder_chunks(std::size_t region);
    void settle_start(std::size_t begin, std::size_t region, bool began_with_blank_line);

    struct Line {
        std::size_t key_begin;
        std::size_t key_end;
        const Value* value;
    };
    struct ArrayFrame {
        const Array* array;
        std::size_t next;
        bool any;
        std::string_view suffix;  // the default of the array's own suffix
    };
    struct InlineFrame {
        const InlineTable* table;
        std::size_t line_begin;
        std::size_t line_end;
        std::size_t next;
        std::size_t key_mark;
        std::string_view suffix;
    };

    [[gnu::always_inline]] void side(const OptionalRaw& text, std::string_view default_text) {
        if (text) {
            raw_without_cr(*text, default_text);
        } else {
            out_.put(default_text);
        }
    }

    // The text with carriage returns left out; a span (no source here) writes the default.
    [[gnu::always_inline]] void raw_without_cr(const RawString& text,
                                               std::string_view default_text) {
        if (text.is_inline()) {
            const std::uint64_t word = text.inline_word();
            if (word_without_cr(word)) [[likely]] {
                out_.put_word(word, text.inline_size());
                return;
            }
        }
        if (text.is_owned()) {
            out_.put_without_cr(text.is_heap() ? text.heap_text() : *text.as_str());
        } else if (text.is_span()) {
            out_.put_without_cr(default_text);
        }
    }

    // An owned written form whole (carriage returns kept), an empty one as nothing, otherwise
    // the default form.
    template <class F>
    [[gnu::always_inline]] void written_form(const OptionalRepr& repr, F&& write_default) {
        if (repr) {
            const RawString& raw = repr->raw;
            if (raw.is_inline()) return out_.put_word(raw.inline_word(), raw.inline_size());
            if (raw.is_heap()) return out_.put(raw.heap_text());
            if (raw.is_empty()) return;
        }
        out_.put_via(scratch_, write_default);
    }

    [[gnu::always_inline]] void key_repr(const Key& key) {
        written_form(key.repr, [&](std::string& s) { key.write_display_repr(s); });
    }

    // Appends the key/value lines of the map to the shared line buffer.
    void collect(const ItemMap& map, bool enter_all_tables) {
        // Body walks may be under way on path_: inline tables use paths of their own.
        detail::walk_lines(map, enter_all_tables, collect_path_, collect_frames_,
                           [&](const std::vector<const Key*>& path, const Value& v) {
                               const std::size_t begin = keys_.size();
                               keys_.insert(keys_.end(), path.begin(), path.end());
                               lines_.push_back(Line{begin, keys_.size(), &v});
                               return true;
                           });
    }

    // A key path; the leaf decor is the last key's (or unset when `unset_leaf`).
    void key_path(std::span<const Key* const> keys, const Defaults& d, bool unset_leaf = false) {
        const Key& last = *keys.back();
        if (keys.size() == 1 && !unset_leaf) {
            side(last.leaf_decor.prefix, d.prefix);
            key_repr(last);
            side(last.leaf_decor.suffix, d.suffix);
            return;
        }
        side(unset_leaf ? std::nullopt : last.leaf_decor.prefix, d.prefix);
        key_repr(*keys.front());
        for (std::size_t i = 1; i < keys.size(); ++i) {
            side(keys[i - 1]->dotted_decor.suffix, "");
            out_.put('.');
            side(keys[i]->dotted_decor.prefix, "");
            key_repr(*keys[i]);
        }
        side(unset_leaf ? std::nullopt : last.leaf_decor.suffix, d.suffix);
    }

    std::span<const Key* const> line_keys(const Line& line) const {
        return std::span<const Key* const>(keys_.data() + line.key_begin,
                                           line.key_end - line.key_begin);
    }

    // Defaults by reference: a copy, built field by field, is read back whole and stalls.
    void start_value(const Value& v, const Defaults& d) {
        if (const Array* a = v.as_array()) {
            side(a->decor.prefix, d.prefix);
            out_.put('[');
            frames_.emplace_back(ArrayFrame{a, 0, false, d.suffix});
        } else if (const InlineTable* t = v.as_inline_table()) {
            side(t->decor.prefix, d.prefix);
            out_.put('{');
            const std::size_t key_mark = keys_.size();
            const std::size_t begin = lines_.size();
            collect(t->items, true);
            frames_.emplace_back(InlineFrame{t, begin, lines_.size(), begin, key_mark, d.suffix});
        } else {
            switch (v.kind()) {
                case Value::Kind::String:
                    return scalar(*v.get_if<Formatted<CompactString>>(), d);
                case Value::Kind::Integer:
                    return scalar(*v.get_if<Formatted<std::int64_t>>(), d);
                case Value::Kind::Float:
                    return scalar(*v.get_if<Formatted<double>>(), d);
                case Value::Kind::Boolean:
                    return scalar(*v.get_if<Formatted<bool>>(), d);
                case Value::Kind::Datetime:
                    return scalar(*v.get_if<Formatted<Datetime>>(), d);
                default:
                    return;
            }
        }
    }

    template <class T>
    void scalar(const Formatted<T>& f, const Defaults& d) {
        side(f.decor.prefix, d.prefix);
        written_form(f.repr, [&](std::string& s) { write_default_repr(s, f.value); });
        side(f.decor.suffix, d.suffix);
    }

    // Writes the open arrays and inline tables to their ends.
    void run() {
        while (!frames_.empty()) {
            if (auto* af = std::get_if<ArrayFrame>(&frames_.back())) {
                const std::vector<Item>& values = af->array->values;
                while (af->next < values.size() && !values[af->next].is_value())
                    ++af->next;
                if (af->next < values.size()) {
                    const Value& v = *values[af->next++].as_value();
                    const bool first = !af->any;
                    if (!first) out_.put(',');
                    af->any = true;
                    start_value(v, first ? NO_DEFAULTS : STD_VALUE_DEFAULTS);
                    continue;
                }
                const Array& a = *af->array;
                if (a.trailing_comma && !values.empty()) out_.put(',');
                raw_without_cr(a.trailing, "");
                out_.put(']');
                side(a.decor.suffix, af->suffix);
                frames_.pop_back();
            } else {
                auto& f = std::get<InlineFrame>(frames_.back());
                if (f.next < f.line_end) {
                    const Line line = lines_[f.next];
                    const bool last = f.next + 1 == f.line_end;
                    if (f.next > f.line_begin) out_.put(',');
                    ++f.next;
                    key_path(line_keys(line), INLINE_KEY_DEFAULTS);
                    out_.put('=');
                    start_value(*line.value, last ? INLINE_KEY_DEFAULTS : STD_VALUE_DEFAULTS);
                    continue;
                }
                const InlineTable& t = *f.table;
                if (t.trailing_comma && !t.items.empty()) out_.put(',');
                raw_without_cr(t.trailing, "");
                out_.put('}');
                side(t.decor.suffix, f.suffix);
                lines_.resize(f.line_begin);
                keys_.resize(f.key_mark);
                frames_.pop_back();
            }
        }
    }

    // The key/value lines of a table body, straight from the walk; returns their number.
    std::size_t write_body_lines(const ItemMap& items) {
        std::size_t count = 0;
        // A short body is written before memory could answer.
        const bool ahead = items.size() > kPrefetchFrom;
        detail::walk_lines(
            items, false, path_, walk_frames_,
            [&](const std::vector<const Key*>& path, const Value& v) {
                key_path(path, STD_KEY_DEFAULTS);
                out_.put('=');
                value(v, STD_VALUE_DEFAULTS);
                out_.put('\n');
                ++count;
                return true;
            },
            [&](std::size_t i) {
                if (ahead) prefetch_lines(items, i);
            });
        return count;
    }

    Sink out_;
    std::string scratch_;
    std::vector<const Key*> keys_;
    std::vector<Line> lines_;
    std::vector<const Key*> path_;
    std::vector<detail::LineFrame> walk_frames_;
    std::vector<const Key*> collect_path_;
    std::vector<detail::LineFrame> collect_frames_;
    std::vector<std::variant<ArrayFrame, InlineFrame>> frames_;
    // document() only.
    std::vector<TableFrame> table_frames_;
    struct Ahead {
        Lookahead entries;
        Lookahead elements;
    };
    // One pair per depth of table_frames_.
    std::vector<Ahead> ahead_;
    std::vector<const Key*> header_keys_;
    HeaderScratch header_scratch_;
    std::vector<Chunk> chunks_;
    std::int64_t position_ = 0;
    bool first_table_ = true;
    bool in_order_ = true;
};

// One table's header (when header_written says so) and body lines.
void Writer::table_chunk(const Table& t, bool is_array, bool is_root) {
    Chunk c{position_, out_.size(), kNone, 0, 0, is_root, false, false};
    if (is_root) {
        c.lines = write_body_lines(t.items) > 0;
        if (c.lines) first_table_ = false;
    } else {
        c.header = header_written(t, is_array, header_scratch_);
        if (c.header) {
            bool unset_leaf = false;
            const auto& leaf_prefix = header_keys_.back()->leaf_decor.prefix;
            if (leaf_prefix) {
                auto text = leaf_prefix->as_str();
                if (text && text->find('\n') != std::string_view::npos) {
                    out_.put_without_cr(*text);
                    unset_leaf = true;
                }
            }
            const OptionalRaw& prefix = t.decor.prefix;
            if (!prefix || prefix->is_span()) {
                c.default_at = out_.size();
                c.default_size = first_table_ ? 0 : 1;
            }
            side(prefix, first_table_ ? "" : "\n");
            first_table_ = false;
            out_.put(is_array ? "[[" : "[");
            key_path(header_keys_, NO_DEFAULTS, unset_leaf);
            out_.put(is_array ? "]]" : "]");
            side(t.decor.suffix, "");
            out_.put('\n');
        }
        write_body_lines(t.items);
    }
    c.end = out_.size();
    if (!chunks_.empty() && c.position < chunks_.back().position) in_order_ = false;
    chunks_.push_back(c);
}

// Tables are written depth first, in entry order; a table takes the doc_position of the last
// table before it that has one. That is the order of the text whenever the positions already
// rise along it, as after a parse of headers in tree order; otherwise the written tables are
// put in position order afterwards.
void Writer::enter_table(const Table& t, bool is_array, bool is_root) {
    if (!t.dotted) {
        if (t.doc_position) position_ = *t.doc_position;
        table_chunk(t, is_array, is_root);
    }
    table_frames_.push_back(TableFrame{&t.items, 0, 0});
    if (ahead_.size() < table_frames_.size()) ahead_.emplace_back();
    ahead_[table_frames_.size() - 1].entries.reset();
}

void Writer::tables(const Table& root) {
    enter_table(root, false, true);
    while (!table_frames_.empty()) {
        TableFrame& f = table_frames_.back();
        const ItemMap& items = *f.items;
        if (f.next_entry == items.size()) {
            table_frames_.pop_back();
            if (!table_frames_.empty()) header_keys_.pop_back();
            continue;
        }
        const auto buckets = items.buckets();
        const std::size_t i = f.next_entry;
        const Item& item = buckets[i].value;
        if (const Table* child = item.as_table()) {
            ++f.next_entry;
            ahead_[table_frames_.size() - 1].entries.step(i, buckets.size(), [&](std::size_t j) {
                return buckets[j].value.is_table() ? &buckets[j].value : nullptr;
            });
            header_keys_.push_back(&buckets[i].key);
            enter_table(*child, false, false);
        } else if (const ArrayOfTables* aot = item.as_array_of_tables()) {
            const std::vector<Item>& elements = aot->values;
            if (f.next_element == elements.size()) {
                ++f.next_entry;
                f.next_element = 0;
                continue;
            }
            const std::size_t e = f.next_element++;
            Lookahead& ahead = ahead_[table_frames_.size() - 1].elements;
            if (e == 0) ahead.reset();
            ahead.step(e, elements.size(), [&](std::size_t j) {
                return elements[j].is_table() ? &elements[j] : nullptr;
            });
            if (const Table* element = elements[e].as_table()) {
                header_keys_.push_back(&buckets[i].key);
                enter_table(*element, true, false);
            }
        } else {
            ++f.next_entry;
        }
    }
}

// The written tables again, in position order (stable): each keeps its text, but the first
// header takes no blank line before it.
void Writer::reorder_chunks(std::size_t region) {
    const std::string text(out_.data() + region, out_.size() - region);
    out_.rewind(region);
    std::stable_sort(chunks_.begin(), chunks_.end(),
                     [](const Chunk& a, const Chunk& b) { return a.position < b.position; });
    bool first_table = true;
    for (const Chunk& c : chunks_) {
        const std::string_view all =
            std::string_view(text).substr(c.begin - region, c.end - c.begin);
        if (c.is_root) {
            if (c.lines) first_table = false;
            out_.put(all);
            continue;
        }
        if (c.default_at != kNone) {
            const std::size_t at = c.default_at - c.begin;
            out_.put(all.substr(0, at));
            out_.put(first_table ? "" : "\n");
            out_.put(all.substr(at + c.default_size));
        } else {
            out_.put(all);
        }
        if (c.header) first_table = false;
    }
}

void Writer::document(const Item& root, const RawString& trailing, bool final_line_feed,
                      bool began_with_blank_line) {
    const Table* root_table = root.as_table();
    if (root_table == nullptr) ordmap::internal_failure("root should always be a table");
    const std::size_t begin = out_.size();
    side(root_table->decor.prefix, "");
    const std::size_t region = out_.size();
    tables(*root_table);
    if (!in_order_) reorder_chunks(region);
    // Every written line ends with a line feed of the writer's own; only that one may go.
    const std::size_t lines_end = out_.size();
    side(root_table->decor.suffix, "");
    raw_without_cr(trailing, "");
    if (!final_line_feed && out_.size() == lines_end && lines_end > region &&
        out_.data()[lines_end - 1] == '\n')
        out_.rewind(lines_end - 1);
    settle_start(begin, region, began_with_blank_line);
}

// The start of a document that edits have changed: blank lines that come to stand first (the
// first line's were parted from a line removed before it) go, unless the text read began with
// one. After the file's first comment lines (the root's prefix) one set of blank lines stays,
// the longer; and when no line follows those comment lines at all, none. A text as read is
// written unchanged.
void Writer::settle_start(std::size_t begin, std::size_t region, bool began_with_blank_line) {
    const std::string_view block(out_.data() + begin, region - begin);
    const std::string_view rest(out_.data() + region, out_.size() - region);
    const std::size_t drop = !block.empty() ? line_text::leading_blank_length(
                                                  rest, line_text::trailing_blank_lines(block))
                             : began_with_blank_line ? 0
                                                     : line_text::leading_blank_length(rest);
    if (drop > 0) out_.erase(region, drop);
    if (first_table_ && !block.empty() && out_.size() == region)
        out_.rewind(begin + line_text::without_trailing_blank_lines(block).size());
}

}  // namespace

void write_document(std::string& out, const Item& root, const RawString& trailing,
                    bool final_line_feed, bool began_with_blank_line) {
    Writer(out).document(root, trailing, final_line_feed, began_with_blank_line);
}

void write_table(std::string& out, const Table& table) {
    Writer(out).table_lines(table);
}

void write_value(std::string& out, const Value& value, Defaults defaults) {
    Writer(out).value(value, defaults);
}

void write_array_of_tables(std::string& out, const ArrayOfTables& tables) {
    Array array = ArrayOfTables(tables).into_array();
    write_value(out, Value(std::move(array)), NO_DEFAULTS);
}

void write_item(std::string& out, const Item& item) {
    switch (item.kind()) {
        case Item::Kind::None:
            return;
        case Item::Kind::Value:
            write_value(out, *item.as_value(), NO_DEFAULTS);
            return;
        case Item::Kind::Table:
            write_table(out, *item.as_table());
            return;
        case Item::Kind::ArrayOfTables:
            write_array_of_tables(out, *item.as_array_of_tables());
            return;
    }
}

bool writes_header(const Table& table, bool in_array) {
    HeaderScratch scratch;
    return header_written(table, in_array, scratch);
}

bool has_table_below(const Table& table) {
    std::vector<const ItemMap*> stack;
    return has_table_below(table, stack);
}

std::string to_string(const Item& item) {
    std::string out;
    write_item(out, item);
    return out;
}

std::string to_string(const Value& value) {
    std::string out;
    write_value(out, value, NO_DEFAULTS);
    return out;
}

std::string to_string(const Table& table) {
    std::string out;
    write_table(out, table);
    return out;
}

}  // namespace dravine::encode
