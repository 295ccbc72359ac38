#pragma once

// The other operand of an update or a merge, resolved before the target's document is claimed
// for writing: a document or a reference becomes the table to read from (copied first when it
// lies in the target's own document, so that `doc.update(doc)` merges a snapshot), anything
// else a list of converted pairs.

#include <Python.h>

#include <optional>
#include <variant>

#include "dravine/tree.hpp"
#include "quorvel/capi/borrow.hpp"
#include "quorvel/engine/merge.hpp"
#include "quorvel/engine/nesting.hpp"
#include "quorvel/engine/path.hpp"
#include "quorvel/python/document.hpp"

namespace update_source {

// A table in another document, which stays claimed for reading until the merge is done; its
// path is walked only then.
struct Borrowed {
    py::SharedClaim claim;  // on the other Document, whose strong reference it holds
    item_ops::Path path;
};

// The table a merge reads from: an owned copy, or a table of another document.
using TomlSource = std::variant<dravine::Item, Borrowed>;

using ResolvedUpdate = std::variant<TomlSource, dict_ops::UpdatePairs>;

// Nullopt with the Python error set (stale reference, vanished path, claim refused, an operand
// that does not convert).
std::optional<ResolvedUpdate> resolve_update(PyObject* other,
                                             const document::Document& own) noexcept;

// Whether every entry of an update's operands (the positional one and the keyword arguments'
// pairs, each when given) fits `place`, the place of the table they are merged into, read under
// the caller's exclusive claim on that table's document: checked before either is written. False
// with the Python error set (ValueError, or KeyError "path no longer valid" for a borrowed table).
bool fits(const std::optional<ResolvedUpdate>& resolved,
          const std::optional<dict_ops::UpdatePairs>& keywords,
          item_ops::NestingPlace& place) noexcept;

// Merges into the table `target`, under the caller's exclusive claim on its document. False with
// the Python error set; `existing` holds the keys replaced until then either way.
bool apply(ResolvedUpdate&& resolved, dravine::Item& target,
           dict_ops::ExistingKeys& existing) noexcept;

// Merges `other` into `target`, a fresh copy no reference can reach and standing at `place`,
// reading a document or reference operand in place under its claims; every entry is checked
// against `place` before any is written. False with the Python error set.
// The keys that held an entry before go to `existing`, when given.
bool merge_other_into(dravine::Item& target, item_ops::NestingPlace place, PyObject* other,
                      dict_ops::ExistingKeys* existing = nullptr) noexcept;

}  // namespace update_source
