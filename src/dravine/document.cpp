#include "dravine/document.hpp"

#include <string>

#include "dravine/encode.hpp"
#include "dravine/index.hpp"
#include "dravine/parser.hpp"
#include "dravine/written_order.hpp"

namespace dravine {

namespace {

Table new_root() {
    Table root;
    root.doc_position = 0;
    return root;
}

}  // namespace

DocumentMut::DocumentMut() : root_(new_root()) {}

DocumentMut::DocumentMut(Table root) : root_(std::move(root)) {}

ParseResult<DocumentMut> DocumentMut::from_str(std::string_view text) {
    // The spans of the parse point into `text`, which outlives the parse; the tree owns all of
    // its text before it is returned, and an error keeps a copy of its own.
    TomlSink sink(text);
    parser::ParsedDocument parsed = parser::parse_document(text, sink);
    if (auto error = sink.take_error()) return std::move(*error);
    parser::despan_document(parsed, text);
    const bool ends_without_line_feed = !text.empty() && text.back() != '\n';
    DocumentMut doc(std::move(parsed.root), std::move(parsed.trailing), ends_without_line_feed,
                    text.size());
    doc.in_tree_order_ = parsed.tables_in_tree_order;
    return doc;
}

bool DocumentMut::tables_in_tree_order() {
    if (!in_tree_order_) in_tree_order_ = written_in_tree_order(as_table());
    return *in_tree_order_;
}

const Table& DocumentMut::as_table() const {
    const Table* t = root_.as_table();
    if (!t) ordmap::internal_failure("root should always be a table");
    return *t;
}

Table& DocumentMut::as_table_mut() {
    Table* t = root_.as_table();
    if (!t) ordmap::internal_failure("root should always be a table");
    return *t;
}

const Item& DocumentMut::index(std::string_view key) const {
    const Item* item = dravine::index(root_, key);
    if (!item) ordmap::internal_failure("index not found");
    return *item;
}

Item& DocumentMut::index_mut(std::string_view key) {
    Item* item = dravine::index_mut(root_, key);
    if (!item) ordmap::internal_failure("index not found");
    return *item;
}

std::string DocumentMut::to_string() const {
    std::string out;
    out.reserve(parsed_size_ + parsed_size_ / 16);
    encode::write_document(out, root_, trailing_, !ends_without_line_feed_);
    return out;
}

}  // namespace dravine
