"""The module frame: import, class declarations, collections.abc registration, start-up state."""

import collections.abc as abc
import gc
import importlib
import os
import pathlib
import subprocess
import sys
import tomllib
import weakref

import pytest

import quorvel
from builds import FREE_THREADED

NAMES = ["Document", "Item", "DictItem", "ListItem", "ScalarItem", "KeysView", "ValuesView", "ItemsView"]
NOT_CONSTRUCTIBLE = NAMES[1:]
FINAL = [n for n in NAMES if n != "Item"]

TPFLAGS_MAPPING = 1 << 6
TPFLAGS_SEQUENCE = 1 << 5
TPFLAGS_BASETYPE = 1 << 10
TPFLAGS_HAVE_GC = 1 << 14


def test_module_surface():
    assert quorvel.__all__ == NAMES
    assert quorvel.__doc__ == ""
    public = {n for n in dir(quorvel) if not n.startswith("_")}
    assert public == set(NAMES)


@pytest.mark.parametrize("name", NAMES)
def test_class_declaration(name):
    cls = getattr(quorvel, name)
    assert cls.__module__ == "quorvel"
    assert cls.__name__ == cls.__qualname__ == name
    assert repr(cls) == f"<class 'quorvel.{name}'>"
    base = quorvel.Item if name in ("DictItem", "ListItem", "ScalarItem") else object
    assert cls.__bases__ == (base,)
    # No instance dictionary, no weak references, no cycle collection.
    assert cls.__dictoffset__ == 0
    assert cls.__weakrefoffset__ == 0
    assert not cls.__flags__ & TPFLAGS_HAVE_GC
    assert bool(cls.__flags__ & TPFLAGS_BASETYPE) == (name == "Item")


def test_collection_flags():
    # Declared: only Document as a mapping (the abc registrations add the flags of the others).
    assert quorvel.Document.__flags__ & TPFLAGS_MAPPING
    assert not quorvel.Document.__flags__ & TPFLAGS_SEQUENCE
    assert not quorvel.Item.__flags__ & (TPFLAGS_MAPPING | TPFLAGS_SEQUENCE)


def test_docstrings():
    assert quorvel.Document.__text_signature__ == "(data=None)"
    assert quorvel.Document.__doc__.startswith("A TOML document that preserves formatting when edited.\n\n")
    assert quorvel.Document.__doc__.endswith("which retains comments and whitespace.")
    assert "subtypes \u2014 ``DictItem`` for tables" in quorvel.Item.__doc__
    assert quorvel.Item.__doc__.endswith("Using a stale Item raises a ``RuntimeError``.")
    assert quorvel.DictItem.__doc__ == (
        "A TOML table or inline table.\n\n``isinstance(item, DictItem)`` and\n"
        "``isinstance(item, MutableMapping)`` both work."
    )
    assert quorvel.ValuesView.__doc__ == "A live view of the values in a TOML table (or the document root)."


@pytest.mark.parametrize("name", NOT_CONSTRUCTIBLE)
def test_only_document_is_constructible(name):
    with pytest.raises(TypeError, match=rf"^cannot create 'quorvel\.{name}' instances$"):
        getattr(quorvel, name)()


def test_document_instance_has_no_dict_weakref_or_gc():
    doc = quorvel.Document()
    with pytest.raises(AttributeError):
        doc.x = 1
    with pytest.raises(TypeError):
        weakref.ref(doc)
    assert not gc.is_tracked(doc)


@pytest.mark.parametrize("name", FINAL)
def test_final_classes_refuse_subclassing(name):
    with pytest.raises(TypeError):
        type("X", (getattr(quorvel, name),), {})


def test_item_is_subclassable():
    class X(quorvel.Item):
        pass

    assert issubclass(X, quorvel.Item)


@pytest.mark.parametrize(
    ("name", "hashable"),
    [("Document", False), ("Item", False), ("DictItem", False), ("ListItem", False),
     ("KeysView", False), ("ItemsView", False), ("ValuesView", True)],
)
def test_hashability(name, hashable):
    cls = getattr(quorvel, name)
    assert (cls.__hash__ is not None) == hashable


def test_document_is_unhashable():
    with pytest.raises(TypeError, match="unhashable"):
        hash(quorvel.Document())


@pytest.mark.parametrize(
    ("name", "abc_class"),
    [("Document", abc.MutableMapping), ("DictItem", abc.MutableMapping),
     ("ListItem", abc.MutableSequence), ("KeysView", abc.KeysView),
     ("ValuesView", abc.ValuesView), ("ItemsView", abc.ItemsView)],
)
def test_abc_registration(name, abc_class):
    cls = getattr(quorvel, name)
    assert issubclass(cls, abc_class)
    assert abc_class not in cls.__mro__  # registered, not inherited: no mix-in methods


def test_abc_registration_of_instances():
    doc = quorvel.Document()
    assert isinstance(doc, abc.MutableMapping)
    assert not isinstance(doc, abc.Sequence)
    assert not issubclass(quorvel.ScalarItem, abc.Mapping)
    assert not issubclass(quorvel.Item, abc.MutableMapping)


def test_reload_keeps_all_and_classes():
    before = {n: getattr(quorvel, n) for n in NAMES}
    module = importlib.reload(quorvel)
    assert module.__all__ == NAMES
    assert {n: getattr(module, n) for n in NAMES} == before


@pytest.mark.parametrize(
    ("args", "kwargs", "message"),
    [
        ((1, 2), {}, "Document.__new__() takes from 0 to 1 positional arguments but 2 were given"),
        ((), {"x": 1}, "Document.__new__() got an unexpected keyword argument 'x'"),
        ((None,), {"data": None}, "Document.__new__() got multiple values for argument 'data'"),
        ((5,), {}, "Document() argument must be a mapping or None"),
    ],
)
def test_document_binding_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        quorvel.Document(*args, **kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize(("args", "kwargs"), [((), {}), ((None,), {}), ((), {"data": None})])
def test_document_empty_construction(args, kwargs):
    assert type(quorvel.Document(*args, **kwargs)) is quorvel.Document


def _run(code):
    env = {k: v for k, v in os.environ.items() if k != "PYTHON_GIL"}
    result = subprocess.run([sys.executable, "-W", "error", "-c", code], env=env,
                            capture_output=True, text=True, check=True)
    return result.stdout.strip()


@pytest.mark.skipif(not FREE_THREADED, reason="the default build always holds the GIL")
def test_import_keeps_gil_disabled():
    assert _run("import sys, quorvel; print(sys._is_gil_enabled())") == "False"


def test_subinterpreters_refuse_the_module():
    interpreters = pytest.importorskip("_interpreters")
    interp = interpreters.create()
    try:
        failure = interpreters.run_string(interp, "import quorvel")
        assert failure is not None
        assert failure.type.__name__ == "ImportError"
        assert "does not support loading in subinterpreters" in failure.msg
    finally:
        interpreters.destroy(interp)


def test_version_comes_from_pyproject():
    pyproject = pathlib.Path(__file__).resolve().parents[2] / "pyproject.toml"
    assert quorvel.__version__ == tomllib.loads(pyproject.read_text())["project"]["version"]
    assert "__version__" not in quorvel.__all__
