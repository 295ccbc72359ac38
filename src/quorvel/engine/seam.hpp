#pragma once

// The text where removed lines stood. A removed entry takes its own lines: its line, or its
// header and body, and the comment lines directly above it. What stood before those comment
// lines up to the last blank line is not its own: comment lines there stay, and the blank lines
// around the entry keep their shape, so that a blank line that parted two groups still does.
// The first comment lines of a file are the file's, never its first entry's.
//
// Texts here are the raw text before a line: whole lines, each ending in "\n", then the
// indentation of the line itself.

#include <cstddef>
#include <string>
#include <string_view>

namespace seam {

// Whether the line (without its line feed) holds nothing but white space.
bool is_blank_line(std::string_view line);
// Whether the text's first line is a whole blank line.
bool starts_with_blank_line(std::string_view text);
std::string_view without_leading_blank_lines(std::string_view text);

// The text before an entry's line up to its last blank line, that line included: what is not
// the entry's own ("" without a blank line).
std::string_view not_own(std::string_view prefix);
// The same part when it holds a comment, else "".
std::string_view not_owned_part(std::string_view prefix);
// The comment lines at the start of a file, when `prefix` stands before its first line: the part
// that is not the first entry's own when it holds a comment, else every line of a text that
// starts with a comment line; "" otherwise.
std::string_view file_block(std::string_view prefix);

// `kept` put before `next`, the text written after it in its place. Where kept ends in blank
// lines and next starts with some, one set stays: the longer.
std::string put_before(std::string_view kept, std::string_view next);

// One stretch of removed lines with nothing that stays between them, seen in written order.
class Seam {
  public:
    // The text before the stretch's first line; `at_start`: nothing that stays is written
    // before it.
    Seam(std::string_view first, bool at_start);
    // The text before a later line of the stretch that stands alone (a header, or a line among
    // lines that stay): only its comment lines that are not that line's own stay.
    void add(std::string_view later);

    // What the stretch leaves of the file's first comment lines, for the start of the document.
    const std::string& file_block() const { return file_; }
    // The comment lines directly above the stretch's first line: that line's own.
    const std::string& first_own() const { return own_; }
    // Whether comment lines of the text before the stretch stay.
    bool keeps_comment() const { return kept_.find('#') != std::string::npos; }
    // What is written after the stretch. Blank lines alone stay only where they still part two
    // groups: between lines of one body or between tables, not after the last line of a body,
    // nor at the document's end, where nothing at all follows the comment lines that stay.
    enum class Next { Between, AfterBody, End };
    // The text to write in place of `next`, the text before what is written after the stretch.
    std::string close(std::string_view next, Next where) const;

  private:
    std::string file_;
    std::string kept_;
    std::string own_;
    bool strip_;  // the document must not start with blank lines it did not start with
};

}  // namespace seam
