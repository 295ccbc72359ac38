#include "dravine/parser.hpp"
#include "dravine/utf8.hpp"
#include "toml_syntax/grammar.hpp"

namespace dravine::parser {

toml_syntax::EventBuffer collect_events(std::string_view text, ErrorSink& sink,
                                        bool whole_document) {
    toml_syntax::EventList list;
    {
        // The grammar reads the tokens as they are cut. Reserving does not touch the memory,
        // but it is held until the tree is built: reserve for a common text, grow past it.
        const toml_syntax::Lexer lexer = Source(text).lex();
        list.reserve_for_text(text.size());
        toml_syntax::ValidateWhitespace validate(list, text);
        toml_syntax::RecursionGuard guard(validate, MAX_DEPTH);
        if (whole_document)
            toml_syntax::parse_document(lexer, guard, sink);
        else
            toml_syntax::parse_value(lexer, guard, sink);
    }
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

// Passes errors on and remembers that there was one.
class NotingSink final : public ErrorSink {
  public:
    explicit NotingSink(ErrorSink& inner) noexcept : inner_(inner) {}
    void report_error(toml_syntax::ParseError error) override {
        any = true;
        inner_.report_error(std::move(error));
    }
    bool any = false;

  private:
    ErrorSink& inner_;
};

// Only remembers that there was an error.
class FlagSink final : public ErrorSink {
  public:
    void report_error(toml_syntax::ParseError) override { any = true; }
    bool any = false;
};

}  // namespace

ParsedDocument parse_document(std::string_view text, ErrorSink& sink) {
    if (!is_utf8(text, sink)) return ParsedDocument{Item(Table()), RawString()};
    NotingSink noted(sink);
    const toml_syntax::EventBuffer events = collect_events(text, noted, true);
    if (!noted.any) {
        // Most texts have no error: their tree is built with every text owned at once, instead
        // of keeping spans for error messages and replacing them in a second walk. Should the
        // builder find an error after all, the tree is built again keeping the spans.
        FlagSink flag;
        Context fast{Events(events), Source(text), flag, false};
        ParsedDocument parsed = document::document(fast);
        if (!flag.any) return parsed;
    }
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
