/*
 * Turns a parser error into a failure message and renders it for people. The constructor joins the
 * description with the expected items; display() finds the line and column of the span start in
 * the kept text and draws that line with carets; position() gives character coordinates. TomlSink
 * keeps only the first error of a parse and shares one copy of the text with it.
 */
#include "dravine/toml_error.hpp"

#include <algorithm>

#include "dravine/utf8.hpp"

namespace dravine {

namespace {

void append_expected(std::string& out, const toml_syntax::Expected& e) {
    // Descriptions go in as written; a literal line feed is spelled "newline" so the message stays
    // on one line, and any other token is wrapped in backticks, so "=" shows as `=`.
    if (e.kind == toml_syntax::Expected::Kind::Description) {
        out.append(e.text);
    } else if (e.text == "\n") {
        out.append("newline");
    } else {
        out.push_back('`');
        out.append(e.text);
        out.push_back('`');
    }
}

// Digit count of n, at least 1: 0 and 9 give 1, 10 gives 2, 123 gives 3.
std::size_t decimal_digits(std::size_t n) noexcept {
    std::size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

}  // namespace

TomlError::TomlError(std::shared_ptr<const std::string> text, const toml_syntax::ParseError& error)
    : span_(error.unexpected), message_(error.description), text_(std::move(text)) {
    if (error.expected) {
        message_.append(", expected ");
        // A present but empty expected list reads "expected nothing"; no list at all adds nothing.
        if (error.expected->empty()) {
            message_.append("nothing");
        } else {
            bool first = true;
            for (const auto& e : *error.expected) {
                if (!first) message_.append(", ");
                first = false;
                append_expected(message_, e);
            }
        }
    }
}

std::string TomlError::display() const {
    std::string out;
    if (!span_ || !text_) {
        out.reserve(message_.size() + 1);
        out.append(message_);
        out.push_back('\n');
        return out;
    }
    const std::string_view text = *text_;
    const std::size_t n = text.size();
    const std::size_t s = span_->start;

    std::size_t line_start = 0, line_index = 0, column = 0;
    if (n == 0) {
        column = s;
    } else {
        // p clamps the start to the last byte and over counts the bytes past the end, added to the
        // column later: start 7 in 5-byte text gives p 4 and over 3.
        const std::size_t p = std::min(s, n - 1);
        const std::size_t over = s - p;
        // Searching only before p means a span starting on a line feed belongs to the line that
        // feed ends.
        const std::size_t last_lf = text.substr(0, p).rfind('\n');
        line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
        line_index = static_cast<std::size_t>(
            std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(line_start), '\n'));
        // Characters up to and including the byte at p; when that cuts a character (or the line
        // is no valid UTF-8) the count is in bytes instead.
        if (auto chars = utf8::char_count(text.substr(line_start, p - line_start + 1)))
            column = *chars - 1;
        else
            column = p - line_start;
        column += over;
    }

    std::string_view source_line = text.substr(std::min(line_start, n));
    // The shown line runs from line_start to the next line feed or the end of the text.
    source_line = source_line.substr(0, std::min(source_line.size(), source_line.find('\n')));

    const std::size_t line_no = line_index + 1;
    const std::string line_text = std::to_string(line_no);
    // The gutter is the line number's width plus one, so "12 | " and the bare "   |" lines put
    // their bars in the same place.
    const std::size_t gutter = decimal_digits(line_no) + 1;
    // m is the bytes left on the line from the column; carets follow the span but stop at line
    // end, and at least one is drawn, as for an empty span.
    const std::size_t m = source_line.size() > column ? source_line.size() - column : 0;
    const std::size_t carets = std::max<std::size_t>(1, std::min(span_->len(), m));

    out.reserve(64 + source_line.size() + column + carets + message_.size());
    out.append("TOML parse error at line ").append(line_text);
    out.append(", column ").append(std::to_string(column + 1)).push_back('\n');
    out.append(gutter, ' ').append("|\n");
    out.append(line_text).append(" | ").append(source_line).push_back('\n');
    out.append(gutter, ' ').push_back('|');
    // The column+1 spaces after the bar match " " plus the column, so with column 0 the caret sits
    // under the first source character.
    out.append(column + 1, ' ').append(carets, '^').push_back('\n');
    out.append(message_).push_back('\n');
    return out;
}

std::optional<TextPosition> TomlError::position() const noexcept {
    if (!span_ || !text_) return std::nullopt;
    const std::string_view text = *text_;
    const std::size_t start = span_->start;
    const std::string_view before = text.substr(0, std::min(start, text.size()));
    const std::size_t beyond = start - before.size();
    // Every byte but a continuation byte starts a character.
    auto chars = [](std::string_view part) {
        return static_cast<std::size_t>(std::count_if(part.begin(), part.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    };
    const std::size_t last_lf = before.rfind('\n');
    const std::size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
    return TextPosition{
        .offset = chars(before) + beyond,
        .line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1,
        .column = chars(before.substr(line_start)) + beyond + 1,
    };
}

void TomlSink::report_error(toml_syntax::ParseError error) {
    // Later reports are dropped, so the first problem found is the one returned.
    if (first_) return;
    // The sink holds only a view of the text, so it is copied here, once, to let the error outlive
    // the caller's buffer.
    if (!copy_) copy_ = std::make_shared<const std::string>(text_);
    first_.emplace(copy_, error);
}

}  // namespace dravine
