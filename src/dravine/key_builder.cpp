#include <utility>

#include "dravine/parser.hpp"
#include "toml_syntax/decoder.hpp"

namespace dravine::parser::key {

namespace {

// One segment as a Key, made in `slot`: its decoded text (decoding errors go to the sink, the text
// is used even then), its written form, and the whitespace around it inside a dotted key.
void make_key(std::optional<Key>& slot, const Event& event, std::optional<Span> before,
              std::optional<Span> after, Context& cx) {
    toml_syntax::Raw raw = cx.source.get(event).value_or(
        toml_syntax::Raw{{}, Span::at(event.span.start), event.quote});
    toml_syntax::DecodedText text;
    raw.decode_key(text, cx.sink);
    Key& key = slot.emplace(std::move(text).take());
    key.repr = Repr::from_span(event.span);
    key.dotted_decor.prefix = raw_text(before.value_or(Span::at(event.span.start)));
    key.dotted_decor.suffix = raw_text(after.value_or(Span::at(event.span.end)));
}

}  // namespace

std::optional<KeyPath> on_key(const Event& first, Context& cx) {
    Events& ev = cx.events;
    std::vector<Key> parents;
    std::optional<Key> made;  // the segment closed last: a parent once another one closes
    const Event* held = &first;
    std::optional<Span> held_before, held_after, next_before;

    auto close = [&] {
        if (!held) return;
        if (made) parents.push_back(std::move(*made));
        make_key(made, *held, held_before, held_after, cx);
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
    close();

    if (parents.size() >= MAX_DEPTH) {
        cx.sink.report_error(
            toml_syntax::ParseError{std::nullopt, std::nullopt, "recursion limit", std::nullopt});
        return std::nullopt;
    }
    // Built in place: a key is large.
    return KeyPath{std::move(parents), std::move(*made)};
}

}  // namespace dravine::parser::key
