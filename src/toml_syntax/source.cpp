/*
 * Looks up the raw slice under a span, or under an event's span and quote, and refuses reversed
 * spans and ends that lie past the text or inside a UTF-8 character.
 */
#include "toml_syntax/source.hpp"

#include "toml_syntax/event.hpp"

namespace toml_syntax {

std::optional<Raw> Source::get(Span span, std::optional<QuoteStyle> quote) const noexcept {
    if (span.end < span.start) return std::nullopt;
    if (!is_char_boundary(text_, span.start) || !is_char_boundary(text_, span.end)) {
        return std::nullopt;
    }
    return Raw{text_.substr(span.start, span.end - span.start), span, quote};
}

std::optional<Raw> Source::get(const Event& event) const noexcept {
    return get(event.span, event.quote);
}

}  // namespace toml_syntax
