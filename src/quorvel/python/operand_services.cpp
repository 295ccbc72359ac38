/*
 * Gives the engine's operand layer five callbacks, installed as one table, to classify a Python
 * operand and read the document or reference behind it: its kind, a copy of its item, its plain
 * value, its text as a key, and a predicate run on its item. A document is read under a shared
 * claim on itself. A reference is read under a shared claim on the reference and then on its
 * document; in key_text and test_item, freshness is checked and the path walked again before the
 * tree is read. install must run before the engine meets any operand, which module_body ensures.
 */
#include "quorvel/python/operand_services.hpp"

#include <optional>
#include <utility>

#include "quorvel/capi/borrow.hpp"
#include "quorvel/capi/errors.hpp"
#include "quorvel/engine/operands.hpp"
#include "quorvel/engine/path.hpp"
#include "quorvel/python/dict_proxy.hpp"
#include "quorvel/python/document.hpp"
#include "quorvel/python/item_proxy.hpp"

namespace operand_services {

namespace {

using document::Document;
using item_ops::KeyText;
using item_proxy::ItemProxy;

// No type check: callers pass only objects already known to be references.
ItemProxy& as_proxy(PyObject* obj) noexcept {
    return *reinterpret_cast<ItemProxy*>(obj);
}

// A reference is a TableReference only when it is a DictItem. If the DictItem class cannot be
// made, the error is cleared and the operand counts as a plain Reference.
operands::Kind kind_of(PyObject* obj) noexcept {
    if (item_proxy::is_item(obj)) {
        PyTypeObject* dict_item = dict_proxy::dict_item_type();
        if (dict_item != nullptr && PyObject_TypeCheck(obj, dict_item))
            return operands::Kind::TableReference;
        PyErr_Clear();
        return operands::Kind::Reference;
    }
    if (document::is_document(obj)) return operands::Kind::Document;
    return operands::Kind::Foreign;
}

// A document yields a copy of its whole root; anything else reaching here is taken to be a
// reference and cloned through item_proxy.
std::optional<dravine::Item> copy_item(PyObject* obj) noexcept {
    if (document::is_document(obj)) {
        auto* doc = reinterpret_cast<Document*>(obj);
        auto claim = py::claim<py::ClaimMode::Shared>(doc);
        if (!claim) return std::nullopt;
        try {
            return dravine::Item(doc->root());
        } catch (...) {
            py::set_error_from_current_exception();
            return std::nullopt;
        }
    }
    auto claim = py::claim<py::ClaimMode::Shared>(&as_proxy(obj));
    if (!claim) return std::nullopt;
    return item_proxy::clone_item(as_proxy(obj));
}

// Null with the Python error set when the claim is refused or the value cannot be made.
py::PyRef plain_value(PyObject* obj) noexcept {
    auto claim = py::claim<py::ClaimMode::Shared>(&as_proxy(obj));
    if (!claim) return {};
    return py::PyRef::steal(item_proxy::value_of(as_proxy(obj)));
}

// Read under shared claims on the reference and its document.
KeyText key_text(PyObject* obj) noexcept {
    try {
        ItemProxy& ref = as_proxy(obj);
        auto ref_claim = py::claim<py::ClaimMode::Shared>(&ref);
        if (!ref_claim) return {KeyText::Status::Error, {}};
        Document& doc = ref.document();
        auto doc_claim = py::claim<py::ClaimMode::Shared>(&doc);
        if (!doc_claim) return {KeyText::Status::Error, {}};
        if (!ref.check_fresh()) return {KeyText::Status::Error, {}};
        const dravine::Item* item = item_ops::find_path(doc.root(), ref.path);
        if (item == nullptr) {
            // The claims are dropped before KeyError is set, the same order test_item keeps.
            doc_claim.reset();
            ref_claim.reset();
            PyErr_SetString(PyExc_KeyError, "path no longer valid");
            return {KeyText::Status::Error, {}};
        }
        const dravine::Value* value = item->as_value();
        const auto* text =
            value ? value->get_if<dravine::Formatted<dravine::CompactString>>() : nullptr;
        // A value that is not a formatted string is not an error: the default KeyText is returned,
        // so the caller can tell "not text" apart from a failure.
        if (text == nullptr) return {};
        return {KeyText::Status::Text, text->value.str()};
    } catch (...) {
        py::set_error_from_current_exception();
        return {KeyText::Status::Error, {}};
    }
}

// Runs `test` on the operand's item and returns 1 or 0 for its answer, or -1 with an error set.
// `context` is handed to `test` untouched.
int test_item(PyObject* obj, bool (*test)(const dravine::Item& item, const void* context),
              const void* context) noexcept {
    try {
        if (document::is_document(obj)) {
            auto* doc = reinterpret_cast<Document*>(obj);
            auto claim = py::claim<py::ClaimMode::Shared>(doc);
            if (!claim) return -1;
            // A document needs no freshness check or path walk: its root is the item.
            return test(doc->root(), context) ? 1 : 0;
        }
        ItemProxy& ref = as_proxy(obj);
        auto ref_claim = py::claim<py::ClaimMode::Shared>(&ref);
        if (!ref_claim) return -1;
        Document& doc = ref.document();
        auto doc_claim = py::claim<py::ClaimMode::Shared>(&doc);
        if (!doc_claim) return -1;
        if (!ref.check_fresh()) return -1;
        const dravine::Item* item = item_ops::find_path(doc.root(), ref.path);
        if (item == nullptr) {
            doc_claim.reset();
            ref_claim.reset();
            PyErr_SetString(PyExc_KeyError, "path no longer valid");
            return -1;
        }
        return test(*item, context) ? 1 : 0;
    } catch (...) {
        py::set_error_from_current_exception();
        return -1;
    }
}

// The callbacks appear in the order of the members of operands::Services.
constexpr operands::Services kServices{kind_of, copy_item, plain_value, key_text, test_item};

}  // namespace

void install() noexcept {
    operands::install(kServices);
}

}  // namespace operand_services
