/*
 * Gives Item its copying, assignment and teardown, its conversions between item kinds and its span
 * handling, walking trees with explicit stacks so that deep trees do not cost deep native
 * recursion. A copy starts as shallow_copy of the root, whose children are none placeholders.
 * copy_children then fills each placeholder with its own shallow copy and queues the pairs that
 * still have children. Teardown recurses through the first kDestroyDepth nested levels on a thread
 * and past that moves deep children into a vector it drains. Despanning visits items depth first
 * in document order, each node's own texts first.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "dravine/tree.hpp"

namespace dravine {
namespace {

// A container that holds at least one child item.
bool has_children(const Item& item) noexcept {
    // Through the pointer getters: a moved-from box holds nothing. Most items asked are scalars:
    // they are told apart first, without a call.
    if (const Value* v = item.as_value()) {
        // An empty array or inline table counts as childless, so copying and teardown skip their
        // child walks.
        if (const Array* a = v->as_array()) return !a->values.empty();
        if (const InlineTable* t = v->as_inline_table()) return !t->items.empty();
        return false;
    }
    if (const Table* t = item.as_table()) return !t->items.empty();
    if (const ArrayOfTables* a = item.as_array_of_tables()) return !a->values.empty();
    return false;
}

// Calls f on every child item of the item (entries of a table or inline table, elements of an
// array or array of tables), in order.
template <class ItemT, class F>
void for_each_child(ItemT& item, F&& f) {
    // Map entries are reached by position and only their values are passed to f, never the keys.
    auto each_map = [&](auto& map) {
        for (std::size_t i = 0; i < map.size(); ++i)
            f(map.value_at(i));
    };
    auto each_vec = [&](auto& values) {
        for (auto& child : values)
            f(child);
    };
    if (auto* t = item.as_table()) {
        each_map(t->items);
    } else if (auto* aot = item.as_array_of_tables()) {
        each_vec(aot->values);
    } else if (auto* a = item.as_array()) {
        each_vec(a->values);
    } else if (auto* it = item.as_inline_table()) {
        each_map(it->items);
    }
}

// The value mapping given to clone_with: every child starts as a none item, to be replaced by
// copy_children.
Item placeholder(const Item&) {
    return Item();
}

// A copy of the item's own fields, with its children as placeholders in the same places.
Item shallow_copy(const Item& src) {
    switch (src.kind()) {
        case Item::Kind::None:
            return Item();
        case Item::Kind::Table: {
            const Table& s = *src.as_table();
            Table t;
            t.decor = s.decor;
            t.implicit = s.implicit;
            t.dotted = s.dotted;
            t.doc_position = s.doc_position;
            t.span = s.span;
            t.items = s.items.clone_with(placeholder);
            t.removed_indent = s.removed_indent;
            return Item(std::move(t));
        }
        case Item::Kind::ArrayOfTables: {
            const ArrayOfTables& s = *src.as_array_of_tables();
            ArrayOfTables a;
            a.span = s.span;
            // Resized to the same count of none items, so copy_children can pair elements by
            // index.
            a.values.resize(s.values.size());
            return Item(std::move(a));
        }
        case Item::Kind::Value:
            break;
    }
    // Arrays and inline tables share the Value kind, so they are told apart after the switch.
    if (const Array* s = src.as_array()) {
        Array a;
        a.trailing = s->trailing;
        a.trailing_comma = s->trailing_comma;
        a.decor = s->decor;
        a.span = s->span;
        a.values.resize(s->values.size());
        a.emptied_layout = s->emptied_layout;
        return Item(Value(std::move(a)));
    }
    if (const InlineTable* s = src.as_inline_table()) {
        InlineTable t;
        t.trailing = s->trailing;
        t.trailing_comma = s->trailing_comma;
        t.implicit = s->implicit;
        t.decor = s->decor;
        t.span = s->span;
        t.dotted = s->dotted;
        t.items = s->items.clone_with(placeholder);
        t.emptied_layout = s->emptied_layout;
        return Item(std::move(t));
    }
    // Scalars have no child items, so copying the whole value finishes them in one step.
    return Item(*src.as_value());  // a scalar: copied whole
}

// Pairs the children of src and dst (same shape). Each child of dst, a placeholder, becomes its
// shallow copy at once, while it is still the value its map last handed out, so that the map's
// count of placeholders follows; those with children are queued to have theirs copied.
void copy_children(const Item& src, Item& dst, std::vector<std::pair<const Item*, Item*>>& work) {
    auto one = [&](const Item& s, Item& d) {
        d = shallow_copy(s);
        // The pointer to d stays valid: later steps assign into d's children but never resize the
        // container that holds d.
        if (has_children(s)) work.emplace_back(&s, &d);
    };
    auto each_map = [&](const ItemMap& s, ItemMap& d) {
        for (std::size_t i = 0; i < s.size(); ++i)
            one(s.value_at(i), d.value_at(i));
    };
    auto each_vec = [&](const std::vector<Item>& s, std::vector<Item>& d) {
        for (std::size_t i = 0; i < s.size(); ++i)
            one(s[i], d[i]);
    };
    // dst has src's kind here, since shallow_copy built it, so its getter does not return null.
    if (const Table* t = src.as_table()) {
        each_map(t->items, dst.as_table()->items);
    } else if (const ArrayOfTables* a = src.as_array_of_tables()) {
        each_vec(a->values, dst.as_array_of_tables()->values);
    } else if (const Array* a = src.as_array()) {
        each_vec(a->values, dst.as_array()->values);
    } else if (const InlineTable* t = src.as_inline_table()) {
        each_map(t->items, dst.as_inline_table()->items);
    }
}

// Moves the children that hold children themselves out into the stack, so that destroying the
// item recurses no further.
void move_out_deep_children(Item& item, std::vector<Item>& stack) {
    for_each_child(item, [&](Item& child) {
        // Childless children stay in place and are destroyed with the item; a moved-out child
        // leaves a moved-from box that holds nothing.
        if (has_children(child)) stack.push_back(std::move(child));
    });
}

void despan_own(Value& value, std::string_view source) {
    std::visit(
        [&](auto& alt) {
            auto& v = unbox(alt);
            using T = std::decay_t<decltype(v)>;
            // Containers clear their own span and despan their decor and closing text, and an
            // inline table also each of its keys; their children are left to despan_children.
            if constexpr (std::is_same_v<T, Array>) {
                v.span.reset();
                v.decor.despan(source);
                v.trailing.despan(source);
            } else if constexpr (std::is_same_v<T, InlineTable>) {
                v.span.reset();
                v.decor.despan(source);
                v.trailing.despan(source);
                for (std::size_t i = 0; i < v.items.size(); ++i)
                    v.items.key_ref(i).despan(source);
            } else {
                v.despan(source);
            }
        },
        value.variant());
}

// Despans the item's own texts (not its children's).
void despan_own(Item& item, std::string_view source) {
    // A table's keys belong to it, so they are despanned here; an array of tables has only a span
    // to clear.
    if (Table* t = item.as_table()) {
        t->span.reset();
        t->decor.despan(source);
        for (std::size_t i = 0; i < t->items.size(); ++i)
            t->items.key_ref(i).despan(source);
    } else if (ArrayOfTables* a = item.as_array_of_tables()) {
        a->span.reset();
    } else if (Value* v = item.as_value()) {
        despan_own(*v, source);
    }
}

void despan_children(std::vector<Item*>& stack, std::string_view source) {
    while (!stack.empty()) {
        Item* item = stack.back();
        stack.pop_back();
        despan_own(*item, source);
        const std::size_t mark = stack.size();
        for_each_child(*item, [&](Item& child) { stack.push_back(&child); });
        // Children are pushed in order, then that run is reversed so the first child is popped
        // first, giving a pre-order walk in document order.
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
}

}  // namespace

// Example: copying a table {a = [1, [2]]} gives a shallow table whose entry a is none;
// copy_children makes a a two-element array of nones and queues it; popping it copies 1 whole and
// queues [2]; popping that copies 2. No step recurses.
Item::Item(const Item& other) : v_(shallow_copy(other).v_) {
    if (!has_children(other)) return;
    std::vector<std::pair<const Item*, Item*>> work;
    copy_children(other, *this, work);
    while (!work.empty()) {
        auto [src, dst] = work.back();
        work.pop_back();
        copy_children(*src, *dst, work);
    }
}

// The copy is made before *this changes, so a throwing copy leaves *this as it was; the self check
// avoids a needless deep copy.
Item& Item::operator=(const Item& other) {
    if (this != &other) {
        Item copy(other);
        *this = std::move(copy);
    }
    return *this;
}

namespace {
// Nesting of the teardowns under way on this thread. Up to kDestroyDepth levels the children are
// destroyed by plain recursion, which moves nothing; below that the explicit stack takes over,
// so any depth is fine.
constexpr int kDestroyDepth = 32;
// Per thread, since each thread's teardowns nest on that thread's own stack.
thread_local int destroy_depth = 0;
}  // namespace

Item::~Item() {
    // Scalars and empty containers need none of the guarded teardown below.
    if (!has_children(*this)) return;
    // Within the limit the container is destroyed in place; each child's destructor then runs one
    // level deeper and raises the count again.
    if (destroy_depth < kDestroyDepth) {
        ++destroy_depth;
        // Destroyed where it lies: moving it out first would cost a visit per node.
        v_.emplace<std::monostate>();
        --destroy_depth;
        return;
    }
    // Past the limit, children that hold children are moved into this vector; each popped item has
    // its own deep children moved out before it is destroyed at the end of the iteration, so every
    // destruction here stays shallow.
    std::vector<Item> stack;
    move_out_deep_children(*this, stack);
    while (!stack.empty()) {
        Item item = std::move(stack.back());
        stack.pop_back();
        move_out_deep_children(item, stack);
    }
}

std::string_view Item::type_name() const noexcept {
    switch (kind()) {
        case Kind::None:
            return "none";
        case Kind::Value:
            return as_value()->type_name();
        case Kind::Table:
            return "table";
        case Kind::ArrayOfTables:
            return "array of tables";
    }
    return "none";
}

// Arrays and inline tables are values, so these getters give null for none, tables and arrays of
// tables.
InlineTable* Item::as_inline_table() noexcept {
    Value* v = as_value();
    return v ? v->as_inline_table() : nullptr;
}
const InlineTable* Item::as_inline_table() const noexcept {
    const Value* v = as_value();
    return v ? v->as_inline_table() : nullptr;
}
Array* Item::as_array() noexcept {
    Value* v = as_value();
    return v ? v->as_array() : nullptr;
}
const Array* Item::as_array() const noexcept {
    const Value* v = as_value();
    return v ? v->as_array() : nullptr;
}

// Moves the content out as a value, a table becoming an inline table and an array of tables an
// array, and leaves the item none; a none item gives nothing.
std::optional<Value> Item::into_value() {
    std::optional<Value> out;
    switch (kind()) {
        case Kind::None:
            return out;
        case Kind::Value:
            out.emplace(std::move(*as_value()));
            break;
        case Kind::Table:
            out.emplace(std::move(*as_table()).into_inline_table());
            break;
        case Kind::ArrayOfTables:
            out.emplace(std::move(*as_array_of_tables()).into_array());
            break;
    }
    *this = Item();
    return out;
}

// Only tables and inline tables are moved out, the item then left none; any other item gives
// nothing and stays as it was.
std::optional<Table> Item::into_table() {
    std::optional<Table> out;
    if (Table* t = as_table()) {
        out.emplace(std::move(*t));
    } else if (InlineTable* t = as_inline_table()) {
        out.emplace(std::move(*t).into_table());
    } else {
        return out;
    }
    *this = Item();
    return out;
}

void Item::make_value() {
    if (is_table() || is_array_of_tables()) {
        // Always engaged here, since the item is a table or an array of tables.
        std::optional<Value> v = into_value();
        *this = Item(std::move(*v));
    }
}

std::optional<TableLike> Item::as_table_like() noexcept {
    if (Table* t = as_table()) return TableLike(t);
    if (InlineTable* t = as_inline_table()) return TableLike(t);
    return std::nullopt;
}

std::optional<ConstTableLike> Item::as_table_like() const noexcept {
    if (const Table* t = as_table()) return ConstTableLike(t);
    if (const InlineTable* t = as_inline_table()) return ConstTableLike(t);
    return std::nullopt;
}

const Item* Item::get(std::string_view text) const {
    const ItemMap* map = nullptr;
    if (const Table* t = as_table()) {
        map = &t->items;
    } else if (const InlineTable* t = as_inline_table()) {
        map = &t->items;
    } else {
        return nullptr;
    }
    const Item* found = map->get(text);
    // A placeholder entry reads as absent, as in index().
    return found && !found->is_none() ? found : nullptr;
}

std::optional<Span> Item::span() const noexcept {
    switch (kind()) {
        case Kind::None:
            return std::nullopt;
        case Kind::Value:
            return as_value()->span();
        case Kind::Table:
            return as_table()->span;
        case Kind::ArrayOfTables:
            return as_array_of_tables()->span;
    }
    return std::nullopt;
}

// Starts from the item itself, so its own texts and everything below it are despanned.
void Item::despan(std::string_view source) {
    std::vector<Item*> stack{this};
    despan_children(stack, source);
}

void Value::despan(std::string_view source) {
    despan_own(*this, source);
    std::vector<Item*> stack;
    if (Array* a = as_array()) {
        // Pushed last to first so that despan_children pops them in document order.
        for (auto it = a->values.rbegin(); it != a->values.rend(); ++it)
            stack.push_back(&*it);
    } else if (InlineTable* t = as_inline_table()) {
        for (std::size_t i = t->items.size(); i-- > 0;)
            stack.push_back(&t->items.value_at(i));
    }
    despan_children(stack, source);
}

std::string_view Value::type_name() const noexcept {
    static constexpr std::string_view kNames[] = {"string",   "integer", "float",       "boolean",
                                                  "datetime", "array",   "inline table"};
    // The names follow the alternatives of v_ in order, since the variant index picks the name.
    return kNames[v_.index()];
}

Decor& Value::decor() noexcept {
    return std::visit([](auto& v) -> Decor& { return unbox(v).decor; }, v_);
}
const Decor& Value::decor() const noexcept {
    return std::visit([](const auto& v) -> const Decor& { return unbox(v).decor; }, v_);
}

std::optional<Span> Value::span() const noexcept {
    return std::visit(
        [](const auto& alt) -> std::optional<Span> {
            const auto& v = unbox(alt);
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Array> || std::is_same_v<T, InlineTable>) {
                return v.span;
            } else {
                // A scalar's span is that of its written form; a scalar without one has none.
                if (v.repr) return v.repr->raw.span();
                return std::nullopt;
            }
        },
        v_);
}

}  // namespace dravine
