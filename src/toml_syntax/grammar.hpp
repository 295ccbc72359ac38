// The TOML grammar: walks a token list once and drives an EventReceiver, reporting every
// problem to an ErrorSink and recovering, so the event stream always covers every token.
#pragma once

#include <span>

#include "toml_syntax/error.hpp"
#include "toml_syntax/event.hpp"
#include "toml_syntax/lexer.hpp"
#include "toml_syntax/token.hpp"

namespace toml_syntax {

// `tokens` must end with the end-of-input token (as `Lexer::into_vec` gives it); a list
// without one is read as if it had one.
void parse_document(std::span<const Token> tokens, EventReceiver& receiver, ErrorSink& errors);

// Exactly one value; anything around it (blanks, newlines, comments included) is an error.
void parse_value(std::span<const Token> tokens, EventReceiver& receiver, ErrorSink& errors);

// The same for the chain of the document model, with every call along it direct.
void parse_document(std::span<const Token> tokens, StandardChain& receiver, ErrorSink& errors);
void parse_value(std::span<const Token> tokens, StandardChain& receiver, ErrorSink& errors);

// The same, reading the lexer's remaining tokens as they are cut instead of from a list: the
// events and errors are those of the list `lexer.into_vec()` would give. The lexer is not
// advanced.
void parse_document(const Lexer& lexer, EventReceiver& receiver, ErrorSink& errors);
void parse_value(const Lexer& lexer, EventReceiver& receiver, ErrorSink& errors);
void parse_document(const Lexer& lexer, StandardChain& receiver, ErrorSink& errors);
void parse_value(const Lexer& lexer, StandardChain& receiver, ErrorSink& errors);

}  // namespace toml_syntax
