#pragma once

// The records of the format-preserving tree: Item, Value, Table, InlineTable, Array,
// ArrayOfTables, and the TableLike handle shared by the two table kinds.
//
// Every recursive operation (copy, destruction, despan, conversions, writing) walks the tree
// with an explicit stack, so trees built by the program may be nested arbitrarily deep.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "dravine/key.hpp"
#include "dravine/raw_string.hpp"
#include "ordmap/map.hpp"
#include "toml_dates/datetime.hpp"

namespace dravine {

class Item;
class Value;
class Table;
class InlineTable;
class Array;
class ArrayOfTables;

using ItemMap = ordmap::OrderedMap<Key, Item>;
using Datetime = toml_dates::Datetime;

// An owned, heap-held T with value semantics (copies are deep). Keeps the large containers out of
// line so that every Item and Value stays small. Only a moved-from box is empty.
template <class T>
class Box {
  public:
    explicit Box(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
    Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T* get() noexcept { return p_.get(); }
    const T* get() const noexcept { return p_.get(); }

  private:
    std::unique_ptr<T> p_;
};

// The alternative itself, seen through a box.
template <class T>
T& unbox(T& v) noexcept {
    return v;
}
template <class T>
T& unbox(Box<T>& b) noexcept {
    return *b.get();
}
template <class T>
const T& unbox(const Box<T>& b) noexcept {
    return *b.get();
}

// One entry of a table seen through an iteration or a lookup.
template <bool Const>
struct EntryRef {
    std::conditional_t<Const, const Key&, Key&> key;
    std::conditional_t<Const, const Item&, Item&> item;
    std::string_view text() const noexcept { return key.get(); }
};

// The entries of a map in order, optionally skipping placeholders (Item::None).
template <bool Const>
class Entries {
    using Map = std::conditional_t<Const, const ItemMap, ItemMap>;

  public:
    class iterator {
      public:
        using value_type = EntryRef<Const>;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(Map* map, std::size_t i, bool skip_none) : map_(map), i_(i), skip_(skip_none) {
            settle();
        }
        EntryRef<Const> operator*() const {
            return EntryRef<Const>{map_->key_ref(i_), map_->value_at(i_)};
        }
        iterator& operator++() {
            ++i_;
            settle();
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) noexcept {
            return a.i_ == b.i_;
        }

      private:
        void settle() {
            while (skip_ && i_ < map_->size() && map_->value_at(i_).is_none())
                ++i_;
        }
        Map* map_ = nullptr;
        std::size_t i_ = 0;
        bool skip_ = false;
    };

    Entries(Map& map, bool skip_none) : map_(&map), skip_(skip_none) {}
    iterator begin() const { return iterator(map_, 0, skip_); }
    iterator end() const { return iterator(map_, map_->size(), false); }

  private:
    Map* map_;
    bool skip_;
};

// A key/value line of a table body: the key path from the table down to the value (several keys
// for a dotted key) and the value. Pointers into the table, valid until it is next changed.
struct KeyValueLine {
    std::vector<const Key*> path;
    const Value* value;
};
using KeyValueLines = std::vector<KeyValueLine>;

class WrittenOrder;

// One place in a document's written order (written_order.hpp): a table, or none once the table
// is gone, for the order to drop.
struct OrderNode {
    Table* table = nullptr;
    OrderNode* prev = nullptr;
    OrderNode* next = nullptr;
    // The same in the order of a depth-first walk of the tree.
    OrderNode* walk_prev = nullptr;
    OrderNode* walk_next = nullptr;
    bool in_array = false;  // a table of an array of tables
    bool marked = false;    // scratch of one edit
    bool seen = false;
    // Whether an implicit table writes its header, and why, once asked: finding out looks
    // through its entries. Lines it gains keep it written; tables it gains make it unknown again
    // only when it was written for want of a table below it.
    enum class Header : std::int8_t { unknown, none, lines, nothing_below };
    Header header = Header::unknown;
};

// The place a table has in its document's written order, if it was given one there. A copy, or a
// table moved out of its place, has none; a table destroyed leaves its place empty.
class OrderSlot {
  public:
    OrderSlot() noexcept = default;
    OrderSlot(const OrderSlot&) noexcept {}
    OrderSlot(OrderSlot&&) noexcept {}
    OrderSlot& operator=(const OrderSlot&) noexcept { return *this; }
    OrderSlot& operator=(OrderSlot&&) noexcept { return *this; }
    ~OrderSlot() {
        if (node_ != nullptr) node_->table = nullptr;
    }

    OrderNode* node() const noexcept { return node_; }

  private:
    friend class WrittenOrder;
    OrderNode* node_ = nullptr;
};

// A header table, an implicit or dotted table, or the document root.
class Table {
  public:
    Decor decor;
    // Exists only because a deeper header or a dotted key needed it.
    bool implicit = false;
    // Made by a dotted key; written as dotted keys in its parent's body, never with a header.
    bool dotted = false;
    // Where the header stands among the parsed headers; the writer orders tables by it.
    std::optional<std::int64_t> doc_position;
    std::optional<Span> span;
    ItemMap items;
    // The indentation of the key/value line removed last: a key added once the table has no line
    // left takes it, as the text no longer shows it. Never written.
    RawString removed_indent;
    // Its place among the tables as the writer puts them, once its document has asked.
    OrderSlot written;

    Table();
    Table(const Table&);
    Table(Table&&) noexcept;
    Table& operator=(const Table&);
    Table& operator=(Table&&) noexcept;
    ~Table();

    // Builds from (key text, item) pairs; a repeated text replaces the first occurrence's item.
    static Table from_pairs(std::vector<std::pair<std::string, Item>> pairs);

    // Entries that are not placeholders.
    std::size_t len() const;
    bool is_empty() const { return len() == 0; }
    Entries<true> iter() const { return Entries<true>(items, true); }
    Entries<false> iter_mut() { return Entries<false>(items, true); }

    // Lookups treat a placeholder as absent.
    const Item* get(std::string_view text) const;
    Item* get_mut(std::string_view text);
    bool contains_key(std::string_view text) const { return get(text) != nullptr; }
    // The stored key, whatever its item (a placeholder included).
    const Key* key(std::string_view text) const;
    Key* key_mut(std::string_view text);
    std::optional<EntryRef<true>> get_key_value(std::string_view text) const;
    std::optional<EntryRef<false>> get_key_value_mut(std::string_view text);

    // New key: appended with default format. Present key: keeps its place, its format is reset,
    // the old item is returned (a placeholder included).
    std::optional<Item> insert(std::string_view text, Item item);
    // As insert, but a full copy of the given key is stored (also over a present key).
    std::optional<Item> insert_formatted(const Key& key, Item item);
    // Removes the entry; later entries keep their order. A placeholder entry is dropped, but
    // counts as nothing removed.
    std::optional<Item> remove(std::string_view text);
    void clear() noexcept;

    ItemMap::Entry entry(std::string_view text) { return items.entry(Key(text)); }
    ItemMap::Entry entry_format(const Key& key) { return items.entry(key); }

    // Unsets the decor of the keys and values of value entries.
    void fmt();
    // Stable sort by key text, recursing into dotted child tables.
    void sort_values();
    KeyValueLines get_values() const;

    bool is_dotted() const noexcept { return dotted; }
    void set_dotted(bool yes) noexcept { dotted = yes; }

    InlineTable into_inline_table() &&;
};

// A table written between braces. Entries hold values, or placeholders.
class InlineTable {
  public:
    // Text between the comma after the last entry and "}", or the whole inside when empty.
    RawString trailing;
    bool trailing_comma = false;
    // Made by the builder as the parent of a dotted key; may be extended by further dotted keys.
    bool implicit = false;
    // Made by a dotted key inside an inline table; written as dotted keys of its parent.
    bool dotted = false;
    Decor decor;
    std::optional<Span> span;
    ItemMap items;
    // The line layout (a line break and the indentation) of the entries, kept when the last one
    // is removed: the first entry added to the table, still written over lines, takes it. Never
    // written.
    RawString emptied_layout;

    InlineTable();
    InlineTable(const InlineTable&);
    InlineTable(InlineTable&&) noexcept;
    InlineTable& operator=(const InlineTable&);
    InlineTable& operator=(InlineTable&&) noexcept;
    ~InlineTable();

    // Builds from (key text, value) pairs; a repeated text replaces the first occurrence's value.
    static InlineTable from_pairs(std::vector<std::pair<std::string, Value>> pairs);

    // Entries that are values. A table or array of tables in the entries is an InternalFailure.
    std::size_t len() const;
    bool is_empty() const { return len() == 0; }
    // Entries that are values, in order (placeholders skipped). A table or array of tables in
    // the entries is an InternalFailure.
    Entries<true> iter() const;
    Entries<false> iter_mut();

    const Value* get(std::string_view text) const;
    Value* get_mut(std::string_view text);
    bool contains_key(std::string_view text) const { return get(text) != nullptr; }
    const Key* key(std::string_view text) const;
    Key* key_mut(std::string_view text);
    std::optional<EntryRef<true>> get_key_value(std::string_view text) const;
    std::optional<EntryRef<false>> get_key_value_mut(std::string_view text);
    // Removes the entry; a removed placeholder gives nothing.
    std::optional<Value> remove(std::string_view text);
    void clear() noexcept;

    // Unsets the decor of the keys and values of value entries; trailing text stays.
    void fmt();
    // Stable sort by key text, recursing into dotted inline tables.
    void sort_values();
    KeyValueLines get_values() const;

    bool is_dotted() const noexcept { return dotted; }
    void set_dotted(bool yes) noexcept { dotted = yes; }

    // Entry for a full copy of the key; a present entry is first made a value (an empty inline
    // table when it cannot be).
    ItemMap::Entry entry_format(const Key& key);

    // The entries moved into a new table whose entries' format is reset.
    Table into_table() &&;

    // The forms used through TableLike, where an inline table behaves differently:
    // every entry including placeholders.
    Entries<true> iter_items() const { return Entries<true>(items, false); }
    Entries<false> iter_items_mut() { return Entries<false>(items, false); }
    // The stored item whatever it is, a placeholder included.
    const Item* get_item(std::string_view text) const { return items.get(text); }
    Item* get_item_mut(std::string_view text) { return items.get(text); }
    // Converts the item to a value (a placeholder is an InternalFailure); a present key keeps its
    // place with its format reset; the old item is returned as a value item.
    std::optional<Item> insert_item(std::string_view text, Item item);
    // Removes the entry and returns its item as a value item; a placeholder gives nothing.
    std::optional<Item> remove_item(std::string_view text);
    // Entry for a key made from the given key's text alone.
    ItemMap::Entry entry_text_only(const Key& key) { return items.entry(Key(key.get())); }
    // Entries that are not placeholders, without checking their kind.
    std::size_t count_items() const;
};

// An array value. Elements are values.
class Array {
  public:
    // Text between the comma after the last element and "]", or the whole inside when empty.
    RawString trailing;
    bool trailing_comma = false;
    Decor decor;
    std::optional<Span> span;
    std::vector<Item> values;
    // The line layout (a line break and the indentation) of the elements, kept when the last one
    // is removed: the elements added to the array, still written over lines, take it. Never
    // written.
    RawString emptied_layout;

    Array();
    Array(const Array&);
    Array(Array&&) noexcept;
    Array& operator=(const Array&);
    Array& operator=(Array&&) noexcept;
    ~Array();

    std::size_t len() const noexcept;
    bool is_empty() const noexcept;
    const Value* get(std::size_t index) const;
    Value* get_mut(std::size_t index);

    // Appends the value with its decor and written form exactly as given.
    void push_formatted(Value value);
    // Replaces exactly as given; returns the old element.
    Value replace_formatted(std::size_t index, Value value);
    // Replaces keeping the old element's decor.
    Value replace(std::size_t index, Value value);
    Value remove(std::size_t index);
    void clear() noexcept;

    // Visits the elements that are values, in order.
    template <class F>
    void for_each(F&& f) const;
    template <class F>
    void for_each_mut(F&& f);

    // One-line layout: first element bare, others after one space; no trailing comma or text.
    void fmt();
};

// The tables sharing one array-of-tables header.
class ArrayOfTables {
  public:
    std::optional<Span> span;
    std::vector<Item> values;

    ArrayOfTables();
    ArrayOfTables(const ArrayOfTables&);
    ArrayOfTables(ArrayOfTables&&) noexcept;
    ArrayOfTables& operator=(const ArrayOfTables&);
    ArrayOfTables& operator=(ArrayOfTables&&) noexcept;
    ~ArrayOfTables();

    std::size_t len() const noexcept;
    bool is_empty() const noexcept;
    const Table* get(std::size_t index) const;
    Table* get_mut(std::size_t index);

    void push(Table table);
    void insert(std::size_t index, Table table);
    Table remove(std::size_t index);
    Table replace(std::size_t index, Table table);
    void clear() noexcept;

    template <class F>
    void for_each(F&& f) const;
    template <class F>
    void for_each_mut(F&& f);

    // Every table made an inline table, then Array::fmt.
    Array into_array() &&;
};

// A TOML value: a scalar with its format, an array or an inline table.
class Value {
  public:
    enum class Kind : std::uint8_t {
        String,
        Integer,
        Float,
        Boolean,
        Datetime,
        Array,
        InlineTable
    };
    using Variant =
        std::variant<Formatted<CompactString>, Formatted<std::int64_t>, Formatted<double>,
                     Formatted<bool>, Formatted<Datetime>, Box<Array>, Box<InlineTable>>;

    // By reference: the payloads are large, so each move counts.
    template <class T>
    explicit Value(Formatted<T>&& v) : v_(std::move(v)) {}
    template <class T>
    explicit Value(const Formatted<T>& v) : v_(v) {}
    Value(Array&& v) : v_(Box<Array>(std::move(v))) {}
    Value(const Array& v) : v_(Box<Array>(Array(v))) {}
    Value(InlineTable&& v) : v_(Box<InlineTable>(std::move(v))) {}
    Value(const InlineTable& v) : v_(Box<InlineTable>(InlineTable(v))) {}
    // Bare values: written form and decor unset.
    explicit Value(const std::string& text) : Value(std::string_view(text)) {}
    explicit Value(std::string_view text) : v_(Formatted<CompactString>(CompactString(text))) {}
    explicit Value(const char* text) : Value(std::string_view(text)) {}
    explicit Value(std::int64_t v) : v_(Formatted<std::int64_t>(v)) {}
    explicit Value(int v) : Value(std::int64_t{v}) {}
    explicit Value(double v) : v_(Formatted<double>(v)) {}
    explicit Value(bool v) : v_(Formatted<bool>(v)) {}
    explicit Value(Datetime v) : v_(Formatted<Datetime>(std::move(v))) {}

    Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
    // "string", "integer", "float", "boolean", "datetime", "array" or "inline table".
    std::string_view type_name() const noexcept;

    Variant& variant() noexcept { return v_; }
    const Variant& variant() const noexcept { return v_; }
    template <class T>
    T* get_if() noexcept {
        if constexpr (std::is_same_v<T, Array> || std::is_same_v<T, InlineTable>) {
            auto* b = std::get_if<Box<T>>(&v_);
            return b ? b->get() : nullptr;
        } else {
            return std::get_if<T>(&v_);
        }
    }
    template <class T>
    const T* get_if() const noexcept {
        return const_cast<Value*>(this)->get_if<T>();
    }
    bool is_array() const noexcept { return kind() == Kind::Array; }
    bool is_inline_table() const noexcept { return kind() == Kind::InlineTable; }
    Array* as_array() noexcept { return get_if<Array>(); }
    const Array* as_array() const noexcept { return get_if<Array>(); }
    InlineTable* as_inline_table() noexcept { return get_if<InlineTable>(); }
    const InlineTable* as_inline_table() const noexcept { return get_if<InlineTable>(); }

    Decor& decor() noexcept;
    const Decor& decor() const noexcept;
    // Both decor sides set from the texts (an empty text writes nothing).
    void decorate(std::string_view prefix, std::string_view suffix) {
        decor() = Decor(prefix, suffix);
    }

    std::optional<Span> span() const noexcept;
    // Replaces every span under the value by owned text and unsets container spans.
    void despan(std::string_view source);

    std::string debug() const;

  private:
    Variant v_;
};

template <bool Const>
class BasicTableLike;
using TableLike = BasicTableLike<false>;
using ConstTableLike = BasicTableLike<true>;

// A node of the tree. The default item, Item::None, is a placeholder for an entry whose item has
// been taken out or not yet given.
class Item {
  public:
    enum class Kind : std::uint8_t { None, Value, Table, ArrayOfTables };
    using Variant = std::variant<std::monostate, Value, Box<Table>, ArrayOfTables>;

    Item() noexcept = default;
    Item(Value&& v) : v_(std::move(v)) {}
    Item(const Value& v) : v_(v) {}
    Item(Table&& v) : v_(Box<Table>(std::move(v))) {}
    Item(const Table& v) : v_(Box<Table>(Table(v))) {}
    Item(ArrayOfTables&& v) : v_(std::move(v)) {}
    Item(const ArrayOfTables& v) : v_(v) {}
    // A full, independent copy; iterative, so any depth is fine.
    Item(const Item& other);
    Item& operator=(const Item& other);
    Item(Item&&) noexcept = default;
    Item& operator=(Item&&) noexcept = default;
    // Iterative teardown, so any depth is fine.
    ~Item();

    Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
    // The kind name used in messages ("none", "table", "array of tables", or the value's).
    std::string_view type_name() const noexcept;
    bool is_none() const noexcept { return kind() == Kind::None; }
    bool is_value() const noexcept { return kind() == Kind::Value; }
    bool is_table() const noexcept { return kind() == Kind::Table; }
    bool is_array_of_tables() const noexcept { return kind() == Kind::ArrayOfTables; }

    Variant& variant() noexcept { return v_; }
    const Variant& variant() const noexcept { return v_; }
    Value* as_value() noexcept { return std::get_if<Value>(&v_); }
    const Value* as_value() const noexcept { return std::get_if<Value>(&v_); }
    Table* as_table() noexcept {
        auto* b = std::get_if<Box<Table>>(&v_);
        return b ? b->get() : nullptr;
    }
    const Table* as_table() const noexcept { return const_cast<Item*>(this)->as_table(); }
    ArrayOfTables* as_array_of_tables() noexcept { return std::get_if<ArrayOfTables>(&v_); }
    const ArrayOfTables* as_array_of_tables() const noexcept {
        return std::get_if<ArrayOfTables>(&v_);
    }
    InlineTable* as_inline_table() noexcept;
    const InlineTable* as_inline_table() const noexcept;
    Array* as_array() noexcept;
    const Array* as_array() const noexcept;

    // Takes the item out, leaving Item::None behind.
    Item take() noexcept { return std::exchange(*this, Item()); }

    // On success the item is consumed (left as Item::None) and the result returned; on failure
    // nothing is touched and the result is empty.
    // A value stays; a table becomes an inline table; an array of tables an array of inline
    // tables; Item::None fails.
    std::optional<Value> into_value();
    // A table stays; an inline-table value becomes a table; anything else fails.
    std::optional<Table> into_table();
    // Converts in place by into_value; a failure leaves the item as it is (Item::None).
    void make_value();

    std::optional<TableLike> as_table_like() noexcept;
    std::optional<ConstTableLike> as_table_like() const noexcept;
    // The entry's item in a table or inline-table value; none otherwise or for a placeholder.
    const Item* get(std::string_view text) const;

    std::optional<Span> span() const noexcept;
    // Replaces every span under the item by owned text and unsets container spans.
    void despan(std::string_view source);

    std::string debug() const;

  private:
    Variant v_;
};

// The entries of a table that hold a placeholder are absent to its users; the map counts them.
inline bool is_placeholder(const Item& item) noexcept {
    return item.is_none();
}

// A reference to either table kind through the interface they share. The operations that
// differ between the kinds: iteration and lookups hand out placeholders of an inline table;
// insert and remove convert items to values for an inline table; entry_format copies only the
// text for an inline table.
template <bool Const>
class BasicTableLike {
    using TablePtr = std::conditional_t<Const, const Table*, Table*>;
    using InlinePtr = std::conditional_t<Const, const InlineTable*, InlineTable*>;
    using ItemRef = std::conditional_t<Const, const Item*, Item*>;
    using KeyPtr = std::conditional_t<Const, const Key*, Key*>;

  public:
    BasicTableLike(TablePtr table) noexcept : p_(table) {}
    BasicTableLike(InlinePtr table) noexcept : p_(table) {}
    template <bool OtherConst>
    requires(Const && !OtherConst) BasicTableLike(const BasicTableLike<OtherConst>& other)
    noexcept
        : p_(other.is_inline() ? std::variant<TablePtr, InlinePtr>(other.as_inline_table())
                               : std::variant<TablePtr, InlinePtr>(other.as_table())) {}

    bool is_inline() const noexcept { return p_.index() == 1; }
    TablePtr as_table() const noexcept { return is_inline() ? nullptr : std::get<0>(p_); }
    InlinePtr as_inline_table() const noexcept { return is_inline() ? std::get<1>(p_) : nullptr; }
    auto& items() const noexcept {
        return is_inline() ? std::get<1>(p_)->items : std::get<0>(p_)->items;
    }

    Entries<Const> iter() const { return Entries<Const>(items(), !is_inline()); }
    Entries<false> iter_mut() const requires(!Const) {
        return Entries<false>(items(), !is_inline());
    }
    std::size_t len() const {
        return is_inline() ? std::get<1>(p_)->count_items() : std::get<0>(p_)->len();
    }
    bool is_empty() const { return len() == 0; }
    void clear() const requires(!Const) { items().clear(); }
    ItemMap::Entry entry(std::string_view text) const requires(!Const) {
        return items().entry(Key(text));
    }
    ItemMap::Entry entry_format(const Key& key) const requires(!Const) {
        return is_inline() ? std::get<1>(p_)->entry_text_only(key)
                           : std::get<0>(p_)->entry_format(key);
    }
    ItemRef get(std::string_view text) const {
        if (is_inline()) return std::get<1>(p_)->items.get(text);
        if constexpr (Const) {
            return std::get<0>(p_)->get(text);
        } else {
            return std::get<0>(p_)->get_mut(text);
        }
    }
    Item* get_mut(std::string_view text) const requires(!Const) { return get(text); }
    std::optional<EntryRef<Const>> get_key_value(std::string_view text) const {
        auto i = items().get_index_of(text);
        if (!i || items().value_at(*i).is_none()) return std::nullopt;
        return EntryRef<Const>{items().key_ref(*i), items().value_at(*i)};
    }
    std::optional<EntryRef<false>> get_key_value_mut(std::string_view text) const requires(!Const) {
        return get_key_value(text);
    }
    bool contains_key(std::string_view text) const {
        auto i = items().get_index_of(text);
        if (!i) return false;
        const Item& item = items().value_at(*i);
        return is_inline() ? item.is_value() : !item.is_none();
    }
    std::optional<Item> insert(std::string_view text, Item item) const requires(!Const) {
        return is_inline() ? std::get<1>(p_)->insert_item(text, std::move(item))
                           : std::get<0>(p_)->insert(text, std::move(item));
    }
    std::optional<Item> remove(std::string_view text) const requires(!Const) {
        return is_inline() ? std::get<1>(p_)->remove_item(text) : std::get<0>(p_)->remove(text);
    }
    KeyValueLines get_values() const {
        return is_inline() ? std::get<1>(p_)->get_values() : std::get<0>(p_)->get_values();
    }
    void fmt() const requires(!Const) {
        is_inline() ? std::get<1>(p_)->fmt() : std::get<0>(p_)->fmt();
    }
    void sort_values() const requires(!Const) {
        is_inline() ? std::get<1>(p_)->sort_values() : std::get<0>(p_)->sort_values();
    }
    void set_dotted(bool yes) const requires(!Const) {
        is_inline() ? std::get<1>(p_)->set_dotted(yes) : std::get<0>(p_)->set_dotted(yes);
    }
    bool is_dotted() const noexcept {
        return is_inline() ? std::get<1>(p_)->dotted : std::get<0>(p_)->dotted;
    }
    // The stored key, also for a placeholder entry.
    KeyPtr key(std::string_view text) const {
        auto i = items().get_index_of(text);
        if (!i) return nullptr;
        return &items().key_ref(*i);
    }
    Key* key_mut(std::string_view text) const requires(!Const) { return key(text); }

  private:
    std::variant<TablePtr, InlinePtr> p_;
};

// Special members and small bodies that need Item complete (the records hold Items by value).
inline Table::Table() = default;
inline Table::Table(const Table&) = default;
inline Table::Table(Table&&) noexcept = default;
inline Table& Table::operator=(const Table&) = default;
inline Table& Table::operator=(Table&&) noexcept = default;
inline Table::~Table() = default;
inline InlineTable::InlineTable() = default;
inline InlineTable::InlineTable(const InlineTable&) = default;
inline InlineTable::InlineTable(InlineTable&&) noexcept = default;
inline InlineTable& InlineTable::operator=(const InlineTable&) = default;
inline InlineTable& InlineTable::operator=(InlineTable&&) noexcept = default;
inline InlineTable::~InlineTable() = default;
inline Array::Array() = default;
inline Array::Array(const Array&) = default;
inline Array::Array(Array&&) noexcept = default;
inline Array& Array::operator=(const Array&) = default;
inline Array& Array::operator=(Array&&) noexcept = default;
inline Array::~Array() = default;
inline ArrayOfTables::ArrayOfTables() = default;
inline ArrayOfTables::ArrayOfTables(const ArrayOfTables&) = default;
inline ArrayOfTables::ArrayOfTables(ArrayOfTables&&) noexcept = default;
inline ArrayOfTables& ArrayOfTables::operator=(const ArrayOfTables&) = default;
inline ArrayOfTables& ArrayOfTables::operator=(ArrayOfTables&&) noexcept = default;
inline ArrayOfTables::~ArrayOfTables() = default;
inline void Table::clear() noexcept {
    items.clear();
}
inline void InlineTable::clear() noexcept {
    items.clear();
}
inline std::size_t Array::len() const noexcept {
    return values.size();
}
inline bool Array::is_empty() const noexcept {
    return values.empty();
}
inline void Array::clear() noexcept {
    values.clear();
}
inline std::size_t ArrayOfTables::len() const noexcept {
    return values.size();
}
inline bool ArrayOfTables::is_empty() const noexcept {
    return values.empty();
}
inline void ArrayOfTables::clear() noexcept {
    values.clear();
}

template <class F>
void Array::for_each(F&& f) const {
    for (const Item& item : values)
        if (const Value* v = item.as_value()) f(*v);
}
template <class F>
void Array::for_each_mut(F&& f) {
    for (Item& item : values)
        if (Value* v = item.as_value()) f(*v);
}
template <class F>
void ArrayOfTables::for_each(F&& f) const {
    for (const Item& item : values)
        if (const Table* t = item.as_table()) f(*t);
}
template <class F>
void ArrayOfTables::for_each_mut(F&& f) {
    for (Item& item : values)
        if (Table* t = item.as_table()) f(*t);
}

}  // namespace dravine
