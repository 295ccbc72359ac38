#pragma once

// The order in which the writer puts a document's tables: the root first, then every table that
// is not dotted (a dotted table's lines stand in the body of the table above it), by
// doc_position, where a table without one takes that of the table before it in a depth-first
// walk of the tree. A document keeps this order (DocumentMut::written_order) so that an edit
// learns what is written after a table without walking the document: it is built when first
// asked, then kept by the edits that add and remove tables. It keeps the walk's order of the
// tables too, so that a new table finds the one it follows without looking through the tree.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "dravine/tree.hpp"

namespace dravine {

class WrittenOrder {
  public:
    // The order of root's tables, each given its place.
    explicit WrittenOrder(Table& root);
    // The same from the tables a parse made, in the order the writer puts them after the root,
    // each with whether it is a table of an array of tables; dotted tables among them are left
    // out.
    WrittenOrder(Table& root, std::span<const std::pair<Table*, bool>> tables);
    WrittenOrder(const WrittenOrder&) = delete;
    WrittenOrder& operator=(const WrittenOrder&) = delete;
    // The tables that are still there lose their places.
    ~WrittenOrder();

    static bool placed(const Table& table) noexcept { return table.written.node() != nullptr; }

    // The first table after `table` (which has its place) that writes a line of its own, its
    // header, passing over tables that write none; null when none follows.
    Table* next_written(const Table& table);
    // The table before `table` (which has its place) in the order of a depth-first walk, or the
    // walk's last table when `table` is null: the one written before a new table that the walk
    // meets just before `table`, or last.
    const Table& walk_previous(const Table* table) noexcept;

    // Gives the tables of `item` (a table, the tables of an array of tables, a dotted table's
    // tables below it) their places in the order of a depth-first walk, right after `after` or
    // right before `before` (which have theirs). `element`: the item is a table of an array of
    // tables. Returns the last table placed, `after` when none.
    const Table& place_after(const Table& after, Item& item, bool element);
    void place_before(const Table& before, Item& item, bool element);
    // The same right after `after` in the written order and right after `walk_after` in the
    // walk's. Returns the last table placed, null when none.
    const Table* place_after(const Table& after, const Table& walk_after, Item& item, bool element);

    // Of the tables of `item` (as for place_after), the one the writer puts last and the
    // position it puts it at; a null table when none has a position. Out of tree order it need
    // not be the last one the walk meets. Looks through the entries of the item's tables.
    struct WrittenLast {
        const Table* table = nullptr;
        std::int64_t position = 0;
    };
    static WrittenLast written_last(const Item& item, bool element);
    // The same of the tables from `first` to `last` in the walk's order (both placed, `last` not
    // before `first`), looking through those tables alone.
    WrittenLast written_last(const Table& first, const Table& last) const;
    // The body of `table` changed (an entry was added, removed or replaced, here or in a dotted
    // table below it): whether it writes its header is asked again.
    static void body_changed(const Table& table) noexcept {
        if (OrderNode* node = table.written.node()) node->header = OrderNode::Header::unknown;
    }
    // A line was added to the body of `table`: it writes its header.
    static void line_added(const Table& table) noexcept {
        if (OrderNode* node = table.written.node()) node->header = OrderNode::Header::lines;
    }
    // Tables and no line were added to the body of `table` (here or in a dotted table below
    // it): one written for want of a table below it may write none now. Asked again, it looks
    // through no more than what was added, since its body held no line and no table.
    static void tables_added(const Table& table) noexcept {
        OrderNode* node = table.written.node();
        if (node != nullptr && node->header == OrderNode::Header::nothing_below)
            node->header = OrderNode::Header::unknown;
    }

    // Takes the tables of `item` out of the order. A table without a position is written right
    // after the table before it in the walk, as are those without one after it: when a removal
    // gives them another, they move there.
    void remove(const Item& item, bool element);
    // The same after the tables before `table` in the walk went with their items (their places
    // are empty).
    void follow_walk(const Table& table) noexcept;
    // The same for the tables without a position that the walk meets right after `table`
    // (placed), which take theirs from it: after it was given another position, or placed
    // there with one.
    void follow_walk_after(const Table& table) noexcept;

    // Whether the tables are in the order of a depth-first walk (as in most documents, and in
    // every document the program builds); edits keep them so. Then no removal moves a table.
    bool in_tree_order() const noexcept { return in_tree_order_; }

    // The tables of the items one edit takes out, marked so that the stretches they form in the
    // written order can be found; the marks go when the edit ends.
    class Marks {
      public:
        explicit Marks(WrittenOrder& order) : order_(order) {}
        Marks(const Marks&) = delete;
        Marks& operator=(const Marks&) = delete;
        ~Marks();

        // Marks the tables of `item` (as for place_after); false when one has no place.
        bool mark(const Item& item, bool element);
        bool marked(const Table& table) const;

        // Marked tables that write a line, one after another in written order with no unmarked
        // table that writes one between them, and the table written after them (null: none).
        struct Stretch {
            std::vector<Table*> tables;
            Table* next = nullptr;
        };
        // The stretch that starts at the marked table `first`.
        Stretch stretch_from(const Table& first);
        // The next stretch of the marked tables not yet in one, into `stretch` (whose storage it
        // reuses); false when there is none.
        bool next_rest(Stretch& stretch);
        // Whether no table that stays writes a line before `stretch` (the root's lines aside).
        bool first(const Stretch& stretch) const;
        // Takes the marked tables out of the order (as WrittenOrder::remove does).
        void take_out() noexcept;

        WrittenOrder& order() const noexcept { return order_; }

      private:
        // The first marked table that writes a line of the stretch `node` is in.
        OrderNode* start_of(OrderNode* node) const;
        // The stretch that starts at the marked node `start`, into `stretch`.
        void fill(OrderNode* start, Stretch& stretch);

        WrittenOrder& order_;
        std::vector<OrderNode*> nodes_;
        std::size_t rest_ = 0;  // nodes_ before it are in a stretch already
        // The first table after each run of marked ones in the walk (room for one per mark,
        // made as they are marked, so that taking them out allocates nothing).
        std::vector<OrderNode*> followers_;
    };

    // Whether the order is the writer's for `root`, every table in it placed (checked builds).
    bool matches(const Table& root) const;

  private:
    bool writes_line(OrderNode& node) const;
    OrderNode* new_node(Table& table, bool in_array);
    OrderNode* allocate();
    OrderNode* fill(OrderNode* node, Table& table, bool in_array) noexcept;
    // Places the tables of `item` (as for place_after) after `at` in the written order and after
    // `walk_at` in the walk's; the last one placed, null when none.
    const Table* place(OrderNode* at, OrderNode* walk_at, Item& item, bool element);
    // Links `node` after `at` in the written order and after `walk_at` in the walk's.
    void link_after(OrderNode* at, OrderNode* walk_at, OrderNode* node) noexcept;
    void link_written_after(OrderNode* at, OrderNode* node) noexcept;
    void link_walk_after(OrderNode* at, OrderNode* node) noexcept;
    void unlink(OrderNode* node) noexcept;
    // Moves `node`, when it has no position, with those without one after it in the walk, to
    // right after the table before it in the walk.
    void follow_walk(OrderNode* node) noexcept;
    // The node after `node`, dropping the places of tables that are gone.
    OrderNode* next_live(OrderNode* node) noexcept;

    std::deque<OrderNode> nodes_;
    // Nodes no table uses, linked through `next`: giving one back allocates nothing.
    OrderNode* free_ = nullptr;
    Table* root_;
    bool in_tree_order_ = true;
    // Before the root's node; its `next` and `walk_next` are the first place.
    OrderNode head_;
    OrderNode* tail_ = &head_;
    OrderNode* walk_tail_ = &head_;
};

}  // namespace dravine
