#include "toml_syntax/grammar.hpp"

#include <optional>
#include <string_view>
#include <type_traits>

#include "toml_syntax/cut.hpp"
#include "toml_syntax/token_stream.hpp"

namespace toml_syntax {
namespace {

using K = TokenKind;

constexpr ExpectedList kEmpty{};
constexpr Expected kEq[] = {Expected::literal("=")};
constexpr Expected kCloseBracket[] = {Expected::literal("]")};
constexpr Expected kCloseArrayTable[] = {Expected::literal("]]")};
constexpr Expected kOpenBracket[] = {Expected::literal("[")};
constexpr Expected kOpenBrace[] = {Expected::literal("{")};
constexpr Expected kCloseBrace[] = {Expected::literal("}")};
constexpr Expected kComma[] = {Expected::literal(",")};
constexpr Expected kLineEnd[] = {Expected::literal("\n"), Expected::literal("#")};
constexpr Expected kValue[] = {Expected::description("value")};
constexpr Expected kValueOrClose[] = {Expected::description("value"), Expected::literal("]")};
constexpr Expected kKey[] = {Expected::description("key")};

std::optional<QuoteStyle> quote_of(TokenKind k) noexcept {
    if (is_string_token(k)) return static_cast<QuoteStyle>(k);
    return std::nullopt;
}

bool is_key_like(TokenKind k) noexcept {
    return is_key_token(k) || k == K::Dot;
}

bool is_trivia(TokenKind k) noexcept {
    return k == K::Whitespace || k == K::Newline || k == K::Comment || k == K::EndOfInput;
}

// A key or scalar read straight from the text: its end and quote code (0 for unquoted).
struct Piece {
    std::size_t end = 0;
    std::uint8_t quote = 0;
};

// A one-line string at `i`: the token the lexer would cut there. False for anything else,
// multi-line strings included.
inline bool scan_string(std::string_view s, std::size_t i, Piece& out) noexcept {
    using namespace cut_detail;
    const char c = s[i];
    if (c == '"') {
        if (at(s, i, R"(""")")) return false;
        out = {lex_basic(s, i + 1), static_cast<std::uint8_t>(K::BasicString)};
        return true;
    }
    if (c == '\'') {
        if (at(s, i, "'''")) return false;
        out = {lex_literal(s, i + 1), static_cast<std::uint8_t>(K::LiteralString)};
        return true;
    }
    return false;
}

// A key at `i` (< s.size()) that is a single bare word or one-line string.
inline bool scan_key(std::string_view s, std::size_t i, Piece& out) noexcept {
    using namespace cut_detail;
    if (kUnquotedStart[static_cast<unsigned char>(s[i])]) {
        out = {unquoted_end(s, i + 1), 0};
        return true;
    }
    return scan_string(s, i, out);
}

// The events of a one-word key read at `at` and the "=" at `eq`, with the blanks between them.
[[gnu::always_inline]] inline Event* key_and_equals(Event* w, std::size_t at, const Piece& key,
                                                    std::size_t eq) noexcept {
    w = EventList::put(w, {at, key.end}, EventKind::SimpleKey, key.quote);
    if (eq != key.end) w = EventList::put(w, {key.end, eq}, EventKind::Whitespace);
    return EventList::put(w, {eq, eq + 1}, EventKind::KeyValSep);
}

// True when the lexer cuts an unquoted token starting with `c`.
inline bool starts_unquoted(char c) noexcept {
    return !cut_detail::kUnquotedStop[static_cast<unsigned char>(c)] && c != '"' && c != '\'';
}

// A scalar value at `i` (< s.size()): a one-line string, or an unquoted word joined with the
// words and dots after it as `on_scalar` joins them. False for anything else (the general rules
// take it), a continuation byte included.
inline bool scan_scalar(std::string_view s, std::size_t i, Piece& out) noexcept {
    using namespace cut_detail;
    const std::size_t n = s.size();
    if (!kUnquotedStart[static_cast<unsigned char>(s[i])]) return scan_string(s, i, out);
    std::size_t e = unquoted_end(s, i + 1);
    for (;;) {
        if (e < n && s[e] == '.') {
            ++e;
        } else if (e < n && starts_unquoted(s[e])) {
            e = unquoted_end(s, e + 1);
        } else if (e < n && (s[e] == ' ' || s[e] == '\t')) {
            const std::size_t word = skip_blanks(s, e);
            if (word >= n || !starts_unquoted(s[word])) break;
            e = unquoted_end(s, word + 1);
        } else {
            break;
        }
    }
    out = {e, 0};
    return true;
}

// Reads past the end as an end-of-input token, so every rule treats an exhausted list (for
// example after a comment took the real end token) exactly like the end of the text.
class TokenCursor {
  public:
    explicit TokenCursor(std::span<const Token> tokens) noexcept
        : tokens_(tokens),
          past_end_{Span::at(tokens.empty() ? 0 : tokens.back().span.end), K::EndOfInput} {}

    bool exhausted() const noexcept { return pos_ >= tokens_.size(); }
    // By reference: the rules mostly read only the kind, so no token is copied.
    const Token& peek() const noexcept { return at(pos_); }
    const Token& peek_second() const noexcept { return at(pos_ + 1); }
    TokenKind peek_kind() const noexcept { return peek().kind; }
    Token take() noexcept {
        const Token t = peek();
        if (pos_ < tokens_.size()) ++pos_;
        return t;
    }

    // End of the last token before the cursor that is not whitespace, a line end, a comment
    // or the end token.
    std::size_t last_significant_end() const noexcept {
        for (std::size_t i = pos_ < tokens_.size() ? pos_ : tokens_.size(); i-- > 0;) {
            if (!is_trivia(tokens_[i].kind)) return tokens_[i].span.end;
        }
        return 0;
    }

  private:
    const Token& at(std::size_t i) const noexcept {
        return i < tokens_.size() ? tokens_[i] : past_end_;
    }

    std::span<const Token> tokens_;
    std::size_t pos_ = 0;
    Token past_end_;
};

// `C` is the token source: a TokenCursor over a list or a TokenStream over a lexer.
template <class R, class C>
class Grammar {
  public:
    template <class Tokens>
    Grammar(const Tokens& tokens, R& r, ErrorSink& e) noexcept : c_(tokens), r_(r), e_(e) {
        if constexpr (kDirect) direct_ = c_.text().size() < EventSpan::kLimit;
    }

    void document();
    void single_value();

  private:
    enum class KeyEnd : bool { Incomplete, Complete };

    // The document model's parse has straight-line paths for the common shapes of a line: they
    // read the text directly and append to the event list through a local write position, with
    // the events the general rules would give. Every event they append directly is one no link
    // of the chain looks at, or one whose check its bytes already prove.
    static constexpr bool kDirect =
        std::is_same_v<R, StandardChain> && std::is_same_v<C, TokenStream>;
    // Results of `inline_pairs` other than the state it leaves.
    static constexpr int kNothingRead = -1;
    static constexpr int kClosed = -2;

    EventList& list() noexcept { return r_.inner().inner(); }
    static bool is_simple_key(TokenKind k) noexcept {
        return k == K::Unquoted || k == K::BasicString || k == K::LiteralString;
    }
    // A line feed at `i` whose event needs no check: the next line starts on a character
    // boundary.
    bool plain_line_feed(std::string_view s, std::size_t i) const noexcept {
        return i < s.size() && s[i] == '\n' && (i + 1 == s.size() || (s[i + 1] & 0xC0) != 0x80);
    }
    bool direct_lines(std::size_t from);
    // What `pair_value` read.
    enum class PairValue : std::uint8_t { Scalar, Container, Other };
    [[gnu::always_inline]] inline PairValue pair_value(Event*& w, std::size_t after_eq,
                                                       std::size_t v, std::size_t room,
                                                       std::size_t& end);
    [[gnu::always_inline]] inline std::size_t header_line(Event*& w, std::size_t open,
                                                          std::size_t& significant);
    [[gnu::always_inline]] inline std::size_t line_end(Event*& w, std::size_t end);
    int inline_pairs(std::size_t from);
    bool array_items(std::size_t from, bool& has_element);

    // Errors are rare: kept out of the rules they would otherwise bloat.
    [[gnu::noinline, gnu::cold]] void report(std::string_view description, Span context,
                                             Span unexpected,
                                             std::optional<ExpectedList> expected) {
        e_.report_error(ParseError{context, unexpected, std::string(description), expected});
    }

    // The rules on the path of every well-formed line are inlined into their callers: a call per
    // token costs as much as the work. The recursive ones and error recovery stay calls.
    [[gnu::always_inline]] void take_whitespace() {
        if (c_.peek_kind() == K::Whitespace) r_.whitespace(c_.take().span, e_);
    }

    [[gnu::always_inline]] inline void on_expression_key(Token key);
    [[gnu::always_inline]] inline void leading_dot_line(Token dot);
    [[gnu::always_inline]] inline void key_value_rest(std::string_view missing_eq);
    [[gnu::always_inline]] inline KeyEnd opt_dot_keys();
    void table_header(Token open);
    [[gnu::always_inline]] inline KeyEnd key();
    [[gnu::always_inline]] inline void value();
    [[gnu::always_inline]] inline void on_scalar(Token first);
    // The opener's span only: two words pass in registers, a token would go through memory.
    void on_array_open(Span open);
    void on_inline_table_open(Span open);
    void inline_table_from_text(Span open);
    void array_from_text(Span open);
    void array_body(Span open, bool has_element);
    void inline_table_body(Span open, int state);
    [[gnu::always_inline]] inline void inline_key(Token key);
    [[gnu::always_inline]] inline void on_comment(Token comment);
    [[gnu::always_inline]] inline void ws_comment_newline();
    void ignore_to_newline();
    void ignore_to_value_close(TokenKind closer, bool opener_emitted);
    void on_missing_std_table(Token close);
    void on_missing_expression_key(Token token);

    C c_;
    R& r_;
    ErrorSink& e_;
    bool direct_ = false;
};

template <class R, class C>
void Grammar<R, C>::document() {
    for (;;) {
        if constexpr (std::is_same_v<R, StandardChain>) list().at_line_start();
        const Token t = c_.peek();
        if constexpr (kDirect) {
            if ((is_simple_key(t.kind) || t.kind == K::OpenBracket || t.kind == K::Newline ||
                 t.kind == K::Comment || t.kind == K::Whitespace) &&
                direct_ && direct_lines(t.span.start))
                continue;
        }
        if (t.kind == K::Dot) {
            leading_dot_line(t);
            continue;
        }
        c_.take();
        switch (t.kind) {
            case K::Whitespace:
                r_.whitespace(t.span, e_);
                break;
            case K::Newline:
                r_.newline(t.span, e_);
                break;
            case K::Comment:
                on_comment(t);
                break;
            case K::Equals:
                r_.simple_key(Span::at(t.span.start), std::nullopt, e_);
                r_.key_val_sep(t.span, e_);
                take_whitespace();
                value();
                ws_comment_newline();
                break;
            case K::OpenBracket:
                table_header(t);
                break;
            case K::CloseBracket:
                on_missing_std_table(t);
                break;
            case K::Comma:
            case K::OpenBrace:
            case K::CloseBrace:
                on_missing_expression_key(t);
                break;
            case K::EndOfInput:
                return;
            default:  // key tokens
                on_expression_key(t);
                break;
        }
    }
}

template <class R, class C>
void Grammar<R, C>::on_expression_key(Token key) {
    r_.simple_key(key.span, quote_of(key.kind), e_);
    opt_dot_keys();
    key_value_rest("key with no value");
}

// Reads lines of the common shapes straight from the text, from `from` (the start of a token at
// the document's level), indented or not: `key = value` with a one-word key and a scalar, an
// inline table or an array for value; table headers of one-word keys joined by dots; comment
// lines; empty lines. Stops at the first line of another shape, or hands a line over to the
// general rules where it leaves the common shape. False, with nothing read, when the line at
// `from` is not of these shapes.
template <class R, class C>
bool Grammar<R, C>::direct_lines(std::size_t from) {
    const std::string_view s = c_.text();
    const std::size_t n = s.size();
    EventList& out = list();
    std::size_t p = from;
    std::size_t significant = c_.last_significant_end();
    Event* w = out.room_for(16);
    for (;;) {
        if (p >= n) break;
        if (s[p] == ' ' || s[p] == '\t') {
            // Indentation, when what follows is one of the bytes read below (so that it ends on
            // a character boundary).
            const std::size_t j = cut_detail::skip_blanks(s, p);
            if (j >= n) break;
            const char c = s[j];
            if (c != '\n' && c != '#' && c != '[' && c != '"' && c != '\'' &&
                !cut_detail::kUnquotedStart[static_cast<unsigned char>(c)])
                break;
            w = EventList::put(w, {p, j}, EventKind::Whitespace);
            p = j;
        }
        if (s[p] == '#') {
            const std::size_t next = line_end(w, p);
            if (next == std::string_view::npos) break;
            p = next;
            w = out.next_line(w, 16);
            continue;
        }
        if (s[p] == '\n') {
            if (!plain_line_feed(s, p)) break;
            w = EventList::put(w, {p, p + 1}, EventKind::Newline);
            ++p;
            w = out.next_line(w, 16);
            continue;
        }
        if (s[p] == '[') {
            const std::size_t next = header_line(w, p, significant);
            if (next == std::string_view::npos) break;
            p = next;
            w = out.next_line(w, 16);
            continue;
        }
        Piece key;
        if (!scan_key(s, p, key)) break;
        const std::size_t eq = cut_detail::skip_blanks(s, key.end);
        if (eq >= n || s[eq] != '=') break;
        const std::size_t after_eq = eq + 1;
        const std::size_t v = cut_detail::skip_blanks(s, after_eq);
        w = key_and_equals(w, p, key, eq);
        std::size_t end = 0;
        const PairValue read = pair_value(w, after_eq, v, 16, end);
        if (read == PairValue::Scalar) {
            significant = end;
            const std::size_t next = line_end(w, end);
            if (next == std::string_view::npos) {
                out.commit(w);
                c_.resume_at(end, end);
                ws_comment_newline();
                return true;
            }
            p = next;
            w = out.next_line(w, 16);
            continue;
        }
        if (read == PairValue::Container) {
            // The line goes on from where the container's rules left the stream.
            const std::size_t next = line_end(w, end);
            if (next == std::string_view::npos) {
                ws_comment_newline();
                return true;
            }
            significant = c_.last_significant_end();
            p = next;
            w = out.next_line(w, 16);
            continue;
        }
        // Multi-line strings, missing values: the general rules.
        out.commit(w);
        c_.resume_at(after_eq, after_eq);
        take_whitespace();
        value();
        ws_comment_newline();
        return true;
    }
    out.commit(w);
    if (p == from) return false;
    c_.resume_at(p, significant);
    return true;
}

// The value of a pair whose "=" ends at `after_eq`, at `v` past the blanks after it: a one-line
// scalar, its events appended at `w`; or an inline table or array, read by their rules (`w` is
// handed back before and taken again after, with room for `room` events). `end` is where the
// pair goes on. Any other value: nothing read.
template <class R, class C>
typename Grammar<R, C>::PairValue Grammar<R, C>::pair_value(Event*& w, std::size_t after_eq,
                                                            std::size_t v, std::size_t room,
                                                            std::size_t& end) {
    const std::string_view s = c_.text();
    if (v >= s.size()) return PairValue::Other;
    Piece piece;
    if (scan_scalar(s, v, piece)) {
        if (v != after_eq) w = EventList::put(w, {after_eq, v}, EventKind::Whitespace);
        end = piece.end;
        w = EventList::put(w, {v, end}, EventKind::Scalar, piece.quote);
        return PairValue::Scalar;
    }
    if (s[v] != '{' && s[v] != '[') return PairValue::Other;
    if (v != after_eq) w = EventList::put(w, {after_eq, v}, EventKind::Whitespace);
    EventList& out = list();
    out.commit(w);
    if (s[v] == '{') {
        inline_table_from_text(Span{v, v + 1});
    } else {
        array_from_text(Span{v, v + 1});
    }
    end = c_.peek().span.start;
    w = out.room_for(room);
    return PairValue::Container;
}

// A table header `[a.b]` or `[[a.b]]` at `open`, without blanks inside, and its line end: gives
// where the next line starts, `significant` set to the end of the last significant token read,
// or npos with nothing read. The stream is moved only when the general rules end the line.
template <class R, class C>
std::size_t Grammar<R, C>::header_line(Event*& w, std::size_t open, std::size_t& significant) {
    const std::string_view s = c_.text();
    const std::size_t n = s.size();
    const bool array = open + 1 < n && s[open + 1] == '[';
    const std::size_t first = open + (array ? 2 : 1);
    std::size_t i = first;
    std::size_t parts = 0;
    for (;;) {
        Piece key;
        if (i >= n || !scan_key(s, i, key)) return std::string_view::npos;
        i = key.end;
        ++parts;
        if (i < n && s[i] == '.') {
            ++i;
            continue;
        }
        break;
    }
    const std::size_t close = i;
    const std::size_t close_end = close + (array ? 2 : 1);
    if (close_end > n || s[close] != ']' || (array && s[close + 1] != ']'))
        return std::string_view::npos;

    EventList& out = list();
    out.commit(w);
    w = out.room_for(2 * parts + 16);
    w = EventList::put(w, {open, first},
                       array ? EventKind::ArrayTableOpen : EventKind::StdTableOpen);
    for (i = first;;) {
        Piece key;
        scan_key(s, i, key);
        w = EventList::put(w, {i, key.end}, EventKind::SimpleKey, key.quote);
        i = key.end;
        if (i == close) break;
        w = EventList::put(w, {i, i + 1}, EventKind::KeySep);
        ++i;
    }
    w = EventList::put(w, {close, close_end},
                       array ? EventKind::ArrayTableClose : EventKind::StdTableClose);
    const std::size_t next = line_end(w, close_end);
    if (next == std::string_view::npos) {
        out.commit(w);
        c_.resume_at(close_end, close_end);
        ws_comment_newline();
        w = out.room_for(16);
        // The stream now stands where the general rules left it.
        significant = c_.last_significant_end();
        return c_.peek().span.start;
    }
    significant = close_end;
    return next;
}

// The end of a line after its last significant token, which ends at `end`: blanks, a comment and
// a line feed. Gives where the next line starts, or npos with nothing read.
template <class R, class C>
std::size_t Grammar<R, C>::line_end(Event*& w, std::size_t end) {
    const std::string_view s = c_.text();
    const std::size_t n = s.size();
    const std::size_t j = cut_detail::skip_blanks(s, end);
    if (plain_line_feed(s, j)) {
        if (j != end) w = EventList::put(w, {end, j}, EventKind::Whitespace);
        w = EventList::put(w, {j, j + 1}, EventKind::Newline);
        return j + 1;
    }
    if (j < n && s[j] == '#') {
        const std::size_t comment_end = cut_detail::find_any<'\n', '\r'>(s, j + 1);
        if (!plain_line_feed(s, comment_end)) return std::string_view::npos;
        if (j != end) w = EventList::put(w, {end, j}, EventKind::Whitespace);
        EventList& out = list();
        out.commit(w);
        r_.comment(Span{j, comment_end}, e_);  // its text is checked along the chain
        w = out.room_for(16);
        w = EventList::put(w, {comment_end, comment_end + 1}, EventKind::Newline);
        return comment_end + 1;
    }
    return std::string_view::npos;
}

template <class R, class C>
void Grammar<R, C>::leading_dot_line(Token dot) {
    r_.simple_key(Span::at(dot.span.start), std::nullopt, e_);
    opt_dot_keys();
    key_value_rest("missing value for key");
}

// After the key of a key/value line: "=", the value and the end of the line.
template <class R, class C>
void Grammar<R, C>::key_value_rest(std::string_view missing_eq) {
    take_whitespace();
    const Token t = c_.peek();
    if (t.kind != K::Equals) {
        report(missing_eq, Span::at(t.span.start), Span::at(t.span.start), kEq);
        ignore_to_newline();
        return;
    }
    r_.key_val_sep(c_.take().span, e_);
    take_whitespace();
    value();
    ws_comment_newline();
}

template <class R, class C>
typename Grammar<R, C>::KeyEnd Grammar<R, C>::opt_dot_keys() {
    take_whitespace();
    while (c_.peek_kind() == K::Dot) {
        r_.key_sep(c_.take().span, e_);
        for (;;) {
            const Token t = c_.peek();
            if (t.kind == K::Whitespace) {
                r_.whitespace(c_.take().span, e_);
            } else if (t.kind == K::Dot) {
                c_.take();
                r_.simple_key(Span::at(t.span.start), std::nullopt, e_);
                r_.key_sep(t.span, e_);
            } else if (is_key_token(t.kind)) {
                c_.take();
                r_.simple_key(t.span, quote_of(t.kind), e_);
                break;
            } else {
                r_.simple_key(Span::at(t.span.start), std::nullopt, e_);
                return KeyEnd::Incomplete;
            }
        }
        take_whitespace();
    }
    return KeyEnd::Complete;
}

template <class R, class C>
void Grammar<R, C>::table_header(Token open) {
    const bool array = c_.peek_kind() == K::OpenBracket;
    if (array) {
        r_.array_table_open(Span{open.span.start, c_.take().span.end}, e_);
    } else {
        r_.std_table_open(open.span, e_);
    }
    take_whitespace();
    const KeyEnd key_end = key();
    take_whitespace();

    if (c_.peek_kind() == K::CloseBracket) {
        const Token close = c_.take();
        if (!array) {
            r_.std_table_close(close.span, e_);
        } else if (c_.peek_kind() == K::CloseBracket) {
            r_.array_table_close(Span{close.span.start, c_.take().span.end}, e_);
        } else {
            report("unclosed array table", Span{open.span.start, close.span.end},
                   Span::at(close.span.end), kCloseBracket);
            // The lone "]" was taken; keep it in the stream so every token has an event.
            r_.error(close.span, e_);
            ignore_to_newline();
            return;
        }
        ws_comment_newline();
        return;
    }
    if (key_end == KeyEnd::Complete) {
        const std::size_t end = c_.last_significant_end();
        if (array) {
            report("unclosed array table", Span{open.span.start, end}, Span::at(end),
                   kCloseArrayTable);
        } else {
            report("unclosed table", Span{open.span.start, end}, Span::at(end), kCloseBracket);
        }
    }
    ignore_to_newline();
}

template <class R, class C>
typename Grammar<R, C>::KeyEnd Grammar<R, C>::key() {
    for (;;) {
        const Token t = c_.peek();
        if (t.kind == K::Whitespace) {
            r_.whitespace(c_.take().span, e_);
        } else if (is_key_token(t.kind)) {
            c_.take();
            r_.simple_key(t.span, quote_of(t.kind), e_);
            return opt_dot_keys();
        } else if (t.kind == K::Dot) {
            c_.take();
            r_.simple_key(Span::at(t.span.start), std::nullopt, e_);
            r_.key_sep(t.span, e_);
        } else {
            r_.simple_key(Span::at(t.span.start), std::nullopt, e_);
            return KeyEnd::Incomplete;
        }
    }
}

template <class R, class C>
void Grammar<R, C>::value() {
    for (;;) {
        const Token t = c_.peek();
        switch (t.kind) {
            case K::Equals:
                c_.take();
                report("extra `=`", t.span, t.span, kEmpty);
                r_.error(t.span, e_);
                // A blank after the stray "=" still leads to the value ("a = = 1" reads 1).
                take_whitespace();
                continue;
            case K::OpenBracket:
                on_array_open(c_.take().span);
                return;
            case K::OpenBrace:
                on_inline_table_open(c_.take().span);
                return;
            case K::CloseBracket:
                c_.take();
                report("missing array opening", t.span, Span::at(t.span.start), kOpenBracket);
                r_.array_open(Span::at(t.span.start), e_);
                r_.array_close(t.span, e_);
                return;
            case K::CloseBrace:
                c_.take();
                report("missing inline table opening", t.span, Span::at(t.span.start), kOpenBrace);
                r_.inline_table_open(Span::at(t.span.start), e_);
                r_.inline_table_close(t.span, e_);
                return;
            default:
                if (is_key_like(t.kind)) {
                    on_scalar(c_.take());
                } else {
                    // A missing value; the decoder reports the empty scalar.
                    r_.scalar(Span::at(t.span.start), std::nullopt, e_);
                }
                return;
        }
    }
}

template <class R, class C>
void Grammar<R, C>::on_scalar(Token first) {
    if (is_string_token(first.kind)) {
        r_.scalar(first.span, quote_of(first.kind), e_);
        return;
    }
    // Unquoted words and dots join into one scalar, as do words separated by blanks, so
    // date-times with a space and numbers with a fraction arrive whole.
    Span span = first.span;
    for (;;) {
        const TokenKind k = c_.peek_kind();
        if (k == K::Unquoted || k == K::Dot) {
            span.end = c_.take().span.end;
        } else if (k == K::Whitespace && c_.peek_second().kind == K::Unquoted) {
            c_.take();
            span.end = c_.take().span.end;
        } else {
            break;
        }
    }
    r_.scalar(span, std::nullopt, e_);
}

template <class R, class C>
void Grammar<R, C>::on_array_open(Span open) {
    if (!r_.array_open(open, e_)) {
        ignore_to_value_close(K::CloseBracket, true);
        return;
    }
    bool has_element = false;
    if constexpr (kDirect) {
        if (direct_ && array_items(open.end, has_element)) return;
    }
    array_body(open, has_element);
}

// An array opened at `open` read from the text's side: the stream is not yet past the opener.
template <class R, class C>
void Grammar<R, C>::array_from_text(Span open) {
    if (!r_.array_open(open, e_)) {
        c_.resume_at(open.end, open.end);
        ignore_to_value_close(K::CloseBracket, true);
        return;
    }
    bool has_element = false;
    if (array_items(open.end, has_element)) return;
    array_body(open, has_element);
}

// The rest of an array, with `has_element` telling whether an element awaits its comma.
template <class R, class C>
void Grammar<R, C>::array_body(Span open, bool has_element) {
    auto separate = [&](Token t) {
        if (!has_element) return;
        report("missing comma between array elements", open, Span::at(t.span.start), kComma);
        r_.value_sep(Span::at(t.span.start), e_);
    };
    for (;;) {
        const Token t = c_.take();
        switch (t.kind) {
            case K::Whitespace:
                r_.whitespace(t.span, e_);
                break;
            case K::Newline:
                r_.newline(t.span, e_);
                break;
            case K::Comment:
                on_comment(t);
                break;
            case K::Comma:
                if (has_element) {
                    r_.value_sep(t.span, e_);
                    has_element = false;
                } else {
                    report("extra comma in array", open, t.span, kValue);
                    r_.error(t.span, e_);
                }
                break;
            case K::Equals:
                report("unexpected `=` in array", open, t.span, kValueOrClose);
                r_.error(t.span, e_);
                break;
            case K::OpenBracket:
                separate(t);
                on_array_open(t.span);
                has_element = true;
                break;
            case K::OpenBrace:
                separate(t);
                on_inline_table_open(t.span);
                has_element = true;
                break;
            case K::CloseBrace:
                separate(t);
                report("missing inline table opening", t.span, Span::at(t.span.start), kOpenBrace);
                r_.inline_table_open(Span::at(t.span.start), e_);
                r_.inline_table_close(t.span, e_);
                has_element = true;
                break;
            case K::CloseBracket:
                r_.array_close(t.span, e_);
                return;
            case K::EndOfInput: {
                const Span end = Span::at(c_.last_significant_end());
                report("unclosed array", open, end, kCloseBracket);
                r_.array_close(end, e_);
                return;
            }
            default:  // key-like
                separate(t);
                on_scalar(t);
                has_element = true;
                break;
        }
    }
}

// A key inside an inline table: a leading dot stays unread and starts with an empty segment.
template <class R, class C>
void Grammar<R, C>::inline_key(Token key) {
    if (key.kind == K::Dot) {
        r_.simple_key(Span::at(key.span.start), std::nullopt, e_);
    } else {
        c_.take();
        r_.simple_key(key.span, quote_of(key.kind), e_);
    }
    opt_dot_keys();
}

template <class R, class C>
void Grammar<R, C>::on_inline_table_open(Span open) {
    if (!r_.inline_table_open(open, e_)) {
        ignore_to_value_close(K::CloseBrace, true);
        return;
    }
    inline_table_body(open, 0);
}

// An inline table opened at `open` read from the text's side: the stream is not yet past the
// opener, so that pairs read straight from the text need no token cut after it.
template <class R, class C>
void Grammar<R, C>::inline_table_from_text(Span open) {
    if (!r_.inline_table_open(open, e_)) {
        c_.resume_at(open.end, open.end);
        ignore_to_value_close(K::CloseBrace, true);
        return;
    }
    const int state = inline_pairs(open.end);
    if (state == kClosed) return;
    if (state == kNothingRead) {
        c_.resume_at(open.end, open.end);
        inline_table_body(open, 0);
        return;
    }
    inline_table_body(open, state);
}

// The rest of an inline table, from `state`: 0, a key is due; 1, a key was read; 2, "=" was
// read; 3, a value was read.
template <class R, class C>
void Grammar<R, C>::inline_table_body(Span open, int state) {
    for (;;) {
        const Token t = c_.peek();
        if constexpr (kDirect) {
            if (state == 0 && (is_simple_key(t.kind) || t.kind == K::Whitespace) && direct_) {
                const int next = inline_pairs(t.span.start);
                if (next == kClosed) return;
                if (next != kNothingRead) {
                    state = next;
                    continue;
                }
            }
        }
        const Span here = Span::at(t.span.start);
        auto fail = [&](std::string_view description, ExpectedList expected) {
            report(description, open, here, expected);
        };
        auto skip = [&](std::string_view description, ExpectedList expected) {
            c_.take();
            fail(description, expected);
            r_.error(t.span, e_);
        };
        switch (t.kind) {
            case K::Whitespace:
                r_.whitespace(c_.take().span, e_);
                continue;
            case K::Newline:
                r_.newline(c_.take().span, e_);
                continue;
            case K::Comment:
                on_comment(c_.take());
                continue;
            case K::EndOfInput: {
                c_.take();
                const Span end = Span::at(c_.last_significant_end());
                if (state == 1) r_.key_val_sep(end, e_);
                if (state == 1 || state == 2) r_.scalar(end, QuoteStyle::LiteralString, e_);
                report("unclosed inline table", open, end, kCloseBrace);
                r_.inline_table_close(end, e_);
                return;
            }
            default:
                break;
        }

        const bool opener = t.kind == K::OpenBracket || t.kind == K::OpenBrace;
        const TokenKind closer = t.kind == K::OpenBracket ? K::CloseBracket : K::CloseBrace;
        switch (state) {
            case 0:
                if (is_key_like(t.kind)) {
                    inline_key(t);
                    state = 1;
                } else if (t.kind == K::Equals) {
                    c_.take();
                    r_.simple_key(here, std::nullopt, e_);
                    r_.key_val_sep(t.span, e_);
                    state = 2;
                } else if (t.kind == K::Comma) {
                    skip("extra comma in inline table", kKey);
                } else if (opener) {
                    skip("missing key for inline table element", kKey);
                    ignore_to_value_close(closer, false);
                } else if (t.kind == K::CloseBracket) {
                    skip("invalid inline table element", kKey);
                } else {  // "}"
                    r_.inline_table_close(c_.take().span, e_);
                    return;
                }
                break;
            case 1:
                if (is_key_like(t.kind)) {
                    fail("missing assignment between key-value pairs", kEq);
                    on_scalar(c_.take());
                    state = 3;
                } else if (t.kind == K::Equals) {
                    r_.key_val_sep(c_.take().span, e_);
                    state = 2;
                } else if (t.kind == K::Comma) {
                    skip("extra comma in inline table", kEq);
                } else if (opener) {
                    fail("missing assignment between key-value pairs", kEq);
                    c_.take();
                    if (t.kind == K::OpenBracket) {
                        on_array_open(t.span);
                    } else {
                        on_inline_table_open(t.span);
                    }
                    state = 3;
                } else if (t.kind == K::CloseBracket) {
                    skip("invalid inline table element", kEq);
                } else {  // "}": a key without a value
                    c_.take();
                    r_.key_val_sep(here, e_);
                    r_.scalar(here, QuoteStyle::LiteralString, e_);
                    r_.inline_table_close(t.span, e_);
                    return;
                }
                break;
            case 2:
                if (is_key_like(t.kind)) {
                    on_scalar(c_.take());
                    state = 3;
                } else if (t.kind == K::Equals) {
                    skip("extra assignment between key-value pairs", kValue);
                } else if (t.kind == K::Comma) {
                    skip("extra comma in inline table", kValue);
                } else if (opener) {
                    c_.take();
                    if (t.kind == K::OpenBracket) {
                        on_array_open(t.span);
                    } else {
                        on_inline_table_open(t.span);
                    }
                    state = 3;
                } else if (t.kind == K::CloseBracket) {
                    c_.take();
                    report("missing array opening", t.span, here, kOpenBracket);
                    r_.array_open(here, e_);
                    r_.array_close(t.span, e_);
                    state = 3;
                } else {  // "}": a missing value
                    c_.take();
                    r_.scalar(here, QuoteStyle::LiteralString, e_);
                    r_.inline_table_close(t.span, e_);
                    return;
                }
                break;
            default:  // 3
                if (is_key_like(t.kind)) {
                    fail("missing comma between key-value pairs", kComma);
                    inline_key(t);
                    state = 1;
                } else if (t.kind == K::Equals) {
                    skip("extra assignment between key-value pairs", kComma);
                } else if (t.kind == K::Comma) {
                    r_.value_sep(c_.take().span, e_);
                    state = 0;
                } else if (opener) {
                    skip("missing key for inline table element", kComma);
                    ignore_to_value_close(closer, false);
                } else if (t.kind == K::CloseBracket) {
                    skip("invalid inline table element", kComma);
                } else {  // "}"
                    r_.inline_table_close(c_.take().span, e_);
                    return;
                }
                break;
        }
    }
}

// Pairs `key = value` with one-word keys and scalar values in an inline table, from `from`
// (blanks or a key where a key is due), with the commas between them and the closing brace.
// Gives the state of `on_inline_table_open` the stream is left in, `kClosed` when the table's
// close was read, or `kNothingRead` when no key followed by "=" is at `from`.
template <class R, class C>
int Grammar<R, C>::inline_pairs(std::size_t from) {
    const std::string_view s = c_.text();
    const std::size_t n = s.size();
    EventList& out = list();
    std::size_t blank = from;
    std::size_t k = cut_detail::skip_blanks(s, from);
    Piece key;
    if (k >= n || !scan_key(s, k, key)) return kNothingRead;
    for (bool first = true;; first = false) {
        const std::size_t eq = cut_detail::skip_blanks(s, key.end);
        if (eq >= n || s[eq] != '=') {
            if (first) return kNothingRead;
            c_.resume_at(blank, blank);  // just after the comma
            return 0;
        }
        Event* w = out.room_for(8);
        if (k != blank) w = EventList::put(w, {blank, k}, EventKind::Whitespace);
        const std::size_t after_eq = eq + 1;
        const std::size_t v = cut_detail::skip_blanks(s, after_eq);
        w = key_and_equals(w, k, key, eq);
        std::size_t end = 0;
        std::size_t significant;
        const PairValue read = pair_value(w, after_eq, v, 8, end);
        if (read == PairValue::Scalar) {
            significant = end;
        } else if (read == PairValue::Container) {
            // The pair goes on from where the container's rules left the stream.
            significant = c_.last_significant_end();
        } else {
            out.commit(w);
            c_.resume_at(after_eq, after_eq);
            return 2;
        }
        const std::size_t b = cut_detail::skip_blanks(s, end);
        if (b < n && s[b] == ',') {
            if (b != end) w = EventList::put(w, {end, b}, EventKind::Whitespace);
            w = EventList::put(w, {b, b + 1}, EventKind::ValueSep);
            out.commit(w);
            blank = b + 1;
            k = cut_detail::skip_blanks(s, blank);
            if (k < n && scan_key(s, k, key)) continue;
            c_.resume_at(blank, blank);
            return 0;
        }
        if (b < n && s[b] == '}') {
            if (b != end) w = EventList::put(w, {end, b}, EventKind::Whitespace);
            out.commit(w);
            c_.resume_at(b + 1, b + 1);
            r_.inline_table_close(Span{b, b + 1}, e_);
            return kClosed;
        }
        out.commit(w);
        c_.resume_at(end, significant);
        return 3;
    }
}

// Elements of an array from `from`, just after its opener (the stream need not stand there):
// scalars, inline tables, commas, blanks and line feeds, up to the close. True when the array's
// close was read; false when the general rules are to go on, the stream resumed where they take
// over and `has_element` kept up to date.
template <class R, class C>
bool Grammar<R, C>::array_items(std::size_t from, bool& has_element) {
    const std::string_view s = c_.text();
    const std::size_t n = s.size();
    EventList& out = list();
    std::size_t p = from;
    std::size_t significant = from;  // the opener's end
    for (;;) {
        const std::size_t j = cut_detail::skip_blanks(s, p);
        if (j >= n) break;
        const char c = s[j];
        Piece piece;
        Event* w = out.room_for(4);
        // Blanks before one of the bytes below end on a character boundary.
        if (c == '\n') {
            if (!plain_line_feed(s, j)) break;
            if (j != p) w = EventList::put(w, {p, j}, EventKind::Whitespace);
            w = EventList::put(w, {j, j + 1}, EventKind::Newline);
            out.commit(w);
            p = j + 1;
        } else if (c == ',' && has_element) {
            if (j != p) w = EventList::put(w, {p, j}, EventKind::Whitespace);
            w = EventList::put(w, {j, j + 1}, EventKind::ValueSep);
            out.commit(w);
            has_element = false;
            p = significant = j + 1;
        } else if (c == ']') {
            if (j != p) w = EventList::put(w, {p, j}, EventKind::Whitespace);
            out.commit(w);
            c_.resume_at(j + 1, j + 1);
            r_.array_close(Span{j, j + 1}, e_);
            return true;
        } else if (has_element) {
            break;  // a missing comma: the general rules report it
        } else if (c == '{') {
            if (j != p) w = EventList::put(w, {p, j}, EventKind::Whitespace);
            out.commit(w);
            inline_table_from_text(Span{j, j + 1});
            has_element = true;
            p = c_.peek().span.start;
            significant = c_.last_significant_end();
        } else if (scan_scalar(s, j, piece)) {
            if (j != p) w = EventList::put(w, {p, j}, EventKind::Whitespace);
            w = EventList::put(w, {j, piece.end}, EventKind::Scalar, piece.quote);
            out.commit(w);
            has_element = true;
            p = significant = piece.end;
        } else {
            break;
        }
    }
    c_.resume_at(p, significant);
    return false;
}

template <class R, class C>
void Grammar<R, C>::on_comment(Token comment) {
    r_.comment(comment.span, e_);
    const TokenKind k = c_.peek_kind();
    if (k == K::Newline) {
        r_.newline(c_.take().span, e_);
    } else if (k == K::EndOfInput) {
        c_.take();
    }
}

template <class R, class C>
void Grammar<R, C>::ws_comment_newline() {
    std::optional<std::size_t> ws_start;
    while (!c_.exhausted()) {
        const Token t = c_.take();
        switch (t.kind) {
            case K::EndOfInput:
                return;
            case K::Newline:
                r_.newline(t.span, e_);
                return;
            case K::Comment:
                on_comment(t);
                return;
            case K::Whitespace:
                r_.whitespace(t.span, e_);
                ws_start = t.span.start;
                continue;
            default:
                report("unexpected key or value", Span{ws_start.value_or(t.span.start), t.span.end},
                       Span::at(t.span.start), kLineEnd);
                r_.error(t.span, e_);
                ignore_to_newline();
                return;
        }
    }
}

template <class R, class C>
void Grammar<R, C>::ignore_to_newline() {
    for (;;) {
        const Token t = c_.take();
        switch (t.kind) {
            case K::Whitespace:
                r_.whitespace(t.span, e_);
                break;
            case K::Comment:
                on_comment(t);
                return;
            case K::Newline:
                r_.newline(t.span, e_);
                return;
            case K::EndOfInput:
                return;
            default:
                r_.error(t.span, e_);
                break;
        }
    }
}

// Skips a refused or misplaced container up to its closer. When its opener was not passed on
// as an open event, its closer becomes an error event too, so opens and closes stay paired
// and the nesting guard keeps an exact count.
template <class R, class C>
void Grammar<R, C>::ignore_to_value_close(TokenKind closer, bool opener_emitted) {
    std::size_t brackets = 0;
    std::size_t braces = 0;
    for (;;) {
        const Token t = c_.take();
        switch (t.kind) {
            case K::Whitespace:
                r_.whitespace(t.span, e_);
                break;
            case K::Newline:
                r_.newline(t.span, e_);
                break;
            case K::Comment:
                on_comment(t);
                break;
            case K::EndOfInput:
                return;
            case K::OpenBracket:
                r_.error(t.span, e_);
                ++brackets;
                break;
            case K::OpenBrace:
                r_.error(t.span, e_);
                ++braces;
                break;
            case K::CloseBracket:
                if (closer == K::CloseBracket && brackets == 0) {
                    if (opener_emitted) {
                        r_.array_close(t.span, e_);
                    } else {
                        r_.error(t.span, e_);
                    }
                    return;
                }
                r_.error(t.span, e_);
                if (brackets > 0) --brackets;
                break;
            case K::CloseBrace:
                if (closer == K::CloseBrace && braces == 0) {
                    if (opener_emitted) {
                        r_.inline_table_close(t.span, e_);
                    } else {
                        r_.error(t.span, e_);
                    }
                    return;
                }
                r_.error(t.span, e_);
                if (braces > 0) --braces;
                break;
            default:
                r_.error(t.span, e_);
                break;
        }
    }
}

template <class R, class C>
void Grammar<R, C>::on_missing_std_table(Token close) {
    report("missing table open", close.span, Span::at(close.span.start), kOpenBracket);
    r_.error(close.span, e_);
    ignore_to_newline();
}

template <class R, class C>
void Grammar<R, C>::on_missing_expression_key(Token token) {
    report("invalid key-value pair", token.span, Span::at(token.span.start), kKey);
    r_.error(token.span, e_);
    ignore_to_newline();
}

template <class R, class C>
void Grammar<R, C>::single_value() {
    value();
    const Token t = c_.peek();
    if (t.kind == K::EndOfInput) return;
    report("unexpected content", t.span, Span::at(t.span.start), kEmpty);
    while (!c_.exhausted()) {
        const Token rest = c_.take();
        if (rest.kind != K::EndOfInput) r_.error(rest.span, e_);
    }
}

}  // namespace

void parse_document(std::span<const Token> tokens, EventReceiver& receiver, ErrorSink& errors) {
    Grammar<EventReceiver, TokenCursor>(tokens, receiver, errors).document();
}

void parse_value(std::span<const Token> tokens, EventReceiver& receiver, ErrorSink& errors) {
    Grammar<EventReceiver, TokenCursor>(tokens, receiver, errors).single_value();
}

void parse_document(std::span<const Token> tokens, StandardChain& receiver, ErrorSink& errors) {
    Grammar<StandardChain, TokenCursor>(tokens, receiver, errors).document();
}

void parse_value(std::span<const Token> tokens, StandardChain& receiver, ErrorSink& errors) {
    Grammar<StandardChain, TokenCursor>(tokens, receiver, errors).single_value();
}

void parse_document(const Lexer& lexer, EventReceiver& receiver, ErrorSink& errors) {
    Grammar<EventReceiver, TokenStream>(lexer, receiver, errors).document();
}

void parse_value(const Lexer& lexer, EventReceiver& receiver, ErrorSink& errors) {
    Grammar<EventReceiver, TokenStream>(lexer, receiver, errors).single_value();
}

void parse_document(const Lexer& lexer, StandardChain& receiver, ErrorSink& errors) {
    Grammar<StandardChain, TokenStream>(lexer, receiver, errors).document();
}

void parse_value(const Lexer& lexer, StandardChain& receiver, ErrorSink& errors) {
    Grammar<StandardChain, TokenStream>(lexer, receiver, errors).single_value();
}

}  // namespace toml_syntax
