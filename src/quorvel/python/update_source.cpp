/*
 * Resolves and applies the other operand of a table update or merge. resolve_update turns a
 * non-TOML operand into converted pairs. It turns a reference or document from another document
 * into a Borrowed claim that stays held until the merge, and a table of the target's own document
 * into an owned copy. fits then checks every entry against the destination's nesting place before
 * apply writes anything, and a borrowed path is walked again at each use. merge_other_into does
 * the check and the merge in one call, reading a reference or document in place. Every entry point
 * catches C++ exceptions and turns them into Python errors.
 */
#include "quorvel/python/update_source.hpp"

#include <utility>

#include "quorvel/capi/errors.hpp"
#include "quorvel/python/engine_errors.hpp"
#include "quorvel/python/item_proxy.hpp"

namespace update_source {

namespace {

using document::Document;
using item_proxy::ItemProxy;

// Only valid once item_proxy::is_item (or the caller's branch) has shown that obj is a reference.
ItemProxy& as_proxy(PyObject* obj) noexcept {
    return *reinterpret_cast<ItemProxy*>(obj);
}

// Only valid once document::is_document (or the caller's branch) has shown that obj is a Document.
Document& as_document(PyObject* obj) noexcept {
    return *reinterpret_cast<Document*>(obj);
}

// The item at `path` in `doc`, or null with KeyError "path no longer valid" set.
const dravine::Item* walk(const Document& doc, std::span<const item_ops::Key> path) noexcept {
    const dravine::Item* item = item_ops::find_path(doc.root(), path);
    if (item == nullptr) py::set_engine_error(item_ops::path_no_longer_valid());
    return item;
}

// A Status that tests false holds no error and counts as success; otherwise its EngineError
// becomes the Python error and the caller gets false.
bool merged(engine::Status status) noexcept {
    if (!status) return true;
    py::set_engine_error(*status);
    return false;
}

// Runs `read(item)` on the item a reference or a document names, in place, under shared claims
// on the reference and its document and after the freshness test.
template <class Read>
bool read_in_place(PyObject* obj, Read&& read) {
    // A document operand has no reference to claim or test; its root table is read under the
    // document's claim alone.
    if (document::is_document(obj)) {
        auto claim = py::claim<py::ClaimMode::Shared>(&as_document(obj));
        return claim && read(as_document(obj).root());
    }
    ItemProxy& ref = as_proxy(obj);
    // The reference is claimed before its document, and freshness is tested only while both claims
    // are held, so the path walked next is the one that was tested.
    auto ref_claim = py::claim<py::ClaimMode::Shared>(&ref);
    if (!ref_claim) return false;
    auto doc_claim = py::claim<py::ClaimMode::Shared>(&ref.document());
    if (!doc_claim || !ref.check_fresh()) return false;
    const dravine::Item* item = walk(ref.document(), ref.path);
    return item != nullptr && read(*item);
}

}  // namespace

std::optional<ResolvedUpdate> resolve_update(PyObject* other, const Document& own) noexcept {
    try {
        const bool is_reference = item_proxy::is_item(other);
        // Neither a reference nor a document: the operand is converted to key/value pairs, and a
        // failed conversion leaves its Python error set.
        if (!is_reference && !document::is_document(other)) {
            auto pairs = dict_ops::extract_update_pairs(other);
            if (!pairs) return std::nullopt;
            return ResolvedUpdate(std::move(*pairs));
        }
        Document& doc = is_reference ? as_proxy(other).document() : as_document(other);
        // Optional because a document operand has no reference of its own to claim.
        std::optional<py::SharedClaim> ref_claim;
        if (is_reference) {
            ref_claim = py::claim<py::ClaimMode::Shared>(&as_proxy(other));
            if (!ref_claim) return std::nullopt;
        }
        auto doc_claim = py::claim<py::ClaimMode::Shared>(&doc);
        if (!doc_claim) return std::nullopt;
        // A stale reference fails here, after both claims are held and before its path is used.
        if (is_reference && !as_proxy(other).check_fresh()) return std::nullopt;
        item_ops::Path path = is_reference ? as_proxy(other).path : item_ops::Path();
        // For another document, the shared claim moves into Borrowed together with the path, so
        // that document stays readable until the merge ends; the walk is put off until then.
        if (&doc != &own) return ResolvedUpdate(TomlSource(Borrowed{std::move(*doc_claim), path}));
        // For the target's own document, the shared claim ends when this function returns, before
        // the caller claims that document for writing, so the table is copied now while it is
        // still readable.
        const dravine::Item* item = walk(doc, path);
        if (item == nullptr) return std::nullopt;
        return ResolvedUpdate(TomlSource(dravine::Item(*item)));
    } catch (...) {
        py::set_error_from_current_exception();
        return std::nullopt;
    }
}

namespace {

// The positional operand alone.
bool operand_fits(const ResolvedUpdate& resolved, item_ops::NestingPlace& place) {
    // Pairs are checked directly, and an owned copy is checked as a table. A borrowed table is
    // walked under the claim it still holds, and a path that vanished since resolve_update gives
    // KeyError.
    if (const auto* pairs = std::get_if<dict_ops::UpdatePairs>(&resolved))
        return merged(dict_ops::check_pairs_fit(*pairs, place));
    const TomlSource& source = std::get<TomlSource>(resolved);
    if (const auto* copy = std::get_if<dravine::Item>(&source))
        return merged(dict_ops::check_entries_fit(*copy, place));
    const Borrowed& borrowed = std::get<Borrowed>(source);
    const dravine::Item* item = walk(as_document(borrowed.claim.owner()), borrowed.path);
    return item != nullptr && merged(dict_ops::check_entries_fit(*item, place));
}

}  // namespace

bool fits(const std::optional<ResolvedUpdate>& resolved,
          const std::optional<dict_ops::UpdatePairs>& keywords,
          item_ops::NestingPlace& place) noexcept {
    try {
        // The positional operand is checked before the keywords; the first failure stops the
        // check, so a bad positional operand is reported even when the keywords are also bad.
        if (resolved && !operand_fits(*resolved, place)) return false;
        return !keywords || merged(dict_ops::check_pairs_fit(*keywords, place));
    } catch (...) {
        py::set_error_from_current_exception();
        return false;
    }
}

bool apply(ResolvedUpdate&& resolved, dravine::Item& target,
           dict_ops::ExistingKeys& existing) noexcept {
    try {
        // Pair application reports no Status, so reaching the next line counts as success.
        if (auto* pairs = std::get_if<dict_ops::UpdatePairs>(&resolved)) {
            dict_ops::apply_update_pairs(target, std::move(*pairs), existing);
            return true;
        }
        TomlSource& source = std::get<TomlSource>(resolved);
        if (auto* copy = std::get_if<dravine::Item>(&source)) {
            return merged(dict_ops::merge_table_entries(target, *copy, existing));
        }
        Borrowed& borrowed = std::get<Borrowed>(source);
        // The borrowed path is walked again at write time, under the claim carried since
        // resolve_update.
        const dravine::Item* item = walk(as_document(borrowed.claim.owner()), borrowed.path);
        return item != nullptr && merged(dict_ops::merge_table_entries(target, *item, existing));
    } catch (...) {
        py::set_error_from_current_exception();
        return false;
    }
}

bool merge_other_into(dravine::Item& target, item_ops::NestingPlace place, PyObject* other,
                      dict_ops::ExistingKeys* existing) noexcept {
    try {
        dict_ops::ExistingKeys unused;
        // With no `existing` given, a local set takes the replaced keys and is thrown away.
        dict_ops::ExistingKeys& replaced = existing != nullptr ? *existing : unused;
        if (item_proxy::is_item(other) || document::is_document(other)) {
            // The source is checked against `place` and then merged within one callback, so both
            // run under the same claims, and nothing is written when the check fails.
            return read_in_place(other, [&](const dravine::Item& source) {
                return merged(dict_ops::check_entries_fit(source, place)) &&
                       merged(dict_ops::merge_table_entries(target, source, replaced));
            });
        }
        auto pairs = dict_ops::extract_update_pairs(other);
        // Pairs are checked against `place` before any is applied; a conversion failure or a
        // misfit returns false with `target` unchanged.
        if (!pairs || !merged(dict_ops::check_pairs_fit(*pairs, place))) return false;
        dict_ops::apply_update_pairs(target, std::move(*pairs), replaced);
        return true;
    } catch (...) {
        py::set_error_from_current_exception();
        return false;
    }
}

}  // namespace update_source
