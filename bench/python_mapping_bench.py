"""Document as a mapping from Python: iterating items() and merging with update(), against
tomlkit on the same data, with plain dicts (tomllib's values) doing the same as the floor.

Run with a Release build of the module on the path:
    PYTHONPATH=build/bench/package "$(tools/provision)" bench/python_mapping_bench.py
"""

import gc
import time
import tomllib

from quorvel import Document

try:
    import tomlkit
except ImportError:  # the peer is optional
    tomlkit = None


def table_text(n, prefix="k"):
    return "".join(f'{prefix}{i} = {i}   # entry {i}\n' for i in range(n))


def best_of(rounds, make, run):
    """The best time of `run(made)` over fresh `make()` results, collector off while timed."""
    best = float("inf")
    for _ in range(rounds):
        made = make()
        gc.collect()
        gc.disable()
        try:
            start = time.perf_counter()
            run(made)
            best = min(best, time.perf_counter() - start)
        finally:
            gc.enable()
    return best


def iterate_items(mapping):
    for _key, _value in mapping.items():
        pass


def row(name, ours, peer, floor):
    peer_text = f"{peer * 1e3:10.3f} ms  {peer / ours:8.1f}x" if peer else f"{'-':>10}     {'-':>8}"
    print(f"{name:<34} {ours * 1e3:10.3f} ms  {peer_text}  {floor * 1e3:10.3f} ms  "
          f"{ours / floor:6.2f}x")


def main():
    print(f"{'':<34} {'quorvel':>13}  {'tomlkit':>13} {'speed-up':>9}  {'dict':>13}  {'/dict':>7}")
    text = table_text(10_000)
    row("items() over 10^4 keys",
        best_of(5, lambda: Document.parse(text), iterate_items),
        best_of(3, lambda: tomlkit.parse(text), iterate_items) if tomlkit else None,
        best_of(5, lambda: tomllib.loads(text), iterate_items))
    per_key = {}
    for n in (1_000, 10_000):
        base = table_text(n)
        other = {f"k{i}" if i % 2 else f"new{i}": i * 2 for i in range(n)}
        rounds = 5 if n <= 1_000 else 3
        ours = best_of(rounds, lambda: Document.parse(base), lambda d: d.update(other))
        # tomlkit's update grows with the square of the keys: measured at 10^3 only.
        peer = best_of(2, lambda: tomlkit.parse(base), lambda d: d.update(other)) \
            if tomlkit and n <= 1_000 else None
        floor = best_of(rounds, lambda: tomllib.loads(base), lambda d: d.update(other))
        per_key[n] = ours / n
        row(f"update() of {n} keys", ours, peer, floor)
    print(f"update per key at 10^4 / at 10^3: {per_key[10_000] / per_key[1_000]:.2f}")


if __name__ == "__main__":
    main()
