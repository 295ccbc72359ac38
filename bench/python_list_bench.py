"""ListItem speed from Python: append, element reads and writes, extend; against tomlkit, with a
plain list doing the same as the floor of the Python loop. Every ratio is measured in this run.

Run with a Release build of the module on the path:
    PYTHONPATH=build/bench/package "$(tools/provision)" bench/python_list_bench.py
"""

import statistics
import sys

import quorvel
from quorvel import Document
from timing import timed

try:
    import tomlkit
except ImportError:  # the peer is optional
    tomlkit = None


def median_us(make, count, repeats):
    """Median over `repeats` fresh runs of the cost of one operation, in microseconds: `make()`
    gives a fresh loop of `count` operations."""
    return statistics.median(timed(make()) / count * 1e6 for _ in range(repeats))


def paired(first, second, rounds):
    """Medians of two per-operation costs (microseconds), each `(make, count, repeats)`, measured
    in alternating rounds, and the median of their per-round ratio, second over first: both see
    the same state of the machine, whose speed drifts by more than the ratios to be told apart."""
    a, b, ratios = [], [], []
    for _ in range(rounds):
        x = median_us(*first)
        y = median_us(*second)
        a.append(x)
        b.append(y)
        ratios.append(y / x)
    return statistics.median(a), statistics.median(b), statistics.median(ratios)


def array_text(n):
    return "a = [%s]\n" % ", ".join(str(i) for i in range(n))


# ---- append ----


def quorvel_appends(n):
    def make():
        a = Document.parse("a = []\n")["a"]

        def loop():
            append = a.append
            for i in range(n):
                append(i)

        return loop

    return make


def quorvel_appends_into_room(n):
    def make():
        a = Document.parse("a = []\n")["a"]
        a.extend(range(n))
        a.clear()

        def loop():
            append = a.append
            for i in range(n):
                append(i)

        return loop

    return make


def tomlkit_appends(n):
    def make():
        a = tomlkit.parse("a = []\n")["a"]

        def loop():
            append = a.append
            for i in range(n):
                append(i)

        return loop

    return make


def list_appends(n):
    def make():
        a = []

        def loop():
            append = a.append
            for i in range(n):
                append(i)

        return loop

    return make


# ---- element reads and writes ----


def reads(ref, n):
    def make():
        def loop():
            for i in range(n):
                ref[i]

        return loop

    return make


def writes(ref, n):
    def make():
        def loop():
            for i in range(n):
                ref[i] = i

        return loop

    return make


# ---- extend ----


def quorvel_extend(n):
    values = list(range(n))

    def make():
        a = Document.parse("a = []\n")["a"]
        return lambda: a.extend(values)

    return make


def main():
    gil = sys._is_gil_enabled() if hasattr(sys, "_is_gil_enabled") else True
    print(f"Python {sys.version.split()[0]}, GIL enabled: {gil}, quorvel from {quorvel.__file__}")
    if tomlkit is None:
        print("tomlkit not found: the comparisons are left out")

    print("\nappend to an array held by a reference, per append (medians of alternating rounds):")
    small, big, growth = paired((quorvel_appends(1_000), 1_000, 31), (quorvel_appends(100_000), 100_000, 1), 15)
    floor = median_us(list_appends(1_000), 1_000, 301)
    print(f"  quorvel   10^3 appends: {small:8.3f} us    10^5 appends: {big:8.3f} us")
    print(f"  list      10^3 appends: {floor:8.3f} us")
    print(f"  quorvel at 10^5 over 10^3, per append: {growth:5.2f}x (goal at most 1.3x: O(1) amortised)")
    # The same appends into room the array already holds (clear() keeps it): what is left of the
    # difference is the system handing out fresh memory for the growing array.
    small, kept, growth = paired((quorvel_appends(1_000), 1_000, 31), (quorvel_appends_into_room(100_000), 100_000, 1), 15)
    print(f"  quorvel   10^5 appends into room kept by clear(): {kept:8.3f} us, over 10^3: {growth:5.2f}x")
    if tomlkit is not None:
        # tomlkit's append grows with the array: only 10^3 of them.
        mine, peer, ratio = paired((quorvel_appends(1_000), 1_000, 31), (tomlkit_appends(1_000), 1_000, 1), 7)
        print(f"  tomlkit   10^3 appends: {peer:8.3f} us    (quorvel in the same rounds: {mine:.3f} us)")
        print(f"  tomlkit over quorvel at 10^3, per append: {ratio:7.0f}x (goal at least 1000x)")

    n = 10_000
    print(f"\nref[i] reads and ref[i] = i writes over an array of {n} integers, per access:")
    q = Document.parse(array_text(n))["a"]
    plain = list(range(n))
    rows = [("quorvel", q), ("list", plain)]
    if tomlkit is not None:
        rows.insert(1, ("tomlkit", tomlkit.parse(array_text(n))["a"]))
    figures = {}
    for name, ref in rows:
        figures[name] = (median_us(reads(ref, n), n, 21), median_us(writes(ref, n), n, 5 if name == "tomlkit" else 21))
        print(f"  {name:8s} read {figures[name][0]:7.3f} us   write {figures[name][1]:7.3f} us")
    if tomlkit is not None:
        (qr, qw), (kr, kw), (lr, lw) = figures["quorvel"], figures["tomlkit"], figures["list"]
        print(f"  tomlkit over quorvel: read {kr / qr:6.1f}x, write {kw / qw:6.1f}x (goal at least 100x)")
        print(f"  tomlkit over list:    read {kr / lr:6.1f}x, write {kw / lw:6.1f}x (the most any module could reach)")
    assert Document.parse(Document.parse(array_text(3)).as_toml()).value == {"a": [0, 1, 2]}

    print("\nextend by a list of integers, per element (medians of alternating rounds):")
    e4, e5, ratio = paired((quorvel_extend(10_000), 10_000, 5), (quorvel_extend(100_000), 100_000, 1), 11)
    print(f"  quorvel   10^4 values: {e4:7.3f} us    10^5 values: {e5:7.3f} us    10^5 over 10^4: {ratio:4.2f}x (linear: 1)")

if __name__ == "__main__":
    main()
