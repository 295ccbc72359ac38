"""What a reference costs to make and drop: a subscript of the document, one of a held table, an
existing key set through a fresh reference, and the first of these on a thread other than the
one that made the document (its references are counted apart). Against tomlkit, with a plain
dict doing the same as the floor of the Python loop. Every ratio is measured in this run.

Run with a Release build of the module on the path:
    PYTHONPATH=build/bench/package "$(tools/provision)" bench/python_reference_bench.py
"""

import statistics
import sys
import threading

import quorvel
from quorvel import Document
from timing import timed

try:
    import tomlkit
except ImportError:  # the peer is optional
    tomlkit = None

N = 100_000
TEXT = 'k = 1\n\n[t]\nk = 2\nx = 3\n'


def subscripts(doc):
    def loop():
        for _ in range(N):
            doc["k"]

    return loop


def held_subscripts(doc):
    table = doc["t"]

    def loop():
        for _ in range(N):
            table["k"]

    return loop


def existing_key_sets(doc):
    def loop():
        for i in range(N):
            doc["t"]["x"] = i

    return loop


def elsewhere(make_loop):
    """The loop run on a thread of its own, the document made on this one."""

    def loop():
        worker = threading.Thread(target=make_loop)
        worker.start()
        worker.join()

    return loop


def median_ns(loop, repeats):
    return statistics.median(timed(loop) / N * 1e9 for _ in range(repeats))


def main():
    gil = sys._is_gil_enabled() if hasattr(sys, "_is_gil_enabled") else True
    print(f"Python {sys.version.split()[0]}, GIL enabled: {gil}, quorvel from {quorvel.__file__}")
    if tomlkit is None:
        print("tomlkit not found: the comparisons are left out")
    peers = [("quorvel", Document.parse), ("dict", lambda text: {"k": 1, "t": {"k": 2, "x": 3}})]
    if tomlkit is not None:
        peers.insert(1, ("tomlkit", tomlkit.parse))
    rows = [
        ("doc[k], made and dropped", subscripts),
        ("t[k] of a held table", held_subscripts),
        ('doc["t"]["x"] = i', existing_key_sets),
        ("doc[k] on another thread", lambda doc: elsewhere(subscripts(doc))),
    ]
    print(f"\nper operation, median of 15 loops of {N}:")
    for label, make in rows:
        figures = {name: median_ns(make(parse(TEXT)), 15 if name != "tomlkit" else 3) for name, parse in peers}
        line = "   ".join(f"{name} {ns:8.1f} ns" for name, ns in figures.items())
        ratio = f"   tomlkit over quorvel {figures['tomlkit'] / figures['quorvel']:5.1f}x" if tomlkit else ""
        print(f"  {label:26s} {line}{ratio}")
    assert Document.parse(Document.parse(TEXT).as_toml()).value == {"k": 1, "t": {"k": 2, "x": 3}}


if __name__ == "__main__":
    main()
