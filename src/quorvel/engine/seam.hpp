#pragma once

// The text where removed lines stood. A removed entry takes its own lines: its line, or its
// header and body, and the comment lines directly above it. What stood before those comment
// lines up to the last blank line is not its own: comment lines there stay, and the blank lines
// around the entry keep their shape, so that a blank line that parted two groups still does.
// (The writer drops blank lines that come to stand at the very start of the document.)
//
// Texts here are the raw text before a line: whole lines, each ending in "\n", then the
// indentation of the line itself.

#include <string>
#include <string_view>

namespace seam {

// One stretch of removed lines with nothing that stays between them, seen in written order.
class Seam {
  public:
    // The text before the stretch's first line.
    explicit Seam(std::string_view first);
    // The text before a later line of the stretch that stands alone (a header, or a line among
    // lines that stay): only its comment lines that are not that line's own stay.
    void add(std::string_view later);

    // The comment lines directly above the stretch's first line: that line's own.
    const std::string& first_own() const { return own_; }
    // What is written after the stretch. Blank lines alone stay only where they still part two
    // groups: between lines of one body, between tables, before the comment lines that end the
    // document; not after the last line of a body, nor at the very end of the document.
    enum class Next { Between, AfterBody, End };
    // The text to write in place of `next`, the text before what is written after the stretch.
    std::string close(std::string_view next, Next where) const;

  private:
    std::string kept_;
    std::string own_;
};

}  // namespace seam
