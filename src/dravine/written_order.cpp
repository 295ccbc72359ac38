#include "dravine/written_order.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "dravine/encode.hpp"
#include "dravine/lines.hpp"

namespace dravine {

namespace {

// Calls visit(table, in_array) for `item` and the tables below it that the writer gives text of
// their own (every table that is not dotted), in the order of a depth-first walk in entry order.
// `element`: the item is a table of an array of tables. Reads only: a value of a map handed out
// for change would cost the map a step of its placeholder count.
template <class Visit>
void for_each_table(const Item& item, bool element, Visit&& visit) {
    struct Frame {
        const ItemMap* map;
        const ArrayOfTables* tables;
        std::size_t next;
    };
    // A table with no table among its entries needs no frame: a lone table allocates nothing.
    std::vector<Frame> frames;
    const auto enter = [&](const Item& it, bool in_array) {
        if (const Table* t = it.as_table()) {
            if (!t->dotted) visit(const_cast<Table&>(*t), in_array);
            const auto entries = t->items.buckets();
            const auto first = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
                return e.value.is_table() || e.value.is_array_of_tables();
            });
            if (first != entries.end())
                frames.push_back(
                    {&t->items, nullptr, static_cast<std::size_t>(first - entries.begin())});
        } else if (const ArrayOfTables* tables = it.as_array_of_tables()) {
            frames.push_back({nullptr, tables, 0});
        }
    };
    enter(item, element);
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.map != nullptr) {
            const auto entries = f.map->buckets();
            if (f.next == entries.size()) {
                frames.pop_back();
                continue;
            }
            enter(entries[f.next++].value, false);
        } else {
            if (f.next == f.tables->values.size()) {
                frames.pop_back();
                continue;
            }
            enter(f.tables->values[f.next++], true);
        }
    }
}

struct Place {
    std::int64_t position;
    Table* table;
    bool in_array;
    OrderNode* node = nullptr;  // once it has one
};

// Root's tables in the walk's order, each with the position the writer orders it by: its own,
// or that of the table before it.
std::vector<Place> walk_order(const Table& root) {
    std::vector<Place> places;
    std::int64_t position = root.doc_position.value_or(0);
    places.push_back({position, const_cast<Table*>(&root), false});
    for (const auto& entry : root.items.buckets()) {
        for_each_table(entry.value, false, [&](Table& t, bool in_array) {
            if (t.doc_position) position = *t.doc_position;
            places.push_back({position, &t, in_array});
        });
    }
    return places;
}

// The writer's order of `places` (in the walk's order): stably by position. Whether it was that
// already.
bool sort_as_written(std::vector<Place>& places) {
    const auto by_position = [](const Place& a, const Place& b) { return a.position < b.position; };
    if (std::is_sorted(places.begin(), places.end(), by_position)) return true;
    std::stable_sort(places.begin(), places.end(), by_position);
    return false;
}

}  // namespace

WrittenOrder::WrittenOrder(Table& root) : root_(&root) {
    std::vector<Place> places = walk_order(root);
    for (Place& p : places) {
        p.node = new_node(*p.table, p.in_array);
        link_walk_after(walk_tail_, p.node);
    }
    in_tree_order_ = sort_as_written(places);
    for (const Place& p : places)
        link_written_after(tail_, p.node);
}

WrittenOrder::WrittenOrder(Table& root, std::span<const std::pair<Table*, bool>> tables)
    : root_(&root) {
    link_after(tail_, walk_tail_, new_node(root, false));
    for (const auto& [table, in_array] : tables) {
        if (table->dotted) continue;
        OrderNode* node = new_node(*table, in_array);
        // An implicit table read from a text was made for a table below it and has no line of
        // its own: it writes no header.
        if (table->implicit) node->header = OrderNode::Header::none;
        link_after(tail_, walk_tail_, node);
    }
}

WrittenOrder::~WrittenOrder() {
    for (OrderNode& node : nodes_)
        if (node.table != nullptr) node.table->written.node_ = nullptr;
}

bool WrittenOrder::writes_line(OrderNode& node) const {
    // The root's lines come first of all: no edit asks what follows them there.
    const Table* t = node.table;
    if (t == nullptr || t == root_ || t->dotted) return false;
    if (node.in_array || !t->implicit) return true;
    if (node.header == OrderNode::Header::unknown)
        node.header = detail::has_lines(t->items, false) ? OrderNode::Header::lines
                      : encode::has_table_below(*t)      ? OrderNode::Header::none
                                                         : OrderNode::Header::nothing_below;
    return node.header != OrderNode::Header::none;
}

OrderNode* WrittenOrder::new_node(Table& table, bool in_array) {
    return fill(allocate(), table, in_array);
}

OrderNode* WrittenOrder::allocate() {
    if (free_ == nullptr) return &nodes_.emplace_back();
    OrderNode* node = free_;
    free_ = node->next;
    return node;
}

OrderNode* WrittenOrder::fill(OrderNode* node, Table& table, bool in_array) noexcept {
    *node = OrderNode{};
    node->table = &table;
    node->in_array = in_array;
    table.written.node_ = node;
    return node;
}

void WrittenOrder::link_written_after(OrderNode* at, OrderNode* node) noexcept {
    node->prev = at;
    node->next = at->next;
    if (at->next != nullptr) at->next->prev = node;
    at->next = node;
    if (tail_ == at) tail_ = node;
}

void WrittenOrder::link_walk_after(OrderNode* at, OrderNode* node) noexcept {
    node->walk_prev = at;
    node->walk_next = at->walk_next;
    if (at->walk_next != nullptr) at->walk_next->walk_prev = node;
    at->walk_next = node;
    if (walk_tail_ == at) walk_tail_ = node;
}

void WrittenOrder::link_after(OrderNode* at, OrderNode* walk_at, OrderNode* node) noexcept {
    link_written_after(at, node);
    link_walk_after(walk_at, node);
}

void WrittenOrder::unlink(OrderNode* node) noexcept {
    if (tail_ == node) tail_ = node->prev;
    node->prev->next = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    if (walk_tail_ == node) walk_tail_ = node->walk_prev;
    node->walk_prev->walk_next = node->walk_next;
    if (node->walk_next != nullptr) node->walk_next->walk_prev = node->walk_prev;
    if (node->table != nullptr) node->table->written.node_ = nullptr;
    *node = OrderNode{};
    node->next = free_;
    free_ = node;
}

OrderNode* WrittenOrder::next_live(OrderNode* node) noexcept {
    while (node->next != nullptr && node->next->table == nullptr)
        unlink(node->next);
    return node->next;
}

const Table& WrittenOrder::walk_previous(const Table* table) noexcept {
    OrderNode* node = table != nullptr ? table->written.node()->walk_prev : walk_tail_;
    // The places of tables that are gone are dropped on the way.
    while (node->table == nullptr && node != &head_) {
        OrderNode* before = node->walk_prev;
        unlink(node);
        node = before;
    }
    return node != &head_ ? *node->table : *root_;
}

Table* WrittenOrder::next_written(const Table& table) {
    OrderNode* node = table.written.node();
    while ((node = next_live(node)) != nullptr)
        if (writes_line(*node)) return node->table;
    return nullptr;
}

const Table* WrittenOrder::place(OrderNode* at, OrderNode* walk_at, Item& item, bool element) {
    std::vector<Place> places;
    for_each_table(item, element, [&](Table& t, bool in_array) {
        places.push_back({0, &t, in_array});
    });
    // Every node made before the first is linked: running out of memory leaves the order as it
    // was (a node made for nothing is only unused).
    for (Place& p : places)
        p.node = allocate();
    for (const Place& p : places) {
        link_after(at, walk_at, fill(p.node, *p.table, p.in_array));
        at = walk_at = p.node;
    }
    return places.empty() ? nullptr : places.back().table;
}

const Table& WrittenOrder::place_after(const Table& after, Item& item, bool element) {
    OrderNode* at = after.written.node();
    const Table* last = place(at, at, item, element);
    return last != nullptr ? *last : after;
}

void WrittenOrder::place_before(const Table& before, Item& item, bool element) {
    place(before.written.node()->prev, before.written.node()->walk_prev, item, element);
}

const Table* WrittenOrder::place_after(const Table& after, const Table& walk_after, Item& item,
                                       bool element) {
    return place(after.written.node(), walk_after.written.node(), item, element);
}

namespace {

// The table the writer puts last of those it is shown in the walk's order, and its position:
// the writer puts tables in the order of their positions (a table without one takes that of the
// table before it in the walk), those of one position in the walk's order.
class LastWritten {
  public:
    void see(const Table& t) {
        if (t.doc_position) position_ = t.doc_position;
        if (position_ && (!greatest_ || *position_ >= *greatest_)) {
            greatest_ = position_;
            last_ = &t;
        }
    }
    WrittenOrder::WrittenLast result() const {
        if (last_ == nullptr) return {};
        return {last_, *greatest_};
    }

  private:
    std::optional<std::int64_t> position_, greatest_;
    const Table* last_ = nullptr;
};

}  // namespace

WrittenOrder::WrittenLast WrittenOrder::written_last(const Item& item, bool element) {
    LastWritten last;
    for_each_table(item, element, [&](const Table& t, bool) { last.see(t); });
    return last.result();
}

WrittenOrder::WrittenLast WrittenOrder::written_last(const Table& first, const Table& last) const {
    LastWritten written;
    const OrderNode* end = last.written.node();
    for (const OrderNode* node = first.written.node(); node != nullptr; node = node->walk_next) {
        if (node->table != nullptr) written.see(*node->table);
        if (node == end) break;
    }
    return written.result();
}

void WrittenOrder::remove(const Item& item, bool element) {
    Marks marks(*this);
    (void)marks.mark(item, element);  // a table without a place has none to leave
    marks.take_out();
}

void WrittenOrder::follow_walk(const Table& table) noexcept {
    if (OrderNode* node = table.written.node()) follow_walk(node);
}

void WrittenOrder::follow_walk_after(const Table& table) noexcept {
    OrderNode* next = table.written.node()->walk_next;
    while (next != nullptr && next->table == nullptr)
        next = next->walk_next;
    if (next != nullptr) follow_walk(next);
}

void WrittenOrder::follow_walk(OrderNode* node) noexcept {
    if (node->table == nullptr || node->table->doc_position) return;
    // The places of tables that are gone before it are dropped.
    while (node->walk_prev->table == nullptr && node->walk_prev != &head_)
        unlink(node->walk_prev);
    while (node->prev->table == nullptr && node->prev != &head_)
        unlink(node->prev);
    OrderNode* walk_before = node->walk_prev;
    if (node->prev == walk_before || walk_before == &head_) return;
    // The run, written one after another as each follows the one before it in the walk.
    OrderNode* last = node;
    for (OrderNode* next = node->walk_next; next != nullptr; next = next->walk_next) {
        if (next->table == nullptr) continue;
        if (next->table->doc_position) break;
        last = next;
    }
    node->prev->next = last->next;
    if (last->next != nullptr)
        last->next->prev = node->prev;
    else
        tail_ = node->prev;
    node->prev = walk_before;
    last->next = walk_before->next;
    if (walk_before->next != nullptr)
        walk_before->next->prev = last;
    else
        tail_ = last;
    walk_before->next = node;
}

namespace {

// Whether what is known of a table's header, and why, is still so.
bool header_holds(const OrderNode& node) {
    using Header = OrderNode::Header;
    const Table& t = *node.table;
    switch (node.header) {
        case Header::unknown:
            return true;
        case Header::none:
            return !encode::writes_header(t, false);
        // The reasons are the answer only for an implicit table, the only kind that asks.
        case Header::lines:
            return !t.implicit || detail::has_lines(t.items, false);
        case Header::nothing_below:
            return !t.implicit ||
                   (!detail::has_lines(t.items, false) && !encode::has_table_below(t));
    }
    return false;
}

}  // namespace

bool WrittenOrder::matches(const Table& root) const {
    std::vector<Place> places = walk_order(root);
    // Each list holds the places in turn, passing over those of tables that are gone.
    const auto holds = [&](OrderNode* OrderNode::*next) {
        const OrderNode* node = head_.*next;
        for (const Place& p : places) {
            while (node != nullptr && node->table == nullptr)
                node = node->*next;
            if (node == nullptr || node->table != p.table || node->in_array != p.in_array ||
                p.table->written.node() != node)
                return false;
            if (!header_holds(*node)) return false;
            node = node->*next;
        }
        while (node != nullptr && node->table == nullptr)
            node = node->*next;
        return node == nullptr;
    };
    if (!holds(&OrderNode::walk_next)) return false;
    sort_as_written(places);
    return holds(&OrderNode::next);
}

WrittenOrder::Marks::~Marks() {
    for (OrderNode* node : nodes_)
        node->marked = node->seen = false;
}

bool WrittenOrder::Marks::mark(const Item& item, bool element) {
    bool all = true;
    for_each_table(item, element, [&](Table& t, bool) {
        OrderNode* node = t.written.node();
        if (node == nullptr) {
            all = false;
            return;
        }
        // Kept before it is marked: the marks all go with the edit, also when it fails.
        nodes_.push_back(node);
        node->marked = true;
    });
    if (!order_.in_tree_order_) followers_.reserve(nodes_.size());
    return all;
}

bool WrittenOrder::Marks::marked(const Table& table) const {
    const OrderNode* node = table.written.node();
    return node != nullptr && node->marked;
}

OrderNode* WrittenOrder::Marks::start_of(OrderNode* node) const {
    // Alone, it starts its stretch: the tables before it are not read.
    if (nodes_.size() == 1) return node;
    // Back over the stretch: tables that write no line part nothing.
    OrderNode* start = node;
    for (OrderNode* back = node->prev; back != &order_.head_; back = back->prev) {
        if (!order_.writes_line(*back)) continue;
        if (!back->marked) break;
        start = back;
    }
    return start;
}

bool WrittenOrder::Marks::first(const Stretch& stretch) const {
    for (OrderNode* back = stretch.tables.front()->written.node()->prev; back != &order_.head_;
         back = back->prev)
        if (!back->marked && order_.writes_line(*back)) return false;
    return true;
}

void WrittenOrder::Marks::fill(OrderNode* start, Stretch& stretch) {
    stretch.tables.clear();
    stretch.next = nullptr;
    for (OrderNode* node = start; node != nullptr; node = order_.next_live(node)) {
        if (!order_.writes_line(*node)) continue;
        if (!node->marked) {
            stretch.next = node->table;
            break;
        }
        node->seen = true;
        stretch.tables.push_back(node->table);
    }
}

WrittenOrder::Marks::Stretch WrittenOrder::Marks::stretch_from(const Table& first) {
    Stretch stretch;
    fill(start_of(first.written.node()), stretch);
    return stretch;
}

void WrittenOrder::Marks::take_out() noexcept {
    // In the walk's order every table follows its own: no removal moves one.
    if (!order_.in_tree_order_) {
        for (OrderNode* node : nodes_)
            node->seen = false;
        followers_.clear();
        for (OrderNode* node : nodes_) {
            if (node->seen) continue;
            node->seen = true;
            // On over the run of marked tables it is in; a run met before has its follower.
            OrderNode* after = node->walk_next;
            while (after != nullptr && (after->table == nullptr || after->marked)) {
                if (after->seen) break;
                after->seen = after->marked;
                after = after->walk_next;
            }
            if (after != nullptr && !after->seen) followers_.push_back(after);
        }
    }
    for (OrderNode* node : nodes_)
        if (node->table != nullptr) order_.unlink(node);
    nodes_.clear();
    for (OrderNode* node : followers_)
        order_.follow_walk(node);
    followers_.clear();
}

bool WrittenOrder::Marks::next_rest(Stretch& stretch) {
    for (; rest_ < nodes_.size(); ++rest_) {
        OrderNode* node = nodes_[rest_];
        if (node->seen || node->table == nullptr || !order_.writes_line(*node)) continue;
        fill(start_of(node), stretch);
        return true;
    }
    return false;
}

}  // namespace dravine
