"""Threads: parallel parses and reads (in parallel on the free-threaded build); conflicts only as
claim errors."""

import queue
import threading
import time

import pytest

from builds import needs_parallel_threads
from quorvel import Document, Item

N = 8
ROUNDS = 300


def config(n):
    return f"""\
# config {n}
name = "svc-{n}"
port = {8000 + n}
ratio = {n}.5
when = 1979-05-27T07:32:00Z
tags = ["a", "b", {n}]

[db]
host = "db{n}.local"   # primary
pool = {{ min = 1, max = {n + 10} }}

[[workers]]
id = {n}
"""


def run_threads(target):
    barrier = threading.Barrier(N)
    errors = []

    def body(index):
        barrier.wait()
        try:
            target(index)
        except BaseException as exc:  # noqa: BLE001 - collected for the assertion
            errors.append(exc)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(N)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors


def test_each_thread_parses_and_reads_its_own_documents():
    def work(index):
        text = config(index)
        for _ in range(ROUNDS):
            doc = Document.parse(text)
            assert doc.as_toml() == text
            value = doc.value
            assert value["port"] == 8000 + index
            assert value["db"]["pool"]["max"] == index + 10
            assert doc["name"].value == f"svc-{index}"
            assert Item.parse(f"[{index}]").value == [index]

    assert run_threads(work) == []


def test_threads_read_one_shared_document():
    text = config(0)
    doc = Document.parse(text)
    expected = doc.value
    port = doc["port"]

    def work(_):
        for _ in range(ROUNDS):
            assert doc.as_toml() == text
            assert doc.value == expected
            assert len(doc) == 7 and repr(doc) == "Document(7 keys)"
            assert port.value == 8000
            assert doc["db"].value == expected["db"]
            assert str(doc) == str(expected)

    assert run_threads(work) == []


@needs_parallel_threads
def test_reads_racing_a_writer_fail_only_with_claim_errors():
    text = "".join(config(n) .replace("[db]", f"[db{n}]").replace("[[workers]]", f"[[workers{n}]]")
                   .replace("name =", f"name{n} =").replace("port =", f"port{n} =")
                   .replace("ratio =", f"ratio{n} =").replace("when =", f"when{n} =")
                   .replace("tags =", f"tags{n} =") for n in range(40))
    doc = Document.parse(text)
    ref = doc["db1"]
    expected = doc.value
    allowed = {"Already mutably borrowed", "Already borrowed"}
    readers_done = threading.Event()
    conflicts = []

    def claim_error(exc):
        return type(exc) is RuntimeError and str(exc) in allowed

    def attempt(call):
        try:
            call()
        except BaseException as exc:  # noqa: BLE001
            if not claim_error(exc):
                raise
            conflicts.append(str(exc))

    def work(index):
        if index == 0:
            while not readers_done.is_set():
                attempt(doc.fmt)
            return
        try:
            # Whether the threads meet is up to the scheduler: go on until they have (or give up).
            deadline = time.monotonic() + 20
            rounds = 0
            while rounds < ROUNDS // 3 or (not conflicts and time.monotonic() < deadline):
                attempt(doc.as_toml)
                attempt(lambda: ref.value)
                attempt(lambda: len(doc))
                rounds += 1
        finally:
            if index == 1:
                readers_done.set()

    assert run_threads(work) == []
    assert conflicts  # the writer and the readers did meet
    assert doc.value == expected


CLAIM_REFUSED = {"Already mutably borrowed", "Already borrowed"}


def race(seconds, *loops):
    """Runs each loop on its own thread until the time is up; returns what each raised that is
    not a refused claim, and how many claims were refused."""
    stop = time.monotonic() + seconds
    refused = [0] * len(loops)

    def work(index):
        while time.monotonic() < stop:
            try:
                loops[index]()
            except RuntimeError as exc:
                if str(exc) not in CLAIM_REFUSED:
                    raise
                refused[index] += 1

    barrier = threading.Barrier(len(loops))
    errors = []

    def body(index):
        barrier.wait()
        try:
            work(index)
        except BaseException as exc:  # noqa: BLE001 - collected for the assertion
            errors.append(exc)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(len(loops))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors, refused


@needs_parallel_threads
@pytest.mark.parametrize("write", [
    lambda doc: doc.__setitem__("a", 2),
    lambda doc: doc["t"].__setitem__("x", 3),
    lambda doc: doc.setdefault("n", 1) and doc.pop("n"),
    lambda doc: doc.__delitem__("a") if "a" in doc else doc.__setitem__("a", 1),
], ids=["set", "set-through-reference", "setdefault-pop", "delete-add"])
def test_refused_claims_inside_any_body_raise_runtime_error(write):
    # Every refused claim, on entry or inside a body, is RuntimeError with its fixed words; the
    # document reads back to a value one of the writes made.
    doc = Document.parse("a = 1\n[t]\nx = 1\n")
    errors, refused = race(0.5, lambda: write(doc), doc.as_toml, lambda: doc["t"].value)
    assert errors == []
    assert sum(refused) > 0
    assert Document.parse(doc.as_toml()).value == doc.value


def test_get_and_setdefault_race_a_deleting_thread():
    # The entry may vanish between a lookup and the reference made for it: get then answers as
    # for a missing key and setdefault stores the default again; neither raises KeyError.
    doc = Document.parse("k = 1\n")
    got = []

    def delete():
        doc.pop("k", None)

    def get():
        value = doc.get("k", "missing")
        got.append(value if isinstance(value, str) else "ref")

    def setdefault():
        doc.setdefault("k", 5)

    errors, _ = race(0.5, delete, get, setdefault)
    assert errors == []
    assert "ref" in got


class Worker:
    """One thread that runs the calls given to it, in order, and hands back their results."""

    def __init__(self):
        self.calls = queue.Queue()
        self.results = queue.Queue()
        self.thread = threading.Thread(target=self.serve)
        self.thread.start()

    def serve(self):
        while (call := self.calls.get()) is not None:
            self.results.put(call())

    def run(self, call):
        self.calls.put(call)
        return self.results.get()

    def stop(self):
        self.calls.put(None)
        self.thread.join()


def hand_over(worker, make_on_worker, make):
    """Makes a reference on one side and has the other side drop it last: the other side takes
    its own reference before the maker lets go of the first."""
    held = {}
    if make_on_worker:
        worker.run(lambda: held.update(first=make()))
        second = held["first"]
        worker.run(held.clear)
        del second
    else:
        held["first"] = make()
        worker.run(lambda: held.update(second=held["first"]))
        del held["first"]
        worker.run(held.clear)


@pytest.mark.parametrize("made_on_owner", [True, False], ids=["made-on-owner", "made-elsewhere"])
@pytest.mark.parametrize("edit_on_owner", [True, False], ids=["edit-on-owner", "edit-elsewhere"])
def test_references_go_stale_whichever_threads_made_and_dropped_them(made_on_owner, edit_on_owner):
    # The document's own thread (here the main one) counts references apart from the others.
    # After references made on each side were let go on the other, the one live reference besides
    # the editing one must be seen by the edit, whichever side made it and the edit.
    doc = Document.parse("[a]\nx = 1\n[b]\ny = 2\n")
    worker = Worker()
    for make_on_worker in (True, False):
        hand_over(worker, make_on_worker, lambda: doc["b"]["y"])
    ref = doc["a"]["x"] if made_on_owner else worker.run(lambda: doc["a"]["x"])
    if edit_on_owner:
        doc["a"]["x"] = 5
    else:
        worker.run(lambda: doc["a"].__setitem__("x", 5))
    worker.stop()
    with pytest.raises(RuntimeError, match="^stale: "):
        ref.value
    assert doc["a"]["x"].value == 5
