"""DictItem: the mapping methods of table references, their invalidation and their mends."""

import collections.abc
import threading
import time

import pytest

from builds import needs_parallel_threads
from quorvel import DictItem, Document, ItemsView, KeysView, ListItem, ScalarItem, ValuesView

STALE = "stale: the document has been modified since this reference was created"


def reads_back(doc):
    assert Document.parse(doc.as_toml()).value == doc.value


def is_stale(ref):
    try:
        len(ref) if isinstance(ref, KeysView) else ref.value
    except RuntimeError as exc:
        assert str(exc) == STALE
        return True
    return False


@pytest.fixture
def doc():
    return Document.parse("[t]\nx = 1\n")


def test_is_a_mutable_mapping(doc):
    d = doc["t"]
    assert type(d) is DictItem and isinstance(d, collections.abc.MutableMapping)
    assert (type(d.keys()), type(d.values()), type(d.items())) == (KeysView, ValuesView, ItemsView)
    assert list(d.keys()) == ["x"] and [v.value for v in d.values()] == [1]


@pytest.mark.parametrize("call, expected, written", [
    (lambda d: d.get("x").value, 1, "[t]\nx = 1\n"),
    (lambda d: d.get("y"), None, "[t]\nx = 1\n"),
    (lambda d: d.get("y", 5), 5, "[t]\nx = 1\n"),
    (lambda d: d.get(1, 5), 5, "[t]\nx = 1\n"),
    (lambda d: d.pop("x"), 1, "[t]\n"),
    (lambda d: d.pop("y", None), None, "[t]\nx = 1\n"),
    (lambda d: d.pop(1, "no"), "no", "[t]\nx = 1\n"),
    (lambda d: d.popitem(), ("x", 1), "[t]\n"),
    (lambda d: type(d.setdefault("y", 2)), ScalarItem, "[t]\nx = 1\ny = 2\n"),
    (lambda d: d.setdefault("x", 7).value, 1, "[t]\nx = 1\n"),
    (lambda d: d.update({"x": 2}, y=3), None, "[t]\nx = 2\ny = 3\n"),
    (lambda d: d.update(None), None, "[t]\nx = 1\n"),
    (lambda d: d.update(d), None, "[t]\nx = 1\n"),
    (lambda d: d.implicit, False, "[t]\nx = 1\n"),
    (lambda d: (d | {"z": 1}).value, {"x": 1, "z": 1}, "[t]\nx = 1\n"),
    (lambda d: {"z": 1, "x": 0} | d, {"z": 1, "x": 1}, "[t]\nx = 1\n"),
    (lambda d: d.__ior__({"x": 5}) is d, True, "[t]\nx = 5\n"),
])
def test_methods(doc, call, expected, written):
    assert call(doc["t"]) == expected
    assert doc.as_toml() == written
    reads_back(doc)


@pytest.mark.parametrize("call, error, message", [
    (lambda d: d.pop("y"), KeyError, "'y'"),
    (lambda d: d.pop(1), KeyError, "'1'"),
    (lambda d: d.pop("x", 1, 2), TypeError, "pop expected at most 2 arguments, got 3"),
    (lambda d: d.setdefault("z"), TypeError,
     "setdefault() requires a default value: TOML has no null type"),
    (lambda d: d.setdefault(1, 2), TypeError, "keys must be strings"),
    (lambda d: d.setdefault("x", object()), TypeError,
     "argument 'default': Could not convert object of type 'object' to TOML value"),
    (lambda d: setattr(d, "implicit", 1), TypeError,
     "argument 'implicit': 'int' object is not an instance of 'bool'"),
    (lambda d: delattr(d, "implicit"), AttributeError, "property has no deleter"),
    (lambda d: d | 5, TypeError, None),
    (lambda d: d | [("a", 1)], TypeError, None),
    (lambda d: d.__ior__(None), TypeError, "'NoneType' object is not iterable"),
    (lambda d: d.update([("a", 1, 2)]), ValueError, "expected a length-2 iterable pair"),
    (lambda d: d.update(Document.parse("a = [1]")["a"]), TypeError,
     "TOML array item does not support |"),
])
def test_refusals_change_nothing(doc, call, error, message):
    with pytest.raises(error) as info:
        call(doc["t"])
    if message is not None:
        assert str(info.value) == message
    assert doc.as_toml() == "[t]\nx = 1\n"


def test_popitem_on_an_empty_table():
    doc = Document.parse("[t]\n")
    with pytest.raises(KeyError, match="popitem"):
        doc["t"].popitem()


def test_invalidation():
    doc = Document.parse("[t]\nx = 1\ny = 2\nz = 3\n")
    d = doc["t"]
    x, y, z, keys = d["x"], d["y"], d["z"], d.keys()
    d.setdefault("w", 0)
    d["v"] = 1
    assert not any(map(is_stale, (x, y, z, d)))
    assert list(keys) == ["x", "y", "z", "w", "v"]
    d.update({"x": 9}, q=1)
    assert is_stale(x) and not is_stale(y) and not is_stale(d)
    d.pop("y")
    assert is_stale(y) and not is_stale(z)
    d.popitem()
    assert not is_stale(z) and not is_stale(keys)
    doc["t"] = {}
    assert is_stale(keys) and is_stale(d)
    reads_back(doc)


@pytest.mark.parametrize("text, path, call, written", [
    # A table a removal empties keeps its key written.
    ("[a.b]\nx = 1\n", ["a"], lambda a: a.pop("b"), "[a]\n"),
    ("[a.b]\nx = 1\n", ["a"], lambda a: a.popitem(), "[a]\n"),
    ("a.b.c = 1\n", ["a", "b"], lambda b: b.pop("c"), "[a.b]\n"),
    ("[a.b]\nx = 1\n", ["a"], lambda a: a.clear(), "[a]\n"),
])
def test_emptied_tables_stay_written(text, path, call, written):
    doc = Document.parse(text)
    target = doc
    for key in path:
        target = target[key]
    call(target)
    assert doc.as_toml() == written
    reads_back(doc)


@pytest.mark.parametrize("call", [lambda d: d.pop("d"), lambda d: d.popitem()])
def test_pop_converts_before_it_removes(call):
    doc = Document.parse("[t]\nd = 0000-01-01\n")
    with pytest.raises(ValueError):
        call(doc["t"])
    assert doc.as_toml() == "[t]\nd = 0000-01-01\n"


def test_operands_from_the_same_document_are_copied_first():
    doc = Document.parse("[t]\nx = 1\n[t.s]\ny = 2\n")
    d = doc["t"]
    d.setdefault("k", d)
    assert doc["t"]["k"].value == {"x": 1, "s": {"y": 2}}
    d.update(d)
    d |= d
    reads_back(doc)
    e = d | d
    assert e.value == d.value and e.value is not d.value


def test_implicit_flag():
    doc = Document.parse("[a.b]\nx = 1\n[c]\nv = { w = 1 }\n")
    assert doc["a"].implicit is True and doc["a"]["b"].implicit is False
    doc["a"].implicit = False
    assert doc.as_toml() == "[a]\n[a.b]\nx = 1\n[c]\nv = { w = 1 }\n"
    doc["c"]["v"].implicit = True
    assert doc["c"]["v"].implicit is False
    reads_back(doc)


def test_parse():
    assert len(DictItem.parse("{a = 1}")) == 1
    with pytest.raises(ValueError, match="DictItem.parse\\(\\) requires a table value, got ListItem"):
        DictItem.parse("[1]")


def test_or_results_are_detached():
    doc = Document.parse("[t]\nx = 1\n")
    e = doc["t"] | {"z": 1}
    e["z"] = 2
    assert doc.as_toml() == "[t]\nx = 1\n" and e.value == {"x": 1, "z": 2}


@needs_parallel_threads
def test_a_refused_claim_is_never_a_quiet_answer():
    doc = Document.parse("[t]\nx = 1\n")
    other = Document.parse("[u]\ny = 1\n")
    d, u = doc["t"], other["u"]
    stop = time.monotonic() + 0.5
    refused, errors = [0], []

    def write():
        while time.monotonic() < stop:
            try:
                doc["t"]["x"] = 2
            except RuntimeError as exc:
                if "borrowed" not in str(exc):
                    raise

    def merge():
        while time.monotonic() < stop:
            try:
                result = d | u
                assert isinstance(result, DictItem)
            except RuntimeError as exc:
                if str(exc) not in ("Already borrowed", "Already mutably borrowed"):
                    raise
                refused[0] += 1

    def body(work):
        try:
            work()
        except BaseException as exc:  # noqa: BLE001 - collected for the assertion
            errors.append(exc)

    threads = [threading.Thread(target=body, args=(w,)) for w in (write, merge, merge)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == [] and refused[0] > 0
