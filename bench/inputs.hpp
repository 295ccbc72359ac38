// The generated documents the C++ benchmarks share, so that the syntax layer and the document
// model are measured on the same texts.
#pragma once

#include <cstddef>
#include <string>

namespace bench_inputs {

// A lockfile: many [[package]] tables with strings and an array of inline tables.
inline std::string lockfile(std::size_t target) {
    std::string out = "# generated lockfile\nversion = 4\n\n";
    for (std::size_t i = 0; out.size() < target; ++i) {
        const std::string n = std::to_string(i);
        out += "[[package]]\nname = \"package-" + n + "\"\nversion = \"1." + n + ".3\"\n";
        out += "source = \"registry+https://github.com/rust-lang/crates.io-index\"\n";
        out += "checksum = \"9f8e7d6c5b4a39281706f5e4d3c2b1a09f8e7d6c5b4a39281706f5e4d3c2b1a0\"\n";
        out += "dependencies = [\n";
        for (int d = 0; d < 3; ++d) {
            out += "  { name = \"dep-" + std::to_string(d) + "\", version = \"0." + n +
                   "\", features = [\"std\", \"derive\"] },\n";
        }
        out += "]\n\n";
    }
    return out;
}

// A configuration: sections with inline tables, numbers, booleans and comments.
inline std::string config(std::size_t target) {
    std::string out;
    for (std::size_t i = 0; out.size() < target; ++i) {
        const std::string n = std::to_string(i);
        out += "[server." + n + "]  # section " + n + "\n";
        out += "host = 'example-" + n + ".internal'\nport = 8080\nenabled = true\n";
        out += "limits = { cpu = 2.5, memory = \"512Mi\", burst = 1_000 }\n";
        out += "labels = { app = \"web\", tier = \"frontend\", \"zone.name\" = 'eu-west-1a' }\n";
        out += "started = 1979-05-27T07:32:00Z\n\n";
    }
    return out;
}

// A package lockfile with sub-tables after each package and longer strings.
inline std::string package_lockfile(std::size_t target_bytes) {
    std::string out = "# This file is generated; do not edit.\n\n";
    for (std::size_t i = 0; out.size() < target_bytes; ++i) {
        const std::string n = std::to_string(i);
        const std::string v =
            std::to_string(i % 7) + "." + std::to_string(i % 13) + "." + std::to_string(i % 5);
        out += "[[package]]\nname = \"package-" + n + "\"\nversion = \"" + v + "\"\n";
        out += "description = \"Generated package number " + n + " for the benchmark\"\n";
        out += "optional = " + std::string(i % 3 ? "false" : "true") + "\n";
        out += "python-versions = \">=3.8\"\nsize = " + std::to_string(i * 7919 % 100000) + "\n";
        out += "files = [\n";
        for (int f = 0; f < 2; ++f) {
            out += "    {file = \"package_" + n + "-" + v + (f ? ".tar.gz" : "-py3-none-any.whl") +
                   "\", hash = \"sha256:";
            for (int h = 0; h < 4; ++h)
                out += "0123456789abcdef";
            out += "\"},\n";
        }
        out += "]\n\n[package.dependencies]\n";
        out += "dep-a = \">=1.0\"\ndep-b = {version = \"^2." + n + "\", optional = true}\n\n";
        out += "[package.extras]\ntest = [\"pytest (>=7)\", \"coverage\"]  # extras\n\n";
    }
    return out;
}

// A stress case: every line one inline table holding an array and another inline table (more
// than one node per ten bytes).
inline std::string inline_heavy(std::size_t target_bytes) {
    std::string out;
    for (std::size_t i = 0; out.size() < target_bytes; ++i) {
        const std::string n = std::to_string(i);
        out += "item_" + n + " = { id = " + n + ", name = 'n" + n +
               "', tags = [\"a\", \"b\", \"c\"], pos = { x = 1.5, y = -2.25e3 }, on = true }\n";
    }
    return out;
}

}  // namespace bench_inputs
