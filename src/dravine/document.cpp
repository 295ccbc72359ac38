#include "dravine/document.hpp"

#include <algorithm>
#include <string>

#include "dravine/encode.hpp"
#include "dravine/index.hpp"
#include "dravine/line_text.hpp"
#include "dravine/lines.hpp"
#include "dravine/parser.hpp"

namespace dravine {

namespace {

Table new_root() {
    Table root;
    root.doc_position = 0;
    return root;
}

// The root's entries that write key/value lines where they stand.
std::size_t line_entries(const Table& root) {
    const auto entries = root.items.buckets();
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(),
                      [](const auto& e) { return detail::writes_lines_here(e.value); }));
}

// The prefix of the first line the root writes, when its first entry writes one (the root's
// lines are read before any header adds an entry).
OptionalRaw* root_first_line(Table& root) {
    return root.items.size() > 0 ? detail::first_line_prefix(root.items, 0) : nullptr;
}

}  // namespace

DocumentMut::DocumentMut() : root_(new_root()) {}

DocumentMut::DocumentMut(Table root)
    : root_(std::move(root)), root_lines_{line_entries(as_table()), true} {}

DocumentMut::DocumentMut(const DocumentMut& other)
    : root_(other.root_),
      trailing_(other.trailing_),
      ends_without_line_feed_(other.ends_without_line_feed_),
      began_with_blank_line_(other.began_with_blank_line_),
      as_read_(other.as_read_),
      root_lines_(other.root_lines_),
      file_block_in_trailing_(other.file_block_in_trailing_),
      parsed_size_(other.parsed_size_) {}

DocumentMut& DocumentMut::operator=(const DocumentMut& other) {
    if (this != &other) *this = DocumentMut(other);
    return *this;
}

DocumentMut::DocumentMut(DocumentMut&&) noexcept = default;
DocumentMut& DocumentMut::operator=(DocumentMut&&) noexcept = default;
DocumentMut::~DocumentMut() = default;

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
    doc.take_file_block(parsed.first_header, FirstEntry{std::move(parsed.first_header_path),
                                                        parsed.first_header_in_array});
    // Kept from the start, so that no edit pays for it: while the headers come in tree order the
    // parse made the tables in the writer's order.
    Table& root = doc.as_table_mut();
    doc.order_ = parsed.tables_in_tree_order
                     ? std::make_unique<WrittenOrder>(root, parsed.made_tables)
                     : std::make_unique<WrittenOrder>(root);
    return doc;
}

void DocumentMut::take_file_block(const Table* first_header, FirstEntry header) {
    Table& root = as_table_mut();
    OptionalRaw* first = root_first_line(root);
    const bool root_line = first != nullptr;
    root_lines_ = {root_line ? line_entries(root) : 0, true};
    if (first == nullptr && first_header != nullptr)
        first = &const_cast<Table*>(first_header)->decor.prefix;
    const std::string_view text =
        first != nullptr ? explicit_text(*first) : explicit_text(trailing_);
    began_with_blank_line_ = line_text::starts_with_blank_line(text);
    const std::string_view block = line_text::file_block(text);
    if (first == nullptr) {
        // Nothing is written after them yet.
        file_block_in_trailing_ = block.size();
        return;
    }
    if (root_line) header.header.clear();
    as_read_ = std::move(header);
    if (block.empty()) return;
    const std::string_view rest = text.substr(block.size());
    RawString lead(block);
    if (!root_line && rest.empty() && line_text::trailing_blank_lines(block) > 0) {
        // A blank line parted the header from the block: unset, its text is that blank line
        // wherever a line comes to stand before it, and nothing at the document's start.
        first->reset();
    } else {
        *first = RawString(rest);
    }
    root.decor.prefix = std::move(lead);
}

const Table* DocumentMut::first_header() const {
    if (!as_read_ || as_read_->header.empty()) return nullptr;
    const Table* table = &as_table();
    for (const std::string& key : as_read_->header) {
        const Item* item = table->get(key);
        if (item == nullptr) return nullptr;
        if (const ArrayOfTables* tables = item->as_array_of_tables())
            table = &key == &as_read_->header.back() && as_read_->in_array
                        ? tables->get(0)
                        : tables->get(tables->len() - 1);
        else
            table = item->as_table();
        if (table == nullptr) return nullptr;
    }
    return table->doc_position == 1 ? table : nullptr;
}

void DocumentMut::lead_with_file_block() {
    if (file_block_in_trailing_ == 0) return;
    const std::string_view text = explicit_text(trailing_);
    const std::string_view block = text.substr(0, file_block_in_trailing_);
    std::string lead(block);
    if (lead.back() != '\n') lead.push_back('\n');
    // The blank lines that end the block part it from what follows, and the new lines from
    // the comment lines after them.
    const std::string_view after = text.substr(block.size());
    std::string rest;
    if (!after.empty())
        rest.append(block.substr(line_text::without_trailing_blank_lines(block).size()))
            .append(after);
    RawString prefix(lead);
    RawString trailing(rest);
    as_table_mut().decor.prefix = std::move(prefix);
    trailing_ = std::move(trailing);
    file_block_in_trailing_ = 0;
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
    encode::write_document(out, root_, trailing_, !ends_without_line_feed_, began_with_blank_line_);
    return out;
}

WrittenOrder& DocumentMut::written_order() {
    if (!order_) order_ = std::make_unique<WrittenOrder>(as_table_mut());
    check_written_order();
    return *order_;
}

void DocumentMut::check_written_order() const {
#ifndef NDEBUG
    if (order_ && !order_->matches(as_table()))
        ordmap::internal_failure("written order out of date");
#endif
}

void DocumentMut::forget_written_order() noexcept {
    order_.reset();
}

}  // namespace dravine
