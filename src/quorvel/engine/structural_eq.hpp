#pragma once

// Equality of two TOML trees by content: formatting, comments, key order, quoting and number
// notation never count, and a table equals an inline table with the same entries. Placeholders
// (Item::None) are invisible in tables and equal nothing on their own. Python-free; every walk
// keeps its pending pairs on an explicit stack, so trees of any depth compare.
//
// None of these changes anything. They fail only as allocation does (std::bad_alloc), or with the
// InternalFailure of a tree whose invariants are broken.

#include "dravine/tree.hpp"

namespace equality {

bool items_structural_eq(const dravine::Item& a, const dravine::Item& b);
bool tables_structural_eq(const dravine::Table& a, const dravine::Table& b);
// Same variant and equal content: the integer 1 and the float 1.0 differ; NaN equals nothing.
bool values_structural_eq(const dravine::Value& a, const dravine::Value& b);
// `v` must hold an inline table; anything else is unequal.
bool table_inline_eq(const dravine::Table& t, const dravine::Value& v);
// Every element of `arr` an inline table equal to the table at the same place.
bool aot_array_eq(const dravine::ArrayOfTables& aot, const dravine::Array& arr);

// Date-times part by part: an absent second or fraction counts as 0, and Z as +00:00; a local
// date-time never equals an offset one.
bool datetimes_eq(const dravine::Datetime& a, const dravine::Datetime& b) noexcept;

}  // namespace equality
