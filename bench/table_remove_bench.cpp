// Removing every key of a large table, in insertion order and in reverse, against a
// std::unordered_map holding the same keys and items, erased in the same order in the same run:
// it keeps no order, so it is the floor. Prints the ratio of the two after the table of runs.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "dravine/tree.hpp"

namespace {

using dravine::Item;

const std::vector<std::string>& keys(std::size_t n) {
    static std::map<std::size_t, std::vector<std::string>> made;
    std::vector<std::string>& out = made[n];
    if (out.empty()) {
        for (std::size_t i = 0; i < n; ++i)
            out.push_back("dependency-" + std::to_string(i));
    }
    return out;
}

Item item(std::size_t i) {
    return Item(dravine::Value(static_cast<std::int64_t>(i)));
}

// The key at step `i` of a pass: argument 1 is 0 for front to back, 1 for back to front.
const std::string& key_at(const benchmark::State& state, std::size_t i) {
    const auto n = static_cast<std::size_t>(state.range(0));
    return keys(n)[state.range(1) == 0 ? i : n - 1 - i];
}

void BM_TableRemoveAll(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        dravine::Table table;
        for (std::size_t i = 0; i < n; ++i)
            table.insert(keys(n)[i], item(i));
        state.ResumeTiming();
        for (std::size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(table.remove(key_at(state, i)));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_UnorderedMapEraseAll(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::unordered_map<std::string, Item> map;
        for (std::size_t i = 0; i < n; ++i)
            map.emplace(keys(n)[i], item(i));
        state.ResumeTiming();
        for (std::size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(map.extract(key_at(state, i)));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// Arguments: entries, then 0 front to back or 1 back to front.
BENCHMARK(BM_TableRemoveAll)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"n", "back"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapEraseAll)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"n", "back"})
    ->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration, by the name without the benchmark's own.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const std::size_t slash = name.find('/');
            const std::string family = name.substr(0, slash);
            const std::string args = slash == std::string::npos ? "" : name.substr(slash);
            (family == "BM_TableRemoveAll" ? table_ : floor_)[args] = run.GetAdjustedRealTime();
        }
    }

    void print_ratios() const {
        std::printf("\nremove every key, table / std::unordered_map (same keys, same order):\n");
        for (const auto& [args, table] : table_) {
            const auto floor = floor_.find(args);
            if (floor == floor_.end()) continue;
            std::printf("  %-20s %10.3f ms / %8.3f ms = %6.2fx\n", args.c_str(), table,
                        floor->second, table / floor->second);
        }
    }

  private:
    std::map<std::string, double> table_;
    std::map<std::string, double> floor_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
