// Throughput of the syntax layer's first pass: tokenising and the grammar through the receiver
// chain of a parse (nesting guard, whitespace checks, event list).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "inputs.hpp"
#include "toml_syntax/event.hpp"
#include "toml_syntax/grammar.hpp"
#include "toml_syntax/source.hpp"

namespace {

using namespace toml_syntax;

struct NullSink final : ErrorSink {
    std::size_t count = 0;
    void report_error(ParseError) override { ++count; }
};

// As the document model's parse does it: the grammar reads the tokens as they are cut.
void parse_into_events(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        const Source source(text);
        EventList list;
        list.reserve_for_text(text.size());
        ValidateWhitespace validate(list, text);
        RecursionGuard guard(validate, 80);
        NullSink sink;
        parse_document(source.lex(), guard, sink);
        if (sink.count != 0) state.SkipWithError("unexpected syntax error");
        list.shrink_to_fit();
        benchmark::DoNotOptimize(list.events().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The grammar and receiver chain alone, on tokens cut once; reports the cost per token.
void grammar_only(benchmark::State& state, const std::string& text) {
    const std::vector<Token> tokens = Source(text).lex().into_vec();
    for (auto _ : state) {
        EventList list;
        list.reserve(tokens.size());
        ValidateWhitespace validate(list, text);
        RecursionGuard guard(validate, 80);
        NullSink sink;
        parse_document(tokens, guard, sink);
        benchmark::DoNotOptimize(list.events().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["tokens_per_byte"] = static_cast<double>(tokens.size()) / text.size();
    state.counters["per_token"] =
        benchmark::Counter(static_cast<double>(state.iterations() * tokens.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void lex_only(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        const std::vector<Token> tokens = Source(text).lex().into_vec();
        benchmark::DoNotOptimize(tokens.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

const std::string& lock_text() {
    static const std::string text = bench_inputs::lockfile(8 << 20);
    return text;
}
const std::string& config_text() {
    static const std::string text = bench_inputs::config(8 << 20);
    return text;
}

void BM_Lockfile(benchmark::State& s) {
    parse_into_events(s, lock_text());
}
void BM_Config(benchmark::State& s) {
    parse_into_events(s, config_text());
}
void BM_LexLockfile(benchmark::State& s) {
    lex_only(s, lock_text());
}
void BM_LexConfig(benchmark::State& s) {
    lex_only(s, config_text());
}

// With a warm allocator: freed blocks stay in the heap, so later parses reuse pages that are
// already mapped. Shows the cost of the code itself, without the kernel's page faults.
void keep_heap() {
    static const bool once = [] {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        return true;
    }();
    (void)once;
}
void BM_WarmLockfile(benchmark::State& s) {
    keep_heap();
    parse_into_events(s, lock_text());
}
void BM_WarmConfig(benchmark::State& s) {
    keep_heap();
    parse_into_events(s, config_text());
}
void BM_WarmLexLockfile(benchmark::State& s) {
    keep_heap();
    lex_only(s, lock_text());
}
void BM_WarmGrammarLockfile(benchmark::State& s) {
    keep_heap();
    grammar_only(s, lock_text());
}
void BM_WarmGrammarConfig(benchmark::State& s) {
    keep_heap();
    grammar_only(s, config_text());
}

// Cold runs first: the warm ones change the allocator for the rest of the process.
BENCHMARK(BM_Lockfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Config)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexLockfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexConfig)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmLockfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmConfig)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmLexLockfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmGrammarLockfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmGrammarConfig)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
