#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "dravine/parser.hpp"
#include "toml_syntax/decoder.hpp"

namespace dravine::parser {

namespace {

using toml_syntax::ParseError;

void extend(std::optional<Span>& run, Span span) noexcept {
    if (run)
        run->end = span.end;
    else
        run = span;
}

// The text between a separator's end and a closer's start (a position when reversed, which only
// recovery after a reported error can produce).
Span between(std::size_t from, std::size_t to) noexcept {
    return from <= to ? Span{from, to} : Span::at(to);
}

template <class T>
Value scalar(T value, Span written, const Context& cx) {
    Formatted<T> f(std::move(value));
    f.repr = written_form(cx, written);
    return Value(std::move(f));
}

// A string value, built in place.
Value string_scalar(std::string_view text, Span written, const Context& cx) {
    Value v{Formatted<CompactString>(CompactString(text))};
    v.get_if<Formatted<CompactString>>()->repr = written_form(cx, written);
    return v;
}

Value string_scalar(const toml_syntax::DecodedText& text, Span written, const Context& cx) {
    return string_scalar(text.view(), written, cx);
}

// The bytes a one-line string holds as they are, as the string decoders define them: for a
// basic string all but controls (tab aside), the quote and the backslash; for a literal string
// all but controls (tab aside) and the quote.
struct PlainBytes {
    bool basic[256];
    bool literal[256];
};
constexpr PlainBytes kPlain = [] {
    PlainBytes t{};
    for (int c = 0; c < 256; ++c) {
        t.basic[c] = c == '\t' || c == ' ' || c == '!' || (c >= 0x23 && c <= 0x5B) ||
                     (c >= 0x5D && c <= 0x7E) || c >= 0x80;
        t.literal[c] =
            c == '\t' || (c >= 0x20 && c <= 0x26) || (c >= 0x28 && c <= 0x7E) || c >= 0x80;
    }
    return t;
}();

// The content of a one-line string whose every byte stands for itself, between its quotes.
std::optional<std::string_view> plain_string(std::string_view raw, char quote,
                                             const bool (&plain)[256]) noexcept {
    if (raw.size() < 2 || raw.front() != quote || raw.back() != quote) return std::nullopt;
    const std::string_view content = raw.substr(1, raw.size() - 2);
    for (const char c : content)
        if (!plain[static_cast<unsigned char>(c)]) return std::nullopt;
    return content;
}

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// A decimal integer of up to 18 digits, without underscores or a leading zero, after at most
// one sign: its value, exact in 64 bits.
std::optional<std::int64_t> plain_integer(std::string_view raw) noexcept {
    std::size_t i = raw.empty() || (raw[0] != '+' && raw[0] != '-') ? 0 : 1;
    const std::size_t digits = raw.size() - i;
    if (digits == 0 || digits > 18 || (raw[i] == '0' && digits > 1)) return std::nullopt;
    std::int64_t v = 0;
    for (; i < raw.size(); ++i) {
        if (!is_digit(raw[i])) return std::nullopt;
        v = v * 10 + (raw[i] - '0');
    }
    return raw[0] == '-' ? -v : v;
}

// Whether the text is a float with digits on both sides of any dot and any exponent, no
// underscores, no leading zero, after at most one sign.
bool is_plain_float(std::string_view raw) noexcept {
    std::size_t i = raw.empty() || (raw[0] != '+' && raw[0] != '-') ? 0 : 1;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < raw.size() && is_digit(raw[i]))
            ++i;
        return i - from;
    };
    const std::size_t start = i;
    const std::size_t mantissa = digits();
    if (mantissa == 0 || (raw[start] == '0' && mantissa > 1)) return false;
    bool fraction_or_exponent = false;
    if (i < raw.size() && raw[i] == '.') {
        ++i;
        if (digits() == 0) return false;
        fraction_or_exponent = true;
    }
    if (i < raw.size() && (raw[i] == 'e' || raw[i] == 'E')) {
        ++i;
        if (i < raw.size() && (raw[i] == '+' || raw[i] == '-')) ++i;
        if (digits() == 0) return false;
        fraction_or_exponent = true;
    }
    return fraction_or_exponent && i == raw.size();
}

void report(Context& cx, std::optional<Span> context, std::optional<Span> unexpected,
            std::string description) {
    cx.sink.report_error(ParseError{context, unexpected, std::move(description), std::nullopt});
}

// Any character after at most one leading sign that is not an ASCII letter: the text was a
// number too large, not "inf".
bool is_overflowed_number(std::string_view text) noexcept {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return true;
    return false;
}

Value build(const Event& e, Context& cx) {
    switch (e.kind) {
        case EventKind::ArrayOpen:
            return array::on_array(e, cx);
        case EventKind::InlineTableOpen:
            return inline_table::on_inline_table(e, cx);
        default:
            return value::on_scalar(e, cx);
    }
}

// Containers are sized from the events ahead, looking no further than this: the look-ahead
// must stay cheap for large or deeply nested containers, which simply grow.
constexpr std::size_t kLookAhead = 128;

bool is_value_start(EventKind k) noexcept {
    return k == EventKind::Scalar || k == EventKind::ArrayOpen || k == EventKind::InlineTableOpen;
}

bool is_blank(EventKind k) noexcept {
    return k == EventKind::Whitespace || k == EventKind::Comment || k == EventKind::Newline;
}

void despan_entries(ItemMap& items, std::string_view source) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        items.key_ref(i).despan(source);
        if (Value* v = items.value_at(i).as_value()) despan_closed_value(*v, source);
    }
}

// A container just closed: its children's texts become owned while they are still in cache.
void despan_children(Array& array, std::string_view source) {
    for (Item& item : array.values)
        if (Value* v = item.as_value()) despan_closed_value(*v, source);
}
void despan_children(InlineTable& table, std::string_view source) {
    despan_entries(table.items, source);
}

}  // namespace

void despan_closed_value(Value& value, std::string_view source) {
    if (Array* a = value.as_array()) {
        a->span.reset();
        a->decor.despan(source);
        a->trailing.despan(source);
    } else if (InlineTable* t = value.as_inline_table()) {
        t->span.reset();
        t->decor.despan(source);
        t->trailing.despan(source);
        // Filled through dotted keys, never closed on its own.
        if (t->implicit) despan_entries(t->items, source);
    } else {
        std::visit(
            [&](auto& alt) {
                if constexpr (requires { alt.repr; }) alt.despan(source);
            },
            value.variant());
    }
}

namespace value {

Value value(Context& cx) {
    const Event* e = cx.events.next();
    if (e && is_value_start(e->kind)) return build(*e, cx);
    // Only after a reported error: the grammar supplies a value event even for a missing value.
    return scalar<std::int64_t>(0, Span::at(0), cx);
}

Value on_scalar(const Event& e, Context& cx) {
    // The most common scalars need no decoding and can have no error: read straight from the
    // text, anything else is left to the decoders.
    const std::string_view source = cx.source.text();
    if (e.span.start <= e.span.end && e.span.end <= source.size()) {
        const std::string_view text = source.substr(e.span.start, e.span.end - e.span.start);
        if (!e.quote) {
            if (text == "true") return scalar<bool>(true, e.span, cx);
            if (text == "false") return scalar<bool>(false, e.span, cx);
            if (const auto i = plain_integer(text)) return scalar<std::int64_t>(*i, e.span, cx);
            if (is_plain_float(text)) {
                const std::optional<double> f = toml_syntax::parse_float(text);
                if (f && std::isfinite(*f)) return scalar<double>(*f, e.span, cx);
            }
        } else if (*e.quote == toml_syntax::QuoteStyle::BasicString) {
            if (const auto s = plain_string(text, '"', kPlain.basic))
                return string_scalar(*s, e.span, cx);
        } else if (*e.quote == toml_syntax::QuoteStyle::LiteralString) {
            if (const auto s = plain_string(text, '\'', kPlain.literal))
                return string_scalar(*s, e.span, cx);
        }
    }
    const toml_syntax::Raw raw =
        cx.source.get(e).value_or(toml_syntax::Raw{{}, Span::at(e.span.start), e.quote});
    toml_syntax::DecodedText text;
    const toml_syntax::ScalarKind kind = raw.decode_scalar(text, cx.sink);
    using Tag = toml_syntax::ScalarKind::Tag;
    switch (kind.tag) {
        case Tag::String:
            return string_scalar(std::move(text), e.span, cx);
        case Tag::Boolean:
            return scalar<bool>(kind.boolean_value(), e.span, cx);
        case Tag::DateTime: {
            auto parsed = Datetime::from_str(text.view());
            if (auto* dt = std::get_if<Datetime>(&parsed)) return scalar<Datetime>(*dt, e.span, cx);
            report(cx, std::nullopt, e.span,
                   std::get<toml_dates::DatetimeParseError>(parsed).fmt());
            return scalar<Datetime>(Datetime{}, e.span, cx);
        }
        case Tag::Float: {
            const std::optional<double> f = toml_syntax::parse_float(text.view());
            if (!f) {
                report(cx, std::nullopt, e.span, "invalid float");
                return scalar<double>(std::numeric_limits<double>::quiet_NaN(), e.span, cx);
            }
            if (std::isinf(*f) && is_overflowed_number(text.view()))
                report(cx, std::nullopt, e.span, "floating-point number overflowed");
            return scalar<double>(*f, e.span, cx);
        }
        case Tag::Integer: {
            const std::optional<std::int64_t> i =
                toml_syntax::parse_integer(text.view(), kind.radix());
            if (!i) {
                report(cx, std::nullopt, e.span, "integer number overflowed");
                return scalar<std::int64_t>(std::numeric_limits<std::int64_t>::max(), e.span, cx);
            }
            return scalar<std::int64_t>(*i, e.span, cx);
        }
    }
    return string_scalar(std::move(text), e.span, cx);
}

}  // namespace value

namespace array {

Value on_array(const Event& open, Context& cx) {
    Events& ev = cx.events;
    // The container's own record is allocated before its children, so that the tree lies in
    // memory in the order it is walked.
    Value result{Array()};
    Array& arr = *result.as_array();
    arr.values.reserve(ev.count_ahead(Events::bit(EventKind::Scalar) |
                                          Events::bit(EventKind::ArrayOpen) |
                                          Events::bit(EventKind::InlineTableOpen),
                                      false, kLookAhead));
    std::optional<Span> prefix, suffix;
    // Set, with the end of "[" ("{") or of the last comma, until an element arrives.
    bool after_sep = true;
    std::size_t after_pos = open.span.end;
    // The element read last, until its separator: stored at once, decorated when it ends.
    Value* pending = nullptr;

    auto finish_value = [&](std::size_t pos) {
        if (!pending) return;
        Decor& d = pending->decor();
        d.prefix = owned_text(cx, prefix.value_or(Span::at(pos)));
        d.suffix = owned_text(cx, suffix.value_or(Span::at(pos)));
        prefix.reset();
        suffix.reset();
        pending = nullptr;
    };

    while (const Event* e = ev.peek()) {
        if (is_value_start(e->kind)) {
            ev.next();
            pending = arr.values.emplace_back(build(*e, cx)).as_value();
            after_sep = false;
            if (!prefix) prefix = Span::at(e->span.start);
        } else if (is_blank(e->kind)) {
            ev.next();
            extend(pending ? suffix : prefix, e->span);
        } else if (e->kind == EventKind::ValueSep) {
            ev.next();
            finish_value(e->span.start);
            after_sep = true;
            after_pos = e->span.end;
        } else if (e->kind == EventKind::ArrayClose) {
            ev.next();
            finish_value(e->span.start);
            arr.trailing_comma = after_sep && !arr.values.empty();
            arr.trailing = owned_text(
                cx, after_sep ? between(after_pos, e->span.start) : Span::at(e->span.start));
            set_span(cx, arr.span, Span{open.span.start, e->span.end});
            if (cx.keep_spans) despan_children(arr, cx.source.text());
            return result;
        } else if (e->kind == EventKind::Error) {
            ev.next();
        } else {
            break;  // no closing bracket: only after a reported error
        }
    }
    return result;
}

}  // namespace array

namespace inline_table {

Value on_inline_table(const Event& open, Context& cx) {
    Events& ev = cx.events;
    // Allocated before its children, as an array is.
    Value result{InlineTable()};
    InlineTable& table = *result.as_inline_table();
    table.items.reserve(ev.count_ahead(Events::bit(EventKind::KeyValSep), false, kLookAhead));
    std::optional<Span> prefix, suffix;
    // Set, with the end of "[" ("{") or of the last comma, until an element arrives.
    bool after_sep = true;
    std::size_t after_pos = open.span.end;
    // The key of the entry being read, when `has_key` and the entry is not yet `placed` (a placed
    // entry's key is in the table, and one read straight through never passes by here); the path
    // itself is kept from entry to entry so that its storage is reused.
    std::optional<KeyPath> pending_key;
    bool has_key = false;
    bool seen_eq = false;
    std::optional<Value> pending_value;
    // The entry of a plain key not yet in the table is stored when its value starts, and the
    // value built in its place (a value is large); a dotted or repeated key waits for the end.
    Value* placed = nullptr;

    // Stores the pending entry (through the implicit tables of a dotted key); false when it was
    // dropped after an error.
    auto store = [&](KeyPath& path, Value& value) {
        InlineTable* target = &table;
        for (Key& segment : path.parents) {
            const Span seg_span = key_span(segment);
            const auto i = target->items.get_index_of(segment.get());
            if (!i) {
                InlineTable child;
                set_span(cx, child.span, seg_span);
                child.implicit = true;
                child.dotted = true;
                Item& slot =
                    target->items.entry(std::move(segment)).insert(Item(Value(std::move(child))));
                target = slot.as_inline_table();
                continue;
            }
            Item& item = target->items.value_at(*i);
            InlineTable* child = item.as_inline_table();
            if (child && child->implicit) {
                target = child;
                continue;
            }
            if (child)
                report(cx, std::nullopt, seg_span, "duplicate key");
            else
                report(cx, item.span(), seg_span,
                       "cannot extend value of type " + std::string(item.type_name()) +
                           " with a dotted key");
            return;
        }
        const Span last_span = key_span(path.last);
        const auto [pos, added] =
            target->items.insert_if_absent(std::move(path.last), std::move(value));
        if (!added) report(cx, key_span(target->items.key_ref(pos)), last_span, "duplicate key");
    };

    auto finish_value = [&](std::size_t pos) {
        seen_eq = false;
        if (has_key && (placed || pending_value)) {
            Decor& d = placed ? placed->decor() : pending_value->decor();
            d.prefix = owned_text(cx, prefix.value_or(Span::at(pos)));
            d.suffix = owned_text(cx, suffix.value_or(Span::at(pos)));
            prefix.reset();
            suffix.reset();
            if (!placed) store(*pending_key, *pending_value);
        }
        placed = nullptr;
        has_key = false;
        pending_value.reset();
    };

    auto kind_at = [&](std::size_t ahead, EventKind kind) -> const Event* {
        const Event* e = ev.peek(ahead);
        return e && e->kind == kind ? e : nullptr;
    };
    // Reads an entry of the common shape, [ws] key [ws] "=" [ws] value [ws] followed by "," or
    // "}", straight through, leaving the state the loop below would have; true when it ended
    // with its comma. Anything else is left to the loop, from where this stopped.
    auto plain_entry = [&]() -> bool {
        std::size_t i = 0;
        const Event* ws_key = kind_at(i, EventKind::Whitespace);
        if (ws_key) ++i;
        const Event* key_event = kind_at(i++, EventKind::SimpleKey);
        if (!key_event) return false;
        const Event* ws_eq = kind_at(i, EventKind::Whitespace);
        if (ws_eq) ++i;
        const Event* eq = kind_at(i++, EventKind::KeyValSep);
        if (!eq) return false;
        const Event* ws_value = kind_at(i, EventKind::Whitespace);
        if (ws_value) ++i;
        const Event* start = ev.peek(i++);
        if (!start || !is_value_start(start->kind)) return false;
        ev.advance(i);
        after_sep = false;
        seen_eq = true;

        Key key = key::single_key(*key_event, cx);
        key.leaf_decor.prefix =
            owned_text(cx, ws_key ? Span(ws_key->span) : Span::at(key_event->span.start));
        key.leaf_decor.suffix =
            owned_text(cx, ws_eq ? Span(ws_eq->span) : Span::at(eq->span.start));
        const Span value_prefix = ws_value ? Span(ws_value->span) : Span::at(start->span.start);
        Value built = build(*start, cx);
        const auto [pos, added] = table.items.insert_if_absent(std::move(key), std::move(built));
        if (!added) {
            // A repeated key: reported by the loop once the entry ends.
            pending_key.emplace(std::vector<Key>(), std::move(key));
            has_key = true;
            prefix = value_prefix;
            pending_value.emplace(std::move(built));
            return false;
        }
        Value& value = *table.items.value_at(pos).as_value();

        const Event* ws_end = kind_at(0, EventKind::Whitespace);
        const Event* end = ev.peek(ws_end ? 1 : 0);
        if (!end ||
            (end->kind != EventKind::ValueSep && end->kind != EventKind::InlineTableClose)) {
            has_key = true;
            placed = &value;
            prefix = value_prefix;
            return false;
        }
        Decor& d = value.decor();
        d.prefix = owned_text(cx, value_prefix);
        d.suffix = owned_text(cx, ws_end ? Span(ws_end->span) : Span::at(end->span.start));
        seen_eq = false;
        if (ws_end) ev.advance(1);
        if (end->kind != EventKind::ValueSep) return false;  // "}" is read by the loop
        ev.advance(1);
        after_sep = true;
        after_pos = end->span.end;
        return true;
    };
    bool at_entry = true;

    for (const Event* e = ev.peek(); e; e = ev.peek()) {
        // After a reported error an entry may start with text left over from the last one:
        // only a clean start is read straight through.
        if (at_entry) {
            at_entry = !prefix && !suffix && plain_entry();
            if (at_entry) continue;
            e = ev.peek();
            if (!e) break;
        }
        if (e->kind == EventKind::SimpleKey) {
            ev.next();
            after_sep = false;
            if (!prefix) prefix = Span::at(e->span.start);
            if (key::on_key(*e, cx, pending_key)) has_key = true;
        } else if (e->kind == EventKind::KeyValSep) {
            ev.next();
            seen_eq = true;
            if (has_key) {
                // A placed entry's key is in the table already.
                if (!placed) {
                    Decor& leaf = pending_key->last.leaf_decor;
                    leaf.prefix = owned_text(cx, prefix.value_or(Span::at(e->span.start)));
                    leaf.suffix = owned_text(cx, suffix.value_or(Span::at(e->span.start)));
                }
                prefix.reset();
                suffix.reset();
            }
        } else if (is_value_start(e->kind)) {
            ev.next();
            if (!prefix) prefix = Span::at(e->span.start);
            if (has_key && !placed && !pending_value && pending_key->parents.empty()) {
                const auto [pos, added] =
                    table.items.insert_if_absent(std::move(pending_key->last), Item());
                if (added) {
                    placed = &table.items.value_at(pos).variant().emplace<Value>(build(*e, cx));
                    continue;
                }
            }
            pending_value.emplace(build(*e, cx));
        } else if (is_blank(e->kind)) {
            ev.next();
            const bool before = (!has_key && !seen_eq) || (seen_eq && !pending_value && !placed);
            extend(before ? prefix : suffix, e->span);
        } else if (e->kind == EventKind::ValueSep) {
            ev.next();
            finish_value(e->span.start);
            after_sep = true;
            after_pos = e->span.end;
            at_entry = true;
        } else if (e->kind == EventKind::InlineTableClose) {
            ev.next();
            finish_value(e->span.start);
            table.trailing_comma = after_sep && !table.items.empty();
            table.trailing = owned_text(
                cx, after_sep ? between(after_pos, e->span.start) : Span::at(e->span.start));
            set_span(cx, table.span, Span{open.span.start, e->span.end});
            if (cx.keep_spans) despan_children(table, cx.source.text());
            return result;
        } else if (e->kind == EventKind::Error) {
            ev.next();
        } else {
            break;  // no closing brace: only after a reported error
        }
    }
    return result;
}

}  // namespace inline_table

}  // namespace dravine::parser
