#include "dravine/document.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "dravine/encode.hpp"
#include "dravine/index.hpp"
#include "dravine/parser.hpp"

namespace dravine {

namespace {

Table new_root() {
    Table root;
    root.doc_position = 0;
    return root;
}

}  // namespace

DocumentMut::DocumentMut() : root_(new_root()) {}

DocumentMut::DocumentMut(Table root) : root_(std::move(root)) {
    // A table built elsewhere may carry positions: the largest is found once.
    std::vector<const Table*> work{root_.as_table()};
    while (!work.empty()) {
        const Table& t = *work.back();
        work.pop_back();
        if (t.doc_position) last_position_ = std::max(last_position_, *t.doc_position);
        for (const auto& entry : t.items.buckets()) {
            if (const Table* child = entry.value.as_table()) {
                work.push_back(child);
            } else if (const ArrayOfTables* tables = entry.value.as_array_of_tables()) {
                for (const Item& element : tables->values)
                    if (const Table* table = element.as_table()) work.push_back(table);
            }
        }
    }
}

ParseResult<DocumentMut> DocumentMut::from_str(std::string_view text) {
    // The spans of the parse point into `text`, which outlives the parse; the tree owns all of
    // its text before it is returned, and an error keeps a copy of its own.
    TomlSink sink(text);
    parser::ParsedDocument parsed = parser::parse_document(text, sink);
    if (auto error = sink.take_error()) return std::move(*error);
    parser::despan_document(parsed, text);
    const bool ends_without_line_feed = !text.empty() && text.back() != '\n';
    return DocumentMut(std::move(parsed.root), std::move(parsed.trailing), ends_without_line_feed,
                       text.size(), parsed.last_position);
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
