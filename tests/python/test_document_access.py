"""Document as a mapping: construction, subscripts, get/pop/popitem/setdefault, membership, iteration."""

import collections.abc
import threading

import pytest

from quorvel import DictItem, Document, ListItem, ScalarItem

# The words of a refused claim.
CLAIM_REFUSED = {("Already borrowed",), ("Already mutably borrowed",)}

STALE = "stale: the document has been modified since this reference was created"


@pytest.fixture
def doc():
    return Document.parse("a = 1\nb = 2\n")


@pytest.mark.parametrize("data", [None, {}])
def test_empty_document(data):
    doc = Document() if data is None else Document(data)
    assert len(doc) == 0 and not doc and doc.as_toml() == "" and repr(doc) == "Document(0 keys)"


def test_document_from_mapping():
    assert Document({"a": 1}).as_toml() == "a = 1\n"
    assert Document(data={"t": {"x": [1, 2]}, "n": "s"}).value == {"t": {"x": [1, 2]}, "n": "s"}


class Raising(collections.abc.Mapping):
    def __init__(self, exc):
        self.exc = exc

    def __getitem__(self, k):
        raise KeyError(k)

    def __iter__(self):
        return iter(())

    def __len__(self):
        return 1

    def items(self):
        raise self.exc


@pytest.mark.parametrize(
    "data",
    [[("a", 1)], {1: 2}, {"a": None}, {"a": object()}, {"a": 2**64}, "text", 5, Raising(ValueError("x"))],
)
def test_document_constructor_refusal(data):
    with pytest.raises(TypeError) as info:
        Document(data)
    assert str(info.value) == "Document() argument must be a mapping or None"
    assert info.value.__cause__ is None and info.value.__context__ is None


@pytest.mark.parametrize("exc", [KeyboardInterrupt, MemoryError, RecursionError])
def test_document_constructor_passes_interrupts_and_memory_errors(exc):
    with pytest.raises(exc):
        Document(Raising(exc()))


def test_subscript_gives_typed_references():
    doc = Document.parse("s = 1\nl = [1]\nt = {a = 1}\n[u]\n")
    assert [type(doc[k]) for k in ["s", "l", "t", "u"]] == [ScalarItem, ListItem, DictItem, DictItem]


def test_reads(doc):
    assert doc["a"].value == 1
    assert doc.get("a").value == 1
    assert doc.get("zz") is None and doc.get(1) is None and doc.get("zz", 7) == 7
    assert "a" in doc and "zz" not in doc and 1 not in doc
    assert list(doc) == ["a", "b"] and len(doc) == 2


def test_iteration_runs_over_a_snapshot(doc):
    for k in doc:
        doc["new_" + k] = 1
    assert list(doc) == ["a", "b", "new_a", "new_b"]


def test_string_reference_as_key(doc):
    other = Document.parse("k = 'a'\nn = 1\n")
    assert doc[other["k"]].value == 1 and other["k"] in doc and other["n"] not in doc
    ref = other["k"]
    other["k"] = "b"
    with pytest.raises(RuntimeError, match=STALE):
        doc[ref]
    with pytest.raises(RuntimeError, match=STALE):
        ref in doc


def test_pop_and_popitem(doc):
    assert doc.pop("a") == 1
    assert doc.pop("zz", "d") == "d"
    assert doc.pop(1, "d") == "d"
    assert doc.popitem() == ("b", 2)
    assert doc.as_toml() == ""


def test_setdefault(doc):
    r = doc.setdefault("a", 9)
    assert r.value == 1 and doc.as_toml() == "a = 1\nb = 2\n"
    assert doc.setdefault("c", [1]).value == [1]
    assert doc.as_toml() == "a = 1\nb = 2\nc = [1]\n"


ERRORS = [
    (lambda d: d[1], KeyError, "1"),
    (lambda d: d["zz"], KeyError, "zz"),
    (lambda d: d.__delitem__(1), KeyError, "1"),
    (lambda d: d.__delitem__("zz"), KeyError, "zz"),
    (lambda d: d.pop("zz"), KeyError, "zz"),
    (lambda d: d.pop(1), KeyError, "1"),
    (lambda d: d.__setitem__(1, 1), TypeError, "keys must be strings"),
    (lambda d: d.__setitem__("x", None), TypeError,
     "argument 'value': None is not a valid TOML value (TOML has no null type)"),
    (lambda d: d.setdefault(1, 1), TypeError, "keys must be strings"),
    (lambda d: d.setdefault("new"), TypeError, "setdefault() requires a default value: TOML has no null type"),
    (lambda d: d.setdefault("new", None), TypeError,
     "setdefault() requires a default value: TOML has no null type"),
    (lambda d: d.setdefault("a", object()), TypeError,
     "argument 'default': Could not convert object of type 'object' to TOML value"),
    (lambda d: d.pop("a", 1, 2), TypeError, "pop expected at most 2 arguments, got 3"),
    (lambda d: Document().popitem(), KeyError, "popitem(): dictionary is empty"),
    (lambda d: d.get(), TypeError, "Document.get() missing 1 required positional argument: 'key'"),
]


@pytest.mark.parametrize("call, error, message", ERRORS)
def test_errors(doc, call, error, message):
    with pytest.raises(error) as info:
        call(doc)
    assert info.value.args == (message,)
    assert doc.as_toml() == "a = 1\nb = 2\n"


def test_setdefault_keeps_an_entry_set_by_another_thread():
    # Threads race setdefault on the same keys; each key must end with one value that every
    # caller saw. A refused claim raises RuntimeError: retry then.
    doc = Document()
    keys = [f"k{i}" for i in range(200)]
    seen = {}
    start = threading.Barrier(4)

    def work(tid):
        start.wait()
        for k in keys:
            while True:
                try:
                    seen[(tid, k)] = doc.setdefault(k, tid).value
                    break
                except RuntimeError as e:
                    if e.args not in CLAIM_REFUSED:
                        raise

    threads = [threading.Thread(target=work, args=(t,)) for t in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    final = doc.value
    assert all(seen[(t, k)] == final[k] for t in range(4) for k in keys)
