"""Every method, property, slot and subscript of every class, called with odd arguments.

Whatever the argument (an integer outside 64 bits, an `__index__`, `__eq__` or `__len__` that
raises, a lone surrogate, a value of the wrong kind), a call either answers or raises an ordinary
error. A SystemError (a failure returned with no exception set, or a result returned with one
pending) or the internal failure, which is kept for broken invariants, fails the test anywhere;
so does a document that no longer reads back what it holds.
"""

import collections

import pytest

import quorvel
from quorvel import Document, Item

SOURCE = """\
i = 1
f = 1.5
s = "text"
b = true
dt = 1979-05-27T07:32:00Z
d = 1979-05-27
tm = 07:32:00
arr = [1, 2, 3]
it = { a = 1, b = { c = 2 } }
[t]
x = 1
[t.sub]
y = 2
[[aot]]
z = 1
[[aot]]
z = 2
"""


class Index:
    def __init__(self, result):
        self.result = result

    def __index__(self):
        if isinstance(self.result, BaseException):
            raise self.result
        return self.result


class Unequal:
    def __eq__(self, other):
        raise ValueError("no equality")

    __hash__ = object.__hash__


class BadLength(list):
    def __len__(self):
        raise ValueError("no length")


class HugeLength(list):
    def __len__(self):
        return 2**60


class HugeDict(dict):
    def __len__(self):
        return 2**60


class BigInt(int):
    pass


ODD = [
    2**63, -(2**63) - 1, 2**70, -(2**70), -1, BigInt(2**64),
    Index(2**64), Index(-(2**64)), Index(ValueError("no index")),
    Unequal(), BadLength([1]), HugeLength([1, 2]), HugeDict(a=1),
    collections.Counter(a=0), collections.defaultdict(int, z=0),
    "\ud800", "a\udfffb", "# \ud800",
    None, object(), 1.5, float("nan"), b"bytes", [], {}, [{}], {"a": {"b": {}}},
    slice(2**70, None), slice(None, None, 0), slice("a", "b"), (1, 2),
]

# One receiver of every kind: a fresh document each call, so no call sees another's edits.
RECEIVERS = {
    "document": lambda doc: doc,
    "table": lambda doc: doc["t"],
    "subtable": lambda doc: doc["t"]["sub"],
    "inline table": lambda doc: doc["it"],
    "array": lambda doc: doc["arr"],
    "array of tables": lambda doc: doc["aot"],
    "table in array": lambda doc: doc["aot"][0],
    "integer": lambda doc: doc["i"],
    "float": lambda doc: doc["f"],
    "string": lambda doc: doc["s"],
    "boolean": lambda doc: doc["b"],
    "datetime": lambda doc: doc["dt"],
    "date": lambda doc: doc["d"],
    "time": lambda doc: doc["tm"],
    "element": lambda doc: doc["arr"][0],
    "detached array": lambda doc: Item.parse("[1, 2]"),
    "detached table": lambda doc: Item.parse("{ a = 1 }"),
    "detached scalar": lambda doc: Item.parse("5"),
    "keys": lambda doc: doc.keys(),
    "values": lambda doc: doc["t"].values(),
    "items": lambda doc: doc["it"].items(),
}

# Operations whose plain Python counterparts would build a result too large to hold.
TOO_COSTLY = {"__pow__", "__rpow__"}


def entry_points(obj):
    """The names every quorvel class of the object defines itself."""
    names = {}
    for cls in type(obj).__mro__:
        if cls.__module__ == "quorvel":
            for name, descr in vars(cls).items():
                if name not in ("__doc__", "__module__", "__new__") and descr is not None:
                    names.setdefault(name, descr)
    return names


def calls(name, descr, odd):
    """The calls of one entry point with one odd argument, in each position it may take."""
    if isinstance(descr, (property, type(Item.value))):
        yield lambda obj: getattr(obj, name)
        yield lambda obj: setattr(obj, name, odd)
        yield lambda obj: delattr(obj, name)
        return
    yield lambda obj: getattr(obj, name)(odd)
    yield lambda obj: getattr(obj, name)(odd, 0)
    yield lambda obj: getattr(obj, name)("x", odd)
    yield lambda obj: getattr(obj, name)(0, odd)
    yield lambda obj: getattr(obj, name)()
    if name == "set_multiline":
        yield lambda obj: obj.set_multiline(indent=odd)


NAN = object()


def comparable(value):
    # A stored NaN is unequal to itself: it is compared as a marker.
    if isinstance(value, dict):
        return {k: comparable(v) for k, v in value.items()}
    if isinstance(value, list):
        return [comparable(v) for v in value]
    return NAN if value != value else value


def reads_back(doc):
    assert comparable(Document.parse(doc.as_toml()).value) == comparable(doc.value)


def run_each(kind, calls, where):
    # One document serves until a call changes it; each call takes a fresh reference to it.
    doc = Document.parse(SOURCE)
    for n, call in enumerate(calls):
        run(call, RECEIVERS[kind](doc), f"{where} call {n}")
        if doc.as_toml() != SOURCE:
            reads_back(doc)
            doc = Document.parse(SOURCE)
        else:
            assert doc == SOURCE_VALUE


SOURCE_VALUE = Document.parse(SOURCE).value


def is_internal_failure(exc):
    return type(exc).__name__ == "InternalFailure" and not isinstance(exc, Exception)


def run(call, obj, where):
    try:
        call(obj)
    except SystemError as exc:
        pytest.fail(f"{where}: {exc!r}")
    except BaseException as exc:
        if is_internal_failure(exc):
            pytest.fail(f"{where}: {exc!r}")
        if not isinstance(exc, Exception):
            raise


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # ~ on a boolean
@pytest.mark.parametrize("kind", list(RECEIVERS))
def test_odd_arguments_raise_ordinary_errors(kind):
    probe = RECEIVERS[kind](Document.parse(SOURCE))
    for name, descr in entry_points(probe).items():
        for odd in ODD:
            if name in TOO_COSTLY and isinstance(odd, (int, Index)):
                continue
            run_each(kind, calls(name, descr, odd), f"{kind}.{name} with {odd!r}")


@pytest.mark.parametrize("kind", list(RECEIVERS))
def test_odd_subscripts_raise_ordinary_errors(kind):
    for odd in ODD:
        run_each(kind, [
            lambda obj: obj[odd],
            lambda obj: obj.__setitem__(odd, 9),
            lambda obj: obj.__delitem__(odd),
            lambda obj: odd in obj,
            lambda obj: obj == odd,
            lambda obj: odd == obj,
        ], f"{kind} subscript with {odd!r}")


CANNOT_FIT = (IndexError, "cannot fit '{type}' into an index-sized integer")
NO_SUCH_KEY = (KeyError, None)
NOT_AN_INDEX = (TypeError, "indices must be integers or strings, not {type}")


@pytest.mark.parametrize("kind, read, store", [
    # An array refuses it as Python's own list does (the first row), for a read, a store and a
    # removal alike.
    ("python list", CANNOT_FIT, CANNOT_FIT),
    ("array", CANNOT_FIT, CANNOT_FIT),
    ("array of tables", CANNOT_FIT, CANNOT_FIT),
    ("detached array", CANNOT_FIT, CANNOT_FIT),
    # A table looks it up as any other key, finds none, and refuses to store a key of its type.
    ("document", NO_SUCH_KEY, (TypeError, "keys must be strings")),
    ("table", NO_SUCH_KEY, NOT_AN_INDEX),
    ("inline table", NO_SUCH_KEY, NOT_AN_INDEX),
    ("detached table", NO_SUCH_KEY, NOT_AN_INDEX),
    ("string", NOT_AN_INDEX, NOT_AN_INDEX),
])
@pytest.mark.parametrize("index", [2**63, -(2**63) - 1, 2**64, -(2**64), 2**70, BigInt(2**64),
                                   Index(2**64), Index(-(2**64))],
                         ids=["2**63", "-2**63-1", "2**64", "-2**64", "2**70", "int subclass",
                              "__index__", "negative __index__"])
def test_an_index_outside_64_bits(kind, read, store, index):
    doc = Document.parse(SOURCE)
    obj = [1, 2] if kind == "python list" else RECEIVERS[kind](doc)
    for call, (error, message) in ((lambda: obj[index], read),
                                   (lambda: obj.__setitem__(index, 9), store),
                                   (lambda: obj.__delitem__(index), read)):
        with pytest.raises(error) as info:
            call()
        assert type(info.value) is error
        if message is None:
            assert info.value.args == (repr(index),)
        else:
            assert str(info.value) == message.format(type=type(index).__name__)
    assert doc.as_toml() == SOURCE
