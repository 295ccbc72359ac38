#include "quorvel/engine/seam.hpp"

namespace seam {

namespace {

// The length of the text's leading blank lines.
std::size_t leading_blank_length(std::string_view text) {
    std::size_t end = 0;
    for (std::size_t nl; (nl = text.find('\n', end)) != std::string_view::npos; end = nl + 1) {
        if (!is_blank_line(text.substr(end, nl - end))) break;
    }
    return end;
}

// The text without the whole blank lines it ends with.
std::string_view without_trailing_blank_lines(std::string_view text) {
    while (!text.empty() && text.back() == '\n') {
        const std::size_t nl = text.substr(0, text.size() - 1).rfind('\n');
        const std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
        if (!is_blank_line(text.substr(start, text.size() - 1 - start))) break;
        text = text.substr(0, start);
    }
    return text;
}

// The number of blank lines the text ends with (whole lines only).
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

}  // namespace

bool is_blank_line(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

bool starts_with_blank_line(std::string_view text) {
    return leading_blank_length(text) > 0;
}

std::string_view without_leading_blank_lines(std::string_view text) {
    return text.substr(leading_blank_length(text));
}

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
    // Only comments and white space stand before a line.
    return part.find('#') != std::string_view::npos ? part : std::string_view();
}

std::string_view file_block(std::string_view prefix) {
    if (const std::string_view part = not_owned_part(prefix); !part.empty()) return part;
    const std::size_t nl = prefix.find('\n');
    if (nl == std::string_view::npos) return {};
    const std::size_t start = prefix.find_first_not_of(" \t");
    if (start >= nl || prefix[start] != '#') return {};
    // With no blank line in it, every line is a comment line.
    return prefix.substr(0, prefix.rfind('\n') + 1);
}

std::string put_before(std::string_view kept, std::string_view next) {
    std::size_t blanks = trailing_blank_lines(kept);
    while (blanks-- > 0) {
        const std::size_t nl = next.find('\n');
        if (nl == std::string_view::npos || !is_blank_line(next.substr(0, nl))) break;
        next.remove_prefix(nl + 1);
    }
    std::string joined;
    joined.reserve(kept.size() + next.size());
    joined.append(kept).append(next);
    return joined;
}

Seam::Seam(std::string_view first, bool at_start) {
    if (at_start) file_ = seam::file_block(first);
    first.remove_prefix(file_.size());
    kept_ = not_own(first);
    own_ = first.substr(kept_.size());
    // A file that began with a blank line goes on beginning with one; after its first comment
    // lines, the next line follows them as the removed one did.
    strip_ = at_start && (!file_.empty() || !starts_with_blank_line(kept_));
}

void Seam::add(std::string_view later) {
    const std::string_view part = not_owned_part(later);
    if (!part.empty()) kept_ = put_before(kept_, part);
}

std::string Seam::close(std::string_view next, Next where) const {
    const bool keep = !kept_.empty() && (where == Next::Between || keeps_comment());
    const std::string_view kept =
        where == Next::End && next.empty() ? without_trailing_blank_lines(kept_) : kept_;
    std::string text = keep ? put_before(kept, next) : std::string(next);
    if (strip_) text.erase(0, leading_blank_length(text));
    return text;
}

}  // namespace seam
