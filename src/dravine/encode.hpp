#pragma once

// The tree writer: turns a document or a single node back into TOML text. Kept text is written
// where it belongs; unset decor takes the default of the node's place. Iterative, so trees of
// any depth are written without deep recursion.

#include <string>
#include <string_view>

#include "dravine/tree.hpp"

namespace dravine::encode {

// Texts written for an unset prefix or suffix of a node's decor.
struct Defaults {
    std::string_view prefix;
    std::string_view suffix;
};
inline constexpr Defaults NO_DEFAULTS{"", ""};
inline constexpr Defaults STD_KEY_DEFAULTS{"", " "};
inline constexpr Defaults STD_VALUE_DEFAULTS{" ", ""};
inline constexpr Defaults INLINE_KEY_DEFAULTS{" ", " "};

// The whole document: the root table (tables in doc_position order) and its trailing text.
// Without `final_line_feed`, a line feed the writer put at the very end (after the last key/value
// or header line, when nothing follows it) is left out; text kept from the document is never cut.
// Blank lines that edits left at the document's start go (Writer::settle_start), unless
// `began_with_blank_line`: the text read began with one. A root that is not a table is an
// InternalFailure ("root should always be a table").
void write_document(std::string& out, const Item& root, const RawString& trailing,
                    bool final_line_feed = true, bool began_with_blank_line = true);
// Only the table's key/value lines: no header, no decor of its own, no child tables.
void write_table(std::string& out, const Table& table);
// Nothing for none; a value with NO_DEFAULTS; a table as write_table; an array of tables as an
// array of inline tables.
void write_item(std::string& out, const Item& item);
void write_value(std::string& out, const Value& value, Defaults defaults = NO_DEFAULTS);
void write_array_of_tables(std::string& out, const ArrayOfTables& tables);

// Whether the table is written with a header line of its own, in a document or (`in_array`) as
// an element of an array of tables: a dotted table never is; an implicit one is when it holds
// key/value lines or no table with a header lies below it.
bool writes_header(const Table& table, bool in_array);
// Whether a table written with a header lies below the table (through dotted tables).
bool has_table_below(const Table& table);

std::string to_string(const Item& item);
std::string to_string(const Value& value);
std::string to_string(const Table& table);

}  // namespace dravine::encode
