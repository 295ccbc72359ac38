"""Subscripts of references: children by key, index and slice; assignment and deletion with
layout kept and exactly the right references made stale."""

import sys

import pytest

from quorvel import Document, ScalarItem

STALE = "stale: the document has been modified since this reference was created"


def reads_back(doc):
    assert Document.parse(doc.as_toml()).value == doc.value


def at(doc, path):
    target = doc
    for key in path:
        target = target[key]
    return target


def is_stale(ref):
    try:
        ref.value
    except RuntimeError as exc:
        assert str(exc) == STALE
        return True
    return False


@pytest.mark.parametrize("text, path, op, written", [
    # Slices of arrays, layout kept.
    ("a = [1, 2, 3]\n", ["a"], lambda a: a.__setitem__(slice(1, 2), [9]), "a = [1, 9, 3]\n"),
    ("a = [1, 2, 3]\n", ["a"], lambda a: a.__setitem__(slice(0, 3), []), "a = []\n"),
    ("a = [1, 2, 3]\n", ["a"], lambda a: a.__setitem__(slice(1, 3), []), "a = [1]\n"),
    ("a = [1, 2, 3, 4]\n", ["a"], lambda a: a.__setitem__(slice(None, None, 2), [8, 9]),
     "a = [8, 2, 9, 4]\n"),
    ("a = [1, 2, 3, 4]\n", ["a"], lambda a: a.__delitem__(slice(None, None, 2)), "a = [2, 4]\n"),
    ("a = [\n  1,\n  2,\n  3,\n]\n", ["a"], lambda a: a.__setitem__(slice(1, 2), [9]),
     "a = [\n  1,\n  9,\n  3,\n]\n"),
    ("a = [\n  1, # one\n  2, # two\n  3,\n]\n", ["a"], lambda a: a.__delitem__(1),
     "a = [\n  1, # one\n  3,\n]\n"),
    ("a = [1, 2 ]\n", ["a"], lambda a: a.__delitem__(-1), "a = [1 ]\n"),
    # A slice that takes the last element leaves the text before "]" as deleting it alone does.
    ("a = [1, 2, 3 ]\n", ["a"], lambda a: a.__delitem__(slice(1, None)), "a = [1 ]\n"),
    ("a = [\n  1,\n  2\n]\n", ["a"], lambda a: a.__delitem__(slice(1, None)), "a = [\n  1\n]\n"),
    # Overflow-proof slice arithmetic: a step near the integer limit, a half-open empty range.
    ("a = [1, 2, 3]\n", ["a"], lambda a: a.__setitem__(slice(1, None, sys.maxsize), [9]),
     "a = [1, 9, 3]\n"),
    ("a = [1, 2, 3]\n", ["a"], lambda a: a.__delitem__(slice(1, None, sys.maxsize)), "a = [1, 3]\n"),
    ("p = [1]\n", ["p"], lambda p: p.__setitem__(slice(0, 1), []), "p = []\n"),
    ("a = [1, 2]\n", ["a"], lambda a: a.__setitem__(0, a), "a = [[1, 2], 2]\n"),
    # A table entering an array of tables is written where its index says.
    ("[[p]]\nq = 1\n[a.z]\nw = 1\n", ["p"], lambda p: p.__setitem__(slice(0, 0), [{"q": 0}]),
     "[[p]]\nq = 0\n[[p]]\nq = 1\n[a.z]\nw = 1\n"),
    # Emptied containers keep their key written.
    ("[[p]]\nq = 1\n", ["p"], lambda p: p.__delitem__(0), "p = []\n"),
    ("[[p]]\nq = 1\n[[p]]\nq = 2\n", ["p"], lambda p: p.__delitem__(slice(None)), "p = []\n"),
    ("[a.b]\nx = 1\n", ["a"], lambda a: a.__delitem__("b"), "[a]\n"),
    ("a.b.c = 1\n", ["a", "b"], lambda b: b.__delitem__("c"), "[a.b]\n"),
    ("a.b = 1\nc = 2\n", ["a"], lambda a: a.__delitem__("b"), "c = 2\n\n[a]\n"),
])
def test_edits_through_references(text, path, op, written):
    doc = Document.parse(text)
    op(at(doc, path))
    assert doc.as_toml() == written
    reads_back(doc)


@pytest.mark.parametrize("text, op", [
    # A dotted table stored into an array of tables gets the element's header.
    ("x.y = 1\n[[p]]\nq = 1\n", lambda d: d["p"].__setitem__(0, d["x"])),
    # Copies of elements with sub-tables, into the same array.
    ("[[p]]\nq = 1\n[p.s]\nr = 1\n[[p]]\nq = 2\n[p.s]\nr = 2\n",
     lambda d: d["p"].__setitem__(slice(1, 1), [d["p"][0]])),
    ("[[p]]\nq = 1\n[p.s]\nr = 1\n[[p]]\nq = 2\n[p.s]\nr = 2\n",
     lambda d: d["p"].__setitem__(slice(0, 2), [d["p"][1], d["p"][0], d["p"][1]])),
    ("[[p]]\nq = 1\n[p.s]\nr = 1\n", lambda d: d["p"].__setitem__(0, {"q": 5, "s": {"r": 6}})),
])
def test_tables_entering_arrays_of_tables_read_back_in_order(text, op):
    doc = Document.parse(text)
    op(doc)
    again = Document.parse(doc.as_toml())
    assert again.value == doc.value
    if "x.y" in text:
        assert "[[p]]\ny = 1" in doc.as_toml()


def test_slice_bounds_are_read_before_the_document_is_claimed():
    doc = Document.parse("a = [1, 2, 3]\nn = 1\n")

    class Bound:
        def __index__(self):
            return doc["n"].value  # reads the document that is about to be edited

    del doc["a"][Bound():]
    assert doc["a"].value == [1]
    doc["a"][Bound():] = [5]
    assert doc["a"].value == [1, 5]
    assert doc["a"][Bound():][0].value == 5


@pytest.mark.parametrize("op, stale, receiver_stale", [
    (lambda a: a.__setitem__(slice(0, 2), [7, 8]), {0, 1}, False),
    (lambda a: a.__setitem__(slice(0, 2), [7, 8, 9]), {0, 1, 2, 3}, False),
    (lambda a: a.__setitem__(slice(1, 1), []), set(), False),
    (lambda a: a.__delitem__(slice(9, None)), set(), False),
    (lambda a: a.__delitem__(1), {1, 2, 3}, False),
    (lambda a: a.__delitem__(3), {3}, False),
    (lambda a: a.__delitem__(slice(1, 3)), {1, 2, 3}, False),
    (lambda a: a.__setitem__(-1, 0), {3}, False),
    (lambda a: a.clear(), {0, 1, 2, 3}, False),
])
def test_which_references_go_stale(op, stale, receiver_stale):
    doc = Document.parse("a = [10, 11, 12, 13]\n")
    a = doc["a"]
    elements = [a[i] for i in range(4)]
    other = doc["a"]
    op(a)
    assert {i for i, r in enumerate(elements) if is_stale(r)} == stale
    assert is_stale(a) is receiver_stale
    assert is_stale(other) is (op.__code__.co_names == ("clear",))
    reads_back(doc)


def test_table_keys_invalidate_only_what_they_replace():
    doc = Document.parse("[t]\nx = 1\n[t.s]\ny = 2\n")
    t, x, s = doc["t"], doc["t"]["x"], doc["t"]["s"]
    t["n"] = 1
    assert not any(map(is_stale, (t, x, s)))
    t["x"] = 5
    assert is_stale(x) and not is_stale(s) and not is_stale(t)
    del t["s"]
    assert is_stale(s) and not is_stale(t)
    reads_back(doc)


def test_storing_a_reference_at_its_own_place_changes_nothing():
    text = "[a]\nx = 1\n[b]\ny = 2\n[a.c]\nz = 3\n"
    doc = Document.parse(text)
    a, c = doc["a"], doc["a"]["c"]
    doc["a"] = doc["a"]
    doc["a"]["c"] = doc["a"]["c"]
    assert doc.as_toml() == text
    assert not is_stale(a) and not is_stale(c)
    src = doc["a"]
    doc["a"] = {"q": 1}
    with pytest.raises(RuntimeError, match=STALE):
        doc["a"] = src


@pytest.mark.parametrize("text, key, error, message", [
    ("[t]\nx = 1\n", "y", KeyError, "'y'"),
    ("[t]\nx = 1\n", 0, KeyError, "'0'"),
    ("[t]\nx = 1\n", 1.5, KeyError, "'1.5'"),
    ("t = [1, 2]\n", 2, IndexError, "index out of range"),
    ("t = [1, 2]\n", "x", TypeError, "TOML array indices must be integers, not strings"),
    ("t = [1, 2]\n", 1.5, TypeError, "indices must be integers or strings, not float"),
    ("t = 1\n", 0, TypeError, "TOML integer item is not subscriptable (use .value to get the Python object)"),
    ("t = 1\n", slice(0, 1), TypeError, "'integer' does not support slicing"),
    ("t = [1]\n", slice(None, None, 0), ValueError, "slice step cannot be zero"),
])
def test_read_subscript_errors(text, key, error, message):
    doc = Document.parse(text)
    with pytest.raises(error) as info:
        doc["t"][key]
    assert str(info.value) == message


@pytest.mark.parametrize("text, op, error, message", [
    ("[t]\nx = 1\n", lambda t: t.__delitem__("y"), KeyError, "'y'"),
    ("[t]\nx = 1\n", lambda t: t.__delitem__(1), KeyError, "'1'"),
    ("[t]\nx = 1\n", lambda t: t.__setitem__(1, 0), TypeError,
     "TOML table keys must be strings, not integers"),
    ("[t]\nx = 1\n", lambda t: t.__setitem__(1.5, 0), TypeError,
     "indices must be integers or strings, not float"),
    ("t = [1, 2]\n", lambda t: t.__delitem__("x"), TypeError,
     "TOML array indices must be integers, not strings"),
    ("t = [1, 2]\n", lambda t: t.__setitem__("k\ud800", 0), TypeError,
     "TOML array indices must be integers, not strings"),
    ("t = [1, 2]\n", lambda t: t.__setitem__(3, 0), IndexError, "index out of range"),
    ("t = [1, 2]\n", lambda t: t.__delitem__(-3), IndexError, "index out of range"),
    ("t = [1, 2, 3, 4]\n", lambda t: t.__setitem__(slice(None, None, 2), [1]), ValueError,
     "attempt to assign sequence of size 1 to extended slice of size 2"),
    ("t = [1, 2]\n", lambda t: t.__setitem__(slice(0, 1), 5), TypeError,
     "'int' object is not iterable"),
    ("t = 1\n", lambda t: t.__delitem__(0), TypeError, "'integer' is not subscriptable"),
    ("t = 1\n", lambda t: t.__delitem__(slice(0, 1)), TypeError,
     "'integer' does not support slice deletion"),
    ("t = 1\n", lambda t: t.__setitem__(slice(0, 1), []), TypeError,
     "'integer' does not support slice assignment"),
    ("[[t]]\n", lambda t: t.__setitem__(0, 5), TypeError,
     "cannot append integer to array of tables (expected a table/dict)"),
])
def test_write_subscript_errors_change_nothing(text, op, error, message):
    doc = Document.parse(text)
    with pytest.raises(error) as info:
        op(doc["t"])
    assert str(info.value) == message
    assert doc.as_toml() == text


SURROGATE = "k\ud800"
TABLES = "[t]\nx = 1\nit = { y = 2 }\n[[aot]]\nz = 3\n"


class Text(str):
    pass


@pytest.mark.parametrize("where", [
    lambda doc: doc, lambda doc: doc["t"], lambda doc: doc["t"]["it"], lambda doc: doc["aot"][0],
], ids=["document", "table", "inline table", "table in array"])
@pytest.mark.parametrize("store", [
    lambda t: t.__setitem__(SURROGATE, 1),
    lambda t: t.__setitem__(Text(SURROGATE), 1),
    lambda t: t.setdefault(SURROGATE, 1),
    lambda t: t.update({"fine": 1, SURROGATE: 1}),
    lambda t: t.update([("fine", 1), (SURROGATE, 1)]),
    lambda t: t.update(fine=1, **{SURROGATE: 1}),
    lambda t: t.__ior__({SURROGATE: 1}),
    lambda t: t.__setitem__("n", {SURROGATE: 1}),
], ids=["setitem", "str subclass", "setdefault", "update dict", "update pairs", "update keywords",
        "|=", "key in a value"])
def test_storing_a_key_with_a_lone_surrogate_raises_the_encoding_error(where, store):
    doc = Document.parse(TABLES)
    with pytest.raises(UnicodeEncodeError) as info:
        store(where(doc))
    # The codec's own error, as the same text in a value raises it.
    with pytest.raises(UnicodeEncodeError) as codec:
        SURROGATE.encode()
    assert str(info.value) == str(codec.value) and info.value.object == SURROGATE
    assert doc.as_toml() == TABLES


@pytest.mark.parametrize("where", [lambda doc: doc, lambda doc: doc["t"], lambda doc: doc["t"]["it"]],
                         ids=["document", "table", "inline table"])
@pytest.mark.parametrize("lookup, expected", [
    (lambda t: t[SURROGATE], KeyError),
    (lambda t: t.__delitem__(SURROGATE), KeyError),
    (lambda t: t.pop(SURROGATE), KeyError),
    (lambda t: t.pop(SURROGATE, 5), 5),
    (lambda t: t.get(SURROGATE), None),
    (lambda t: SURROGATE in t, False),
])
def test_looking_up_a_key_with_a_lone_surrogate_finds_nothing(where, lookup, expected):
    doc = Document.parse(TABLES)
    if expected is KeyError:
        with pytest.raises(KeyError):
            lookup(where(doc))
    else:
        assert lookup(where(doc)) == expected
    assert doc.as_toml() == TABLES


def test_slices_read_as_lists_of_references():
    a = Document.parse("a = [1, 2, 3, 4]\n")["a"]
    assert [r.value for r in a[::2]] == [1, 3] and all(type(r) is ScalarItem for r in a[::2])
    assert a[-1].value == 4 and a[5:] == [] and [r.value for r in a[::-1]] == [4, 3, 2, 1]
    assert [r.value for r in a[1::sys.maxsize]] == [2]


class Unconvertible:
    """A subscript whose own code fails: its __index__ and its repr raise."""

    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error("index")

    def __repr__(self):
        raise self.error("repr")


@pytest.mark.parametrize("error, dropped", [
    (ValueError, True), (TypeError, True), (RuntimeError, True),
    (MemoryError, False), (RecursionError, False),
    (KeyboardInterrupt, False), (SystemExit, False), (GeneratorExit, False),
])
def test_a_subscript_that_fails_to_convert_drops_ordinary_errors_only(error, dropped):
    text = "a = [1]\n\n[t]\nk = 1\n"
    doc = Document.parse(text)
    key = Unconvertible(error)
    # Dropped, the subscript is of no usable kind: KeyError "?" (its repr failed too) on a table,
    # the TypeError on an array.
    for name, expected, message in (
            ("t", KeyError, "'?'"),
            ("a", TypeError, "indices must be integers or strings, not Unconvertible")):
        ops = [lambda r: r[key], lambda r: r.__delitem__(key)]
        if name == "a":
            ops.append(lambda r: r.__setitem__(key, 0))
        for op in ops:
            with pytest.raises(expected if dropped else error) as info:
                op(doc[name])
            if dropped:
                assert type(info.value) is expected and str(info.value) == message
    assert doc.as_toml() == text
