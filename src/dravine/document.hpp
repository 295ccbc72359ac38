#pragma once

// The editable TOML document: the root table of a file, the text after its last entry, and the
// file's first comment lines.

#include <cstddef>
#include <memory>
#include <string_view>

#include "dravine/toml_error.hpp"
#include "dravine/tree.hpp"
#include "dravine/written_order.hpp"

namespace dravine {

class DocumentMut {
  public:
    // A new, empty document; its root has doc_position 0.
    DocumentMut();
    // The table becomes the root unchanged (its doc_position kept, set or not).
    explicit DocumentMut(Table root);
    // A copy of the tree and its texts; the copy keeps no written order until asked.
    DocumentMut(const DocumentMut& other);
    DocumentMut& operator=(const DocumentMut& other);
    DocumentMut(DocumentMut&&) noexcept;
    DocumentMut& operator=(DocumentMut&&) noexcept;
    ~DocumentMut();

    // Parses a whole document. The result owns all its text: nothing refers to `text`. The
    // file's first comment lines (line_text::file_block of the text before its first line) are
    // the root's prefix from then on, written first whatever is added or removed.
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

    // While a document just read is as it was read (until an entry is added or removed), its
    // first entry's comment still includes the file's first comment lines, which the root's
    // prefix holds. That entry is the root's first entry when the root writes lines, else the
    // table whose header came first, named by the key texts of that header (and the first table
    // of its array, `in_array`).
    struct FirstEntry {
        std::vector<std::string> header;
        bool in_array = false;
    };
    const std::optional<FirstEntry>& as_read() const noexcept { return as_read_; }
    // The table whose header came first, while the document is as read and no root line came
    // before it; else null.
    const Table* first_header() const;
    // An entry was added or removed: the document is no longer as read.
    void structure_changed() noexcept { as_read_.reset(); }

    // How many of the root's entries write key/value lines (values and dotted tables): counted
    // when the document is made, then kept by the edits of the root's entries, as a count that
    // may be only a lower bound (`exact` false) after an edit that could not tell.
    struct RootLines {
        std::size_t count = 0;
        bool exact = true;
    };
    RootLines root_lines() const noexcept { return root_lines_; }
    void set_root_lines(RootLines lines) noexcept { root_lines_ = lines; }

    // A file of comment lines alone keeps them in its trailing text, which is written last; the
    // first line added to it goes after its first comment lines, which then move to the root's
    // prefix. Called before a line is added to a document that writes none.
    void lead_with_file_block();

    // The root's entry for the text; absent or a placeholder is an InternalFailure.
    const Item& index(std::string_view key) const;
    // The root's entry for the text, appended as a placeholder when missing.
    Item& index_mut(std::string_view key);

    // The document as TOML text.
    std::string to_string() const;

    // The order in which the writer puts the tables, built when first asked and kept from then
    // on by the edits that add or remove tables. Checked builds compare it with the tree's.
    WrittenOrder& written_order();
    // The order, when it is kept; else null (an edit need not tell it anything).
    WrittenOrder* kept_written_order() noexcept { return order_.get(); }
    // Lets the order go, to be built again when next asked.
    void forget_written_order() noexcept;
    // Checked builds: the kept order is the tree's, after an edit that changed it.
    void check_written_order() const;

  private:
    DocumentMut(Item root, RawString trailing, bool ends_without_line_feed,
                std::size_t parsed_size) noexcept
        : root_(std::move(root)),
          trailing_(std::move(trailing)),
          ends_without_line_feed_(ends_without_line_feed),
          parsed_size_(parsed_size) {}

    // Moves the file's first comment lines out of the text before the first line the document
    // writes (`first_header`: the table whose header came first, when the root writes no line).
    void take_file_block(const Table* first_header, FirstEntry header);

    Item root_;
    RawString trailing_;
    bool ends_without_line_feed_ = false;
    // The text read began with a blank line: the writer leaves blank lines at the start.
    bool began_with_blank_line_ = false;
    std::optional<FirstEntry> as_read_;
    RootLines root_lines_;
    // The length of the comment lines a file of them alone starts with (lead_with_file_block).
    std::size_t file_block_in_trailing_ = 0;
    // Length of the parsed text, if any: the written text is about as long, so to_string
    // reserves that much at once.
    std::size_t parsed_size_ = 0;
    std::unique_ptr<WrittenOrder> order_;
};

}  // namespace dravine
