#include <array>
#include <utility>

#include "dravine/parser.hpp"
#include "toml_syntax/decoder.hpp"

namespace dravine::parser::key {

namespace {

// The bytes of a bare key.
constexpr auto kBare = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    return t;
}();

bool is_plain_bare_key(std::string_view text) noexcept {
    if (text.empty()) return false;
    for (const char ch : text)
        if (!kBare[static_cast<unsigned char>(ch)]) return false;
    return true;
}

// The text of a segment that is a valid bare key, as written (empty for any other segment).
// Most keys are such: their text is the key, nothing to report. A bare key's bytes are ASCII,
// so its span falls on character boundaries.
std::string_view plain_bare_key(const Event& event, const Context& cx) noexcept {
    const std::string_view source = cx.source.text();
    if (event.quote || event.span.start > event.span.end || event.span.end > source.size())
        return {};
    const std::string_view text =
        source.substr(event.span.start, event.span.end - event.span.start);
    return is_plain_bare_key(text) ? text : std::string_view();
}

// The decoded text of one segment (decoding errors go to the sink, the text is used even then).
std::string decode(const Event& event, Context& cx) {
    if (const std::string_view bare = plain_bare_key(event, cx); !bare.empty())
        return std::string(bare);
    toml_syntax::Raw raw = cx.source.get(event).value_or(
        toml_syntax::Raw{{}, Span::at(event.span.start), event.quote});
    if (!raw.quote && is_plain_bare_key(raw.text)) return std::string(raw.text);
    toml_syntax::DecodedText text;
    raw.decode_key(text, cx.sink);
    return std::move(text).take();
}

// The written form of a segment and the whitespace around it inside a dotted key (empty, not
// unset, where there is none).
void format_key(Key& key, const Event& event, const std::optional<Span>& before,
                const std::optional<Span>& after, const Context& cx) {
    key.repr = written_form(cx, event.span);
    key.dotted_decor.prefix = before ? owned_text(cx, *before) : RawString();
    key.dotted_decor.suffix = after ? owned_text(cx, *after) : RawString();
}

// The key of a segment, its text copied once.
Key make_key(const Event& event, Context& cx) {
    const std::string_view bare = plain_bare_key(event, cx);
    return bare.empty() ? Key(decode(event, cx)) : Key(bare);
}

}  // namespace

Key single_key(const Event& event, Context& cx) {
    Key key = make_key(event, cx);
    format_key(key, event, std::nullopt, std::nullopt, cx);
    return key;
}

bool on_key(const Event& first, Context& cx, std::optional<KeyPath>& out) {
    Events& ev = cx.events;
    if (!ev.next_is(EventKind::KeySep) &&
        !(ev.next_is(EventKind::Whitespace) && ev.next_is(EventKind::KeySep, 1))) {
        // One segment, by far the most common key: no parents to collect.
        if (out && out->parents.empty())
            out->last = make_key(first, cx);
        else
            out.emplace(std::vector<Key>(), make_key(first, cx));
        format_key(out->last, first, std::nullopt, std::nullopt, cx);
        return true;
    }
    std::vector<Key> parents;
    const Event* held = &first;  // the segment read last: a parent once a separator follows
    std::optional<Span> held_before, held_after, next_before;

    auto close = [&] {
        if (!held) return;
        Key& key = parents.emplace_back(decode(*held, cx));
        format_key(key, *held, held_before, held_after, cx);
        held = nullptr;
        held_before.reset();
        held_after.reset();
    };
    auto continues = [&] {
        return ev.next_is(EventKind::KeySep) ||
               (ev.next_is(EventKind::Whitespace) && ev.next_is(EventKind::KeySep, 1));
    };

    while (continues()) {
        // Up to and including the next segment; whitespace after the last segment stays unread.
        while (const Event* e = ev.next()) {
            if (e->kind == EventKind::Whitespace) {
                (held ? held_after : next_before) = e->span;
            } else if (e->kind == EventKind::KeySep) {
                close();
            } else if (e->kind == EventKind::SimpleKey) {
                held = e;
                held_before = std::exchange(next_before, std::nullopt);
                break;
            }
        }
    }

    // The last segment: decoded before the depth check (its errors come first), and built in
    // place, since a key is large.
    if (held && parents.size() < MAX_DEPTH) {
        KeyPath& path = out.emplace(std::move(parents), decode(*held, cx));
        format_key(path.last, *held, held_before, held_after, cx);
        return true;
    }
    std::optional<std::string> last_text;
    if (held) {
        last_text.emplace(decode(*held, cx));
    } else {
        // The path ended with a separator (only after a reported error): its last closed segment
        // is the last key.
        if (parents.empty()) return false;
    }
    if (parents.size() - (last_text ? 0 : 1) >= MAX_DEPTH) {
        cx.sink.report_error(
            toml_syntax::ParseError{std::nullopt, std::nullopt, "recursion limit", std::nullopt});
        return false;
    }
    if (!last_text) {
        Key last = std::move(parents.back());
        parents.pop_back();
        out.emplace(std::move(parents), std::move(last));
        return true;
    }
    KeyPath& path = out.emplace(std::move(parents), std::move(*last_text));
    format_key(path.last, *held, held_before, held_after, cx);
    return true;
}

}  // namespace dravine::parser::key
