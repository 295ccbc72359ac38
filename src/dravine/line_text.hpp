#pragma once

// The text between lines of a document: whole lines, each ending in "\n" (blank lines and comment
// lines), then the indentation of the line it stands before. An entry owns the comment lines
// directly above its line; what stands before them up to the last blank line is not its own. The
// first comment lines of a file are the file's, never its first entry's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dravine::line_text {

// Whether the line (without its line feed) holds nothing but white space.
bool is_blank_line(std::string_view line);
// The length of the whole blank lines the text starts with, `most` of them at the most.
std::size_t leading_blank_length(std::string_view text, std::size_t most = SIZE_MAX);
// Whether the text's first line is a whole blank line.
bool starts_with_blank_line(std::string_view text);
std::string_view without_leading_blank_lines(std::string_view text);
// The number of whole blank lines the text ends with.
std::size_t trailing_blank_lines(std::string_view text);
std::string_view without_trailing_blank_lines(std::string_view text);

// The text before an entry's line up to its last blank line, that line included: what is not
// the entry's own ("" without a blank line).
std::string_view not_own(std::string_view prefix);
// The same part when it holds a comment, else "".
std::string_view not_owned_part(std::string_view prefix);
// The file's block in the text before its first line (or in the whole text of a file of comment
// lines alone): the part that is not the first entry's own when it holds a comment, else the
// comment lines the text starts with when no blank line parts them; "" otherwise.
std::string_view file_block(std::string_view text);

// The length of the comment lines the text starts with, up to a blank line or any other line.
std::size_t leading_comment_lines(std::string_view text);

// `kept` put before `next`, the text written after it in its place. Where kept ends in blank
// lines and next starts with some, one set stays: the longer.
std::string put_before(std::string_view kept, std::string_view next);

}  // namespace dravine::line_text
