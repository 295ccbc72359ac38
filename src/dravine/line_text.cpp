/*
 * Line-level helpers for decor text. They tell blank lines (spaces, tabs and carriage returns
 * only) and comment lines apart, measure or strip runs of blank lines at either end of a text, and
 * cut a prefix at its last blank line. Most return offsets or views into their input; put_before
 * builds a new string joining two texts without stacking blank lines at the seam.
 */
#include "dravine/line_text.hpp"

namespace dravine::line_text {

namespace {

// Whether the line (without its line feed) is a comment line.
bool is_comment_line(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t");
    return start != std::string_view::npos && line[start] == '#';
}

}  // namespace

// An empty line is blank, and a carriage return is allowed so that CRLF blank lines count too.
bool is_blank_line(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Counts only lines ended by a line feed, at most `most` of them: for "\n  \n# c\n" it returns 4,
// stopping at the comment line.
std::size_t leading_blank_length(std::string_view text, std::size_t most) {
    std::size_t end = 0;
    for (std::size_t nl; most > 0 && (nl = text.find('\n', end)) != std::string_view::npos;
         end = nl + 1, --most) {
        if (!is_blank_line(text.substr(end, nl - end))) break;
    }
    return end;
}

bool starts_with_blank_line(std::string_view text) {
    return leading_blank_length(text) > 0;
}

std::string_view without_leading_blank_lines(std::string_view text) {
    return text.substr(leading_blank_length(text));
}

// Counts blank lines before the final line feeds, not the last non-blank line itself: "a\n\n\n"
// gives 2.
std::size_t trailing_blank_lines(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
        const std::size_t nl = text.rfind('\n');
        const std::string_view line = nl == std::string_view::npos ? text : text.substr(nl + 1);
        if (!is_blank_line(line)) break;
        ++count;
        text.remove_suffix(line.size());
    }
    return count;
}

// Keeps the line feed that ends the last non-blank line: "a\n\n\n" becomes "a\n".
std::string_view without_trailing_blank_lines(std::string_view text) {
    while (!text.empty() && text.back() == '\n') {
        const std::size_t nl = text.substr(0, text.size() - 1).rfind('\n');
        const std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
        if (!is_blank_line(text.substr(start, text.size() - 1 - start))) break;
        text = text.substr(0, start);
    }
    return text;
}

// For "# a\n\n# b\n" it returns "# a\n\n", leaving out the lines after the last blank line.
std::string_view not_own(std::string_view prefix) {
    std::size_t end = 0;
    for (std::size_t start = 0, nl; (nl = prefix.find('\n', start)) != std::string_view::npos;
         start = nl + 1) {
        if (is_blank_line(prefix.substr(start, nl - start))) end = nl + 1;
    }
    return prefix.substr(0, end);
}

std::string_view not_owned_part(std::string_view prefix) {
    const std::string_view part = not_own(prefix);
    // Only comments and white space stand between lines.
    return part.find('#') != std::string_view::npos ? part : std::string_view();
}

std::string_view file_block(std::string_view text) {
    if (const std::string_view part = not_owned_part(text); !part.empty()) return part;
    const std::size_t nl = text.find('\n');
    if (!is_comment_line(text.substr(0, nl))) return {};
    // With no blank line in it, every whole line is a comment line; so is the rest of a file of
    // comments alone, while before a line the rest is that line's indentation.
    const std::size_t end = text.rfind('\n') + 1;
    return is_comment_line(text.substr(end)) ? text : text.substr(0, end);
}

// A byte length, not a line count, including each comment line's line feed.
std::size_t leading_comment_lines(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        if (!is_comment_line(text.substr(at, end - at))) break;
        at = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return at;
}

// Drops from next at most as many leading blank lines as kept ends with, so the seam keeps the
// longer run: "a\n\n" and "\n\nb" give two blank lines.
std::string put_before(std::string_view kept, std::string_view next) {
    next.remove_prefix(leading_blank_length(next, trailing_blank_lines(kept)));
    std::string joined;
    joined.reserve(kept.size() + next.size());
    joined.append(kept).append(next);
    return joined;
}

}  // namespace dravine::line_text
