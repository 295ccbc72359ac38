#include "dravine/written_order.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "dravine/encode.hpp"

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
};

// The writer's order of root's tables: in the walk's order, then stably by position, where a
// table without one takes that of the table before it. `in_tree_order`: the walk's order was it.
std::vector<Place> writers_order(const Table& root, bool* in_tree_order = nullptr) {
    std::vector<Place> places;
    std::int64_t position = root.doc_position.value_or(0);
    places.push_back({position, const_cast<Table*>(&root), false});
    for (const auto& entry : root.items.buckets()) {
        for_each_table(entry.value, false, [&](Table& t, bool in_array) {
            if (t.doc_position) position = *t.doc_position;
            places.push_back({position, &t, in_array});
        });
    }
    const auto by_position = [](const Place& a, const Place& b) { return a.position < b.position; };
    const bool sorted = std::is_sorted(places.begin(), places.end(), by_position);
    if (!sorted) std::stable_sort(places.begin(), places.end(), by_position);
    if (in_tree_order != nullptr) *in_tree_order = sorted;
    return places;
}

}  // namespace

WrittenOrder::WrittenOrder(Table& root) : root_(&root) {
    OrderNode* last = &head_;
    for (const Place& p : writers_order(root, &in_tree_order_)) {
        OrderNode* node = new_node(*p.table, p.in_array);
        link_after(last, node);
        last = node;
    }
}

WrittenOrder::WrittenOrder(Table& root, std::span<const std::pair<Table*, bool>> tables)
    : root_(&root) {
    OrderNode* last = &head_;
    link_after(last, new_node(root, false));
    last = last->next;
    for (const auto& [table, in_array] : tables) {
        if (table->dotted) continue;
        OrderNode* node = new_node(*table, in_array);
        // An implicit table read from a text was made for a table below it and has no line of
        // its own: it writes no header.
        if (table->implicit) node->header = 0;
        link_after(last, node);
        last = node;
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
    if (node.header < 0) node.header = encode::writes_header(*t, false) ? 1 : 0;
    return node.header == 1;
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

void WrittenOrder::link_after(OrderNode* at, OrderNode* node) noexcept {
    node->prev = at;
    node->next = at->next;
    if (at->next != nullptr) at->next->prev = node;
    at->next = node;
    if (tail_ == at) tail_ = node;
}

void WrittenOrder::unlink(OrderNode* node) noexcept {
    if (tail_ == node) tail_ = node->prev;
    node->prev->next = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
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

const Table& WrittenOrder::last() const noexcept {
    const OrderNode* node = tail_;
    while (node->table == nullptr && node->prev != &head_)
        node = node->prev;
    return node->table != nullptr ? *node->table : *root_;
}

const Table& WrittenOrder::previous(const Table& table) const noexcept {
    const OrderNode* node = table.written.node()->prev;
    while (node->table == nullptr && node->prev != &head_)
        node = node->prev;
    return node->table != nullptr ? *node->table : *root_;
}

Table* WrittenOrder::next_written(const Table& table) {
    OrderNode* node = table.written.node();
    while ((node = next_live(node)) != nullptr)
        if (writes_line(*node)) return node->table;
    return nullptr;
}

std::vector<std::pair<OrderNode*, std::pair<Table*, bool>>> WrittenOrder::new_places(Item& item,
                                                                                     bool element) {
    std::vector<std::pair<OrderNode*, std::pair<Table*, bool>>> places;
    for_each_table(item, element, [&](Table& t, bool in_array) {
        places.push_back({nullptr, {&t, in_array}});
    });
    // Every node made before the first is linked: running out of memory leaves the order as it
    // was (a node made for nothing is only unused).
    for (auto& place : places)
        place.first = allocate();
    return places;
}

const Table& WrittenOrder::place_after(const Table& after, Item& item, bool element) {
    OrderNode* at = after.written.node();
    const Table* last = &after;
    for (const auto& [node, table] : new_places(item, element)) {
        link_after(at, fill(node, *table.first, table.second));
        at = node;
        last = table.first;
    }
    return *last;
}

void WrittenOrder::place_before(const Table& before, Item& item, bool element) {
    OrderNode* at = before.written.node()->prev;
    for (const auto& [node, table] : new_places(item, element)) {
        link_after(at, fill(node, *table.first, table.second));
        at = node;
    }
}

bool WrittenOrder::remove(const Item& item, bool element) {
    Marks marks(*this);
    (void)marks.mark(item, element);  // a table without a place has none to leave
    return marks.take_out();
}

bool WrittenOrder::stays_in_place(std::span<OrderNode* const> marked) const noexcept {
    if (in_tree_order_) return true;
    // A table without a position right after one that goes took its place from it. The walk from
    // one that goes stops at the next that goes with a position, which walks on itself: no node
    // is passed twice.
    for (const OrderNode* node : marked) {
        if (node->table == nullptr || !node->table->doc_position) continue;
        const OrderNode* after = node->next;
        while (after != nullptr &&
               (after->table == nullptr || (after->marked && !after->table->doc_position)))
            after = after->next;
        if (after != nullptr && !after->marked && !after->table->doc_position) return false;
    }
    return true;
}

bool WrittenOrder::matches(const Table& root) const {
    const std::vector<Place> places = writers_order(root);
    const OrderNode* node = head_.next;
    for (const Place& p : places) {
        while (node != nullptr && node->table == nullptr)
            node = node->next;
        if (node == nullptr || node->table != p.table || node->in_array != p.in_array ||
            p.table->written.node() != node)
            return false;
        // A header known to be written, or not, still is, or is not.
        if (node->header >= 0 && (node->header == 1) != encode::writes_header(*p.table, false))
            return false;
        node = node->next;
    }
    while (node != nullptr && node->table == nullptr)
        node = node->next;
    return node == nullptr;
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
        if (back->table == nullptr || back->table == order_.root_ || !order_.writes_line(*back))
            continue;
        if (!back->marked) break;
        start = back;
    }
    return start;
}

bool WrittenOrder::Marks::first(const Stretch& stretch) const {
    for (OrderNode* back = stretch.tables.front()->written.node()->prev; back != &order_.head_;
         back = back->prev)
        if (back->table != nullptr && back->table != order_.root_ && !back->marked &&
            order_.writes_line(*back))
            return false;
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

bool WrittenOrder::Marks::take_out() noexcept {
    const bool holds = order_.stays_in_place(nodes_);
    for (OrderNode* node : nodes_)
        if (node->table != nullptr) order_.unlink(node);
    nodes_.clear();
    return holds;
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
