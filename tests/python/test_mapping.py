"""Document as a mapping: live views, updates and merges."""

import collections.abc

import pytest

from builds import needs_parallel_threads
from quorvel import DictItem, Document, ItemsView, KeysView, ListItem, ScalarItem, ValuesView

STALE = "stale: the document has been modified since this reference was created"


def reads_back(doc):
    assert Document.parse(doc.as_toml()).value == doc.value


# ---- views ----


@pytest.fixture
def doc():
    return Document.parse("a = 1\nb = 2\n")


def test_views_read_the_table_in_document_order(doc):
    k, v, i = doc.keys(), doc.values(), doc.items()
    assert (type(k), type(v), type(i)) == (KeysView, ValuesView, ItemsView)
    assert isinstance(k, collections.abc.KeysView) and isinstance(i, collections.abc.ItemsView)
    assert list(k) == ["a", "b"] and list(reversed(k)) == ["b", "a"]
    assert [type(x) for x in v] == [ScalarItem, ScalarItem] and [x.value for x in v] == [1, 2]
    assert [(key, ref.value) for key, ref in i] == [("a", 1), ("b", 2)]
    assert [key for key, _ in reversed(i)] == ["b", "a"]
    assert (len(k), len(v), len(i)) == (2, 2, 2)
    assert (repr(k), repr(v), repr(i)) == ("KeysView(['a', 'b'])", "ValuesView(<2 values>)",
                                           "ItemsView(<2 items>)")
    assert repr(Document.parse("\"it's\" = 1").keys()) == "KeysView(['it's'])"
    assert repr(Document().keys()) == "KeysView([])"
    assert not Document().keys() and k


@pytest.mark.parametrize("check, expected", [
    (lambda k, v, i: "a" in k, True),
    (lambda k, v, i: 1 in k, False),
    (lambda k, v, i: "z" in k, False),
    (lambda k, v, i: 2 in v, True),
    (lambda k, v, i: "2" in v, False),
    (lambda k, v, i: 2.0 in v, True),
    (lambda k, v, i: ("a", 1) in i, True),
    (lambda k, v, i: ("a", 2) in i, False),
    (lambda k, v, i: ["a", 1] in i, False),
    (lambda k, v, i: ("a",) in i, False),
    (lambda k, v, i: (1, 1) in i, False),
    (lambda k, v, i: k == {"a", "b"}, True),
    (lambda k, v, i: k == frozenset({"a", "b"}), True),
    (lambda k, v, i: k == {"a": 0, "b": 0}.keys(), True),
    (lambda k, v, i: k == ["a", "b"], False),
    (lambda k, v, i: k != {"a"}, True),
    (lambda k, v, i: k != {"a", "b"}, False),
    (lambda k, v, i: i == {("a", 1), ("b", 2)}, True),
    (lambda k, v, i: i == {("a", 1)}, False),
    (lambda k, v, i: i == [("a", 1), ("b", 2)], False),
    (lambda k, v, i: i != {("a", 1), ("b", 2)}, False),
    (lambda k, v, i: v == v, True),
    (lambda k, v, i: v == Document.parse("a = 1\nb = 2\n").values(), False),
])
def test_membership_and_equality(doc, check, expected):
    assert check(doc.keys(), doc.values(), doc.items()) is expected


@pytest.mark.parametrize("op, expected", [
    (lambda k: k - {"a"}, {"b"}),
    (lambda k: k & ["a", 5], {"a"}),
    (lambda k: k | {"z"}, {"a", "b", "z"}),
    (lambda k: k ^ {"a", "z"}, {"b", "z"}),
    (lambda k: k | frozenset({"z"}), {"a", "b", "z"}),
    (lambda k: k - [], {"a", "b"}),
])
def test_keys_set_operators_make_sets(doc, op, expected):
    result = op(doc.keys())
    assert type(result) is set and result == expected


@pytest.mark.parametrize("op", [
    lambda d: {"a"} - d.keys(),
    lambda d: d.keys() - 5,
    lambda d: d.keys() < {"a"},
    lambda d: hash(d.keys()),
    lambda d: hash(d.items()),
])
def test_view_refusals(doc, op):
    with pytest.raises(TypeError):
        op(doc)


def test_values_view_hashes_by_identity(doc):
    v = doc.values()
    assert hash(v) == hash(v) and {v: 1}[v] == 1


def test_views_are_live_until_their_table_is_replaced():
    doc = Document.parse("a = 1\nb = 2\n[t]\nx = 1\n")
    k = doc.keys()
    doc["c"] = 3
    assert list(k) == ["a", "b", "t", "c"]
    del doc["a"]
    assert list(k) == ["b", "t", "c"]
    refs = list(doc.values())
    doc["b"] = 9
    with pytest.raises(RuntimeError, match=STALE):
        refs[0].value
    assert [r.value for r in doc.values()][0] == 9
    doc.clear()
    with pytest.raises(RuntimeError, match=STALE):
        len(k)
    with pytest.raises(RuntimeError, match=STALE):
        list(k)
    assert (1 in k) is False
    assert (5 in doc.items()) is False


@pytest.mark.parametrize("make", [Document.keys, Document.values, Document.items])
def test_a_view_alone_goes_stale(make):
    # With no reference alive but the view, clearing must still mark it stale.
    doc = Document.parse("a = 1\n")
    view = make(doc)
    doc.clear()
    with pytest.raises(RuntimeError, match=STALE):
        len(view)


def test_views_cannot_be_made_from_python():
    for cls in (KeysView, ValuesView, ItemsView):
        with pytest.raises(TypeError):
            cls()


# ---- updates and merges ----


def test_update_stamps_exactly_the_keys_that_existed():
    doc = Document.parse("a = 1  # one\nb = 2\nc = 3\n")
    a, b, c = doc["a"], doc["b"], doc["c"]
    doc.update({"a": 5, "z": 0}, b=7)
    assert doc.as_toml() == "a = 5  # one\nb = 7\nc = 3\nz = 0\n"
    for ref in (a, b):
        with pytest.raises(RuntimeError, match=STALE):
            ref.value
    assert c.value == 3
    doc.update(other={"k": 1})
    assert doc["other"].value == {"k": 1}
    reads_back(doc)


@pytest.mark.parametrize("source, other, expected", [
    # Another document: its entries copied with their formatting, new keys with the comment
    # lines above them.
    ("a = 1\n", Document.parse("a = 0x10\n# about b\nb = 'x'\n"), "a = 0x10\n# about b\nb = 'x'\n"),
    # A nested table on both sides is replaced whole.
    ("[t]\nx = 1\ny = 2\n", {"t": {"z": 3}}, "[t]\nz = 3\n"),
    # Pairs, a mapping that is no dict, and keys repeated.
    ("a = 1\n", [("b", 1), ("b", 2)], "a = 1\nb = 2\n"),
    ("a = 1\n", collections.OrderedDict(b=[1, 2]), "a = 1\nb = [1, 2]\n"),
    ("a = 1\n", Document.parse("[t]\nx = 1\n")["t"], "a = 1\nx = 1\n"),
])
def test_update_sources(source, other, expected):
    doc = Document.parse(source)
    doc.update(other)
    assert doc.as_toml() == expected
    reads_back(doc)


@pytest.mark.parametrize("merge", [
    lambda d: d.update(d),
    lambda d: d.__ior__(d),
    lambda d: d.update(d["t"].value and d),
    lambda d: d.update(d.items()),
])
def test_merging_a_document_with_itself_keeps_its_value(merge):
    doc = Document.parse("a = 1\n# t\n[t]\nx = [1, 2]\n[[p]]\ny = 1\n[[p]]\ny = 2\n")
    before = doc.value
    merge(doc)
    assert doc.value == before
    reads_back(doc)


@pytest.mark.parametrize("other, error, message", [
    (Document.parse("a = [1]")["a"], TypeError, "TOML array item does not support |"),
    ([("a", 1, 2)], ValueError, "expected a length-2 iterable pair"),
    ({1: 2}, TypeError, "keys must be strings"),
    ({"a": None}, TypeError, "None is not a valid TOML value (TOML has no null type)"),
    (5, TypeError, "'int' object is not iterable"),
])
def test_bad_update_operands_change_nothing(other, error, message):
    doc = Document.parse("a = 1  # keep\n")
    for merge in (doc.update, doc.__ior__):
        with pytest.raises(error) as info:
            merge(other)
        assert str(info.value) == message
        assert doc.as_toml() == "a = 1  # keep\n"


def test_update_with_a_stale_reference_or_none():
    src = Document.parse("[t]\nx = 1\n")
    ref = src["t"]
    src["t"] = {"y": 2}
    doc = Document.parse("a = 1\n")
    with pytest.raises(RuntimeError, match=STALE):
        doc.update(ref)
    doc.update(None)
    with pytest.raises(TypeError):
        doc |= None
    assert doc.as_toml() == "a = 1\n"


def test_or_operators():
    doc = Document.parse("a = 1  # one\nb = 2\n")
    merged = doc | {"a": 2, "c": 3}
    assert type(merged) is Document and merged is not doc
    assert merged.as_toml() == "a = 2  # one\nb = 2\nc = 3\n"
    assert doc.as_toml() == "a = 1  # one\nb = 2\n"
    assert (doc | doc).value == doc.value
    left = {"a": 9, "q": 1, 7: "x"}
    result = {"a": 9, "q": 1, 7: "x"} | doc
    assert type(result) is dict and result == {"a": 1, "q": 1, 7: "x", "b": 2}
    assert [type(k) for k in result] == [str, str, int, str]
    assert left["a"] == 9
    same = doc
    same |= {"a": 5}
    assert same is doc and doc["a"].value == 5
    for bad in (lambda: doc | 5, lambda: 5 | doc, lambda: doc | [("a", 1)]):
        with pytest.raises(TypeError):
            bad()


def test_update_keywords_follow_other():
    doc = Document.parse("a = 1\nb = 2\n")
    doc.update([("b", 3)], a=4)
    assert doc.as_toml() == "a = 4\nb = 3\n"
    with pytest.raises(TypeError, match="Document.update"):
        doc.update({}, {})


def ior(target, other):
    target |= other


@pytest.mark.parametrize("merge", [
    lambda d: d.update({"z": 1}),
    lambda d: ior(d, {"z": 1}),
    lambda d: d["t"].update({"z": 1}),
    lambda d: ior(d["t"], {"z": 1}),
], ids=["update", "ior", "table-update", "table-ior"])
def test_a_merge_into_a_document_in_use_is_refused(merge):
    text = "a = 1\n[t]\nx = 1\n"
    doc = Document.parse(text)
    outcomes = []

    class One:
        # Called by the comparison below while it holds the document for reading.
        def __eq__(self, other):
            try:
                merge(doc)
                outcomes.append("merged")
            except RuntimeError as exc:
                outcomes.append(str(exc))
            return other == 1

        __hash__ = None

    assert doc == {"a": One(), "t": {"x": 1}}
    assert outcomes == ["Already borrowed"]
    assert doc.as_toml() == text


@needs_parallel_threads
def test_merges_racing_comparisons_and_readers_fail_only_with_claim_errors():
    import threading
    import time

    refused_words = {"Already borrowed", "Already mutably borrowed"}
    doc = Document.parse("a = 0\n[t]\nx = 1\n")
    states = [{"a": i, "t": {"x": 1}} for i in range(3)]
    impossible = {"a": 5, "t": {"x": 1}}
    stop = time.monotonic() + 0.5
    errors, refused, answers = [], [0], []

    def guard(call):
        try:
            return call()
        except RuntimeError as exc:
            if str(exc) not in refused_words:
                raise
            refused[0] += 1

    def merge():
        i = 0
        while time.monotonic() < stop:
            guard(lambda: doc.update({"a": i % 3}))
            guard(lambda: doc.__ior__([("a", (i + 1) % 3)]))
            i += 1

    def compare():
        while time.monotonic() < stop:
            answer = guard(lambda: (doc == states[0], doc == impossible))
            if answer is not None:
                answers.append(answer)
            guard(lambda: list(doc.items()))
            guard(lambda: "a" in doc.keys())

    def body(work):
        try:
            work()
        except BaseException as exc:  # noqa: BLE001 - collected for the assertion
            errors.append(exc)

    threads = [threading.Thread(target=body, args=(w,)) for w in (merge, compare, compare)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    # A refused claim raised; no comparison answered what no state of the document gives.
    assert answers and all(type(x) is bool for a in answers for x in a)
    assert not any(a[1] for a in answers) and any(a[0] for a in answers)
    assert refused[0] > 0
    reads_back(doc)


def test_document_of_a_document_copies_it_with_its_formatting():
    doc = Document.parse("# top\na = 0x1F  # hex\n[t]\nx = 'lit'\n")
    copy = Document(doc)
    assert copy is not doc and copy.as_toml() == doc.as_toml() and copy == doc
    copy["a"] = 2
    assert doc["a"].value == 31
