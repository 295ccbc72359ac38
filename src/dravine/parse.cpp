#include "dravine/parser.hpp"
#include "toml_syntax/grammar.hpp"

namespace dravine::parser {

std::vector<Event> collect_events(std::string_view text, ErrorSink& sink, bool whole_document) {
    toml_syntax::EventList list;
    {
        // The tokens are dropped before the tree is built.
        const std::vector<toml_syntax::Token> tokens = Source(text).lex().into_vec();
        list.reserve(tokens.size());
        toml_syntax::ValidateWhitespace validate(list, text);
        toml_syntax::RecursionGuard guard(validate, MAX_DEPTH);
        if (whole_document)
            toml_syntax::parse_document(tokens, guard, sink);
        else
            toml_syntax::parse_value(tokens, guard, sink);
    }
    return list.take();
}

ParsedDocument parse_document(std::string_view text, ErrorSink& sink) {
    const std::vector<Event> events = collect_events(text, sink, true);
    Context cx{Events(events), Source(text), sink};
    return document::document(cx);
}

Value parse_value(std::string_view text, ErrorSink& sink) {
    const std::vector<Event> events = collect_events(text, sink, false);
    Context cx{Events(events), Source(text), sink};
    return value::value(cx);
}

}  // namespace dravine::parser
