"""Read-path speed from Python: quorvel against tomllib and tomlkit, and parse throughput by threads.

Run with a Release build of the module on the path:
    PYTHONPATH=build/bench/package "$(tools/provision)" bench/python_read_bench.py
"""

import random
import sys
import threading
import time
import tomllib

import quorvel
from quorvel import Document

try:
    import tomlkit
except ImportError:  # the peer is optional
    tomlkit = None


def lockfile(target_bytes):
    rng = random.Random(7)
    parts = ["# This file is generated. Do not edit.\nversion = 3\n"]
    size = len(parts[0])
    n = 0
    while size < target_bytes:
        n += 1
        deps = ", ".join(f'"dep-{rng.randrange(5000)} {rng.randrange(9)}.{rng.randrange(30)}.0"' for _ in range(rng.randrange(6)))
        block = (
            f'\n[[package]]\nname = "crate-{n}"\nversion = "{rng.randrange(5)}.{rng.randrange(40)}.{rng.randrange(20)}"\n'
            f'source = "registry+https://github.com/rust-lang/crates.io-index"\n'
            f'checksum = "{rng.getrandbits(256):064x}"\n'
            f"dependencies = [{deps}]\n"
        )
        parts.append(block)
        size += len(block)
    return "".join(parts)


def config(target_bytes):
    rng = random.Random(11)
    parts = ['# Service configuration\ntitle = "bench"\n']
    size = len(parts[0])
    n = 0
    while size < target_bytes:
        n += 1
        block = (
            f"\n# section {n}\n[service-{n}]\n"
            f'host = "10.0.{n % 256}.{rng.randrange(256)}"   # address\n'
            f"port = {rng.randrange(1024, 65535)}\n"
            f"enabled = {'true' if rng.random() < 0.5 else 'false'}\n"
            f"ratio = {rng.random():.6f}\n"
            f"timeout = 0x{rng.randrange(1 << 16):04X}\n"
            f"started = 2024-0{rng.randrange(1, 10)}-1{rng.randrange(10)}T08:{rng.randrange(10, 60)}:00Z\n"
            f"tags = [\"a\", 'b', \"c-{n}\"]\n"
            f"limits = {{ cpu = {rng.randrange(1, 64)}, mem = \"{rng.randrange(1, 512)}Mi\" }}\n"
            f"[service-{n}.env]\nLEVEL = \"info\"\nPATH = '/usr/local/bin:/usr/bin'\n"
        )
        parts.append(block)
        size += len(block)
    return "".join(parts)


def best(fn, min_time=1.0, repeat=5):
    """Best time of one call, over `repeat` rounds of at least `min_time` / repeat seconds each."""
    fn()
    times = []
    for _ in range(repeat):
        n = 0
        start = time.perf_counter()
        while True:
            fn()
            n += 1
            elapsed = time.perf_counter() - start
            if elapsed >= min_time / repeat:
                break
        times.append(elapsed / n)
    return min(times)


def ms(t):
    return f"{t * 1e3:9.3f} ms"


def compare(name, text):
    print(f"\n{name}: {len(text) / 1024:.0f} KiB, {text.count(chr(10))} lines")
    assert Document.parse(text).as_toml() == text
    assert Document.parse(text).value == tomllib.loads(text)
    q_round = best(lambda: Document.parse(text).as_toml())
    q_value = best(lambda: Document.parse(text).value)
    q_parse = best(lambda: Document.parse(text))
    lib = best(lambda: tomllib.loads(text))
    print(f"  quorvel parse              {ms(q_parse)}")
    print(f"  quorvel parse + as_toml()  {ms(q_round)}")
    print(f"  quorvel parse + .value     {ms(q_value)}")
    print(f"  tomllib.loads              {ms(lib)}   .value speed-up {lib / q_value:6.1f}x (goal 8x)")
    if tomlkit is not None:
        kit = best(lambda: tomlkit.dumps(tomlkit.parse(text)), min_time=2.0, repeat=2)
        print(f"  tomlkit parse + dumps      {ms(kit)}   round-trip speed-up {kit / q_round:6.1f}x (goal 300x)")


def spin():
    x = 0
    for i in range(20000):
        x += i


def threads(text, seconds=1.5):
    print(f"\nparse + as_toml() throughput, each thread with its own documents ({len(text) / 1024:.0f} KiB)")
    scaling(lambda own: Document.parse(own).as_toml(), text, seconds, "docs/s")
    # The same threads running plain Python: what this machine gives at the moment.
    print("pure-Python loop, for comparison")
    scaling(lambda own: spin(), text, seconds, "loops/s")


def scaling(task, text, seconds, unit):
    base = None
    for n in (1, 2, 4, 8):
        counts = [0] * n
        stop = threading.Event()
        barrier = threading.Barrier(n + 1)

        def work(i):
            own = text + f"\n# thread {i}\n"
            barrier.wait()
            while not stop.is_set():
                task(own)
                counts[i] += 1

        pool = [threading.Thread(target=work, args=(i,)) for i in range(n)]
        for t in pool:
            t.start()
        barrier.wait()
        start = time.perf_counter()
        time.sleep(seconds)
        stop.set()
        for t in pool:
            t.join()
        rate = sum(counts) / (time.perf_counter() - start)
        base = base or rate
        print(f"  {n} thread(s): {rate:8.1f} {unit}  ({rate / base:4.2f}x one thread)")


def main():
    gil = sys._is_gil_enabled() if hasattr(sys, "_is_gil_enabled") else True
    print(f"Python {sys.version.split()[0]}, GIL enabled: {gil}, quorvel from {quorvel.__file__}")
    big = lockfile(1 << 20)
    small = config(100 * 1024)
    compare("lockfile", big)
    compare("config", small)
    threads(small)


if __name__ == "__main__":
    main()
