/*
 * Gathers the comment and blank text that stays from a stretch of removed lines and decides what
 * is written in place of the text that follows.
 */
#include "quorvel/engine/seam.hpp"

#include "dravine/line_text.hpp"

namespace seam {

namespace line_text = dravine::line_text;

Seam::Seam(std::string_view first)
    : kept_(line_text::not_own(first)), own_(first.substr(kept_.size())) {}

void Seam::add(std::string_view later) {
    const std::string_view part = line_text::not_owned_part(later);
    if (!part.empty()) kept_ = line_text::put_before(kept_, part);
}

std::string Seam::close(std::string_view next, Next where) const {
    const bool comment = kept_.find('#') != std::string::npos;
    // With nothing kept, or only blank lines kept after a body, the following text stands
    // unchanged.
    if (kept_.empty() || (where == Next::AfterBody && !comment)) return std::string(next);
    if (where == Next::End && next.empty())
        return std::string(line_text::without_trailing_blank_lines(kept_));
    return line_text::put_before(kept_, next);
}

}  // namespace seam
