#pragma once

// Comments live in the raw text around nodes, not in the tree. These operations find, read,
// validate and write block and inline comments in that text, and carry the inline comments of an
// array or inline table across a structural edit.
//
// Where comments live:
//   - block comment of a table entry: the decor prefix of a child table's header, of the first
//     header of an array of tables, or the key's leaf_decor prefix for a value entry;
//   - block comment of an inline-table entry or array element: the block part of the key's
//     leaf_decor prefix or of the element's decor prefix;
//   - inline comment of a table value or header: its decor suffix;
//   - inline comment of array element / inline-table entry k: the inline part of its slot, the
//     prefix of element (key) k+1, or the container's trailing text for the last one.
//
// Comment texts handed in and out are plain: block comments are lines joined by "\n", each
// non-empty one starting with "#"; an inline comment is one line starting with "#".
//
// A "new inline part" is stored exactly as passed: " " + a validated comment (the result of
// validate_inline_comment), a text from take_value_inline_comment, or "" to remove the comment.
// Index and key arguments of the setters name existing elements; callers check this.
//
// Removing a comment where there is none (c none, or an empty new inline part) changes nothing:
// not the blank lines, indentation or spaces around it, nor which line an element stands on.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dravine/document.hpp"
#include "dravine/tree.hpp"
#include "quorvel/engine/engine_error.hpp"
#include "quorvel/engine/path.hpp"

namespace comments {

using engine::EngineError;
using engine::Result;
using engine::Status;

// A prefix text cut into: the comment belonging to the element before (inline), the comment
// lines (block) and the text before the element on its own line (indent).
struct PrefixParts {
    std::string inline_part;
    std::string block;
    std::string indent;

    static PrefixParts split(std::string_view prefix);
    // The prefix with its inline part replaced; always holds a newline after the inline part.
    static std::string with_inline(std::string_view prefix, std::string_view new_inline);

    friend bool operator==(const PrefixParts&, const PrefixParts&) = default;
};

// An array element or inline-table entry that is being removed, whose prefix has the inline
// layout (its first line belongs to the element before, or to the opening bracket): the part of
// its lines that is not its own (dravine::line_text::not_own: up to its last blank line, comment
// lines or blank lines alone) is taken out and returned, "" when there is none.
std::string take_not_owned(dravine::OptionalRaw& prefix);
// The slot text (the prefix of the element or entry now in the removed one's place, or the text
// before the closing bracket) with `kept` from take_not_owned after its first line break, before
// the lines there; a line break is added when it has none.
std::string with_kept(std::string_view slot, std::string_view kept);
// `kept` from take_not_owned put before a container's closing bracket or brace, when it holds a
// comment: no blank line is left before the closing one, nor after the opening one of a
// container left empty that did not begin with one (`emptied`).
void keep_before_closing(dravine::RawString& closing, std::string_view kept, bool emptied);
// The element now first, when the removed first one did not start with a blank line: the blank
// lines at the start of its lines go, so that the container does not start with one.
void drop_leading_blank_lines(dravine::OptionalRaw& prefix);

// The key whose line a dotted table writes first (the line's last key), or null when it writes
// no line.
const dravine::Key* first_line_key(const dravine::Table& table);

// The comment lines of a text (blank lines kept as empty lines), or none when it has no comment.
std::optional<std::string> extract_block_comment(std::string_view text);

// The prefix text for the block comment c with each line indented; default_text when c is none.
// ValueError when a line breaks the comment rules.
Result<std::string> build_block_or_default(std::optional<std::string_view> c,
                                           std::string_view indent, std::string_view default_text);

// ValueError "comment contains invalid character U+XXXX" for a control character (tab allowed).
Status validate_comment_text(std::string_view text);
// The inline part to store (" " + text), or ValueError.
Result<std::string> validate_inline_comment(std::string_view text);

bool is_first_inline_table_key(const dravine::InlineTable& table, std::string_view key);

// The block comment above the entry `key` of a table or inline-table container; none for any
// other container or a missing key.
std::optional<std::string> get_block_comment(const dravine::Item& container, std::string_view key);
std::optional<std::string> get_block_comment(const dravine::Table& table, std::string_view key);
std::optional<std::string> get_block_comment(const dravine::InlineTable& table,
                                             std::string_view key);

// Writes (c given) or removes (c none) the block comment above the entry `key`. KeyError(key)
// for a missing key or a container that is neither kind of table; ValueError for a bad comment.
// Nothing changes on failure.
Status set_block_comment(dravine::Item& container, std::string_view key,
                         std::optional<std::string_view> c);
Status set_block_comment(dravine::Table& table, std::string_view key,
                         std::optional<std::string_view> c);
Status set_block_comment(dravine::InlineTable& table, std::string_view key,
                         std::optional<std::string_view> c);

// The file's first comment lines, which the root's prefix holds, when the block comment of the
// entry at `path` still reads them: while `doc` is as it was read (dravine::DocumentMut::as_read)
// and the entry writes its first line. "" otherwise.
std::string_view file_block_before(const dravine::DocumentMut& doc,
                                   std::span<const item_ops::Key> path);
// A block comment read with the file's first comment lines before it.
std::optional<std::string> with_file_block(std::string_view block,
                                           std::optional<std::string> comment);

// The block comment in an element's (or table header's) decor prefix.
// The comment lines above a table's header (in its decor prefix).
std::optional<std::string> get_header_block_comment(const dravine::Table& table);
Status set_header_block_comment(dravine::Table& table, std::optional<std::string_view> c);

std::optional<std::string> get_element_block_comment(const dravine::OptionalRaw& prefix);
// Rewrites the prefix so the element stands on its own line under the comment lines.
Status set_element_block_comment(dravine::OptionalRaw& prefix, std::optional<std::string_view> c);

// The comment in a value's or table header's decor suffix.
std::optional<std::string> get_inline_comment(const dravine::Item& item);
std::optional<std::string> get_inline_comment(const dravine::Value& value);
// TypeError "'none' does not support comments" / "'array of tables' ..."; ValueError for c, and
// for a comment on a table the writer gives no header line to write it after (`in_array`: the
// table is an element of an array of tables).
Status set_inline_comment(dravine::Item& item, std::optional<std::string_view> c,
                          bool in_array = false);
// ValueError: a dotted or implicit table has no header line for an inline comment.
Status refuse_lineless_inline_comment(bool dotted);
Status set_inline_comment(dravine::Value& value, std::optional<std::string_view> c);

// The inline comment after element `index`; none when the item is not an array.
std::optional<std::string> get_array_inline_comment(const dravine::Item& item, std::size_t index);
std::optional<std::string> get_array_inline_comment(const dravine::Value& value, std::size_t index);
void set_array_inline_comment(dravine::Array& array, std::size_t index,
                              std::string_view new_inline);

// The inline comment after entry `key`; none for a missing key.
std::optional<std::string> get_inline_table_inline_comment(const dravine::InlineTable& table,
                                                           std::string_view key);
// A missing key changes nothing.
void set_inline_table_inline_comment(dravine::InlineTable& table, std::string_view key,
                                     std::string_view new_inline);

// Takes a comment out of the value's suffix, with its leading spaces and up to the end of its
// line, leaving the suffix empty; "" (suffix untouched) when the suffix holds no comment.
std::string take_value_inline_comment(dravine::Value& value);

// Replaces the comment in the value's own suffix (a last element or entry without a comma after
// it keeps its comment there) by `new_inline`, keeping what follows its line; false, changing
// nothing, when the suffix holds no comment.
bool replace_value_inline_comment(dravine::Value& value, std::string_view new_inline);

// Whether the inline table's own text (around its keys and values, up to its braces; not the
// inside of its values) holds no line break: a comment inside it would make it TOML 1.1 only.
bool is_one_line(const dravine::InlineTable& table);

// An inline table that has just got its first entry: a comment after its "{", kept in the
// trailing text while it was empty, moves to the front of that entry's key prefix, so that it
// stays after the brace instead of being taken for the entry's slot.
void keep_opening_comment(dravine::InlineTable& table);
// An inline table whose first entry was removed: that entry's comment, left at the start of the
// text after "{" (the next key's prefix, or the trailing text), goes with it. The line break
// stays, so what followed it keeps its own line.
void drop_removed_first_comment(dravine::InlineTable& table);

// An array whose elements were all just removed: the comment in its trailing text was the last
// one's and goes with it. The line break stays.
void drop_removed_last_comment(dravine::Array& array);

// Store a text into a comment slot: the prefix of element index+1 or the trailing text.
void array_write_slot(dravine::Array& array, std::size_t index, std::string_view text);
// The leaf_decor prefix of next_key, or the trailing text when there is no next key.
void it_write_slot(dravine::InlineTable& table, std::optional<std::string_view> next_key,
                   std::string_view text);

// The untrimmed inline part of every element's (entry's) slot, in order; or of the slots from
// `first` to before `end` alone. An edit saves and restores only the slots it may change, so that
// it costs the same at any length.
std::vector<std::string> save_inline_comments(const dravine::Array& array);
std::vector<std::string> save_inline_comments(const dravine::InlineTable& table);
std::vector<std::string> save_inline_comments(const dravine::Array& array, std::size_t first,
                                              std::size_t end);
std::vector<std::string> save_inline_comments(const dravine::InlineTable& table, std::size_t first,
                                              std::size_t end);
// Writes saved[k] as the inline part of slot first + k wherever it differs; matching slots stay
// as they are, so a container without comments is not reformatted.
void restore_inline_comments(dravine::Array& array, std::span<const std::string> saved,
                             std::size_t first = 0);
void restore_inline_comments(dravine::InlineTable& table, std::span<const std::string> saved,
                             std::size_t first = 0);

}  // namespace comments
