#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dravine/parser.hpp"

namespace dravine::parser::document {

namespace {

using toml_syntax::ParseError;

void report(Context& cx, std::optional<Span> context, std::optional<Span> unexpected,
            std::string description) {
    cx.sink.report_error(ParseError{context, unexpected, std::move(description), std::nullopt});
}

std::string cannot_extend(std::string_view type_name) {
    return "cannot extend value of type " + std::string(type_name) + " with a dotted key";
}

// One step of a table's way down from the root: its entry in the table above it and, for a
// table of an array of tables, its place in the array. The tree walk meets tables in the order of
// their ways.
struct Step {
    static constexpr std::size_t kNoElement = static_cast<std::size_t>(-1);
    std::size_t entry;
    std::size_t element = kNoElement;
    friend auto operator<=>(const Step&, const Step&) = default;
};

// The steps of one header's table: a key path has at most MAX_DEPTH parents, and the way one
// step more, so they are held in place.
class Way {
  public:
    void clear() noexcept { size_ = 0; }
    void push_back(Step step) noexcept {
        if (size_ < steps_.size()) steps_[size_++] = step;
    }
    Step& back() noexcept { return steps_[size_ - 1]; }
    // Whether the walk meets this way's table after `other`'s: below it, or further on where
    // their ways part; not above it, nor at it.
    bool after(const Way& other) const noexcept {
        return std::lexicographical_compare(other.steps_.begin(),
                                            other.steps_.begin() + other.size_, steps_.begin(),
                                            steps_.begin() + size_);
    }

  private:
    std::array<Step, MAX_DEPTH + 1> steps_;
    std::size_t size_ = 0;
};

// The table a key path's parents lead to from `table`, making the missing ones as implicit
// tables; none after an error. A dotted walk may only pass implicit tables. With a way, the
// steps taken are added to it (a parameter of the template, so that the walks of key/value lines
// cost what they did before there were ways).
template <bool kWay = false>
Table* descend_path(Table& table, std::span<const Key> parents, bool dotted, Context& cx,
                    Way* way = nullptr,
                    std::vector<std::pair<Table*, bool>>* made_tables = nullptr) {
    Table* t = &table;
    for (const Key& segment : parents) {
        const Span seg_span = key_span(segment);
        const auto i = t->items.get_index_of(segment.get());
        if (!i || t->items.value_at(*i).is_none()) {
            Table child;
            set_span(cx, child.span, seg_span);
            child.implicit = true;
            child.dotted = dotted;
            Item made(std::move(child));
            Item& slot = i ? (t->items.value_at(*i) = std::move(made))
                           : t->items.entry(Key(segment)).insert(std::move(made));
            if constexpr (kWay) way->push_back(Step{i ? *i : t->items.size() - 1});
            t = slot.as_table();
            if (made_tables != nullptr) made_tables->emplace_back(t, false);
            continue;
        }
        if constexpr (kWay) way->push_back(Step{*i});
        Item& item = t->items.value_at(*i);
        if (Table* child = item.as_table()) {
            if (dotted) {
                if (!child->implicit) {
                    report(cx, std::nullopt, seg_span, "duplicate key");
                    return nullptr;
                }
                child->dotted = true;
            }
            t = child;
        } else if (ArrayOfTables* tables = item.as_array_of_tables()) {
            // A dotted key may not reach into an array of tables: that would extend a table
            // defined by a header.
            if (dotted) {
                report(cx, std::nullopt, seg_span, "duplicate key");
                return nullptr;
            }
            Table* last = tables->values.empty() ? nullptr : tables->values.back().as_table();
            if (!last) return nullptr;  // a parsed array of tables is never empty
            if constexpr (kWay) way->back().element = tables->values.size() - 1;
            t = last;
        } else {
            report(cx, item.span(), seg_span, cannot_extend(item.type_name()));
            return nullptr;
        }
    }
    return t;
}

}  // namespace

class State {
  public:
    explicit State(Context& cx) noexcept : cx_(cx) {}

    void feed() {
        Events& ev = cx_.events;
        if (stopped_) return;
        if (!fed_) {
            fed_ = true;
            reserve(root_, body_size());
        }
        while (const Event* e = ev.next()) {
            switch (e->kind) {
                case EventKind::Whitespace:
                case EventKind::Comment:
                case EventKind::Newline:
                    extend_run(e->span);
                    break;
                case EventKind::SimpleKey:
                    if (!key_value_line(*e)) {
                        stopped_ = true;
                        ev.skip_rest();
                    }
                    break;
                case EventKind::StdTableOpen:
                case EventKind::ArrayTableOpen:
                    header_line(*e);
                    break;
                default:
                    break;  // reaches this level only after a reported error
            }
        }
    }

    bool stopped() const noexcept { return stopped_; }

    ParsedDocument finish() {
        finish_table();
        return ParsedDocument{Item(std::move(root_)),
                              owned_text(cx_, pending_run_.value_or(Span{})),
                              cx_.keep_spans,
                              in_tree_order_,
                              std::move(made_),
                              first_header_,
                              std::move(first_header_path_),
                              first_in_array_};
    }

  private:
    // Where the body of the table being read goes.
    enum class Placement : std::uint8_t {
        Root,       // the document root
        InTree,     // a table header's table, stored in its parent when its header was read
        Dropped,    // a header whose path was refused: read into the scratch table, then dropped
        Unplaced,   // a table header whose parents could not be walked: the walk is repeated
                    // when the table ends (for its errors), and the table dropped
        ArrayItem,  // an array-of-tables header: read into the scratch table, stored at its end
    };

    struct TableHeader {
        std::optional<KeyPath> path;  // none after "recursion limit": the table is dropped
        Span span;
        Placement placement = Placement::Root;
    };

    void extend_run(Span span) noexcept {
        if (pending_run_)
            pending_run_->end = span.end;
        else
            pending_run_ = span;
    }

    // Whitespace and a comment up to the line end; the newline is taken and not kept.
    Span line_end() {
        Events& ev = cx_.events;
        std::optional<Span> run;
        while (const Event* e = ev.next()) {
            if (e->kind == EventKind::Newline) break;
            if (e->kind == EventKind::Whitespace || e->kind == EventKind::Comment) {
                if (run)
                    run->end = e->span.end;
                else
                    run = e->span;
            }
        }
        return run.value_or(Span{});
    }

    // False when the walk must stop (a key path over the limit, or no "=" after the key).
    bool key_value_line(const Event& first) {
        Events& ev = cx_.events;
        const std::optional<Span> leaf_prefix = std::exchange(pending_run_, std::nullopt);
        if (!ev.next_is(EventKind::KeySep) &&
            !(ev.next_is(EventKind::Whitespace) && ev.next_is(EventKind::KeySep, 1))) {
            // A one-segment key, by far the most common: made where it is, no path around it.
            Key key = key::single_key(first, cx_);
            return line_rest(key, {}, leaf_prefix);
        }
        // Reused from line to line: a fresh empty optional of a path is zeroed whole each time.
        std::optional<KeyPath>& path = line_path_;
        if (!key::on_key(first, cx_, path)) return false;
        return line_rest(path->last, path->parents, leaf_prefix);
    }

    // The line after its key path (`parents`, then `last`).
    bool line_rest(Key& last, std::span<const Key> parents, std::optional<Span> leaf_prefix) {
        Events& ev = cx_.events;
        std::optional<Span> key_space;
        if (ev.next_is(EventKind::Whitespace) && ev.next_is(EventKind::KeyValSep, 1))
            key_space = ev.next()->span;
        if (!ev.next_is(EventKind::KeyValSep)) return false;
        ev.next();
        last.leaf_decor.prefix = owned_text(cx_, leaf_prefix.value_or(Span{}));
        last.leaf_decor.suffix = owned_text(cx_, key_space.value_or(Span{}));

        std::optional<Span> value_prefix;
        if (ev.next_is(EventKind::Whitespace)) value_prefix = ev.next()->span;
        Value value = value::value(cx_);
        const Span value_suffix = line_end();
        value.decor().prefix = owned_text(cx_, value_prefix.value_or(Span{}));
        value.decor().suffix = owned_text(cx_, value_suffix);

        const bool dotted = !parents.empty();
        Table* target = descend_path(*current_, parents, dotted, cx_);
        if (!target) return true;
        const Span last_span = key_span(last);
        if (dotted && !target->implicit) {
            // The last parent named an array of tables, whose last table is explicit.
            report(cx_, std::nullopt, last_span, "duplicate key");
            return true;
        }
        const auto [pos, added] = target->items.insert_if_absent(std::move(last), std::move(value));
        if (!added) report(cx_, key_span(target->items.key_ref(pos)), last_span, "duplicate key");
        return true;
    }

    void header_line(const Event& open) {
        Events& ev = cx_.events;
        finish_table();
        const std::optional<Span> prefix = std::exchange(pending_run_, std::nullopt);
        const bool is_array = open.kind == EventKind::ArrayTableOpen;

        std::optional<Span> leading, trailing;
        way().clear();
        // Read straight into the pending header (finished above): a header's path is not moved.
        std::optional<KeyPath>& path = pending_header_.path;
        path.reset();
        std::size_t key_start = open.span.end;
        bool key_seen = false;
        std::size_t end = open.span.end;
        while (const Event* e = ev.next()) {
            if (e->kind == EventKind::Whitespace) {
                (key_seen ? trailing : leading) = e->span;
            } else if (e->kind == EventKind::SimpleKey && !key_seen) {
                key_seen = true;
                key_start = e->span.start;
                key::on_key(*e, cx_, path);
            } else if (e->kind == EventKind::StdTableClose ||
                       e->kind == EventKind::ArrayTableClose) {
                end = e->span.end;
                break;
            }
        }
        if (path) {
            path->last.leaf_decor.prefix = owned_text(cx_, leading.value_or(Span::at(key_start)));
            path->last.leaf_decor.suffix = owned_text(cx_, trailing.value_or(Span{}));
        }
        const Span suffix = line_end();
        const Span header_span{open.span.start, end};
        has_pending_header_ = true;
        // Counted while the path is whole: placing the table takes its last key.
        const std::size_t body = path ? body_size() : 0;

        if (counter_ == 0 && path) {
            for (const Key& key : path->parents)
                first_header_path_.emplace_back(key.get());
            first_header_path_.emplace_back(path->last.get());
            first_in_array_ = is_array;
        }
        Table* table = nullptr;
        if (!path) {
            pending_header_.placement = Placement::Dropped;
        } else if (is_array) {
            pending_header_.placement = Placement::ArrayItem;
        } else if (Table* parent =
                       descend_path<true>(root_, path->parents, false, cx_, &way(), &made_)) {
            table = place_table(*parent, *path);
            made_.emplace_back(table, false);
            pending_header_.placement = Placement::InTree;
            came_in_tree_order();
        } else {
            pending_header_.placement = Placement::Unplaced;
        }
        if (!table) {
            scratch_ = Table();
            table = &scratch_;
        }
        current_ = table;

        ++counter_;
        table->doc_position = counter_;
        if (counter_ == 1 && pending_header_.placement == Placement::InTree) first_header_ = table;
        table->decor.prefix = owned_text(cx_, prefix.value_or(Span{}));
        table->decor.suffix = owned_text(cx_, suffix);
        table->implicit = false;
        table->dotted = false;
        set_span(cx_, table->span, header_span);
        pending_header_.span = header_span;
        // Header tables are where programs add keys: built with half their size again in spare
        // room (at least kMinSpareEntries), as if grown once, so that the first additions do not
        // move every entry to a larger block.
        reserve(*table, body, std::max(kMinSpareEntries, body / 2));
    }

    // Stores a table header's fresh table in its parent at once, so that its body is read into
    // its final place. A table header takes over an implicit table of its name; anything else
    // of that name is a duplicate. Either way the old entry leaves and the table is appended.
    Table* place_table(Table& parent, KeyPath& path) {
        ItemMap& items = parent.items;
        const auto [pos, added] = items.insert_if_absent(std::move(path.last), Table());
        way().push_back(Step{items.size() - 1});
        if (added) return items.value_at(pos).as_table();
        // The implicit table it takes over was made for a header read before it, which the
        // tree walk now meets after it.
        in_tree_order_ = false;
        Item old = items.shift_remove_index(pos).second;
        Table fresh;
        Table* old_table = old.as_table();
        if (old_table && old_table->implicit && !old_table->dotted)
            fresh.items = std::move(old_table->items);
        else
            report(cx_, std::nullopt, key_span(path.last), "duplicate key");
        const std::size_t at = items.insert_if_absent(std::move(path.last), std::move(fresh)).first;
        return items.value_at(at).as_table();
    }

    static constexpr std::size_t kMinSpareEntries = 2;

    // Room for `entries` more, and for `spare` beyond them that builds no index.
    static void reserve(Table& table, std::size_t entries, std::size_t spare = 0) {
        const std::size_t n = table.items.size() + entries;
        if (spare != 0) table.items.reserve_entries(n + spare);
        table.items.reserve(n);
    }

    // Room for the key/value lines up to the next header, and for the tables the headers right
    // after it add to the table of the pending header (the root when none). Only what the piece
    // of events at hand shows is counted: a table whose lines go on in the next piece grows.
    std::size_t body_size() const {
        std::size_t stop = 0;
        const std::size_t lines =
            cx_.events.count_ahead(Events::bit(EventKind::KeyValSep), true, SIZE_MAX, &stop);
        std::size_t children = 0;
        if (!has_pending_header_) {
            // The root: the first header adds at most one entry, and looking further would walk
            // the whole document.
            children = cx_.events.at(stop) ? 1 : 0;
        } else {
            children = child_headers_ahead(stop, *pending_header_.path);
        }
        return lines + children;
    }

    // How many of the headers from `at` on add an entry to the table of `path`: those naming a
    // child of it or something below one, a run naming the same child counted once. The first
    // header outside the table ends the count. Segments are compared as written, which is
    // enough for a size to reserve.
    std::size_t child_headers_ahead(std::size_t at, const KeyPath& path) const {
        const Events& ev = cx_.events;
        const std::string_view text = cx_.source.text();
        const std::size_t depth = path.parents.size() + 1;
        auto written = [&](std::size_t seg) -> std::string_view {
            const Key& key = seg < path.parents.size() ? path.parents[seg] : path.last;
            if (!key.repr) return {};
            if (const auto s = key.repr->raw.span())
                return text.substr(s->start, s->end - s->start);
            return key.repr->raw.as_str().value_or(std::string_view());
        };
        std::size_t count = 0;
        std::string_view last_child;
        bool counted = false;
        for (std::size_t i = at; ev.at(i);) {
            std::size_t seg = 0;
            bool inside = true;
            std::string_view child;
            for (++i; const Event* e = ev.at(i); ++i) {
                if (e->kind == EventKind::SimpleKey) {
                    if (e->span.end > text.size()) return count;
                    const std::string_view raw =
                        text.substr(e->span.start, e->span.end - e->span.start);
                    if (seg < depth && raw != written(seg)) inside = false;
                    if (seg == depth) child = raw;
                    ++seg;
                } else if (e->kind != EventKind::Whitespace && e->kind != EventKind::KeySep) {
                    break;
                }
            }
            if (!inside || seg <= depth) break;
            if (!counted || child != last_child) {
                ++count;
                last_child = child;
                counted = true;
            }
            i = ev.next_header(i);
        }
        return count;
    }

    // Ends the table read so far: the root's and a table header's are in the tree already; an
    // array of tables gets its element now.
    void finish_table() {
        if (!has_pending_header_) {
            set_span(cx_, root_.span, Span{0, 0});
            return;
        }
        has_pending_header_ = false;
        TableHeader& header = pending_header_;
        switch (header.placement) {
            case Placement::Root:
            case Placement::InTree:
            case Placement::Dropped:
                return;
            case Placement::Unplaced:
                descend_path(root_, header.path->parents, false, cx_);
                return;
            case Placement::ArrayItem:
                break;
        }
        KeyPath& path = *header.path;
        way().clear();
        Table* parent = descend_path<true>(root_, path.parents, false, cx_, &way(), &made_);
        if (!parent) return;
        ArrayOfTables* tables = nullptr;
        if (const auto i = parent->items.get_index_of(path.last.get())) {
            tables = parent->items.value_at(*i).as_array_of_tables();
            if (!tables) {
                report(cx_, std::nullopt, key_span(path.last), "duplicate key");
                return;
            }
            way().push_back(Step{*i, tables->values.size()});
        } else {
            tables = parent->items.entry(std::move(path.last))
                         .insert(Item(ArrayOfTables()))
                         .as_array_of_tables();
            way().push_back(Step{parent->items.size() - 1, 0});
        }
        tables->values.emplace_back(std::move(scratch_));
        Table* element = tables->values.back().as_table();
        made_.emplace_back(element, true);
        if (first_header_ == nullptr && element->doc_position == 1) first_header_ = element;
        came_in_tree_order();
        const std::optional<Span> first = tables->values.front().span();
        const std::optional<Span> last = tables->values.back().span();
        if (first && last) tables->span = Span{first->start, last->end};
    }

    // A header table placed in the tree, the last one given a place (doc_position): it stays in
    // tree order while the walk meets it after the one placed before it.
    void came_in_tree_order() {
        if (!in_tree_order_) return;
        in_tree_order_ = way().after(ways_[1 - current_way_]);
        current_way_ = 1 - current_way_;
    }

    Context& cx_;
    Table root_;
    // The table the key/value lines go to: the root, a table in the tree, or the scratch table.
    Table* current_ = &root_;
    Table scratch_;
    std::optional<Span> pending_run_;
    TableHeader pending_header_;
    bool has_pending_header_ = false;
    std::optional<KeyPath> line_path_;
    std::int64_t counter_ = 0;
    // The ways of the header being placed and of the one placed before it, taking turns, and
    // whether the headers so far come in the order the tree walk meets them.
    Way& way() noexcept { return ways_[current_way_]; }
    std::array<Way, 2> ways_;
    std::size_t current_way_ = 0;
    bool in_tree_order_ = true;
    // The tables of headers and the implicit tables made for them, in the order they were made:
    // the order the writer puts them in while the headers come in tree order.
    std::vector<std::pair<Table*, bool>> made_;
    // The table of the first header, once placed, and its key texts.
    Table* first_header_ = nullptr;
    std::vector<std::string> first_header_path_;
    bool first_in_array_ = false;
    bool fed_ = false;
    bool stopped_ = false;
};

Builder::Builder(Context& cx) : state_(std::make_unique<State>(cx)) {}
Builder::~Builder() = default;
void Builder::feed() {
    state_->feed();
}
bool Builder::stopped() const noexcept {
    return state_->stopped();
}
ParsedDocument Builder::finish() {
    return state_->finish();
}

ParsedDocument document(Context& cx) {
    Builder builder(cx);
    builder.feed();
    return builder.finish();
}

}  // namespace dravine::parser::document

namespace dravine::parser {

void despan_document(ParsedDocument& parsed, std::string_view source) {
    if (!parsed.has_spans) return;
    parsed.trailing.despan(source);
    std::vector<Table*> stack;
    if (Table* root = parsed.root.as_table()) stack.push_back(root);
    while (!stack.empty()) {
        Table& t = *stack.back();
        stack.pop_back();
        t.span.reset();
        t.decor.despan(source);
        ItemMap& items = t.items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            items.key_ref(i).despan(source);
            Item& item = items.value_at(i);
            if (Value* v = item.as_value()) {
                despan_closed_value(*v, source);
            } else if (Table* child = item.as_table()) {
                stack.push_back(child);
            } else if (ArrayOfTables* tables = item.as_array_of_tables()) {
                tables->span.reset();
                for (Item& element : tables->values)
                    if (Table* child = element.as_table()) stack.push_back(child);
            }
        }
    }
}

}  // namespace dravine::parser
