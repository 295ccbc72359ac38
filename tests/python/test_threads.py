"""Threads with the GIL off: parallel parses and reads; conflicts only as claim errors."""

import sys
import threading

import pytest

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


def test_gil_is_off():
    if hasattr(sys, "_is_gil_enabled") and sys._is_gil_enabled():
        pytest.skip("the interpreter runs with the GIL")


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


def test_reads_racing_a_writer_fail_only_with_claim_errors():
    text = config(1)
    doc = Document.parse(text)
    ref = doc["db"]
    allowed = {"Already mutably borrowed", "Already borrowed"}

    def claim_error(exc):
        message = str(exc)
        if type(exc) is RuntimeError:
            return message in allowed
        # Conflicts on the document behind a reference are internal failures.
        return not isinstance(exc, Exception) and message.startswith("Already mutably borrowed")

    def work(index):
        for _ in range(ROUNDS):
            try:
                if index == 0:
                    doc.fmt()
                else:
                    doc.as_toml()
                    ref.value
                    doc.value
            except BaseException as exc:  # noqa: BLE001
                if not claim_error(exc):
                    raise

    assert run_threads(work) == []
    assert Document.parse(doc.as_toml()).value == Document.parse(text).value
