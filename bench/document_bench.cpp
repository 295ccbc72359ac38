// Parse-to-tree and write-back speed of whole documents, with the peak heap use of a parse per
// input byte, on the syntax benchmark's lockfile and config and two more shapes (a package
// lockfile with sub-tables, an inline-table-heavy stress case), each of 8 MB and of 4 KB (the
// size of a common configuration file).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "dravine/document.hpp"
#include "inputs.hpp"

// Heap accounting: every block, from operator new or straight from malloc (the event list grows
// with realloc), is counted by the size the allocator gives it, while counting is on. Off while
// timing, an allocation is the C allocator's plus one flag test, so the timed code runs as with
// the plain allocator.
#include <malloc.h>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

// Signed: a block allocated while not counting and freed while counting takes its size off, and
// the count may go below zero. The peak of a pass is taken from the count at its start.
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};
std::atomic<bool> g_counting{true};

void note_alloc(std::size_t size) {
    const auto n = static_cast<std::int64_t>(size);
    const std::int64_t live = g_live.fetch_add(n, std::memory_order_relaxed) + n;
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

void* noted(void* p) {
    if (p && g_counting.load(std::memory_order_relaxed)) note_alloc(malloc_usable_size(p));
    return p;
}
void unnote(void* p) {
    if (p && g_counting.load(std::memory_order_relaxed))
        g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)),
                         std::memory_order_relaxed);
}

void* counted_alloc(std::size_t n) {
    void* p = noted(__libc_malloc(n));
    if (!p) throw std::bad_alloc();
    return p;
}

void counted_free(void* p) noexcept {
    unnote(p);
    __libc_free(p);
}

}  // namespace

extern "C" {
void* malloc(std::size_t n) {
    return noted(__libc_malloc(n));
}
void* calloc(std::size_t n, std::size_t size) {
    return noted(__libc_calloc(n, size));
}
void* realloc(void* p, std::size_t n) {
    const std::size_t before =
        p && g_counting.load(std::memory_order_relaxed) ? malloc_usable_size(p) : 0;
    void* q = __libc_realloc(p, n);
    if (!q && n != 0) return q;  // the old block stays
    if (before) g_live.fetch_sub(static_cast<std::int64_t>(before), std::memory_order_relaxed);
    return noted(q);
}
void free(void* p) {
    unnote(p);
    __libc_free(p);
}
void* memalign(std::size_t align, std::size_t n) {
    return noted(__libc_memalign(align, n));
}
void* aligned_alloc(std::size_t align, std::size_t n) {
    return noted(__libc_memalign(align, n));
}
int posix_memalign(void** out, std::size_t align, std::size_t n) {
    if (align % sizeof(void*) != 0 || (align & (align - 1)) != 0) return 22;  // EINVAL
    void* p = __libc_memalign(align, n);
    if (!p) return 12;  // ENOMEM
    *out = noted(p);
    return 0;
}
}

void* operator new(std::size_t n) {
    return counted_alloc(n);
}
void* operator new[](std::size_t n) {
    return counted_alloc(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    return operator new(n, t);
}
void operator delete(void* p) noexcept {
    counted_free(p);
}
void operator delete[](void* p) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    counted_free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    counted_free(p);
}

namespace {

// The syntax benchmark's two texts at its size, then two more shapes; each also at 4 KB.
constexpr std::size_t kSize = 8 << 20;
constexpr std::size_t kSmallSize = 4 << 10;

std::string make_input(int which, std::size_t size) {
    switch (which) {
        case 0:
            return bench_inputs::lockfile(size);
        case 1:
            return bench_inputs::config(size);
        case 2:
            return bench_inputs::package_lockfile(size);
        default:
            return bench_inputs::inline_heavy(size);
    }
}

const std::string& input(int which) {
    static const std::string texts[] = {make_input(0, kSize), make_input(1, kSize),
                                        make_input(2, kSize), make_input(3, kSize)};
    return texts[which];
}

const std::string& small_input(int which) {
    static const std::string texts[] = {make_input(0, kSmallSize), make_input(1, kSmallSize),
                                        make_input(2, kSmallSize), make_input(3, kSmallSize)};
    return texts[which];
}

// glibc by default adjusts when it gives freed memory back to the system from the sizes it has
// seen freed, so whether a parse reuses the previous tree's memory or faults in fresh pages
// flipped with unrelated changes. Both cases are measured instead, each on purpose: memory is
// kept, and the fresh-memory runs hand it back before each parse.
const bool g_allocator_fixed = [] {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

// Argument 0: the input; argument 1: 1 when every parse starts from fresh memory; argument 2:
// 1 for the 4 KB text.
void BM_Parse(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const std::string& text = state.range(2) != 0 ? small_input(which) : input(which);
    const bool fresh_memory = state.range(1) != 0;
    // The peak is taken in one pass of its own before timing: the counting in operator new would
    // otherwise be part of the timed work.
    std::size_t peak = 0;
    {
        const std::int64_t base = g_live.load();
        g_peak.store(base);
        auto doc = dravine::DocumentMut::from_str(text);
        peak = static_cast<std::size_t>(g_peak.load() - base);
        if (!doc) state.SkipWithError("parse failed");
    }
    g_counting.store(false);
    for (auto _ : state) {
        auto doc = dravine::DocumentMut::from_str(text);
        if (!doc) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();  // dropping the tree is not part of the parse
        { auto gone = std::move(doc); }
        if (fresh_memory) malloc_trim(0);
        state.ResumeTiming();
    }
    g_counting.store(true);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["peak_B_per_in_B"] =
        static_cast<double>(peak) / static_cast<double>(text.size());
    state.counters["KB"] = static_cast<double>(text.size()) / 1e3;
}

void BM_Write(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    auto doc = dravine::DocumentMut::from_str(text);
    if (!doc) {
        state.SkipWithError("parse failed");
        return;
    }
    g_counting.store(false);
    for (auto _ : state) {
        std::string out = doc.value().to_string();
        benchmark::DoNotOptimize(out);
    }
    g_counting.store(true);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

// 0: lockfile and 1: config, the syntax benchmark's texts; 2: package lockfile with
// sub-tables; 3: inline-table-heavy stress case. Parse: memory reused (/0) and fresh (/1); the
// 4 KB texts (small:1) with memory reused only, as a program reading many small files runs.
BENCHMARK(BM_Parse)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0}})
    ->ArgNames({"input", "fresh", "small"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)
    ->ArgsProduct({{0, 1, 2, 3}, {0}, {1}})
    ->ArgNames({"input", "fresh", "small"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Write)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
