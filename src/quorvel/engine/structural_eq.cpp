/*
 * Compares two TOML trees by content without recursion. A Walk settles kind and scalar mismatches
 * at once and pushes each pair of containers whose entries still need comparing onto a stack of
 * Pending variants. drain pops one pair at a time and compares its entries, which can push further
 * pairs, until the stack is empty or an entry differs. Each public function seeds a fresh Walk
 * with one call or push and then drains it; the && runs drain only when the seeding step has not
 * already found a difference. Table against inline table and array of tables against array have
 * their own pending kinds, so the two written forms of the same data compare equal.
 */
#include "quorvel/engine/structural_eq.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

namespace equality {

namespace {

using dravine::Array;
using dravine::ArrayOfTables;
using dravine::InlineTable;
using dravine::Item;
using dravine::ItemMap;
using dravine::Table;
using dravine::Value;

// Containers whose kinds already match, waiting for their entries to be compared.
struct Tables {
    const Table* a;
    const Table* b;
};
struct InlineTables {
    const InlineTable* a;
    const InlineTable* b;
};
struct Arrays {
    const Array* a;
    const Array* b;
};
struct TableArrays {
    const ArrayOfTables* a;
    const ArrayOfTables* b;
};
// A header table paired with the inline table it must match entry by entry, whichever side each
// came from.
struct TableAndInline {
    const Table* t;
    const InlineTable* v;
};
// An array of tables paired with an array value whose elements must each be a matching inline
// table.
struct TablesAndArray {
    const ArrayOfTables* aot;
    const Array* arr;
};
using Pending =
    std::variant<Tables, InlineTables, Arrays, TableArrays, TableAndInline, TablesAndArray>;

// The entry of `map` under `text`, placeholders counting as absent. Trees compared are mostly
// in the same order, so the entry at `hint` is tried before the key is hashed.
const Item* find(const ItemMap& map, std::string_view text, std::size_t hint) {
    // The hint is tried only when it is in range and its key text matches, so a wrong hint costs
    // one string compare and then the ordinary lookup; for tables in the same order, entry i of
    // one is found at i of the other without hashing.
    const Item* item =
        hint < map.size() && map.key_ref(hint).get() == text ? &map.value_at(hint) : map.get(text);
    // A placeholder found under the key is reported as absent, so callers treat it as a missing
    // entry.
    return item != nullptr && !item->is_none() ? item : nullptr;
}

// Called only after values has matched the kinds, so every get_if below names the alternative the
// kind guarantees. Only the stored value is compared, never its formatting; double == makes NaN
// unequal to itself and 0.0 equal to -0.0.
bool scalars_eq(const Value& a, const Value& b) {
    switch (a.kind()) {
        case Value::Kind::String:
            return a.get_if<dravine::Formatted<dravine::CompactString>>()->value ==
                   b.get_if<dravine::Formatted<dravine::CompactString>>()->value;
        case Value::Kind::Integer:
            return a.get_if<dravine::Formatted<std::int64_t>>()->value ==
                   b.get_if<dravine::Formatted<std::int64_t>>()->value;
        case Value::Kind::Float:
            return a.get_if<dravine::Formatted<double>>()->value ==
                   b.get_if<dravine::Formatted<double>>()->value;
        case Value::Kind::Boolean:
            return a.get_if<dravine::Formatted<bool>>()->value ==
                   b.get_if<dravine::Formatted<bool>>()->value;
        case Value::Kind::Datetime:
            return datetimes_eq(a.get_if<dravine::Formatted<dravine::Datetime>>()->value,
                                b.get_if<dravine::Formatted<dravine::Datetime>>()->value);
        // Containers never get here, since values pushes them first; false keeps the switch total.
        case Value::Kind::Array:
        case Value::Kind::InlineTable:
            break;
    }
    return false;
}

// Compares what can be told at once (kinds, scalars) and leaves containers on the stack, so no
// call goes deeper than one level whatever the depth of the trees.
class Walk {
  public:
    // A true result means only that no difference is known yet; pushed pairs still wait for drain.
    // For example, a Table against an Array value goes to table_and_value, which returns false
    // because the value is not an inline table.
    bool items(const Item& a, const Item& b) {
        const Value* av = a.as_value();
        const Value* bv = b.as_value();
        if (av != nullptr && bv != nullptr) return values(*av, *bv);
        if (const Table* at = a.as_table()) {
            if (const Table* bt = b.as_table()) return push(Tables{at, bt});
            return bv != nullptr && table_and_value(*at, *bv);
        }
        if (const Table* bt = b.as_table()) return av != nullptr && table_and_value(*bt, *av);
        if (const ArrayOfTables* aa = a.as_array_of_tables()) {
            if (const ArrayOfTables* ba = b.as_array_of_tables()) return push(TableArrays{aa, ba});
            return bv != nullptr && tables_and_value(*aa, *bv);
        }
        if (const ArrayOfTables* ba = b.as_array_of_tables())
            return av != nullptr && tables_and_value(*ba, *av);
        return false;  // a placeholder on either side
    }

    // Once the kinds match, b.as_array() or b.as_inline_table() is non-null whenever the same call
    // on a is, so the pushed pair never holds a null.
    bool values(const Value& a, const Value& b) {
        if (a.kind() != b.kind()) return false;
        if (const Array* aa = a.as_array()) return push(Arrays{aa, b.as_array()});
        if (const InlineTable* at = a.as_inline_table())
            return push(InlineTables{at, b.as_inline_table()});
        return scalars_eq(a, b);
    }

    // A header table matches only an inline table; any other value, scalar or array, is unequal.
    bool table_and_value(const Table& t, const Value& v) {
        const InlineTable* inline_table = v.as_inline_table();
        return inline_table != nullptr && push(TableAndInline{&t, inline_table});
    }

    bool tables_and_value(const ArrayOfTables& aot, const Value& v) {
        const Array* array = v.as_array();
        return array != nullptr && push(TablesAndArray{&aot, array});
    }

    // Always true, so a push can stand as the result of an && chain.
    bool push(Pending pending) {
        pending_.push_back(pending);
        return true;
    }

    // Compares the entries of every container left, until one differs.
    bool drain() {
        while (!pending_.empty()) {
            // Copied before pop_back: popping invalidates a reference to the back, and entries may
            // push new pairs.
            const Pending next = pending_.back();
            pending_.pop_back();
            if (!std::visit([this](const auto& p) { return entries(p); }, next)) return false;
        }
        return true;
    }

  private:
    // Each non-placeholder entry of a is looked up in b under its key, with its own position as
    // the hint; items may push deeper pairs instead of comparing them here.
    bool entries(const Tables& p) {
        if (p.a->len() != p.b->len()) return false;
        const ItemMap& map = p.a->items;
        for (std::size_t i = 0; i < map.size(); ++i) {
            const Item& x = map.value_at(i);
            if (x.is_none()) continue;
            const Item* y = find(p.b->items, map.key_ref(i).get(), i);
            if (y == nullptr || !items(x, *y)) return false;
        }
        return true;
    }

    // Entries that are not values are skipped on a's side; on b's side the same key must hold a
    // value.
    bool entries(const InlineTables& p) {
        if (p.a->len() != p.b->len()) return false;
        const ItemMap& map = p.a->items;
        for (std::size_t i = 0; i < map.size(); ++i) {
            const Value* x = map.value_at(i).as_value();
            if (x == nullptr) continue;
            const Item* y = find(p.b->items, map.key_ref(i).get(), i);
            const Value* yv = y != nullptr ? y->as_value() : nullptr;
            if (yv == nullptr || !values(*x, *yv)) return false;
        }
        return true;
    }

    // Arrays compare position by position; an element that is not a value makes the arrays
    // unequal.
    bool entries(const Arrays& p) {
        const auto& a = p.a->values;
        const auto& b = p.b->values;
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const Value* x = a[i].as_value();
            const Value* y = b[i].as_value();
            if (x == nullptr || y == nullptr || !values(*x, *y)) return false;
        }
        return true;
    }

    // The table pairs are only pushed here, not compared, and one non-table element on either side
    // decides at once.
    bool entries(const TableArrays& p) {
        const auto& a = p.a->values;
        const auto& b = p.b->values;
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const Table* x = a[i].as_table();
            const Table* y = b[i].as_table();
            if (x == nullptr || y == nullptr) return false;
            push(Tables{x, y});
        }
        return true;
    }

    // An entry of the header table may be a value, a sub-table or an array of tables, which need
    // an equal value, an inline table or an array respectively: [a.b] with x = 1 matches b = { x =
    // 1 } inside an inline a. An entry of any other kind leaves same false.
    bool entries(const TableAndInline& p) {
        if (p.t->len() != p.v->len()) return false;
        const ItemMap& map = p.t->items;
        for (std::size_t i = 0; i < map.size(); ++i) {
            const Item& x = map.value_at(i);
            if (x.is_none()) continue;
            const Item* y = find(p.v->items, map.key_ref(i).get(), i);
            const Value* yv = y != nullptr ? y->as_value() : nullptr;
            if (yv == nullptr) return false;
            bool same = false;
            if (const Value* xv = x.as_value()) {
                same = values(*xv, *yv);
            } else if (const Table* xt = x.as_table()) {
                same = table_and_value(*xt, *yv);
            } else if (const ArrayOfTables* xa = x.as_array_of_tables()) {
                same = tables_and_value(*xa, *yv);
            }
            if (!same) return false;
        }
        return true;
    }

    // Element i of the array of tables is matched against element i of the array, which must be an
    // inline table.
    bool entries(const TablesAndArray& p) {
        const auto& tables = p.aot->values;
        const auto& elements = p.arr->values;
        if (tables.size() != elements.size()) return false;
        for (std::size_t i = 0; i < tables.size(); ++i) {
            const Table* t = tables[i].as_table();
            const Value* v = elements[i].as_value();
            if (t == nullptr || v == nullptr || !table_and_value(*t, *v)) return false;
        }
        return true;
    }

    // The pairs still to compare; last in, first out, so the walk goes depth first.
    std::vector<Pending> pending_;
};

}  // namespace

bool datetimes_eq(const dravine::Datetime& a, const dravine::Datetime& b) noexcept {
    if (a.date != b.date) return false;
    if (a.time.has_value() != b.time.has_value()) return false;
    if (a.time) {
        const toml_dates::Time& x = *a.time;
        const toml_dates::Time& y = *b.time;
        // An absent second or fraction counts as 0, so 07:32 equals 07:32:00.000.
        if (x.hour != y.hour || x.minute != y.minute ||
            x.second.value_or(0) != y.second.value_or(0) ||
            x.nanosecond.value_or(0) != y.nanosecond.value_or(0)) {
            return false;
        }
    }
    if (a.offset.has_value() != b.offset.has_value()) return false;
    // Offsets compare by their total minutes, so Z and +00:00 are equal; 287 has already made a
    // local time unequal to an offset one.
    return !a.offset || a.offset->total_minutes() == b.offset->total_minutes();
}

bool items_structural_eq(const Item& a, const Item& b) {
    Walk walk;
    return walk.items(a, b) && walk.drain();
}

bool tables_structural_eq(const Table& a, const Table& b) {
    Walk walk;
    return walk.push(Tables{&a, &b}) && walk.drain();
}

bool values_structural_eq(const Value& a, const Value& b) {
    Walk walk;
    return walk.values(a, b) && walk.drain();
}

bool table_inline_eq(const Table& t, const Value& v) {
    Walk walk;
    return walk.table_and_value(t, v) && walk.drain();
}

bool aot_array_eq(const ArrayOfTables& aot, const Array& arr) {
    Walk walk;
    return walk.push(TablesAndArray{&aot, &arr}) && walk.drain();
}

}  // namespace equality
