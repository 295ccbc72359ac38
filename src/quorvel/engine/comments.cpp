/*
 * Reads and writes the comments a document keeps in the raw decor text around keys, values,
 * headers and container elements. A block comment lives in a prefix: a key's leaf prefix, a
 * header's decor prefix, or, for a dotted table, the prefix of its first line's last key.
 * PrefixParts cuts a prefix into its inline part (the end of the line before), the block of whole
 * lines, and the indentation. Inside arrays and inline tables, the comment after element k sits in
 * slot k: the prefix of element k+1, or the container's trailing text after the last one. Because
 * an edit shifts the slots, callers save inline comments before it and restore them after with the
 * same first index. Setters check the text first and return an EngineError, or nullopt on success.
 */
#include "quorvel/engine/comments.hpp"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "dravine/encode.hpp"
#include "dravine/line_text.hpp"
#include "dravine/lines.hpp"
#include "quorvel/engine/explicit_text.hpp"

namespace comments {

using dravine::Array;
using dravine::InlineTable;
using dravine::Item;
using dravine::OptionalRaw;
using dravine::RawString;
using dravine::Table;
using dravine::Value;
using engine::explicit_text;

namespace {

// Characters with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    // 0x09 to 0x0D are tab, line feed, vertical tab, form feed and carriage return, so a line
    // break counts as white space and trim removes it.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the character of `len` bytes starting at s[0]; U+FFFF (not white space) if malformed.
char32_t decode(std::string_view s, std::size_t len) {
    // Bytes are read as unsigned so that masks and shifts on bytes from 0x80 up give the intended
    // bits.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (len == 1) return b(0);
    // The lead byte keeps its low 7 - len bits, for example 0x1F for a 2-byte lead; U+00A0 is C2
    // A0, giving (0x02 << 6) | 0x20 = 0xA0.
    char32_t c = b(0) & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        // A byte that is not of the form 10xxxxxx yields U+FFFF, which is not in the white-space
        // list, so trimming stops there.
        if ((b(i) & 0xC0) != 0x80) return 0xFFFF;
        c = (c << 6) | (b(i) & 0x3F);
    }
    return c;
}

// Byte count of a UTF-8 character from its lead byte; 0 for a continuation byte or an invalid
// lead, which ends trimming.
std::size_t lead_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

std::string_view trim_start(std::string_view s) {
    while (!s.empty()) {
        const std::size_t len = lead_length(static_cast<unsigned char>(s[0]));
        // Stops at a bad lead byte, at a character cut off by the end of the view, or at the first
        // character that is not white space.
        if (len == 0 || len > s.size() || !is_white_space(decode(s, len))) break;
        s.remove_prefix(len);
    }
    return s;
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty()) {
        // Walks back over at most three continuation bytes to find the lead of the last character;
        // for "x\xC2\xA0", start moves from 2 to 1 and len is 2.
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 &&
               (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        const std::size_t len = s.size() - start;
        // The lead must announce exactly the bytes found, so a stray continuation byte or a
        // cut-off character ends trimming instead of being removed.
        if (lead_length(static_cast<unsigned char>(s[start])) != len ||
            !is_white_space(decode(s.substr(start), len)))
            break;
        s.remove_suffix(len);
    }
    return s;
}

std::string_view trim(std::string_view s) {
    return trim_end(trim_start(s));
}

// The comment of an inline-comment text: the trimmed text when it starts with "#".
std::optional<std::string> comment_of(std::string_view text) {
    // For example "  # note \n" gives "# note"; text that is blank or does not start with "#"
    // after trimming holds no comment.
    const std::string_view t = trim(text);
    if (t.empty() || t.front() != '#') return std::nullopt;
    return std::string(t);
}

// The index must be inside the array and the element must be a value; anything else is reported
// through ordmap::internal_failure.
const Value* element(const Array& array, std::size_t index) {
    const Value* v = index < array.values.size() ? array.values[index].as_value() : nullptr;
    if (v == nullptr) ordmap::internal_failure("array element is not a value");
    return v;
}
Value* element(Array& array, std::size_t index) {
    // Reuses the const lookup; the array is non-const here, so writing through the result goes to
    // the caller's element.
    return const_cast<Value*>(element(std::as_const(array), index));
}

// Slot k: the prefix of element k+1, or the trailing text after the last element.
std::string_view array_slot(const Array& array, std::size_t index) {
    // In "[1, # a\n  2]" slot 0 is the prefix of 2, " # a\n  ", whose inline part " # a" is the
    // comment after 1; any index from the last element on reads the trailing text.
    if (index + 1 < array.values.size())
        return explicit_text(element(array, index + 1)->decor().prefix);
    return explicit_text(array.trailing);
}

// Slot of entry `pos` (map order): the leaf_decor prefix of the next key, or the trailing text.
std::string_view table_slot(const InlineTable& table, std::size_t pos) {
    // Same scheme for inline tables, in map order: the text after entry pos is held by the leaf
    // prefix of the key at pos + 1.
    if (pos + 1 < table.items.size())
        return explicit_text(table.items.key_ref(pos + 1).leaf_decor.prefix);
    return explicit_text(table.trailing);
}

// Writes exactly where table_slot reads, so a text read from a slot and rewritten lands in the
// same place.
void table_write_slot(InlineTable& table, std::size_t pos, std::string_view text) {
    if (pos + 1 < table.items.size())
        table.items.key_ref(pos + 1).leaf_decor.prefix = RawString(text);
    else
        table.trailing = RawString(text);
}

// The key whose leaf prefix stands before the line of an inline table's entry. A dotted entry is
// written as the lines of its own entries: the first line's last key holds that prefix.
const dravine::Key& entry_line_key(const InlineTable& table, std::size_t pos) {
    // Entries that are not dotted inline tables, and dotted ones with no first line key, use their
    // own key.
    const dravine::Key& key = table.items.key_ref(pos);
    const InlineTable* dotted = table.items.value_at(pos).as_inline_table();
    if (dotted == nullptr || !dotted->dotted) return key;
    const dravine::Key* line = dravine::detail::first_line_key(dotted->items, true);
    return line != nullptr ? *line : key;
}

// Cuts at "\n"; a final "\n" does not start a further line, and a "\r" before "\n" goes.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    // "a\r\nb\n" gives "a" and "b"; "\n" alone gives one empty line; an empty text calls f never.
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        f(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

}  // namespace

// A dotted table has no header: what stands above it is the prefix of its first key/value line,
// which the line's last key holds.
const dravine::Key* first_line_key(const Table& table) {
    // Null when the table has no key/value line to find.
    return dravine::detail::first_line_key(table.items, false);
}

// Keeps the prefix's first line, which ends the line before, and takes the leading lines after it
// that line_text::not_own returns; kept must be a leading part of those lines, since the rest is
// appended from its size on. Without a line break, or when nothing is taken, the prefix is left as
// it is and "" is returned.
std::string take_not_owned(OptionalRaw& prefix) {
    const std::string_view text = explicit_text(prefix);
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return {};
    const std::string_view lines = text.substr(nl + 1);
    std::string kept(dravine::line_text::not_own(lines));
    if (kept.empty()) return kept;
    std::string own(text.substr(0, nl + 1));
    own.append(lines.substr(kept.size()));
    prefix = RawString(own);
    return kept;
}

// Only blank lines right after the first line break go; the first line, the comment lines and the
// indentation after them stay.
void drop_leading_blank_lines(OptionalRaw& prefix) {
    const std::string_view text = explicit_text(prefix);
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return;
    const std::string_view rest =
        dravine::line_text::without_leading_blank_lines(text.substr(nl + 1));
    // Nothing was dropped: the prefix is not rewritten.
    if (rest.size() + nl + 1 == text.size()) return;
    prefix = RawString(std::string(text.substr(0, nl + 1)).append(rest));
}

// Puts the kept lines after the slot's first line, before its remaining lines; a slot with no line
// break gets "\n", then the kept lines, then the slot's text as the indentation after them.
std::string with_kept(std::string_view slot, std::string_view kept) {
    const std::size_t nl = slot.find('\n');
    if (nl == std::string_view::npos) return std::string("\n").append(kept).append(slot);
    return std::string(slot.substr(0, nl + 1))
        .append(dravine::line_text::put_before(kept, slot.substr(nl + 1)));
}

// Kept text with no "#" holds no comment and is dropped; trailing blank lines always go, and
// leading ones too when the container was emptied, so the closing text does not gain empty lines.
void keep_before_closing(dravine::RawString& closing, std::string_view kept, bool emptied) {
    if (kept.find('#') == std::string_view::npos) return;
    std::string_view text = dravine::line_text::without_trailing_blank_lines(kept);
    if (emptied) text = dravine::line_text::without_leading_blank_lines(text);
    closing = dravine::RawString(with_kept(explicit_text(closing), text));
}

// " # c\n\n# a\n  " splits into inline part " # c", block "\n# a\n" and indent "  "; with no line
// break the whole text is taken as indentation.
PrefixParts PrefixParts::split(std::string_view p) {
    const std::size_t first = p.find('\n');
    // Neither an inline part nor a block without a line break.
    if (first == std::string_view::npos) return {{}, {}, std::string(p)};
    PrefixParts parts;
    parts.inline_part = std::string(p.substr(0, first));
    const std::string_view rest = p.substr(first + 1);
    const std::size_t last = rest.rfind('\n');
    if (last == std::string_view::npos) {
        parts.indent = std::string(rest);
    } else {
        // A blank line straight after the first newline is not part of the block.
        if (last > 0) parts.block = std::string(rest.substr(0, last + 1));
        parts.indent = std::string(rest.substr(last + 1));
    }
    return parts;
}

// Replaces only the inline part and always writes a line break after it: with_inline("  ", " # c")
// gives " # c\n  ", since a comment runs to the end of its line.
std::string PrefixParts::with_inline(std::string_view prefix, std::string_view new_inline) {
    const PrefixParts parts = split(prefix);
    std::string out;
    out.reserve(new_inline.size() + 1 + parts.block.size() + parts.indent.size());
    out.append(new_inline).append("\n").append(parts.block).append(parts.indent);
    return out;
}

// Keeps trimmed comment lines and blank lines, joined by "\n", and skips all other lines: "\n#
// a\nx = 1\n  # b" gives "\n# a\n# b". Returns nullopt when no line is a comment.
std::optional<std::string> extract_block_comment(std::string_view text) {
    std::string out;
    bool any_line = false;
    bool any_comment = false;
    for_each_line(text, [&](std::string_view line) {
        line = trim(line);
        if (!line.empty() && line.front() != '#') return;
        if (any_line) out.push_back('\n');
        out.append(line);
        any_line = true;
        any_comment = any_comment || !line.empty();
    });
    if (!any_comment) return std::nullopt;
    return out;
}

Status validate_comment_text(std::string_view text) {
    // Control characters are all ASCII, so a byte scan finds them; bytes from 0x80 up belong to
    // characters from U+0080 up, which are allowed.
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Tab is the only control character allowed; line breaks are refused too, so a single line
        // is checked per call.
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            char message[48];
            std::snprintf(message, sizeof message, "comment contains invalid character U+%04X",
                          static_cast<unsigned>(c));
            return EngineError::value_error(message);
        }
    }
    return std::nullopt;
}

// The result is what goes into a suffix: one space, then the comment, as in " # c".
Result<std::string> validate_inline_comment(std::string_view text) {
    if (text.find('\n') != std::string_view::npos)
        return EngineError::value_error("inline comment must not contain newlines");
    if (text.empty() || text.front() != '#')
        return EngineError::value_error("comment must start with '#'");
    if (auto error = validate_comment_text(text)) return *std::move(error);
    // The single space separates the value from the "#".
    return std::string(" ").append(text);
}

// Each line of c becomes indent + line + "\n" and each empty line a bare "\n": "# a\n\n# b" with
// indent "  " gives "  # a\n\n  # b\n". A final "\n" in c adds one blank line, and an empty c
// gives "\n".
Result<std::string> build_block_or_default(std::optional<std::string_view> c,
                                           std::string_view indent, std::string_view default_text) {
    // No comment: the caller's default text replaces the whole block.
    if (!c) return std::string(default_text);
    std::string out;
    std::string_view rest = *c;
    while (true) {
        const std::size_t nl = rest.find('\n');
        const std::string_view segment = rest.substr(0, nl);
        if (segment.empty()) {
            out.push_back('\n');
        } else {
            if (segment.front() != '#')
                return EngineError::value_error("comment lines must start with '#'");
            if (auto error = validate_comment_text(segment)) return *std::move(error);
            out.append(indent).append(segment).push_back('\n');
        }
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return out;
}

bool is_first_inline_table_key(const InlineTable& table, std::string_view key) {
    return table.items.size() > 0 && table.items.key_ref(0).get() == key;
}

// Picks the prefix that is written above the key's line: a header's decor prefix, a dotted table's
// first line key, the first table of an array of tables, or the key's own leaf prefix.
std::optional<std::string> get_block_comment(const Table& table, std::string_view key) {
    const Item* item = table.get(key);
    if (item == nullptr) return std::nullopt;
    const OptionalRaw* prefix = nullptr;
    if (const Table* child = item->as_table()) {
        const dravine::Key* line = child->dotted ? first_line_key(*child) : nullptr;
        prefix = line != nullptr ? &line->leaf_decor.prefix : &child->decor.prefix;
    } else if (const auto* aot = item->as_array_of_tables()) {
        const Table* first = aot->get(0);
        // An empty array of tables writes no header, so there is nothing above it.
        if (first == nullptr) return std::nullopt;
        prefix = &first->decor.prefix;
    } else {
        // The key exists, since table.get found its item.
        prefix = &table.key(key)->leaf_decor.prefix;
    }
    // Unset, span-valued and empty prefixes hold no comment.
    return extract_block_comment(explicit_text(*prefix));
}

// For a later entry, the inline part of its prefix is the comment after the previous entry, so
// only the block is read.
std::optional<std::string> get_block_comment(const InlineTable& table, std::string_view key) {
    const auto pos = table.items.get_index_of(key);
    if (!pos) return std::nullopt;
    std::string_view text = explicit_text(entry_line_key(table, *pos).leaf_decor.prefix);
    if (*pos == 0) {
        // The first key's prefix follows "{": no inline part to cut off.
        if (text.starts_with('\n')) text.remove_prefix(1);
        // trim_end drops the indentation before the key, which would otherwise read as a blank
        // line.
        return extract_block_comment(trim_end(text));
    }
    const PrefixParts parts = PrefixParts::split(text);
    if (parts.block.empty()) return std::nullopt;
    return extract_block_comment(parts.block);
}

std::optional<std::string> get_block_comment(const Item& container, std::string_view key) {
    if (const Table* table = container.as_table()) return get_block_comment(*table, key);
    if (const InlineTable* table = container.as_inline_table())
        return get_block_comment(*table, key);
    return std::nullopt;
}

// Writes to the same prefix get_block_comment reads; the whole prefix is replaced and the block
// gets no indentation. An unknown key is a KeyError.
Status set_block_comment(Table& table, std::string_view key, std::optional<std::string_view> c) {
    Item* item = table.get_mut(key);
    if (item == nullptr) return EngineError::key_error(std::string(key));
    // Removing a comment that is not there leaves the blank lines and indentation alone.
    if (!c && !get_block_comment(table, key)) return std::nullopt;
    OptionalRaw* header_prefix = nullptr;
    OptionalRaw* line_prefix = &table.key_mut(key)->leaf_decor.prefix;
    if (Table* child = item->as_table()) {
        if (const dravine::Key* line = child->dotted ? first_line_key(*child) : nullptr)
            // Our own table, so the key may be written through.
            line_prefix = &const_cast<dravine::Key*>(line)->leaf_decor.prefix;
        else
            header_prefix = &child->decor.prefix;
    } else if (auto* aot = item->as_array_of_tables(); aot != nullptr && !aot->is_empty()) {
        header_prefix = &aot->get_mut(0)->decor.prefix;
    }
    // Without a comment a header keeps one blank line before it.
    auto built = build_block_or_default(c, "", header_prefix != nullptr ? "\n" : "");
    if (auto* error = std::get_if<EngineError>(&built)) return *std::move(error);
    RawString text(std::get<std::string>(std::move(built)));
    if (header_prefix != nullptr)
        *header_prefix = std::move(text);
    else
        *line_prefix = std::move(text);
    return std::nullopt;
}

// The previous entry's inline comment, the inline part of this prefix, is kept; only the block
// and, where needed, the indentation change.
Status set_block_comment(InlineTable& table, std::string_view key,
                         std::optional<std::string_view> c) {
    const auto pos = table.items.get_index_of(key);
    if (!pos) return EngineError::key_error(std::string(key));
    // Removing a comment that is not there must not put the entry on a line of its own.
    if (!c && !get_block_comment(table, key)) return std::nullopt;
    const bool first = *pos == 0;

    PrefixParts parts =
        PrefixParts::split(explicit_text(entry_line_key(table, *pos).leaf_decor.prefix));
    // A comment needs the entry on a line of its own, so an entry with no indentation, or the
    // first entry, takes the first non-empty indentation of any entry, else one space.
    if (c && (first || parts.indent.empty())) {
        // Indent like the other entries that stand on their own line, else by one space.
        std::string fallback = " ";
        for (std::size_t i = 0; i < table.items.size(); ++i) {
            const std::string_view text = explicit_text(table.items.key_ref(i).leaf_decor.prefix);
            if (text.empty()) continue;
            PrefixParts other = PrefixParts::split(text);
            if (!other.indent.empty()) {
                fallback = std::move(other.indent);
                break;
            }
        }
        parts.indent = std::move(fallback);
    }

    auto built = build_block_or_default(c, parts.indent, "");
    if (auto* error = std::get_if<EngineError>(&built)) return *std::move(error);
    const std::string& block = std::get<std::string>(built);

    std::string prefix;
    // Removing the first entry's comment leaves only the indentation, so the entry goes back to
    // the line of "{": "\n  # a\n  " becomes "  ".
    if (first && block.empty()) {
        prefix = std::move(parts.indent);
    } else {
        // For example inline part " # prev", block "  # c\n" and indent "  " give " # prev\n  #
        // c\n  ".
        prefix.append(parts.inline_part).append("\n").append(block).append(parts.indent);
    }
    // Our own table, so the key may be written through.
    const_cast<dravine::Key&>(entry_line_key(table, *pos)).leaf_decor.prefix =
        RawString(std::move(prefix));
    return std::nullopt;
}

Status set_block_comment(Item& container, std::string_view key, std::optional<std::string_view> c) {
    if (Table* table = container.as_table()) return set_block_comment(*table, key, c);
    if (InlineTable* table = container.as_inline_table()) return set_block_comment(*table, key, c);
    // Only tables and inline tables hold keyed entries.
    return EngineError::key_error(std::string(key));
}

// The root table's prefix holds the comment lines that open a file just read; they are returned
// only for the path whose item writes the file's first line, and "" for any other path or when the
// document was not read.
std::string_view file_block_before(const dravine::DocumentMut& doc,
                                   std::span<const item_ops::Key> path) {
    const auto& as_read = doc.as_read();
    const std::string_view block = explicit_text(doc.as_table().decor.prefix);
    if (!as_read || block.empty() || path.empty()) return {};
    // With no header read, the root's first entry writes the first line.
    if (as_read->header.empty()) {
        // The root's first entry writes the first line.
        const Table& root = doc.as_table();
        const std::string* key = path.front().as_text();
        const bool first = path.size() == 1 && key != nullptr && root.items.size() > 0 &&
                           root.items.key_at(0).get() == *key;
        return first ? block : std::string_view();
    }
    const Item* item = item_ops::find_path(doc.as_item(), path);
    if (item == nullptr) return {};
    const Table* table = item->as_table();
    if (const dravine::ArrayOfTables* tables = item->as_array_of_tables()) table = tables->get(0);
    // The item at the path, or the first table of an array of tables there, must be the document's
    // first header.
    return table != nullptr && table == doc.first_header() ? block : std::string_view();
}

// The file's opening comment lines come first, then the item's own: "# file\n" and "# a" give "#
// file\n# a".
std::optional<std::string> with_file_block(std::string_view block,
                                           std::optional<std::string> comment) {
    std::optional<std::string> lead = extract_block_comment(block);
    if (!lead) return comment;
    if (comment) lead->append("\n").append(*comment);
    return lead;
}

// A header stands at the start of its line, so its whole decor prefix is its block.
std::optional<std::string> get_header_block_comment(const Table& table) {
    return extract_block_comment(explicit_text(table.decor.prefix));
}

// Removing an absent comment leaves the blank lines alone; otherwise the whole prefix is replaced,
// and one blank line stays when there is no comment.
Status set_header_block_comment(Table& table, std::optional<std::string_view> c) {
    if (!c && !get_header_block_comment(table)) return std::nullopt;
    // Without a comment a header keeps one blank line before it.
    auto built = build_block_or_default(c, "", "\n");
    if (auto* error = std::get_if<EngineError>(&built)) return *std::move(error);
    table.decor.prefix = RawString(std::get<std::string>(std::move(built)));
    return std::nullopt;
}

// An unset or span-valued prefix holds no comment; the inline part belongs to the previous
// element's slot.
std::optional<std::string> get_element_block_comment(const OptionalRaw& prefix) {
    if (!prefix || prefix->is_span()) return std::nullopt;
    const PrefixParts parts = PrefixParts::split(explicit_text(*prefix));
    if (parts.block.empty()) return std::nullopt;
    return extract_block_comment(parts.block);
}

// Keeps the inline part and the indentation, and always writes a line break after the inline part,
// so the element stands on its own line.
Status set_element_block_comment(OptionalRaw& prefix, std::optional<std::string_view> c) {
    // Removing a comment that is not there must not put the element on a line of its own.
    if (!c && !get_element_block_comment(prefix)) return std::nullopt;
    const PrefixParts parts = PrefixParts::split(explicit_text(prefix));
    auto built = build_block_or_default(c, parts.indent, "");
    if (auto* error = std::get_if<EngineError>(&built)) return *std::move(error);
    std::string text = parts.inline_part;
    text.append("\n").append(std::get<std::string>(built)).append(parts.indent);
    prefix = RawString(std::move(text));
    return std::nullopt;
}

std::optional<std::string> get_inline_comment(const Value& value) {
    return comment_of(explicit_text(value.decor().suffix));
}

// A table's suffix follows its header line; other item kinds have no inline comment.
std::optional<std::string> get_inline_comment(const Item& item) {
    if (const Value* value = item.as_value()) return get_inline_comment(*value);
    if (const Table* table = item.as_table()) return comment_of(explicit_text(table->decor.suffix));
    return std::nullopt;
}

namespace {

// The whole suffix is replaced by a valid comment; removal clears the suffix only when it holds a
// comment.
Status write_inline_comment(OptionalRaw& suffix, std::optional<std::string_view> c) {
    if (!c) {
        // Spaces after a value without a comment are no comment to remove.
        if (comment_of(explicit_text(suffix))) suffix = RawString();
        return std::nullopt;
    }
    auto part = validate_inline_comment(*c);
    if (auto* error = std::get_if<EngineError>(&part)) return *std::move(error);
    suffix = RawString(std::get<std::string>(std::move(part)));
    return std::nullopt;
}

}  // namespace

Status set_inline_comment(Value& value, std::optional<std::string_view> c) {
    return write_inline_comment(value.decor().suffix, c);
}

// Names the kind of table in the message: dotted, or implicit when not dotted.
Status refuse_lineless_inline_comment(bool dotted) {
    if (dotted)
        return EngineError::value_error(
            "cannot set an inline comment on a dotted table: it has no header line to hold it");
    return EngineError::value_error(
        "cannot set an inline comment on an implicit table: it has no header line to hold it");
}

// Whether a table writes a header is decided by the encoder, which is told whether the table is in
// an array.
Status set_inline_comment(Item& item, std::optional<std::string_view> c, bool in_array) {
    if (Value* value = item.as_value()) return set_inline_comment(*value, c);
    if (Table* table = item.as_table()) {
        // A table's inline comment follows its header: one written without a header has no place
        // for it. Removing one is always possible.
        if (c && !dravine::encode::writes_header(*table, in_array))
            return refuse_lineless_inline_comment(table->dotted);
        return write_inline_comment(table->decor.suffix, c);
    }
    return EngineError::type_error("'" + std::string(item.type_name()) +
                                   "' does not support comments");
}

// The comment after element index is the inline part of its slot; a non-array value has none.
std::optional<std::string> get_array_inline_comment(const Value& value, std::size_t index) {
    const Array* array = value.as_array();
    if (array == nullptr) return std::nullopt;
    return comment_of(PrefixParts::split(array_slot(*array, index)).inline_part);
}

std::optional<std::string> get_array_inline_comment(const Item& item, std::size_t index) {
    const Value* value = item.as_value();
    return value != nullptr ? get_array_inline_comment(*value, index) : std::nullopt;
}

namespace {

// Whether writing `new_inline` over the inline part `now` changes nothing worth a rewrite: the
// same text, or a removal where no comment stands (spaces before a line break stay).
bool keeps_slot(std::string_view now, std::string_view new_inline) {
    // Avoids rewriting a slot when nothing would change, so raw text the edit does not touch stays
    // as it was.
    return now == new_inline || (new_inline.empty() && !comment_of(now));
}

}  // namespace

// new_inline is the raw inline text, as validate_inline_comment returns it; "" removes. A slot " #
// old\n  " with " # new" becomes " # new\n  ".
void set_array_inline_comment(Array& array, std::size_t index, std::string_view new_inline) {
    const std::string_view slot = array_slot(array, index);
    if (keeps_slot(PrefixParts::split(slot).inline_part, new_inline)) return;
    array_write_slot(array, index, PrefixParts::with_inline(slot, new_inline));
}

std::optional<std::string> get_inline_table_inline_comment(const InlineTable& table,
                                                           std::string_view key) {
    const auto pos = table.items.get_index_of(key);
    if (!pos) return std::nullopt;
    return comment_of(PrefixParts::split(table_slot(table, *pos)).inline_part);
}

void set_inline_table_inline_comment(InlineTable& table, std::string_view key,
                                     std::string_view new_inline) {
    // An unknown key is ignored.
    const auto pos = table.items.get_index_of(key);
    if (!pos) return;
    const std::string_view slot = table_slot(table, *pos);
    if (keeps_slot(PrefixParts::split(slot).inline_part, new_inline)) return;
    table_write_slot(table, *pos, PrefixParts::with_inline(slot, new_inline));
}

// Returns the raw first line of a suffix that holds a comment, for example " # c", and clears the
// whole suffix; returns "" and leaves the suffix alone otherwise.
std::string take_value_inline_comment(Value& value) {
    OptionalRaw& suffix = value.decor().suffix;
    const std::string_view text = explicit_text(suffix);
    const std::string_view t = trim(text);
    if (t.empty() || t.front() != '#') return {};
    // Only its own line: a suffix copied from an array element may run on over line breaks.
    std::string taken(text.substr(0, text.find('\n')));
    suffix = RawString();
    return taken;
}

// Returns false and changes nothing when the suffix holds no comment; " # a\n" with " # b" becomes
// " # b\n".
bool replace_value_inline_comment(Value& value, std::string_view new_inline) {
    OptionalRaw& suffix = value.decor().suffix;
    const std::string_view text = explicit_text(suffix);
    const std::string_view t = trim(text);
    if (t.empty() || t.front() != '#') return false;
    // What follows the comment's line (the line break before a closing bracket) stays.
    const std::size_t line_end = text.find('\n');
    std::string kept(new_inline);
    if (line_end != std::string_view::npos) kept += text.substr(line_end);
    suffix = RawString(kept);
    return true;
}

// True when no decor the writer puts around an entry's line, nor the trailing text, holds a line
// break.
bool is_one_line(const InlineTable& table) {
    const auto breaks = [](const OptionalRaw& raw) {
        return explicit_text(raw).find('\n') != std::string_view::npos;
    };
    std::vector<const dravine::Key*> path;
    // The writer puts the last key's leaf decor and every key's dotted decor around a line.
    const bool one_line = dravine::detail::walk_lines(
        table.items, true, path, [&](const std::vector<const dravine::Key*>& keys, const Value& v) {
            for (const dravine::Key* key : keys)
                if (breaks(key->dotted_decor.prefix) || breaks(key->dotted_decor.suffix))
                    return false;
            const dravine::Key& last = *keys.back();
            return !breaks(last.leaf_decor.prefix) && !breaks(last.leaf_decor.suffix) &&
                   !breaks(v.decor().prefix) && !breaks(v.decor().suffix);
        });
    return one_line && explicit_text(table.trailing).find('\n') == std::string_view::npos;
}

// When an empty table's trailing text, written right after "{", has an inline comment and entries
// were added, the text moves to the first key's prefix, which is the text that now follows "{".
void keep_opening_comment(InlineTable& table) {
    if (table.items.size() == 0) return;
    const std::string_view text = explicit_text(table.trailing);
    if (!comment_of(PrefixParts::split(text).inline_part)) return;
    table.items.key_ref(0).leaf_decor.prefix = RawString(text);
    table.trailing = RawString();
}

// Removes the inline part after "{", held by the first key's prefix or, with no entries, by the
// trailing text; "  # c\n  " becomes "\n  ".
void drop_removed_first_comment(InlineTable& table) {
    const bool any = table.items.size() > 0;
    const std::string_view text = any ? explicit_text(table.items.key_ref(0).leaf_decor.prefix)
                                      : explicit_text(table.trailing);
    if (PrefixParts::split(text).inline_part.empty()) return;
    RawString kept(PrefixParts::with_inline(text, ""));
    if (any)
        table.items.key_ref(0).leaf_decor.prefix = std::move(kept);
    else
        table.trailing = std::move(kept);
}

// Only an emptied array is touched: its trailing text then follows "[", and its inline part is
// cleared.
void drop_removed_last_comment(Array& array) {
    if (!array.values.empty()) return;
    const std::string_view text = explicit_text(array.trailing);
    if (PrefixParts::split(text).inline_part.empty()) return;
    array.trailing = RawString(PrefixParts::with_inline(text, ""));
}

// Mirror of array_slot; an index from the last element on writes the trailing text.
void array_write_slot(Array& array, std::size_t index, std::string_view text) {
    if (index + 1 < array.values.size())
        element(array, index + 1)->decor().prefix = RawString(text);
    else
        array.trailing = RawString(text);
}

// The slot is named by the key after it; nullopt means the trailing text, and an unknown key
// writes nothing.
void it_write_slot(InlineTable& table, std::optional<std::string_view> next_key,
                   std::string_view text) {
    if (next_key) {
        if (dravine::Key* key = table.key_mut(*next_key)) key->leaf_decor.prefix = RawString(text);
        return;
    }
    table.trailing = RawString(text);
}

std::vector<std::string> save_inline_comments(const Array& array) {
    return save_inline_comments(array, 0, array.values.size());
}

std::vector<std::string> save_inline_comments(const InlineTable& table) {
    return save_inline_comments(table, 0, table.items.size());
}

// One inline part per slot from first up to end; end <= first gives an empty list.
std::vector<std::string> save_inline_comments(const Array& array, std::size_t first,
                                              std::size_t end) {
    std::vector<std::string> saved;
    saved.reserve(end > first ? end - first : 0);
    for (std::size_t k = first; k < end; ++k)
        saved.push_back(PrefixParts::split(array_slot(array, k)).inline_part);
    return saved;
}

std::vector<std::string> save_inline_comments(const InlineTable& table, std::size_t first,
                                              std::size_t end) {
    std::vector<std::string> saved;
    saved.reserve(end > first ? end - first : 0);
    for (std::size_t k = first; k < end; ++k)
        saved.push_back(PrefixParts::split(table_slot(table, k)).inline_part);
    return saved;
}

// Puts back each saved inline part at slot first + j, rewriting only slots that differ and keeping
// their blocks and indentation.
void restore_inline_comments(Array& array, std::span<const std::string> saved, std::size_t first) {
    for (std::size_t j = 0; j < saved.size(); ++j) {
        const std::size_t k = first + j;
        const std::string_view slot = array_slot(array, k);
        if (PrefixParts::split(slot).inline_part == saved[j]) continue;
        array_write_slot(array, k, PrefixParts::with_inline(slot, saved[j]));
    }
}

// Same as for arrays, in map order; call it with the first index used to save, after the edit.
void restore_inline_comments(InlineTable& table, std::span<const std::string> saved,
                             std::size_t first) {
    for (std::size_t j = 0; j < saved.size(); ++j) {
        const std::size_t k = first + j;
        const std::string_view slot = table_slot(table, k);
        if (PrefixParts::split(slot).inline_part == saved[j]) continue;
        table_write_slot(table, k, PrefixParts::with_inline(slot, saved[j]));
    }
}

}  // namespace comments
