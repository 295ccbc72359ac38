"""Readers, writers, reference makers and droppers on one document at once, for ThreadSanitizer.

Exercises the claims, the split reference count (references made on the document's own thread
and dropped on others, and the other way round) and the staleness trie (fresh and stale checks
racing stamps). Each thread stops after QUORVEL_RACE_SECONDS (3 by default) or its round limit.
Exits non-zero on a torn read or on any failure but a refused claim or a stale reference.
"""

import os
import queue
import sys
import threading
import time

from quorvel import Document

SECONDS = float(os.environ.get("QUORVEL_RACE_SECONDS", "3"))
ROUNDS = 20_000
TABLES = 4
STALE = "stale: the document has been modified since this reference was created"
CLAIMS = {"Already borrowed", "Already mutably borrowed"}

# Every table keeps x == y: writers replace a table whole, so a read that sees them differ saw
# a half-made change.
doc = Document.parse("".join(f"[t{n}]\nx = 0\ny = 0\nz = 0  # note\n\n" for n in range(TABLES)))
# References change hands here: whoever takes one drops it, on a thread other than its maker's.
pool = queue.SimpleQueue()
failures = []
deadline = time.monotonic() + SECONDS


def expected(exc):
    """A refused claim or a stale reference: the only outcomes a race may have."""
    return type(exc) is RuntimeError and (str(exc) in CLAIMS or str(exc) == STALE)


def attempt(call):
    try:
        return call()
    except BaseException as exc:  # noqa: BLE001 - anything unexpected is re-raised
        if not expected(exc):
            raise
        return None


def check_tables(value):
    for n in range(TABLES):
        table = value[f"t{n}"]
        assert table["x"] == table["y"], f"torn table t{n}: {table}"


def reader(index):
    ref = doc[f"t{index % TABLES}"]
    for n in range(ROUNDS):
        if time.monotonic() > deadline:
            return
        if (value := attempt(lambda: doc.value)) is not None:
            check_tables(value)
        if (text := attempt(doc.as_toml)) is not None:
            check_tables(Document.parse(text).value)
        if (table := attempt(lambda: ref.value)) is not None:
            assert table["x"] == table["y"], f"torn table: {table}"
        attempt(lambda: len(doc))
        # Sizes read the tables' kept counts, which readers must leave as they are: every reader
        # asks the same tables in turn.
        if (sized := attempt(lambda: doc[f"t{n % TABLES}"])) is not None:
            attempt(lambda: (len(sized), bool(sized), len(sized.keys())))


def writer(index):
    for n in range(ROUNDS):
        if time.monotonic() > deadline:
            return
        key = f"t{(index + n) % TABLES}"
        attempt(lambda: doc.__setitem__(key, {"x": n, "y": n, "z": n}))
        # Through a reference: its own claim and the document's, and a stamp below its path.
        table = attempt(lambda: doc[key])
        if table is not None:
            attempt(lambda: table.__setitem__("z", -n))


def maker(_):
    for n in range(ROUNDS):
        if time.monotonic() > deadline:
            return
        ref = attempt(lambda: doc[f"t{n % TABLES}"]["z"])
        if ref is not None:
            attempt(lambda: ref.value)  # a freshness check against the trie
            pool.put(ref)


def dropper(_):
    for _ in range(ROUNDS):
        if time.monotonic() > deadline:
            return
        try:
            ref = pool.get(timeout=0.05)
        except queue.Empty:
            continue
        attempt(lambda: ref.value)
        del ref  # the last reference: its count comes off on this thread


def owner():
    """The document's own thread makes references that others drop, and drops theirs."""
    for n in range(ROUNDS):
        if time.monotonic() > deadline:
            return
        ref = attempt(lambda: doc[f"t{n % TABLES}"]["x"])
        if ref is not None:
            pool.put(ref)
        try:
            theirs = pool.get_nowait()
        except queue.Empty:
            continue
        attempt(lambda: theirs.value)
        del theirs


def run(role, index):
    try:
        role(index)
    except BaseException as exc:  # noqa: BLE001 - reported by the main thread
        failures.append(f"{role.__name__} {index}: {exc!r}")


roles = [reader, reader, writer, writer, maker, maker, dropper]
threads = [threading.Thread(target=run, args=(role, i)) for i, role in enumerate(roles)]
for t in threads:
    t.start()
owner()
for t in threads:
    t.join()
while not pool.empty():
    pool.get()

# Every reference is gone: an edit now stamps nothing, and a new reference is fresh after it.
doc["t0"] = {"x": 1, "y": 1, "z": 1}
assert doc["t0"]["z"].value == 1
check_tables(Document.parse(doc.as_toml()).value)
if failures:
    sys.exit("\n".join(failures))
print(f"race: {len(roles) + 1} threads for up to {SECONDS:g} s, no failure")
