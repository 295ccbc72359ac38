"""Deleting every key of a large document from Python, in insertion order, against the plain dict
of tomllib deleting the same keys in the same run (the floor of the same Python loop).

Run with a Release build of the module on the path (QUORVEL_BENCH_ROUNDS sets the rounds, 5 by
default; QUORVEL_BENCH_KEYS the number of keys, 10^5 by default):
    PYTHONPATH=build/bench/package "$(tools/provision)" bench/python_delete_bench.py
"""

import os
import statistics
import tomllib

from quorvel import Document
from timing import timed


def delete_all(mapping, keys):
    def loop():
        for k in keys:
            del mapping[k]

    return timed(loop)


def main():
    rounds = int(os.environ.get("QUORVEL_BENCH_ROUNDS", "5"))
    n = int(os.environ.get("QUORVEL_BENCH_KEYS", "100000"))
    text = "".join(f'dependency-{i} = "{i}.0.1"\n' for i in range(n))
    keys = [f"dependency-{i}" for i in range(n)]
    doc_times, dict_times = [], []
    for _ in range(rounds):
        # Alternating, so that a slow period of the machine falls on both sides alike.
        doc = Document.parse(text)
        doc_times.append(delete_all(doc, keys))
        assert len(doc) == 0
        plain = tomllib.loads(text)
        dict_times.append(delete_all(plain, keys))
    doc_s, dict_s = statistics.median(doc_times), statistics.median(dict_times)
    print(f"del of every key of a {n}-key document, in insertion order ({rounds} rounds, medians):")
    print(f"  quorvel.Document  {doc_s * 1e3:9.2f} ms  ({doc_s / n * 1e9:7.1f} ns per key)")
    print(f"  dict (tomllib)    {dict_s * 1e3:9.2f} ms  ({dict_s / n * 1e9:7.1f} ns per key)")
    print(f"  ratio             {doc_s / dict_s:9.2f}x")


if __name__ == "__main__":
    main()
