"""Equality speed from Python: `doc1 == doc2` on two parsed documents against tomlkit's `==` and
against `==` of the plain dicts tomllib builds, in the same run.

Run with a Release build of the module on the path:
    PYTHONPATH=build/bench/package "$(tools/provision)" bench/python_compare_bench.py
"""

import sys
import tomllib

import quorvel
from python_read_bench import best, config, lockfile, ms
from quorvel import Document

try:
    import tomlkit
except ImportError:  # the peer is optional
    tomlkit = None


def compare(name, text):
    print(f"\n{name}: {len(text) / 1024:.0f} KiB, {text.count(chr(10))} lines, two parses of it")
    a, b = Document.parse(text), Document.parse(text)
    plain_a, plain_b = tomllib.loads(text), tomllib.loads(text)
    assert a == b and plain_a == plain_b and a == plain_b
    q_docs = best(lambda: a == b)
    q_dict = best(lambda: a == plain_b)
    plain = best(lambda: plain_a == plain_b)
    print(f"  quorvel doc == doc         {ms(q_docs)}")
    print(f"  quorvel doc == dict        {ms(q_dict)}")
    print(f"  tomllib dict == dict       {ms(plain)}   ({plain / q_docs:5.2f}x of doc == doc)")
    if tomlkit is not None:
        kit_a, kit_b = tomlkit.parse(text), tomlkit.parse(text)
        assert kit_a == kit_b
        kit = best(lambda: kit_a == kit_b, min_time=2.0, repeat=3)
        print(f"  tomlkit doc == doc         {ms(kit)}   speed-up {kit / q_docs:6.1f}x (goal 30x)")


def main():
    gil = sys._is_gil_enabled() if hasattr(sys, "_is_gil_enabled") else True
    print(f"Python {sys.version.split()[0]}, GIL enabled: {gil}, quorvel from {quorvel.__file__}")
    compare("config", config(100 * 1024))
    compare("lockfile", lockfile(100 * 1024))


if __name__ == "__main__":
    main()
