#include <algorithm>

#include "dravine/parser.hpp"
#include "dravine/utf8.hpp"
#include "toml_syntax/grammar.hpp"

namespace dravine::parser {

namespace {

// Runs the grammar over `text` into `list`, through the receiver chain.
void run_grammar(std::string_view text, toml_syntax::EventList& list, ErrorSink& sink,
                 bool whole_document) {
    const toml_syntax::Lexer lexer = Source(text).lex();
    toml_syntax::ValidateWhitespace validate(list, text);
    toml_syntax::RecursionGuard guard(validate, MAX_DEPTH);
    if (whole_document)
        toml_syntax::parse_document(lexer, guard, sink);
    else
        toml_syntax::parse_value(lexer, guard, sink);
}

}  // namespace

toml_syntax::EventBuffer collect_events(std::string_view text, ErrorSink& sink,
                                        bool whole_document) {
    toml_syntax::EventList list;
    // Reserving does not touch the memory, but it is held until the tree is built: reserve for
    // a common text, grow past it.
    list.reserve_for_text(text.size());
    run_grammar(text, list, sink, whole_document);
    list.shrink_to_fit();
    return list.take();
}

namespace {

// Text that is not UTF-8 is refused before the grammar sees it: every span of a parse must fall
// on character boundaries.
bool is_utf8(std::string_view text, ErrorSink& sink) {
    const std::size_t bad = utf8::valid_prefix(text);
    if (bad == text.size()) return true;
    sink.report_error(toml_syntax::ParseError{std::nullopt, Span{bad, bad + 1},
                                              "invalid utf-8 sequence", std::nullopt});
    return false;
}

// Only remembers that there was an error.
class FlagSink final : public ErrorSink {
  public:
    void report_error(toml_syntax::ParseError) override { any = true; }
    bool any = false;
};

// Builds a document's tree while the grammar runs, from the events of each piece of the text,
// with every text owned at once. Any error, from the grammar or the builder, only marks the
// build as failed: the text is then parsed again with its events kept whole, so that its errors
// are reported in order.
class PieceBuild final : public toml_syntax::EventConsumer {
  public:
    explicit PieceBuild(std::string_view text)
        : cx_{Events({}), Source(text), flag_, false}, builder_(cx_) {}

    ErrorSink& sink() noexcept { return flag_; }

    void take(std::span<const Event> events) override {
        if (failed()) return;
        cx_.events = Events(events);
        builder_.feed();
    }

    std::optional<ParsedDocument> finish() {
        if (failed()) return std::nullopt;
        // Ending the last table can find an error too.
        ParsedDocument parsed = builder_.finish();
        if (failed()) return std::nullopt;
        return parsed;
    }

  private:
    bool failed() const noexcept { return flag_.any || builder_.stopped(); }

    FlagSink flag_;
    Context cx_;
    document::Builder builder_;
};

// Events per piece: enough to make the hand-over cheap, few enough to stay in cache. Checking
// builds make it tiny (see CMakeLists.txt), so that any dependence on where pieces end shows.
#ifndef QUORVEL_PIECE_EVENTS
#define QUORVEL_PIECE_EVENTS 8192
#endif
constexpr std::size_t kPieceEvents = QUORVEL_PIECE_EVENTS;

// The events of a piece for a text of `bytes`. The list's room is held beside the tree until the
// tree is built: a small text takes pieces of one event per 32 of its bytes (under half a byte of
// room per byte of text; a fixed kPieceEvents tripled the peak of a 4 KB parse), a large one
// pieces of kPieceEvents.
std::size_t piece_events(std::size_t bytes) noexcept {
    constexpr std::size_t kMinPieceEvents = 128;
    return std::clamp(bytes / 32, std::min(kMinPieceEvents, kPieceEvents), kPieceEvents);
}

}  // namespace

ParsedDocument parse_document(std::string_view text, ErrorSink& sink) {
    if (!is_utf8(text, sink)) return ParsedDocument{Item(Table()), RawString()};
    {
        // Most texts have no error: their tree is built piece by piece as the grammar reads
        // them, so that the events of the whole text are never held at once.
        PieceBuild build(text);
        toml_syntax::EventList list;
        const std::size_t piece = piece_events(text.size());
        list.reserve(piece);
        list.hand_over(build, piece);
        run_grammar(text, list, build.sink(), true);
        list.pass_on();
        if (std::optional<ParsedDocument> parsed = build.finish()) return std::move(*parsed);
    }
    const toml_syntax::EventBuffer events = collect_events(text, sink, true);
    Context cx{Events(events), Source(text), sink};
    return document::document(cx);
}

Value parse_value(std::string_view text, ErrorSink& sink) {
    if (!is_utf8(text, sink)) return Value(std::int64_t{0});
    const toml_syntax::EventBuffer events = collect_events(text, sink, false);
    Context cx{Events(events), Source(text), sink};
    return value::value(cx);
}

}  // namespace dravine::parser
