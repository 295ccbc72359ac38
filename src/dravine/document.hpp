#pragma once

// The editable TOML document: the root table of a file and the text after its last entry.

#include <cstddef>
#include <string_view>

#include "dravine/toml_error.hpp"
#include "dravine/tree.hpp"

namespace dravine {

class DocumentMut {
  public:
    // A new, empty document; its root has doc_position 0.
    DocumentMut();
    // The table becomes the root unchanged (its doc_position kept, set or not).
    explicit DocumentMut(Table root);

    // Parses a whole document. The result owns all its text: nothing refers to `text`.
    static ParseResult<DocumentMut> from_str(std::string_view text);

    // The root table; a root of another kind is an InternalFailure.
    const Table& as_table() const;
    Table& as_table_mut();
    // The root as an item (always Item::Table).
    const Item& as_item() const noexcept { return root_; }
    Item& as_item_mut() noexcept { return root_; }

    // The root's entries in map order, placeholders skipped.
    Entries<true> iter() const { return as_table().iter(); }

    // The text after the last entry or header.
    const RawString& trailing() const noexcept { return trailing_; }
    void set_trailing(RawString trailing) noexcept { trailing_ = std::move(trailing); }

    // Whether the parsed text's last line had no line feed: the document is then written
    // without the one the writer would put at its very end, also after lines added later.
    // False for a new document and for the empty text.
    bool ends_without_line_feed() const noexcept { return ends_without_line_feed_; }
    void set_ends_without_line_feed(bool value) noexcept { ends_without_line_feed_ = value; }

    // The root's entry for the text; absent or a placeholder is an InternalFailure.
    const Item& index(std::string_view key) const;
    // The root's entry for the text, appended as a placeholder when missing.
    Item& index_mut(std::string_view key);

    // The document as TOML text.
    std::string to_string() const;

    // Whether the tables are written in the order of a depth-first walk of the tree (a table
    // without a doc_position where the walk meets it): so after reading a text whose headers
    // follow that order, and ever after, since an edit gives a table no place out of it (a new
    // table takes none, an inserted or replacing one that of the table it precedes or replaces).
    // Removing one table of many then finds what is written around it from its neighbours. A
    // parse tells it; for a document made otherwise, a walk the first time it is asked.
    bool tables_in_tree_order();

  private:
    DocumentMut(Item root, RawString trailing, bool ends_without_line_feed,
                std::size_t parsed_size) noexcept
        : root_(std::move(root)),
          trailing_(std::move(trailing)),
          ends_without_line_feed_(ends_without_line_feed),
          parsed_size_(parsed_size) {}

    Item root_;
    RawString trailing_;
    bool ends_without_line_feed_ = false;
    // Length of the parsed text, if any: the written text is about as long, so to_string
    // reserves that much at once.
    std::size_t parsed_size_ = 0;
    std::optional<bool> in_tree_order_;
};

}  // namespace dravine
