"""ScalarItem in expressions: `s + 1` and its kin on a reference against the same operation on
`s.value` (the floor: one read of the value, then plain Python), and against tomlkit's items,
which support arithmetic too, in the same run.

Run with a Release build of the module on the path:
    PYTHONPATH=build/bench/package "$(tools/provision)" bench/python_scalar_bench.py
"""

import sys
import timeit

import quorvel
from quorvel import Document

try:
    import tomlkit
except ImportError:  # the peer is optional
    tomlkit = None

TEXT = """\
# service
name = "svc"
port = 8080  # listen here
ratio = 0.75

[db]
host = "db.local"
pool = 16
"""

NUMBER = 200_000
REPEAT = 7


def per_call(statement, names):
    """Best time of one evaluation of `statement`, in nanoseconds."""
    timer = timeit.Timer(statement, globals=names)
    return min(timer.repeat(repeat=REPEAT, number=NUMBER)) / NUMBER * 1e9


CASES = [
    # (label, quorvel statement, its floor on the plain value, tomlkit statement)
    ("s + 1", "s + 1", "s.value + 1", "k + 1"),
    ("1 + s", "1 + s", "1 + s.value", "1 + k"),
    ("s * 2.5", "s * 2.5", "s.value * 2.5", "k * 2.5"),
    ("s == 8080", "s == 8080", "s.value == 8080", "k == 8080"),
    ("s < 9000", "s < 9000", "s.value < 9000", "k < 9000"),
    ("int(s)", "int(s)", "int(s.value)", "int(k)"),
    ("hash(s)", "hash(s)", "hash(s.value)", "hash(k)"),
    ("f'{s:05d}'", "f'{s:05d}'", "f'{s.value:05d}'", "f'{k:05d}'"),
    ("lst[i]", "lst[i]", "lst[i.value]", "lst[ki]"),
    ("doc['port'] + 1", "doc['port'] + 1", "doc['port'].value + 1", "kdoc['port'] + 1"),
    ("doc['db']['pool'] * 2", "doc['db']['pool'] * 2", "doc['db']['pool'].value * 2",
     "kdoc['db']['pool'] * 2"),
]


def main():
    gil = sys._is_gil_enabled() if hasattr(sys, "_is_gil_enabled") else True
    print(f"Python {sys.version.split()[0]}, GIL enabled: {gil}, quorvel from {quorvel.__file__}")
    doc = Document.parse(TEXT)
    names = {"doc": doc, "s": doc["port"], "i": doc["db"]["pool"], "lst": list(range(32))}
    if tomlkit is not None:
        kdoc = tomlkit.parse(TEXT)
        names.update(kdoc=kdoc, k=kdoc["port"], ki=kdoc["db"]["pool"])
        print(f"tomlkit {tomlkit.__version__}")
    print(f"\nns per evaluation, best of {REPEAT} rounds of {NUMBER}:")
    print(f"  {'operation':24} {'quorvel':>9} {'on .value':>10} {'ratio':>7} {'tomlkit':>9}"
          f" {'tomlkit/quorvel':>16}")
    for label, ours, floor, theirs in CASES:
        q = per_call(ours, names)
        v = per_call(floor, names)
        line = f"  {label:24} {q:9.1f} {v:10.1f} {q / v:6.2f}x"
        if tomlkit is not None:
            k = per_call(theirs, names)
            line += f" {k:9.1f} {k / q:15.2f}x"
        print(line)
    assert doc.as_toml() == TEXT  # nothing above changes the document


if __name__ == "__main__":
    main()
