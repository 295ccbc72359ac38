// Lexer, grammar and decoders on arbitrary bytes: no crash, and the token and event streams keep
// their invariants (tokens tile the input, events tile it too, containers pair up or an error
// was reported, nesting stays bounded, every key and scalar decodes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toml_syntax/decoder.hpp"
#include "toml_syntax/event.hpp"
#include "toml_syntax/grammar.hpp"
#include "toml_syntax/source.hpp"

namespace {

using namespace toml_syntax;

void check_at(bool ok, int line) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken at line %d\n", line);
        std::abort();
    }
}
#define check(ok) check_at((ok), __LINE__)

struct CountingSink final : ErrorSink {
    std::size_t count = 0;
    std::size_t limit = 0;      // spans must end at or before this offset
    std::vector<Span> refused;  // openers refused by the nesting guard
    std::string log;            // every error, to compare two runs
    void report_error(ParseError e) override {
        ++count;
        log += e.description;
        for (const auto& s : {e.context, e.unexpected}) {
            log += s ? " " + std::to_string(s->start) + "-" + std::to_string(s->end) : " -";
        }
        if (e.expected) {
            for (const Expected& x : *e.expected) {
                log += x.kind == Expected::Kind::Literal ? " L:" : " D:";
                log += x.text;
            }
        }
        log += '\n';
        if (e.description == "cannot recurse further; max recursion depth met" && e.unexpected) {
            refused.push_back(*e.unexpected);
        }
        for (const auto& s : {e.context, e.unexpected}) {
            if (s) check(s->start <= s->end && s->end <= limit);
        }
    }
};

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80         ? 1
                        : (b >> 5) == 6  ? 2
                        : (b >> 4) == 14 ? 3
                        : (b >> 3) == 30 ? 4
                                         : 0;
        if (n == 0 || i + n > s.size()) return false;
        std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3F);
        }
        static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

void check_tokens(std::string_view text, const std::vector<Token>& tokens) {
    std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    check(!tokens.empty() && tokens.back().kind == TokenKind::EndOfInput);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        check(t.span.start == at && t.span.end >= at);
        check((t.kind == TokenKind::EndOfInput) == (i + 1 == tokens.size()));
        check(t.kind == TokenKind::EndOfInput || !t.span.empty());
        at = t.span.end;
    }
    check(at == text.size());
}

void check_events(std::string_view text, std::span<const Event> events, const CountingSink& sink) {
    std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    struct Open {
        EventKind kind;
        bool refused;
    };
    std::vector<Open> open;
    auto is_refused = [&](Span s) {
        return std::find(sink.refused.begin(), sink.refused.end(), s) != sink.refused.end();
    };
    // A refused container is closed only by its real closer; when the text ends inside it, it
    // gets no close and the supplied (empty) closes of the containers around it follow.
    auto close = [&](EventKind opener, Span s) {
        while (s.empty() && !open.empty() && open.back().refused) {
            open.pop_back();
        }
        check(!open.empty() && open.back().kind == opener);
        open.pop_back();
    };
    for (const Event& e : events) {
        check(e.span.start <= e.span.end && e.span.end <= text.size());
        if (!e.span.empty()) {
            check(e.span.start == at);  // non-empty events tile the input in order
            at = e.span.end;
        }
        check(!e.quote || e.kind == EventKind::SimpleKey || e.kind == EventKind::Scalar);
        switch (e.kind) {
            case EventKind::ArrayOpen:
            case EventKind::InlineTableOpen:
                open.push_back({e.kind, is_refused(e.span)});
                check(open.size() <= 81);
                break;
            case EventKind::ArrayClose:
                close(EventKind::ArrayOpen, e.span);
                break;
            case EventKind::InlineTableClose:
                close(EventKind::InlineTableOpen, e.span);
                break;
            default:
                break;
        }
    }
    check(at == text.size());
    check(open.empty() || sink.count > 0);
}

void decode_all(const Source& source, std::span<const Event> events, CountingSink& sink) {
    for (const Event& e : events) {
        if (e.kind != EventKind::SimpleKey && e.kind != EventKind::Scalar) continue;
        const auto raw = source.get(e);
        check(raw.has_value());
        DecodedText out;
        if (e.kind == EventKind::SimpleKey) {
            raw->decode_key(out, sink);
        } else {
            const ScalarKind kind = raw->decode_scalar(out, sink);
            if (kind.tag == ScalarKind::Tag::Float) (void)parse_float(out.view());
            if (kind.tag == ScalarKind::Tag::Integer) (void)parse_integer(out.view(), kind.radix());
        }
        check(valid_utf8(out.view()));
    }
}

void run(std::string_view text, bool single_value) {
    const Source source(text);
    const std::vector<Token> tokens = source.lex().into_vec();
    check_tokens(text, tokens);

    const bool utf8 = valid_utf8(text);
    EventList list;
    list.reserve(tokens.size());
    CountingSink sink;
    sink.limit = text.size();
    // The whitespace checks need a UTF-8 text (they treat a split character as a broken
    // invariant); raw bytes still go through lexer, grammar and nesting guard.
    auto parse = [&](auto& receiver) {
        if (single_value) {
            parse_value(tokens, receiver, sink);
        } else {
            parse_document(tokens, receiver, sink);
        }
    };
    // The same parse reading the tokens as they are cut must give the same events and errors.
    EventList streamed;
    CountingSink streamed_sink;
    streamed_sink.limit = text.size();
    auto parse_streamed = [&](auto& receiver) {
        if (single_value) {
            parse_value(source.lex(), receiver, streamed_sink);
        } else {
            parse_document(source.lex(), receiver, streamed_sink);
        }
    };
    if (utf8) {
        ValidateWhitespace validate(list, text);
        RecursionGuard guard(validate, 80);  // the document model's chain
        parse(guard);
        ValidateWhitespace validate_streamed(streamed, text);
        RecursionGuard guard_streamed(validate_streamed, 80);
        parse_streamed(guard_streamed);
    } else {
        RecursionGuard guard(list, 80);  // through the EventReceiver interface
        parse(guard);
        RecursionGuard guard_streamed(streamed, 80);
        parse_streamed(guard_streamed);
    }
    check(std::ranges::equal(streamed.events(), list.events()));
    check(streamed_sink.log == sink.log);
    check_events(text, list.events(), sink);
    if (utf8) decode_all(source, list.events(), sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    run(text, false);
    run(text, true);
    return 0;
}
