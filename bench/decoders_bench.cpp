// Decoding of keys and scalars as the document builder does it, and the writing of new values.

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "toml_dates/datetime.hpp"
#include "toml_literals/string.hpp"
#include "toml_literals/value.hpp"
#include "toml_syntax/decoder.hpp"

namespace {

using namespace toml_syntax;

// Discards every reported error, so the timed work is the decoding alone and no time goes to
// recording errors.
struct NullSink final : ErrorSink {
    void report_error(ParseError) override {}
};

// Wraps each string as a Raw spanning all of it, from 0 to its size, with the given quote style,
// then decodes it as a key or as a scalar. The byte total is summed once before timing, and the
// rate counters are that total and the string count multiplied by the iteration count.
void decode_all(benchmark::State& state, std::vector<std::string> raws,
                std::optional<QuoteStyle> style, bool as_key) {
    NullSink sink;
    std::size_t bytes = 0;
    for (const auto& r : raws)
        bytes += r.size();
    for (auto _ : state) {
        for (const auto& r : raws) {
            // A fresh output for each string, so every decode starts empty and no result carries
            // over to the next one.
            DecodedText out;
            const Raw raw{r, {0, r.size()}, style};
            if (as_key) {
                raw.decode_key(out, sink);
            } else {
                benchmark::DoNotOptimize(raw.decode_scalar(out, sink));
            }
            // Keeps the decoded text observable, which also covers keys, whose call result is not
            // kept.
            benchmark::DoNotOptimize(out.view().data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * raws.size()));
}

// Builds 256 strings of the form prefix, number, suffix, for example "server_name_0" to
// "server_name_255", so the lengths vary by up to two digits.
std::vector<std::string> numbered(std::string_view prefix, std::string_view suffix) {
    std::vector<std::string> v;
    for (int i = 0; i < 256; ++i)
        v.push_back(std::string(prefix) + std::to_string(i) + std::string(suffix));
    return v;
}

void BM_PlainKeys(benchmark::State& s) {
    decode_all(s, numbered("server_name_", ""), std::nullopt, true);
}
void BM_PlainBasicStrings(benchmark::State& s) {
    // The quotes are part of the text because the Raw spans the whole string, and the BasicString
    // style tells the decoder to strip them.
    decode_all(s, numbered("\"a plain string value number ", "\""), QuoteStyle::BasicString, false);
}
void BM_EscapedBasicStrings(benchmark::State& s) {
    decode_all(s, numbered("\"tab\\there \\u00e9 and \\\"quotes\\\" ", "\""),
               QuoteStyle::BasicString, false);
}
void BM_Integers(benchmark::State& s) {
    // Bare digits with no quote style, from "123450" to "12345255", so the scalars are integers of
    // six to eight digits.
    decode_all(s, numbered("12345", ""), std::nullopt, false);
}
void BM_Floats(benchmark::State& s) {
    // Exponents run from 0 to 255, for example "-3.14159e255", and all of them stay within the
    // range of a double.
    decode_all(s, numbered("-3.14159e", ""), std::nullopt, false);
}

// The number conversion alone, with no decoder in front of it, on longer mantissas than BM_Floats
// uses.
void BM_ParseFloat(benchmark::State& state) {
    const auto texts = numbered("-3.14159265358979e", "");
    for (auto _ : state)
        for (const auto& t : texts)
            benchmark::DoNotOptimize(parse_float(t));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

void BM_ParseDatetime(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            toml_dates::Datetime::from_str("1979-05-27T00:32:00.999999-07:00"));
    state.SetItemsProcessed(state.iterations());
}

// x grows by 1.37 on each iteration, so no two writes in a row get the same value; clearing out
// keeps its capacity, so later writes do not reallocate.
void BM_WriteFloat(benchmark::State& state) {
    std::string out;
    double x = 0.1;
    for (auto _ : state) {
        out.clear();
        toml_literals::write_toml_float(x, out);
        x += 1.37;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// Floats of every magnitude (1e-300 to 1e300, where the text is mostly padding zeros), beside
// the bare shortest-digit conversion they are written from.
std::vector<double> magnitudes() {
    std::vector<double> v;
    // Gives 121 values. An even e gives 1.2345678901234567 times 10^e, for example
    // 1.2345678901234567e-300. An odd e, where e % 2 is 1 or -1 but never 0, gives -3 times 10^e,
    // for example -3e-295.
    for (int e = -300; e <= 300; e += 5)
        v.push_back(std::pow(10.0, e) * (e % 2 == 0 ? 1.2345678901234567 : -3.0));
    return v;
}

void BM_WriteFloatMagnitudes(benchmark::State& state) {
    const std::vector<double> values = magnitudes();
    std::string out;
    for (auto _ : state) {
        for (double x : values) {
            out.clear();
            toml_literals::write_toml_float(x, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

// The floor for BM_WriteFloatMagnitudes: the same values through std::to_chars in scientific form
// into a fixed stack buffer, with no string and no TOML rules.
void BM_ToCharsMagnitudes(benchmark::State& state) {
    const std::vector<double> values = magnitudes();
    std::array<char, 32> buf;
    for (auto _ : state) {
        for (double x : values) {
            const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x,
                                         std::chars_format::scientific);
            benchmark::DoNotOptimize(r.ptr);
            // Makes the buffer writes count as observed, so the conversion cannot be dropped.
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

void BM_WriteString(benchmark::State& state) {
    const std::string text = "a value with \"quotes\" and a\ttab in it";
    for (auto _ : state)
        benchmark::DoNotOptimize(toml_literals::to_toml_string(text));
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PlainKeys);
BENCHMARK(BM_PlainBasicStrings);
BENCHMARK(BM_EscapedBasicStrings);
BENCHMARK(BM_Integers);
BENCHMARK(BM_Floats);
BENCHMARK(BM_ParseFloat);
BENCHMARK(BM_ParseDatetime);
BENCHMARK(BM_WriteFloat);
BENCHMARK(BM_WriteFloatMagnitudes);
BENCHMARK(BM_ToCharsMagnitudes);
BENCHMARK(BM_WriteString);

}  // namespace

BENCHMARK_MAIN();
