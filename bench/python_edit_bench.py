"""Edit-path speed from Python: assignments through Document and Item subscripts, against tomlkit,
with the plain dicts of tomllib edited the same way as the floor.

Run with a Release build of the module on the path (QUORVEL_BENCH_ROUNDS sets the rounds of the
comparison, 5 by default):
    PYTHONPATH=build/bench/package "$(tools/provision)" bench/python_edit_bench.py
"""

import os
import random
import statistics
import subprocess
import sys

import tomllib

import quorvel
from quorvel import Document
from timing import timed

try:
    import tomlkit
except ImportError:  # the peer is optional
    tomlkit = None


def config(target_bytes):
    """A service configuration of about `target_bytes`: one commented section per service."""
    rng = random.Random(11)
    parts = ['# Service configuration\ntitle = "bench"\n']
    size = len(parts[0])
    n = 0
    while size < target_bytes:
        block = (
            f"\n# section {n}\n[service-{n}]\n"
            f'host = "10.0.{n % 256}.{rng.randrange(256)}"   # address\n'
            f"port = {rng.randrange(1024, 65535)}\n"
            f"enabled = {'true' if rng.random() < 0.5 else 'false'}\n"
            f"ratio = {rng.random():.6f}\n"
            f"tags = [\"a\", 'b', \"c-{n}\"]\n"
            f"limits = {{ cpu = {rng.randrange(1, 64)}, mem = \"{rng.randrange(1, 512)}Mi\" }}\n"
        )
        parts.append(block)
        size += len(block)
        n += 1
    return "".join(parts), n


def existing_edits(doc, sections, count):
    """`count` assignments of existing keys: doc[section]["port"] = value."""
    rng = random.Random(1)
    picks = [(f"service-{rng.randrange(sections)}", rng.randrange(1, 65535)) for _ in range(count)]

    def loop():
        for name, port in picks:
            doc[name]["port"] = port

    return timed(loop)


def new_keys(doc, sections, count):
    """`count` new keys spread over the sections: doc[section][f"extra-{i}"] = i."""
    rng = random.Random(2)
    picks = [(f"service-{rng.randrange(sections)}", f"extra-{i}", i) for i in range(count)]

    def loop():
        for name, key, i in picks:
            doc[name][key] = i

    return timed(loop)


def per_op(seconds, count):
    return seconds / count * 1e6


def run(label, parse, text, sections, n_existing, n_new, spread=None):
    doc = parse(text)
    sections = spread or sections
    t_existing = existing_edits(doc, sections, n_existing)
    t_new = new_keys(doc, sections, n_new)
    print(
        f"  {label:8s} {n_existing:>7d} existing: {t_existing:8.3f} s ({per_op(t_existing, n_existing):8.2f} us/edit)"
        f"   {n_new:>6d} new: {t_new:8.3f} s ({per_op(t_new, n_new):8.2f} us/edit)"
    )
    return per_op(t_existing, n_existing), per_op(t_new, n_new), doc


def medians(text, sections, repeats=5):
    """Per-edit medians over fresh documents: one run of 10^4 new keys lasts only milliseconds, so
    a single figure moves with whatever else the machine does."""
    existing, new = [], []
    for _ in range(repeats):
        doc = Document.parse(text)
        existing.append(per_op(existing_edits(doc, sections, 100_000), 100_000))
        new.append(per_op(new_keys(doc, sections, 10_000), 10_000))
    return statistics.median(existing), statistics.median(new)


# "dicts": the plain dicts `tomllib` builds, edited the same way: no layout kept, no references,
# nothing claimed. The floor any mapping edited from this Python loop stands on.
PARSERS = {"quorvel": Document.parse, "tomlkit": tomlkit and tomlkit.parse, "dicts": tomllib.loads}


def one_round(library):
    """Child process: one fresh 1 MiB document, existing then new keys; prints both per-edit times."""
    text, sections = config(1 << 20)
    doc = PARSERS[library](text)
    print(per_op(existing_edits(doc, sections, 100_000), 100_000), per_op(new_keys(doc, sections, 10_000), 10_000))


def compare(rounds):
    """Alternating rounds, each library in a fresh process, medians per library: one run of quorvel
    lasts milliseconds, so a single run against tomlkit's seconds would measure the machine's
    noise more than the code. Fresh processes give both the same heap to start from."""
    times = {"quorvel": ([], []), "tomlkit": ([], []), "dicts": ([], [])}
    for _ in range(rounds):
        for library, (existing, new) in times.items():
            out = subprocess.run(
                [sys.executable, __file__, "--one", library], capture_output=True, text=True, check=True
            ).stdout.split()
            existing.append(float(out[0]))
            new.append(float(out[1]))
    k = times["tomlkit"]
    print(f"\n1 MiB document, {rounds} alternating rounds in fresh processes, per-edit medians (range):")
    for library, (existing, new) in times.items():
        print(
            f"  {library:8s} 100000 existing: {statistics.median(existing):7.2f} us ({min(existing):.2f}-{max(existing):.2f})"
            f"   10000 new: {statistics.median(new):7.2f} us ({min(new):.2f}-{max(new):.2f})"
        )
    for library in ("quorvel", "dicts"):
        existing, new = times[library]
        print(
            f"  {library} over tomlkit, per edit: existing {statistics.median(k[0]) / statistics.median(existing):7.1f}x, "
            f"new keys {statistics.median(k[1]) / statistics.median(new):7.1f}x"
            + (" (goal 100x)" if library == "quorvel" else "")
        )


def main():
    gil = sys._is_gil_enabled() if hasattr(sys, "_is_gil_enabled") else True
    print(f"Python {sys.version.split()[0]}, GIL enabled: {gil}, quorvel from {quorvel.__file__}")
    if tomlkit is not None:
        compare(int(os.environ.get("QUORVEL_BENCH_ROUNDS", "5")))
    results = {}
    for size in (100 * 1024, 1 << 20):
        text, sections = config(size)
        print(f"\ndocument of {len(text) / 1024:.0f} KiB, {sections} sections")
        q = run("quorvel", Document.parse, text, sections, 100_000, 10_000)
        results[size] = q
        edited = q[2].as_toml()
        assert Document.parse(edited).value == q[2].value
    small, big = results[100 * 1024], results[1 << 20]
    print(
        f"\ncost per edit, 1 MiB vs 100 KiB document, random sections: existing {big[0] / small[0]:4.2f}x, "
        f"new keys {big[1] / small[1]:4.2f}x"
    )
    # Editing the same 500 sections in both isolates the algorithm from cache effects.
    same = {}
    for size in (100 * 1024, 1 << 20):
        text, sections = config(size)
        same[size] = run(f"{size >> 10}KiB", Document.parse, text, sections, 100_000, 10_000, spread=500)
    small, big = same[100 * 1024], same[1 << 20]
    print(
        f"cost per edit, 1 MiB vs 100 KiB document, same 500 sections: existing {big[0] / small[0]:4.2f}x, "
        f"new keys {big[1] / small[1]:4.2f}x (1 means independent of document size)"
    )
    print("\nquorvel, medians over 5 fresh documents, random sections:")
    for size in (100 * 1024, 1 << 20):
        text, sections = config(size)
        existing, new = medians(text, sections)
        print(f"  {size >> 10:5d} KiB  existing {existing:6.3f} us/edit   new {new:6.3f} us/edit")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--one"]:
        one_round(sys.argv[2])
    else:
        main()
