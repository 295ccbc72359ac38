"""Equality of documents: by content with other documents, by Python's rules with plain objects."""

import collections
import collections.abc
import copy
import math
import threading
from datetime import date, datetime, time, timedelta, timezone
from decimal import Decimal
from fractions import Fraction

import pytest

from quorvel import Document

STALE = "stale: the document has been modified since this reference was created"
CLAIM_REFUSED = ("Already borrowed", "Already mutably borrowed")
UTC = timezone.utc
PLUS1 = timezone(timedelta(hours=1))


def D(text):
    return Document.parse(text)


class Index:
    """An integer only through __index__."""

    def __init__(self, n):
        self.n = n

    def __index__(self):
        return self.n


class EqualsAnything:
    def __eq__(self, other):
        return True

    __hash__ = None


class NumpyBool:
    """Looks like numpy's boolean scalar to a type test."""

    def __init__(self, truth):
        self.truth = truth

    def __bool__(self):
        return self.truth


NumpyBool.__name__, NumpyBool.__module__ = "bool_", "numpy"


class Mapping(collections.abc.Mapping):
    """A mapping that is no dict, whose lookups can be made to fail."""

    def __init__(self, data, fail=None, length=None):
        self.data, self.fail, self.length = data, fail, length

    def __getitem__(self, key):
        if self.fail is not None:
            raise self.fail
        return self.data[key]

    def __len__(self):
        return len(self.data) if self.length is None else self.length

    def __iter__(self):
        return iter(self.data)


class Stop(BaseException):
    """Not an Exception: nothing may swallow it."""


# ---- documents with documents: content only ----


@pytest.mark.parametrize("left, right, expected", [
    ("a = 1", "a=1 # note\n", True),
    ("a = 1\nb = 2\n", "b = 2\na = 1\n", True),
    ("[t]\nb = 2\na = 1\n", "t = {a = 1, b = 2}", True),
    ("[t]\na = 1\n", "t.a = 1", True),
    ("[t]\na = 1\n[t.u]\nx = [1]\n", "t = {a = 1, u = {x = [1]}}", True),
    ("[t]\na = 1\n", "t = {a = 1, b = 2}", False),
    ("[[p]]\nx = 1\n[[p]]\nx = 2\n", "p = [{x = 1}, {x = 2}]", True),
    ("[[p]]\nx = 1\n[[p]]\nx = 2\n", "p = [{x = 2}, {x = 1}]", False),
    ("[[p]]\nx = 1\n", "p = [{x = 1}, 2]", False),
    ("[[p]]\nx = 1\n", "p = [1]", False),
    ("a = 1", "a = 1.0", False),
    ("a = 1", "a = true", False),
    ("a = 255", "a = 0xff", True),
    ("a = 1_000", "a = 1000", True),
    ("a = 0.0", "a = -0.0", True),
    ("a = 1e2", "a = 100.0", True),
    ("a = nan", "a = nan", False),
    ("a = inf", "a = +inf", True),
    ("a = inf", "a = -inf", False),
    ("a = 'x'", 'a = "x"', True),
    ('a = "\\u00e9"', "a = 'é'", True),
    ("a = 'x'", "a = 'X'", False),
    ("a = [1, [2, 'x']]", "a = [\n  1,\n  [2, \"x\"], # c\n]", True),
    ("a = [1, 2]", "a = [2, 1]", False),
    ("a = [1]", "a = [1, 1]", False),
    ("a = {x = 1}", "a = {x = 1, y = 2}", False),
    ("d = 1979-05-27T07:32:00Z", "d = 1979-05-27T07:32:00+00:00", True),
    ("d = 1979-05-27T07:32:00Z", "d = 1979-05-27t07:32:00-00:00", True),
    ("d = 1979-05-27T07:32:00Z", "d = 1979-05-27T07:32:00", False),
    ("d = 1979-05-27T07:32:00Z", "d = 1979-05-27T08:32:00+01:00", False),
    ("d = 07:32", "d = 07:32:00.000", True),
    ("d = 07:32:00.5", "d = 07:32:00.50", True),
    ("d = 1979-05-27", "d = 1979-05-27T00:00:00", False),
    ("", "", True),
    ("", "a = 1", False),
])
def test_documents_compare_by_content(left, right, expected):
    a, b = D(left), D(right)
    assert (a == b, b == a, a != b) == (expected, expected, not expected)


def test_a_copy_equals_its_document_until_one_changes():
    doc = D("[t]\na = [1, {b = 2}]\n[[p]]\nq = 1979-05-27\n")
    twin = copy.copy(doc)
    assert doc == twin and doc == doc
    twin["t"]["a"] = [1, {"b": 3}]
    assert doc != twin


# ---- documents with Python objects ----


@pytest.mark.parametrize("text, other, expected", [
    # tables, inline tables, arrays of tables
    ("[t]\nb = 2\na = 1\n", {"t": {"a": 1, "b": 2}}, True),
    ("t = {a = 1}", {"t": {"a": 1}}, True),
    ("[t]\na = 1\n", {"t": {"a": 1, "b": 2}}, False),
    ("[t]\na = 1\nb = 2\n", {"t": {"a": 1}}, False),
    ("[t]\na = 1\n", {"t": {"b": 1}}, False),
    ("[t]\na = 1\n", {"t": {1: 1}}, False),
    ("[t]\na = 1\n", {"t": [("a", 1)]}, False),
    ("[t]\na = 1\n", {"t": Mapping({"a": 1})}, True),
    ("[t]\na = 1\n", {"t": Mapping({"a": 2})}, False),
    ("[[p]]\nx = 1\n[[p]]\nx = 2\n", {"p": [{"x": 1}, {"x": 2}]}, True),
    ("[[p]]\nx = 1\n[[p]]\nx = 2\n", {"p": ({"x": 1}, {"x": 2})}, False),
    ("[[p]]\nx = 1\n", {"p": [{"x": 1}, {"x": 1}]}, False),
    ("p = [{x = 1}]", {"p": [{"x": 1}]}, True),
    # numbers and booleans
    ("a = 1", {"a": 1}, True),
    ("a = 1", {"a": 1.0}, True),
    ("a = 1", {"a": True}, False),
    ("a = 0", {"a": False}, False),
    ("a = 1", {"a": Index(1)}, True),
    ("a = 1", {"a": Index(2)}, False),
    ("a = 1", {"a": Decimal(1)}, True),
    ("a = 1", {"a": Fraction(2, 2)}, True),
    ("a = 1", {"a": "1"}, False),
    ("a = 1", {"a": EqualsAnything()}, True),
    ("a = 9223372036854775807", {"a": 2**63 - 1}, True),
    ("a = 9223372036854775807", {"a": 2**63}, False),
    ("a = -9223372036854775808", {"a": -(2**63)}, True),
    ("a = 9007199254740993", {"a": 9007199254740992.0}, False),
    ("a = 1.0", {"a": 1}, True),
    ("a = 1.5", {"a": 1.5}, True),
    ("a = 1.0", {"a": True}, False),
    ("a = 1.5", {"a": Fraction(3, 2)}, True),
    ("a = -0.0", {"a": 0}, True),
    ("a = nan", {"a": math.nan}, False),
    ("a = inf", {"a": math.inf}, True),
    ("a = -inf", {"a": math.inf}, False),
    ("a = true", {"a": True}, True),
    ("a = true", {"a": 1}, False),
    ("a = true", {"a": 1.0}, False),
    ("a = false", {"a": False}, True),
    ("a = false", {"a": None}, False),
    ("a = true", {"a": NumpyBool(True)}, True),
    ("a = false", {"a": NumpyBool(True)}, False),
    ("a = 1", {"a": NumpyBool(True)}, False),
    # strings
    ("a = 'x'", {"a": "x"}, True),
    ("a = 'x'", {"a": b"x"}, False),
    ("a = 'é'", {"a": "é"}, True),
    ("a = 'x'", {"a": type("S", (str,), {})("x")}, True),
    ("a = 'x'", {"a": "\ud800"}, False),
    ("'\u00e9' = 1", {"é": 1}, True),
    ("a = 1", {"\ud800": 1}, False),
    # arrays
    ("a = [1, [2, 'x']]", {"a": [1, [2, "x"]]}, True),
    ("a = [1, [2, 'x']]", {"a": (1, [2, "x"])}, False),
    ("a = [1, [2, 'x']]", {"a": [1, (2, "x")]}, False),
    ("a = [1, 2]", {"a": [1, 2, 3]}, False),
    ("a = []", {"a": []}, True),
    ("a = [1]", {"a": type("L", (list,), {})([1])}, True),
    ("a = [{x = 1}]", {"a": [{"x": 1}]}, True),
    # offset date-times: Python's own comparison of aware datetimes
    ("d = 1979-05-27T07:32:00Z", {"d": datetime(1979, 5, 27, 7, 32, tzinfo=UTC)}, True),
    ("d = 1979-05-27T07:32:00+00:00", {"d": datetime(1979, 5, 27, 7, 32, tzinfo=UTC)}, True),
    ("d = 1979-05-27T08:32:00+01:00", {"d": datetime(1979, 5, 27, 7, 32, tzinfo=UTC)}, True),
    ("d = 1979-05-27T07:32:00.5Z", {"d": datetime(1979, 5, 27, 7, 32, 0, 500000, UTC)}, True),
    ("d = 1979-05-27T07:32:00Z", {"d": datetime(1979, 5, 27, 7, 32)}, False),
    ("d = 1979-05-27T07:32:00Z", {"d": date(1979, 5, 27)}, False),
    ("d = 1979-05-27T07:32:00Z", {"d": time(7, 32)}, False),
    ("d = 1979-05-27T07:32:00Z", {"d": "1979-05-27T07:32:00Z"}, False),
    # local date-times, dates and times
    ("d = 1979-05-27T07:32:00", {"d": datetime(1979, 5, 27, 7, 32)}, True),
    ("d = 1979-05-27T07:32:00", {"d": datetime(1979, 5, 27, 7, 32, tzinfo=UTC)}, False),
    ("d = 1979-05-27", {"d": date(1979, 5, 27)}, True),
    ("d = 1979-05-27", {"d": datetime(1979, 5, 27)}, False),
    ("d = 1979-05-27", {"d": date(1979, 5, 28)}, False),
    ("d = 07:32", {"d": time(7, 32)}, True),
    ("d = 07:32:00.5", {"d": time(7, 32, 0, 500000)}, True),
    ("d = 07:32:00.0000005", {"d": time(7, 32)}, False),
    ("d = 07:32:00", {"d": time(7, 32, tzinfo=UTC)}, False),
    ("d = 07:32:00", {"d": datetime(1979, 5, 27, 7, 32)}, False),
    # values Python's classes cannot hold are unequal, not errors
    ("d = 1979-05-27T23:59:60Z", {"d": datetime(1979, 5, 27, 23, 59, 59, tzinfo=UTC)}, False),
    ("d = 1979-05-27T23:59:60", {"d": datetime(1979, 5, 27, 23, 59, 59)}, False),
    ("d = 23:59:60", {"d": time(23, 59, 59)}, False),
    ("d = 23:59:60", {"d": datetime(1979, 5, 27, 23, 59, 59)}, False),
    ("d = 0000-01-01T00:00:00", {"d": datetime(1, 1, 1)}, False),
    ("d = 0000-01-01T00:00:00Z", {"d": datetime(1, 1, 1, tzinfo=UTC)}, False),
    ("d = 0000-01-01", {"d": date(1, 1, 1)}, False),
    ("d = 0000-01-01", {"d": datetime(1, 1, 1)}, False),
    # the document itself against what is no mapping
    ("a = 1", 5, False),
    ("a = 1", [("a", 1)], False),
    ("", [], False),
    ("", {}, True),
    ("a = 1", None, False),
    ("a = 1", type("Dict", (dict,), {})(a=1), True),
    ("a = 1", type("Dict", (dict,), {})(a=2), False),
    ("a = 1", Mapping({"a": 1}), True),
])
def test_document_against_python_objects(text, other, expected):
    doc = D(text)
    assert (doc == other, doc != other) == (expected, not expected)


def test_references_and_documents_inside_other_objects_compare_by_content():
    doc = D("[t]\na = 1.0\n[[p]]\nx = [1]\n")
    twin = D("t = {a = 1.0}\np = [{x = [1]}]")
    assert doc == {"t": twin["t"], "p": twin["p"]}
    assert doc == {"t": doc["t"], "p": [twin["p"][0]]}
    assert doc == twin and doc == {"t": {"a": twin["t"]["a"]}, "p": [{"x": [twin["p"][0]["x"][0]]}]}
    # structurally the float 1.0 is no integer, as a plain 1 would be
    assert doc != {"t": D("t = {a = 1}")["t"], "p": twin["p"]}
    assert doc != {"t": twin, "p": twin["p"]}
    assert D("t = {}") == {"t": Document()}


def test_a_stale_reference_operand_raises():
    twin = D("a = 1\n")
    ref = twin["a"]
    twin["a"] = 2
    with pytest.raises(RuntimeError, match=STALE):
        D("a = 1") == {"a": ref}


def test_ne_negates_the_full_comparison():
    nan = D("a = nan\n")
    assert nan != nan and not nan == nan
    assert D("a = 1") != {"a": 2} and not D("a = 1") != {"a": 1}


def test_orderings_are_refused_and_documents_are_unhashable():
    doc = D("a = 1")
    for op in (lambda: doc < doc, lambda: doc <= {}, lambda: doc > 5, lambda: 5 >= doc):
        with pytest.raises(TypeError):
            op()
    with pytest.raises(TypeError):
        hash(doc)


# ---- failures of the other object ----


def failing_others(error):
    """(document text, other) pairs where the other object's own code raises `error`, and the
    comparison has no fallback for it."""

    class BadLen(Mapping):
        def __len__(self):
            raise error("len")

    class BadEq:
        def __eq__(self, other):
            raise error("eq")

        __hash__ = None

    class BadDatetime(datetime):
        def __eq__(self, other):
            raise error("eq")

        __hash__ = None

    class BadTruth:
        def __bool__(self):
            raise error("truth")

    class EqualsBadTruth:
        def __eq__(self, other):
            return BadTruth()

        __hash__ = None

    return [
        ("a = 1", BadLen({"a": 1})),
        ("a = 1", {"a": BadEq()}),
        ("a = 1.5", {"a": BadEq()}),
        ("d = 1979-05-27T07:32:00Z", {"d": BadDatetime(2000, 1, 1)}),
        ("a = 1.5", {"a": EqualsBadTruth()}),
    ]


@pytest.mark.parametrize("error", [Stop, KeyboardInterrupt, MemoryError, RecursionError,
                                   ValueError])
def test_errors_of_the_other_objects_code_propagate(error):
    for text, other in failing_others(error):
        with pytest.raises(error):
            D(text) == other


def dropping_others(error):
    """(TOML container, other, answer): where the other object's code raises `error`, the
    comparison drops an ordinary error and answers as the fallback says."""

    class IndexFails:
        def __index__(self):
            raise error("index")

        def __eq__(self, other):  # the fallback: Python's int(value) == other
            return other == 1

        __hash__ = None

    class TruthFails(NumpyBool):
        def __bool__(self):
            raise error("truth")

    TruthFails.__name__, TruthFails.__module__ = "bool_", "numpy"

    class MappingTestFails:
        @property
        def __class__(self):
            raise error("isinstance")

    return [
        ("{b = 1}", Mapping({"b": 1}, fail=error("lookup")), False),
        ("[1]", [IndexFails()], True),
        ("[true]", [TruthFails(True)], False),
        ("{b = 1}", MappingTestFails(), False),
    ]


@pytest.mark.parametrize("error, dropped", [
    (ValueError, True), (KeyError, True), (RuntimeError, True),
    (MemoryError, False), (RecursionError, False),
    (KeyboardInterrupt, False), (SystemExit, False), (GeneratorExit, False), (Stop, False),
])
def test_errors_a_comparison_drops_are_ordinary_ones(error, dropped):
    # Through `Document ==`, `Item ==` and `in` on the values and items views alike.
    for text, other, answer in dropping_others(error):
        doc = D(f"v = {text}")
        for compare in (lambda: doc == {"v": other}, lambda: doc["v"] == other,
                        lambda: other in doc.values(), lambda: ("v", other) in doc.items()):
            if dropped:
                assert compare() is answer, (text, other)
            else:
                with pytest.raises(error):
                    compare()


class Answers(dict):
    """A dict whose lookups answer for every key, and add what they answer."""

    def __getitem__(self, key):
        return self.setdefault(key, 0)


class Missing(dict):
    def __missing__(self, key):
        self[key] = 0
        return 0


class LookupFails(dict):
    def __getitem__(self, key):
        raise KeyError(key)


class LyingLength(dict):
    def __len__(self):
        return 1


DICTS = [
    lambda: collections.Counter(a=0),
    lambda: collections.Counter(b=0),
    lambda: collections.defaultdict(int, a=0),
    lambda: collections.defaultdict(int, b=0),
    lambda: collections.OrderedDict(b=0),
    lambda: Answers(a=0),
    lambda: Missing(b=0),
    lambda: LookupFails(b=0),
    lambda: LookupFails(a=0),
    lambda: LyingLength(),
    lambda: LyingLength(b=0, c=1),
    lambda: {"b": collections.defaultdict(int, z=0)},
    lambda: {"b": 0, "t": Missing(x=1)},
    lambda: Mapping({"b": 0}),
    lambda: Mapping({"a": 0}),
    lambda: {"b": 0},
    lambda: [("b", 0)],
    lambda: 0,
]


@pytest.mark.parametrize("text", ["b = 0\n", "b = 0\n[t]\nx = 1\n", "b = {z = 0}\n"])
@pytest.mark.parametrize("make", DICTS)
def test_a_document_equals_what_its_value_equals(text, make):
    # A dict subclass is read as dict reads it, from its own storage: neither its `__getitem__`
    # nor its `__missing__` answers for a key it lacks, and the comparison does not change it.
    doc = D(text)
    other, twin = make(), make()
    expected = doc.value == twin
    assert (doc == other) is expected and (doc != other) is not expected
    if isinstance(other, (dict, list)):
        assert repr(other) == repr(make())
    if isinstance(other, dict) and "b" in doc and not isinstance(doc["b"], dict):
        assert (doc["b"] == other) is False
    inline = D(f"v = {{ {text.splitlines()[0]} }}\n")
    assert (inline["v"] == make()) is (inline["v"].value == make())


def test_list_searches_compare_dict_subclasses_as_dicts():
    doc = D("[[p]]\nb = 0\n\n[[p]]\nc = 1\n")
    tables = doc["p"]
    for other in (collections.Counter(a=0), collections.defaultdict(int, a=0), Answers(a=0)):
        assert other not in tables and tables.count(other) == 0
        with pytest.raises(ValueError):
            tables.remove(other)
        with pytest.raises(ValueError):
            tables.index(other)
    assert tables.index(collections.Counter(c=1)) == 1
    tables.remove(collections.defaultdict(int, b=0))
    assert doc.as_toml() == "[[p]]\nc = 1\n"
    assert Document.parse(doc.as_toml()).value == doc.value


def test_a_missing_key_is_unequal():
    assert (D("a = 1") == Mapping({"a": 1}, fail=KeyError("a"))) is False
    assert (D("a = {b = 1}") == {"a": Mapping({"b": 1}, fail=KeyError("b"))}) is False


def test_number_conversions_that_do_not_apply_fall_back_to_python_equality():
    class NotAnIndex:
        def __index__(self):
            raise TypeError("no")

        def __eq__(self, other):
            return other == 1

        __hash__ = None

    class Huge:
        def __index__(self):
            return 2**70

        def __eq__(self, other):
            return True

        __hash__ = None

    assert D("a = 1") == {"a": NotAnIndex()}
    assert D("a = 1") == {"a": Huge()}
    assert D("a = 2") != {"a": NotAnIndex()}


def test_a_comparison_that_reenters_itself_ends_in_recursion_error():
    doc = D("a = 1")

    class Again(Mapping):
        def __getitem__(self, key):
            doc == self
            return 1

    with pytest.raises(RecursionError):
        doc == Again({"a": 1})


def test_the_other_objects_code_cannot_change_the_document_being_compared():
    doc = D("a = 1")

    class Writes(Mapping):
        def __len__(self):
            doc["a"] = 2
            return 1

    with pytest.raises(RuntimeError, match="Already borrowed"):
        doc == Writes({"a": 1})
    assert doc == {"a": 1}


def test_a_dict_changed_during_the_comparison_is_not_found_equal():
    doc = D("a = 1\nb = 2\nc = 3\n")
    other = {}

    class Shrinks:
        def __eq__(self, x):
            other.clear()
            return True

        __hash__ = None

    other.update(a=Shrinks(), b=2, c=3)
    assert (doc == other) is False


# ---- depth ----


def test_nesting_as_deep_as_toml_text_allows_compares():
    value = 1
    for _ in range(79):
        value = {"t": value}
    doc = Document({"x": value})
    assert doc == {"x": value} and doc == copy.copy(doc) and doc == D(doc.as_toml())
    inner = value
    for _ in range(78):
        inner = inner["t"]
    inner["t"] = 2
    assert doc != {"x": value}


# ---- threads ----


def test_comparisons_racing_a_writer_answer_truly_or_raise_claim_errors():
    doc = D("a = 0\nb = 'x'\n")
    rounds, readers = 2000, 6
    barrier = threading.Barrier(readers + 1)
    failures = []

    def writer():
        barrier.wait()
        i = 0
        while i < rounds:
            try:
                if i % 2:
                    doc.update(a=i)
                else:
                    doc["a"] = i
                i += 1
            except RuntimeError as exc:
                if str(exc) not in CLAIM_REFUSED:
                    failures.append(exc)
                    return

    def reader():
        barrier.wait()
        for _ in range(rounds):
            try:
                # True in every state the writer leaves; a silent False is a wrong answer.
                if not doc == {"a": EqualsAnything(), "b": "x"}:
                    failures.append("== answered False")
                if doc == {"a": -1, "b": "x"}:
                    failures.append("== answered True")
                if not doc != {"a": -1, "b": "x"}:
                    failures.append("!= answered False")
            except RuntimeError as exc:
                if str(exc) not in CLAIM_REFUSED:
                    failures.append(exc)

    threads = [threading.Thread(target=writer)] + [threading.Thread(target=reader)
                                                    for _ in range(readers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    assert doc == {"a": rounds - 1, "b": "x"}
