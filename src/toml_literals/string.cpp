/*
 * Picks and writes the TOML quoting for new string values and keys. A builder scans the text once
 * and records quote runs, backslashes, newlines and control bytes. Its `as_default` turns those
 * flags into the plainest style that needs no escapes, where one exists. `write_toml_value` then
 * wraps the text in that style's delimiters, escaping only in the basic forms. `to_toml_string`
 * and `to_toml_key` chain the two steps.
 */
#include "toml_literals/string.hpp"

#include <algorithm>

namespace toml_literals {

namespace {

constexpr bool is_bare_byte(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// An absent style gives an empty delimiter, so a bare key is written with no quotes at all.
std::string_view delimiter(std::optional<QuoteStyle> style) noexcept {
    if (!style) return {};
    switch (*style) {
        case QuoteStyle::LiteralString:
            return "'";
        case QuoteStyle::BasicString:
            return "\"";
        case QuoteStyle::MultiLineLiteralString:
            return "'''";
        case QuoteStyle::MultiLineBasicString:
            return "\"\"\"";
    }
    return {};
}

// Appends the escaped form of `text` for a basic string (multi-line or not).
void write_escaped(std::string_view text, bool multi_line, std::string& out) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::size_t plain_start = 0;
    // Multi-line bodies keep quotes raw until two in a row; a third is escaped so no `"""` appears
    // inside. Trace for `"""`: run goes 0→1→2, then the third quote is escaped and the run resets,
    // giving `""\"`.
    unsigned quote_run = 0;  // unescaped double quotes just written (multi-line only)
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::string_view esc;
        char uesc[6];
        switch (c) {
            case '\b':
                esc = "\\b";
                break;
            case '\t':
                esc = "\\t";
                break;
            case '\f':
                esc = "\\f";
                break;
            case '\r':
                esc = "\\r";
                break;
            case '\\':
                esc = "\\\\";
                break;
            case '\n':
                if (!multi_line) esc = "\\n";
                break;
            case '"':
                if (!multi_line || quote_run == 2) esc = "\\\"";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    uesc[0] = '\\';
                    uesc[1] = 'u';
                    uesc[2] = '0';
                    uesc[3] = '0';
                    uesc[4] = hex[c >> 4];
                    uesc[5] = hex[c & 0xF];
                    esc = std::string_view(uesc, 6);
                }
                break;
        }
        if (esc.empty()) {
            quote_run = c == '"' ? quote_run + 1 : 0;
            continue;
        }
        quote_run = 0;
        // Unescaped bytes since the last escape are copied in one append rather than byte by byte.
        out.append(text.substr(plain_start, i - plain_start));
        out.append(esc);
        plain_start = i + 1;
    }
    out.append(text.substr(plain_start));
}

}  // namespace

TomlStringBuilder::TomlStringBuilder(std::string_view text) noexcept : text_(text) {
    std::size_t single_run = 0;
    std::size_t double_run = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\'') {
            max_single_run_ = std::max(max_single_run_, ++single_run);
        } else {
            single_run = 0;
        }
        if (c == '"') {
            max_double_run_ = std::max(max_double_run_, ++double_run);
        } else {
            double_run = 0;
        }
        if (c == '\\') has_backslash_ = true;
        if (c == '\n') has_newline_ = true;
        // Tab and LF are left out here, so CR sets this flag, while LF is tracked on its own.
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) has_control_ = true;
    }
}

StringStyle TomlStringBuilder::as_default() const noexcept {
    // Styles are tried from plainest to most general. Example: `it's "x"` fails the first two
    // (double and single quotes) and takes multi-line basic, with no LF after the opener.
    if (!has_control_ && !has_backslash_ && max_double_run_ == 0 && !has_newline_)
        return {QuoteStyle::BasicString, false};
    if (!has_control_ && max_single_run_ == 0 && !has_newline_)
        return {QuoteStyle::LiteralString, false};
    // Runs are capped at two because the unescaped forms would read three quotes as the closing
    // delimiter.
    if (!has_control_ && !has_backslash_ && max_double_run_ <= 2)
        return {QuoteStyle::MultiLineBasicString, has_newline_};
    if (!has_control_ && max_single_run_ <= 2)
        return {QuoteStyle::MultiLineLiteralString, has_newline_};
    // Only escaping basic forms remain: control bytes or long runs of both quotes force them, and
    // LFs stay raw in the multi-line form.
    if (has_newline_) return {QuoteStyle::MultiLineBasicString, true};
    return {QuoteStyle::BasicString, false};
}

TomlKeyBuilder::TomlKeyBuilder(std::string_view text) noexcept
    : text_(text), can_be_bare_(!text.empty()) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!is_bare_byte(c)) can_be_bare_ = false;
        if (c == '\'') has_single_quote_ = true;
        if (c == '"') has_double_quote_ = true;
        if (c == '\\') has_backslash_ = true;
        // Keys are single-line, so LF and CR count as control here.
        if ((c < 0x20 && c != '\t') || c == 0x7F) has_control_ = true;
    }
}

std::optional<QuoteStyle> TomlKeyBuilder::as_default() const noexcept {
    if (can_be_bare_) return std::nullopt;
    if (!has_control_ && !has_backslash_ && !has_double_quote_) return QuoteStyle::BasicString;
    // Control bytes can only be escaped, so literal quoting is never chosen for them.
    if (has_control_) return QuoteStyle::BasicString;
    // Reached with a backslash or double quote, which a literal key holds verbatim.
    if (!has_single_quote_) return QuoteStyle::LiteralString;
    return QuoteStyle::BasicString;
}

void write_toml_value(std::string_view text, std::optional<QuoteStyle> style,
                      bool newline_after_open, std::string& out) {
    const std::string_view delim = delimiter(style);
    out.append(delim);
    const bool multi_line = style && (*style == QuoteStyle::MultiLineBasicString ||
                                      *style == QuoteStyle::MultiLineLiteralString);
    if (newline_after_open && multi_line) out.push_back('\n');
    // Literal forms and bare keys are appended verbatim; the builders choose them only when
    // nothing needs escaping.
    if (style && (*style == QuoteStyle::BasicString || *style == QuoteStyle::MultiLineBasicString))
        write_escaped(text, *style == QuoteStyle::MultiLineBasicString, out);
    else
        out.append(text);
    out.append(delim);
}

std::string to_toml_string(std::string_view text) {
    const StringStyle s = TomlStringBuilder(text).as_default();
    std::string out;
    write_toml_value(text, s.style, s.newline_after_open, out);
    return out;
}

std::string to_toml_key(std::string_view key) {
    std::string out;
    write_toml_value(key, TomlKeyBuilder(key).as_default(), false, out);
    return out;
}

}  // namespace toml_literals
