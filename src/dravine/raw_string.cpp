/*
 * Implements the out-of-line parts of RawString and of the decor and written-form types: turning a
 * span of the parsed source into owned text, writing texts with carriage returns left out,
 * comparing texts, and building debug strings. Every span is read through checked_slice, which
 * hands a span outside the source to span_outside_source. Writing a text picks between its owned
 * bytes, the source bytes a span covers, and a default given by the caller.
 */
#include "dravine/raw_string.hpp"

#include <charconv>

namespace dravine {

std::string debug_span(Span span) {
    return std::to_string(span.start) + ".." + std::to_string(span.end);
}

// The message carries the whole source so that the bad span can be placed in it.
void span_outside_source(std::string_view source, Span span) {
    std::string message = "span " + debug_span(span) + " should be in input:\n```\n";
    message.append(source);
    message.append("\n```");
    ordmap::internal_failure(std::move(message));
}

// Appends the runs between carriage returns: "a\r\nb" gives "a", then "\nb", so "a\nb".
void append_without_cr_slow(std::string& out, std::string_view text) {
    std::size_t from = 0;
    for (std::size_t cr = text.find('\r'); cr != std::string_view::npos;
         cr = text.find('\r', from)) {
        out.append(text.substr(from, cr - from));
        from = cr + 1;
    }
    out.append(text.substr(from));
}

void RawString::despan_span(std::string_view source) {
    const Span span = span_value();
    // An empty span becomes Empty without the source being looked at, so its positions are never
    // checked.
    if (span.start == span.end) {
        reset();
        return;
    }
    // Sliced before reset: a bad span fails here and leaves the text as it was.
    std::string_view text = checked_slice(source, span);
    reset();
    if constexpr (std::endian::native == std::endian::little) {
        // A short text with a word of source from its start: one load, masked, instead of a
        // byte at a time.
        if (text.size() <= kInline && source.size() - span.start >= sizeof(std::uint64_t)) {
            std::uint64_t bytes;
            std::memcpy(&bytes, source.data() + span.start, sizeof bytes);
            const std::uint64_t mask = (std::uint64_t{1} << (8 * text.size())) - 1;
            w_ = kInlineTag | (std::uint64_t{text.size()} << 3) | ((bytes & mask) << 8);
            return;
        }
    }
    assign(text);
}

void RawString::encode_with_default(std::string& out, std::optional<std::string_view> source,
                                    std::string_view default_text) const {
    switch (kind()) {
        // Empty writes nothing, even when a default is given.
        case Kind::Empty:
            return;
        case Kind::Owned:
            append_without_cr(out, owned_text());
            return;
        case Kind::SourceSpan:
            if (source) {
                append_without_cr(out, checked_slice(*source, span_value()));
            } else {
                append_without_cr(out, default_text);
            }
            return;
    }
}

// Spans compare by position, not by the text they cover. Inline and heap texts are both Owned and
// compare by their bytes.
bool operator==(const RawString& a, const RawString& b) noexcept {
    if (a.kind() != b.kind()) return false;
    if (a.is_owned()) return a.owned_text() == b.owned_text();
    if (a.is_span()) return a.span_value() == b.span_value();
    return true;
}

std::string debug_quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\u{";
                    if (byte >= 0x10) out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                    out += '}';
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string RawString::debug() const {
    switch (kind()) {
        case Kind::Empty:
            return "empty";
        case Kind::Owned:
            return debug_quoted(owned_text());
        case Kind::SourceSpan:
            return debug_span(span_value());
    }
    return {};
}

void Decor::prefix_encode(std::string& out, std::optional<std::string_view> source,
                          std::string_view default_text) const {
    // An unset side writes the default as given, carriage returns included; a set side goes
    // through encode_with_default.
    if (prefix) {
        prefix->encode_with_default(out, source, default_text);
    } else {
        out.append(default_text);
    }
}

void Decor::suffix_encode(std::string& out, std::optional<std::string_view> source,
                          std::string_view default_text) const {
    if (suffix) {
        suffix->encode_with_default(out, source, default_text);
    } else {
        out.append(default_text);
    }
}

std::string Decor::debug() const {
    auto side = [](const OptionalRaw& s) { return s ? s->debug() : std::string("\"default\""); };
    return "Decor { prefix: " + side(prefix) + ", suffix: " + side(suffix) + " }";
}

void Repr::encode(std::string& out, std::string_view source) const {
    // Unlike encode_with_default, an unset raw text falls through both branches and writes
    // nothing.
    if (auto span = raw.span()) {
        append_without_cr(out, checked_slice(source, *span));
    } else if (auto text = raw.as_str()) {
        append_without_cr(out, *text);
    }
}

void write_default_repr(std::string& out, std::int64_t value) {
    // 24 bytes hold any int64, whose longest form is 20 characters including the sign.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void write_default_repr(std::string& out, bool value) {
    out.append(value ? "true" : "false");
}

void write_default_repr(std::string& out, const toml_dates::Datetime& value) {
    value.fmt_to(out);
}

}  // namespace dravine
