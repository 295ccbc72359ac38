// Write-back speed of a parsed-like document: every key and value keeps its own written form
// and decor, as after a parse.

#include <benchmark/benchmark.h>

#include <string>

#include "dravine/document.hpp"
#include "dravine/encode.hpp"
#include "dravine/tree.hpp"

namespace {

using namespace dravine;

// Sets the key's repr to its own text and its leaf decor to an empty string and one space, the way
// a key read from a document carries them.
Key kept_key(const std::string& text) {
    Key k(text);
    k.repr = Repr(text);
    k.leaf_decor = Decor("", " ");
    return k;
}

// Builds the value, then sets the given written form as the repr of every alternative except boxed
// arrays and inline tables, which get none. After that it decorates the whole value with one
// leading space.
template <class T>
Value kept_value(T v, std::string written) {
    Value out(v);
    std::visit(
        [&](auto& f) {
            using F = std::decay_t<decltype(f)>;
            if constexpr (!std::is_same_v<F, dravine::Box<Array>> &&
                          !std::is_same_v<F, dravine::Box<InlineTable>>) {
                f.repr = Repr(std::move(written));
            }
        },
        out.variant());
    out.decorate(" ", "");
    return out;
}

// Builds a root table of `tables` sub-tables, each numbered by doc_position from 1 and prefixed by
// a comment line. Key l of each sub-table picks its kind by l % 4: a string, an integer written
// "12_345", an array of four integers, or an inline table. With 40 lines that gives ten of each
// kind.
Item parsed_like_document(int tables, int lines) {
    Table root;
    for (int t = 0; t < tables; ++t) {
        Table table;
        table.doc_position = t + 1;
        table.decor = Decor("\n# table comment\n", "");
        for (int l = 0; l < lines; ++l) {
            const std::string name = "key_" + std::to_string(l);
            switch (l % 4) {
                case 0:
                    table.insert_formatted(
                        kept_key(name),
                        Item(kept_value(std::string("value text"), "\"value text\"")));
                    break;
                case 1:
                    table.insert_formatted(kept_key(name),
                                           Item(kept_value(std::int64_t{12345}, "12_345")));
                    break;
                case 2: {
                    Array a;
                    for (int i = 0; i < 4; ++i) {
                        Value v = kept_value(std::int64_t{i}, std::to_string(i));
                        // The first element has no leading space and the others have one, so the
                        // array is written as [0, 1, 2, 3].
                        v.decorate(i == 0 ? "" : " ", "");
                        a.push_formatted(std::move(v));
                    }
                    Value av(std::move(a));
                    av.decorate(" ", "  # trailing comment");
                    table.insert_formatted(kept_key(name), Item(std::move(av)));
                    break;
                }
                default: {
                    InlineTable it;
                    Key x = kept_key("x");
                    // The inner key gets a space on each side, unlike kept_key's default.
                    x.leaf_decor = Decor(" ", " ");
                    it.items.insert_full(x, Item(kept_value(1.5, "1.5")));
                    Value iv(std::move(it));
                    iv.decorate(" ", "");
                    table.insert_formatted(kept_key(name), Item(std::move(iv)));
                }
            }
        }
        root.insert_formatted(kept_key("table_" + std::to_string(t)), Item(std::move(table)));
    }
    return Item(std::move(root));
}

// Writes the same tree into one reused string. bytes sums each pass's output instead of
// multiplying one size, so the rate counts what was actually written.
void BM_WriteDocument(benchmark::State& state) {
    const Item doc = parsed_like_document(static_cast<int>(state.range(0)), 40);
    std::string out;
    std::size_t bytes = 0;
    for (auto _ : state) {
        out.clear();
        encode::write_document(out, doc, RawString());
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
// 50 and 2000 tables of 40 keys each, that is 2000 and 80000 keys.
BENCHMARK(BM_WriteDocument)->Arg(50)->Arg(2000);

// A parsed manifest of many small tables: write-back only, into a reused output.
void BM_WriteParsedManifest(benchmark::State& state) {
    // Each dependency adds a table header and four lines, with a comment, an array and an inline
    // table, so the text is parsed with its own decor.
    std::string text = "# Manifest\nname = \"demo\"\nversion = \"1.2.3\"\n\n";
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        text += "[dependency_" + std::to_string(i) + "]\n";
        text += "version = \"1.0.4\"  # pinned for reasons\n";
        text += "features = [\"std\", \"derive\", \"serde\"]\n";
        text += "optional = true\n";
        text += "path = { git = \"https://example.com/repo.git\", rev = \"abc123\" }\n\n";
    }
    auto parsed = DocumentMut::from_str(text);
    if (!parsed.ok()) {
        state.SkipWithError("parse failed");
        return;
    }
    const DocumentMut& doc = parsed.value();
    std::string out;
    std::size_t bytes = 0;
    for (auto _ : state) {
        out.clear();
        // The document's trailing text is passed as well, so the output can match the whole input.
        encode::write_document(out, doc.as_item(), doc.trailing());
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // Checked after timing: the write-back must match the parsed text byte for byte, or the run is
    // reported as failed.
    if (out != text) state.SkipWithError("write-back differs from the text");
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteParsedManifest)->Arg(200)->Arg(2000)->Arg(20000);

// Copies a tree of 500 tables of 40 keys each. The copy goes out of scope in each iteration, so
// its destruction is timed too.
void BM_CloneDocument(benchmark::State& state) {
    const Item doc = parsed_like_document(500, 40);
    for (auto _ : state) {
        Item copy = doc;
        benchmark::DoNotOptimize(&copy);
    }
}
BENCHMARK(BM_CloneDocument);

}  // namespace

BENCHMARK_MAIN();
