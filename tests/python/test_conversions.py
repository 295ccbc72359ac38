"""Python values into TOML items: rule order, shapes, date-times, and refusals."""

import collections
import collections.abc
import datetime as dt
import math
import operator
import sys

import pytest

from quorvel import Document, ScalarItem


def written(value):
    doc = Document()
    doc["v"] = value
    return doc.as_toml()


class MyDict(dict):
    pass


class MyList(list):
    pass


class MyStr(str):
    pass


class MyInt(int):
    pass


class MyFloat(float):
    pass


class Pairs(collections.abc.Mapping):
    """A mapping that is not a dict; its items() may be made to misbehave."""

    def __init__(self, items):
        self._items = list(items)

    def __getitem__(self, key):
        return dict(self._items)[key]

    def __iter__(self):
        return iter(k for k, _ in self._items)

    def __len__(self):
        return len(self._items)

    def items(self):
        return self._items


class Fixed(dt.tzinfo):
    def __init__(self, offset):
        self._offset = offset

    def utcoffset(self, _):
        return self._offset

    def dst(self, _):
        return None


WRITTEN = [
    (True, "v = true\n"),
    (False, "v = false\n"),
    (MyInt(7), "v = 7\n"),
    (-(2**63), "v = -9223372036854775808\n"),
    (1.5, "v = 1.5\n"),
    (MyFloat(2.0), "v = 2.0\n"),
    (float("nan"), "v = nan\n"),
    (float("-inf"), "v = -inf\n"),
    (MyStr("s"), 'v = "s"\n'),
    ([], "v = []\n"),
    ((), "v = []\n"),
    (MyList([1, "a"]), 'v = [1, "a"]\n'),
    ([{"a": 1}, 2], "v = [{ a = 1 }, 2]\n"),
    ([[{"a": 1}]], "v = [[{ a = 1 }]]\n"),
    ([{}], "[[v]]\n"),
    (({"a": 1},), "[[v]]\na = 1\n"),
    (MyDict(a=1), "[v]\na = 1\n"),
    (Pairs([("a", 1), ("b", {"c": 2})]), "[v]\na = 1\n\n[v.b]\nc = 2\n"),
    (collections.OrderedDict(x=[1]), "[v]\nx = [1]\n"),
    ({"a": 1, "a ": 2}, '[v]\na = 1\n"a " = 2\n'),
    (dt.date(2024, 2, 29), "v = 2024-02-29\n"),
    (dt.time(1, 2), "v = 01:02:00\n"),
    (dt.time(1, 2, 3, 500), "v = 01:02:03.0005\n"),
    (dt.time(1, 2, tzinfo=Fixed(None)), "v = 01:02:00\n"),
    (dt.datetime(2024, 1, 2, 3, 4, 5), "v = 2024-01-02T03:04:05\n"),
    (dt.datetime(2024, 1, 2, 3, 4, 5, tzinfo=dt.timezone.utc), "v = 2024-01-02T03:04:05+00:00\n"),
    (dt.datetime(2024, 1, 2, tzinfo=dt.timezone(-dt.timedelta(hours=5, minutes=30))),
     "v = 2024-01-02T00:00:00-05:30\n"),
    (dt.datetime(2024, 1, 2, tzinfo=dt.timezone(-dt.timedelta(minutes=1))),
     "v = 2024-01-02T00:00:00-00:01\n"),
    (dt.datetime(2024, 1, 2, tzinfo=dt.timezone(dt.timedelta(hours=23, minutes=59))),
     "v = 2024-01-02T00:00:00+23:59\n"),
]


@pytest.mark.parametrize("value, text", WRITTEN)
def test_written_form(value, text):
    assert written(value) == text


def test_mapping_keys_keep_first_place_and_last_value():
    doc = Document({"v": Pairs([("a", 1), ("b", 2), ("a", 3)])})
    assert doc.as_toml() == "[v]\na = 3\nb = 2\n"


def test_references_and_documents_are_copied():
    src = Document.parse("a = [1, # one\n  2]\n[t]\nk = 'x'\n")
    doc = Document()
    doc["e"] = src["a"][0]
    doc["t"] = src["t"]
    doc["d"] = src
    doc[src["t"]["k"]] = 5  # a reference to a TOML string is a key
    doc["l"] = [{"r": src["t"]["k"]}]
    assert doc.as_toml().replace(" ", "").startswith("e=1#one\n")
    assert doc.value["t"] == {"k": "x"}
    assert doc.value["d"] == src.value
    assert doc.value["x"] == 5
    assert doc.value["l"] == [{"r": "x"}]
    src["t"]["k"] = "changed"
    assert doc.value["t"] == {"k": "x"}


REFUSED = [
    (None, TypeError, "None is not a valid TOML value (TOML has no null type)"),
    (object(), TypeError, "Could not convert object of type 'object' to TOML value"),
    ([1, None], TypeError, "Could not convert object of type 'NoneType' to TOML value"),
    ([{"a": None}], TypeError, "Could not convert object of type 'NoneType' to TOML value"),
    ({"a": None}, TypeError, "None is not a valid TOML value (TOML has no null type)"),
    ({1: 2}, TypeError, "keys must be strings"),
    ({"x": {1: 2}}, TypeError, "keys must be strings"),
    (Pairs([("a", 1, 2)]), ValueError, "expected a length-2 iterable pair"),
    (Pairs([("a",)]), ValueError, "expected a length-2 iterable pair"),
    (2**63, OverflowError, "Python int too large to convert to C long"),
    (-(2**63) - 1, OverflowError, "Python int too large to convert to C long"),
    ({1.5}, TypeError, "Could not convert object of type 'set' to TOML value"),
    (dt.time(1, tzinfo=dt.timezone.utc), TypeError, "TOML local times cannot have timezone information"),
    (dt.datetime(2024, 1, 1, tzinfo=Fixed(5)), TypeError, None),
    (dt.datetime(2024, 1, 1, tzinfo=Fixed(-dt.timedelta(hours=23, minutes=59, seconds=30))), ValueError, None),
    # A local time refuses any offset, whether or not TOML could write it.
    (dt.time(1, tzinfo=Fixed(-dt.timedelta(hours=23, minutes=59, seconds=30))), TypeError,
     "TOML local times cannot have timezone information"),
    ("\ud800", UnicodeEncodeError, None),
]


@pytest.mark.parametrize("value, error, message", REFUSED)
def test_refused_values(value, error, message):
    doc = Document.parse("keep = 1\n")
    with pytest.raises(error) as info:
        doc["v"] = value
    if message is not None:
        assert str(info.value).endswith(message)
    assert doc.as_toml() == "keep = 1\n"


# Offsets TOML cannot write: cutting their seconds off would store another instant.
SECONDS_OFFSETS = [
    (dt.timedelta(seconds=30), "+00:00:30"),
    (-dt.timedelta(hours=5, minutes=30, seconds=30), "-05:30:30"),
    (dt.timedelta(hours=23, minutes=59, seconds=59), "+23:59:59"),
    (dt.timedelta(minutes=1, microseconds=1), "+00:01:00.000001"),
]

VALUE_STORES = [
    lambda d, v: d.__setitem__("v", v),
    lambda d, v: d.setdefault("v", v),
    lambda d, v: d.update({"v": v}),
    lambda d, v: d.update(v=v),
    lambda d, v: d.update([("v", v)]),
    lambda d, v: d.__ior__({"v": v}),
    lambda d, v: d.__setitem__("v", {"x": [v]}),
    lambda d, v: d["t"].__setitem__("v", v),
    lambda d, v: d["t"].setdefault("v", v),
    lambda d, v: d["t"].update(v=v),
    lambda d, v: d["a"].__setitem__(0, v),
    lambda d, v: d["a"].append(v),
    lambda d, v: d["a"].insert(0, v),
    lambda d, v: d["a"].extend([v]),
    lambda d, v: d["a"].__iadd__([v]),
    lambda d, v: d["a"].__setitem__(slice(0, 1), [v]),
]


@pytest.mark.parametrize("offset, shown", SECONDS_OFFSETS)
@pytest.mark.parametrize("store", VALUE_STORES)
def test_offsets_with_seconds_are_refused_by_every_store(store, offset, shown):
    text = "a = [1]\n\n[t]\nk = 1\n"
    doc = Document.parse(text)
    value = dt.datetime(2024, 1, 2, 3, 4, 5, tzinfo=dt.timezone(offset))
    message = f"UTC offset {shown} cannot be written in TOML, whose offsets have no seconds"
    with pytest.raises(ValueError) as info:
        store(doc, value)
    assert str(info.value) == message
    assert doc.as_toml() == text


class LongList(list):
    def __len__(self):
        return 2**60


class LongTuple(tuple):
    def __len__(self):
        return 2**57


class LongDict(dict):
    def __len__(self):
        return 2**60


class LongMapping(collections.abc.Mapping):
    def __init__(self, data):
        self.data = data

    def __getitem__(self, key):
        return self.data[key]

    def __iter__(self):
        return iter(self.data)

    def __len__(self):
        return 2**60


# A container's length is only a hint: what its iteration gives is stored, as list() would.
LYING_LENGTHS = [
    (LongList([1, 2]), [1, 2]),
    (LongList([]), []),
    (LongTuple((1, {"a": 2})), [1, {"a": 2}]),
    (LongList([{"a": 1}, {"b": 2}]), [{"a": 1}, {"b": 2}]),
    (LongDict(a=1, b=LongList([2])), {"a": 1, "b": [2]}),
    (LongMapping({"a": 1}), {"a": 1}),
]


@pytest.mark.parametrize("store", VALUE_STORES + [
    lambda d, v: d["a"].__setitem__(slice(0, 1), v) if isinstance(v, (list, tuple)) else None,
    lambda d, v: d["a"].extend(v) if isinstance(v, (list, tuple)) else None,
    lambda d, v: d.update(v) if isinstance(v, collections.abc.Mapping) else None,
    lambda d, v: d.__ior__(v) if isinstance(v, collections.abc.Mapping) else None,
])
@pytest.mark.parametrize("value, plain", LYING_LENGTHS)
def test_a_containers_length_is_only_a_hint(store, value, plain):
    text = "a = [1]\n\n[t]\nk = 1\n"
    doc, expected = Document.parse(text), Document.parse(text)
    store(doc, value)
    store(expected, plain)
    assert doc.as_toml() == expected.as_toml()
    assert Document.parse(doc.as_toml()).value == doc.value
    if isinstance(value, collections.abc.Mapping):
        assert Document(value).value == plain


def test_zoneinfo_offsets_with_seconds_are_refused():
    zoneinfo = pytest.importorskip("zoneinfo")
    try:
        amsterdam = zoneinfo.ZoneInfo("Europe/Amsterdam")
    except zoneinfo.ZoneInfoNotFoundError:
        pytest.skip("no time zone data")
    doc = Document.parse("keep = 1\n")
    with pytest.raises(ValueError, match=r"^UTC offset \+00:19:32 cannot be written"):
        doc["v"] = dt.datetime(1900, 1, 1, tzinfo=amsterdam)
    assert doc.as_toml() == "keep = 1\n"
    doc["v"] = dt.datetime(2024, 1, 1, tzinfo=amsterdam)
    assert doc.as_toml() == "keep = 1\nv = 2024-01-01T00:00:00+01:00\n"
    assert Document.parse(doc.as_toml())["v"].value == doc["v"].value


@pytest.mark.parametrize("error, dropped", [
    (ValueError, True), (RecursionError, False), (KeyboardInterrupt, False),
])
def test_an_object_whose_mapping_test_raises_is_no_mapping_unless_the_error_must_pass(
        error, dropped, monkeypatch):
    class MappingTestFails:
        @property
        def __class__(self):
            raise error("isinstance")

    reported = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: reported.append(u.exc_type))
    doc = Document.parse("keep = 1\n")
    # A conversion reports the dropped error as unraisable; `|` drops it silently.
    with pytest.raises(TypeError if dropped else error):
        doc["v"] = MappingTestFails()
    assert set(reported) == ({error} if dropped else set())
    with pytest.raises(TypeError if dropped else error):
        doc | MappingTestFails()
    assert doc.as_toml() == "keep = 1\n"


def test_argument_name_on_type_errors():
    doc = Document()
    with pytest.raises(TypeError, match=r"^argument 'value': None is not a valid TOML value"):
        doc["x"] = None
    with pytest.raises(TypeError, match=r"^argument 'value': None is not"):
        doc[1] = None  # the value is converted before the key is looked at
    with pytest.raises(OverflowError):
        doc["x"] = 2**64


def test_scalar_reference_inside_a_list_is_refused():
    src = Document.parse("n = 1\n")
    with pytest.raises(TypeError, match="Could not convert object of type 'ScalarItem' to TOML value"):
        Document()["l"] = [src["n"]]


def test_nan_round_trips_as_nan():
    doc = Document({"v": float("nan")})
    assert math.isnan(Document.parse(doc.as_toml())["v"].value)


def self_list():
    x = []
    x.append(x)
    return x


def self_dict():
    d = {}
    d["d"] = d
    return d


def deep(n):
    v = 1
    for _ in range(n):
        v = [v]
    return v


def deep_dict(n):
    v = {"x": 1}
    for _ in range(n):
        v = {"k": v}
    return v


@pytest.mark.parametrize("make", [self_list, self_dict, lambda: deep(100_000), lambda: deep_dict(100_000),
                                  lambda: [[{"k": deep(100_000)}]]])
def test_self_referencing_and_deep_values_raise_recursion_error(make):
    doc = Document.parse("keep = 1\n")
    value = make()
    with pytest.raises(RecursionError):
        doc["v"] = value
    with pytest.raises(RecursionError):
        doc.setdefault("w", value)
    assert doc.as_toml() == "keep = 1\n"


def test_moderate_nesting_converts():
    doc = Document({"v": deep(60)})
    assert doc.value["v"] == deep(60)



def under_tables(n, value):
    for _ in range(n):
        value = {"t": value}
    return value


def header(n):
    return "[" + ".".join(f"a{i}" for i in range(n)) + "]\n"


def nested_arrays(n):
    return "v = " + "[" * n + "0" + "]" * n + "\n"


@pytest.mark.parametrize("text, path, key, value, fits", [
    # Arrays and inline tables nest at most 80 deep in a value, tables at most 80 header segments.
    ("", [], "new", deep(80), True),
    ("", [], "new", deep(81), False),
    ("", [], "new", deep_dict(79), True),
    ("", [], "new", deep_dict(80), False),
    ("", [], "new", [deep_dict(79)], True),
    ("", [], "new", {"t": [[{"x": deep(77)}]]}, True),
    ("", [], "new", {"t": [[{"x": deep(78)}]]}, False),
    # Stored deep in a document, the place counts too.
    (header(78), [f"a{i}" for i in range(78)], "new", {"y": {}}, True),
    (header(79), [f"a{i}" for i in range(79)], "new", {"y": {}}, False),
    (header(79), [f"a{i}" for i in range(79)], "new", {"y": [1, [2]]}, True),
    # Tables too deep for their headers: the list of mappings becomes an array of inline tables.
    ("", [], "new", under_tables(60, [deep_dict(30)]), True),
    ("[[p]]\n", ["p"], 0, {"y": deep_dict(78)}, True),
    ("[[p]]\n", ["p"], 0, {"y": deep_dict(79)}, False),
    ("[[p]]\n", ["p", 0], "new", {"y": deep_dict(77)}, True),
    ("[[p]]\n", ["p", 0], "new", {"y": deep_dict(78)}, False),
    (nested_arrays(78), ["v"] + [0] * 77, 0, [[1]], True),
    (nested_arrays(79), ["v"] + [0] * 78, 0, [[1]], False),
    (nested_arrays(78), ["v"] + [0] * 77, 0, {"a": {"b": 1}}, True),
    (nested_arrays(78), ["v"] + [0] * 77, 0, {"a": {"b": [1]}}, False),
    ("v = { w = {} }\n", ["v", "w"], "new", deep(78), True),
    ("v = { w = {} }\n", ["v", "w"], "new", deep(79), False),
])
def test_values_nested_past_what_toml_reads_are_refused_before_any_change(text, path, key, value,
                                                                          fits):
    doc = Document.parse(text)
    target = doc
    for step in path:
        target = target[step]
    if fits:
        target[key] = value
        assert Document.parse(doc.as_toml()).value == doc.value
    else:
        with pytest.raises((RecursionError, ValueError)):
            target[key] = value
        assert doc.as_toml() == text


def lists_of_tables(n):
    # Each step an array of tables while headers fit, then an array of inline tables: 80 header
    # segments and 40 more steps of two levels each.
    value = 1
    for _ in range(n):
        value = [{"k": value}]
    return value


def document_under_header(n):
    return Document.parse(header(n) + "x = 1\n")


def construct(value):
    return Document({"k": value})


def update(value):
    doc = Document()
    doc.update({"k": value})
    return doc


def assign(value):
    doc = Document()
    doc["k"] = value
    return doc


def setdefault(value):
    doc = Document()
    doc.setdefault("k", value)
    return doc


# (value of the given depth under the root key "k", the deepest that fits, the error past it)
ROOT_DEPTHS = [
    pytest.param(lambda n: under_tables(n, 1), 80, RecursionError, id="tables"),
    pytest.param(deep, 80, RecursionError, id="arrays"),
    pytest.param(lists_of_tables, 120, RecursionError, id="arrays-of-tables"),
    # A document stored as an entry: its header takes "k" in front.
    pytest.param(document_under_header, 79, ValueError, id="document"),
]


@pytest.mark.parametrize("store", [construct, update, assign, setdefault],
                         ids=lambda f: f.__name__)
@pytest.mark.parametrize("make, limit, error", ROOT_DEPTHS)
def test_the_root_takes_the_same_depth_whichever_way_a_value_comes_in(make, limit, error, store):
    doc = store(make(limit))
    assert Document.parse(doc.as_toml()).value == doc.value
    with pytest.raises(error, match="nest"):
        store(make(limit + 1))


# Two places a value that fits alone does not fit: under a 79-segment header (a table two levels
# deep) and inside an inline value (80 nested arrays). Each offers a table to store into and an
# array for the list operations; `src`, at the root, holds the value for the operands that are
# documents or references.
A79 = ".".join(["a"] * 79)
PLACES = [
    pytest.param("[" + A79 + "]\nk = 1\n", "[[" + A79 + "]]\nk = 1\n", ["a"] * 79,
                 {"b": {"c": {"d": 1}}}, id="header"),
    pytest.param("t = {}\n", "t = []\n", ["t"], deep(80), id="inline"),
]

# (kind of target, store, whether its result stands in a document of its own)
STORES = [
    pytest.param("table", lambda t, doc, v: t.__setitem__("q", v), False, id="assignment"),
    pytest.param("table", lambda t, doc, v: t.setdefault("q", v), False, id="setdefault"),
    pytest.param("table", lambda t, doc, v: t.update({"q": v}), False, id="update-dict"),
    pytest.param("table", lambda t, doc, v: t.update(q=v), False, id="update-keywords"),
    pytest.param("table", lambda t, doc, v: t.update([("q", v)]), False, id="update-pairs"),
    pytest.param("table", lambda t, doc, v: t.update({"fits": 1}, q=v), False,
                 id="update-dict-and-keywords"),
    pytest.param("table", lambda t, doc, v: t.update(Document({"q": v})), False,
                 id="update-document"),
    pytest.param("table", lambda t, doc, v: t.update(Document({"src": {"q": v}})["src"]), False,
                 id="update-reference"),
    pytest.param("table", lambda t, doc, v: t.update(doc["src"]), False,
                 id="update-own-reference"),
    pytest.param("table", lambda t, doc, v: t.update(doc), False, id="update-own-document"),
    pytest.param("table", lambda t, doc, v: operator.ior(t, {"q": v}), False, id="ior"),
    pytest.param("table", lambda t, doc, v: t | {"q": v}, True, id="or"),
    pytest.param("list", lambda t, doc, v: t.append(v), False, id="append"),
    pytest.param("list", lambda t, doc, v: t.insert(0, v), False, id="insert"),
    pytest.param("list", lambda t, doc, v: t.extend([v]), False, id="extend"),
    pytest.param("list", lambda t, doc, v: operator.iadd(t, [v]), False, id="iadd"),
    pytest.param("list", lambda t, doc, v: t.__setitem__(slice(0, 0), [v]), False, id="slice"),
    pytest.param("list", lambda t, doc, v: t + [v], True, id="add"),
    pytest.param("list", lambda t, doc, v: [v] + t, True, id="add-reflected"),
]


@pytest.mark.parametrize("kind, store, detached", STORES)
@pytest.mark.parametrize("table_text, list_text, path, value", PLACES)
def test_every_store_checks_the_place_its_value_lands_in(table_text, list_text, path, value, kind,
                                                         store, detached):
    doc = Document.parse(table_text if kind == "table" else list_text)
    doc["src"] = {"q": value}
    before = doc.as_toml()
    target = doc
    for step in path:
        target = target[step]
    # A result in a document of its own stands at the top of it: under the header it has room.
    if detached and path == ["a"] * 79:
        result = store(target, doc, value)
        holder = Document()
        holder["_"] = result
        assert Document.parse(holder.as_toml()).value == holder.value
    else:
        with pytest.raises((ValueError, RecursionError)):
            store(target, doc, value)
    assert doc.as_toml() == before
