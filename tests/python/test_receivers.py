"""Every method, property and slot of the eight classes checks its receiver.

The interpreter's descriptors refuse a receiver of another class before the module runs, but the
C function behind a descriptor can still be called with any object (from C, or here through
ctypes). Called that way with an object of another class, every entry point raises TypeError
"'{}' object is not an instance of '{}'" (comparison and binary operators answer NotImplemented)
and reads or writes nothing of the object it was given.
"""

import inspect
import types

import pytest

ctypes = pytest.importorskip("ctypes")

import quorvel
from quorvel import Document

CLASSES = [getattr(quorvel, name) for name in quorvel.__all__]

PTR = ctypes.sizeof(ctypes.c_void_p)
HEAD = object.__basicsize__  # the object header, as large as this interpreter's build makes it
# Every descriptor starts with the header, then its class, name and qualified name; the field
# that leads to the C function follows.
DESCR_TYPE = HEAD
DESCR_FIELD = HEAD + 3 * PTR

METH_NOARGS = 0x4
METH_FASTCALL_KEYWORDS = 0x80 | 0x2

# Answer NotImplemented to an operand of another class instead of raising.
OPERATORS = {
    "__eq__", "__ne__", "__lt__", "__le__", "__gt__", "__ge__",
    "__add__", "__radd__", "__iadd__", "__sub__", "__rsub__", "__mul__", "__rmul__", "__imul__",
    "__mod__", "__rmod__", "__truediv__", "__rtruediv__", "__floordiv__", "__rfloordiv__",
    "__pow__", "__rpow__", "__or__", "__ror__", "__ior__", "__and__", "__rand__",
    "__xor__", "__rxor__",
}

NOARGS = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object, ctypes.c_void_p)
FASTCALL = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object, ctypes.c_void_p,
                             ctypes.c_ssize_t, ctypes.c_void_p)
GETTER = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object, ctypes.c_void_p)
SETTER = ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.py_object, ctypes.c_void_p, ctypes.c_void_p)
WRAPPER = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object, ctypes.py_object, ctypes.c_void_p)


def word(address):
    return ctypes.c_void_p.from_address(address).value or 0


def int_at(address):
    return ctypes.c_int.from_address(address).value


def required_positionals(descr):
    params = list(inspect.signature(descr).parameters.values())[1:]  # the receiver left out
    return sum(1 for p in params
               if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD) and p.default is p.empty)


def calls_of(descr):
    """The ways to call the C function behind a descriptor: (label, call(receiver))."""
    assert word(id(descr) + DESCR_TYPE) == id(descr.__objclass__)  # the layout read is right
    field = word(id(descr) + DESCR_FIELD)
    if isinstance(descr, type(dict.get)):  # method descriptor: a PyMethodDef
        meth, flags = word(field + PTR), int_at(field + 2 * PTR)
        args = ("a",) * required_positionals(descr)
        if flags == METH_NOARGS:
            return [("call", lambda obj: NOARGS(meth)(obj, None))]
        assert flags == METH_FASTCALL_KEYWORDS, hex(flags)

        def fastcall(obj):
            array = (ctypes.py_object * max(len(args), 1))(*args)
            return FASTCALL(meth)(obj, ctypes.addressof(array), len(args), None)
        return [("call", fastcall)]
    if isinstance(descr, type(int.real)):  # getset descriptor: a PyGetSetDef
        get, put, closure = word(field + PTR), word(field + 2 * PTR), word(field + 4 * PTR)
        calls = [("get", lambda obj: GETTER(get)(obj, closure))]
        if put:
            calls.append(("set", lambda obj: SETTER(put)(obj, id(None), closure)))
            calls.append(("delete", lambda obj: SETTER(put)(obj, None, closure)))
        return calls
    assert isinstance(descr, type(int.__add__)), type(descr)  # slot wrapper: wrapperbase + slot
    wrapper, flags = word(field + 3 * PTR), int_at(field + 5 * PTR)
    wrapped = word(id(descr) + DESCR_FIELD + PTR)
    assert flags == 0  # no keyword arguments
    args = ("a",) * required_positionals(descr)
    return [("call", lambda obj: WRAPPER(wrapper)(obj, args, wrapped))]


def entries():
    """Every method, property and slot each class defines itself."""
    for cls in CLASSES:
        for name, descr in vars(cls).items():
            if name in ("__doc__", "__module__", "__new__", "parse") or descr is None:
                continue  # no receiver: data, the constructor, static methods, `__hash__ = None`
            yield pytest.param(cls, name, id=f"{cls.__name__}.{name}")


SOURCE = "a = [1, 2]\nt = { x = 1 }\ns = 'text'\n[u]\ny = 2\n"


def receivers():
    """A document, and an object of every class (all but the document reading it) and of none."""
    doc = Document.parse(SOURCE)
    objects = [doc, doc["a"], doc["t"], doc["u"], doc["s"],
               doc.keys(), doc.values(), doc.items(), 5, None, "text", object()]
    return doc, objects


@pytest.mark.parametrize("cls, name", list(entries()))
def test_foreign_receiver_is_refused(cls, name):
    doc, objects = receivers()
    for label, call in calls_of(vars(cls)[name]):
        for obj in objects:
            if isinstance(obj, cls):
                continue
            where = f"{cls.__name__}.{name} ({label}) on {type(obj).__qualname__}"
            if name in OPERATORS:
                assert call(obj) is NotImplemented, where
                continue
            with pytest.raises(TypeError) as info:
                call(obj)
            expected = f"'{type(obj).__qualname__}' object is not an instance of '{cls.__name__}'"
            assert str(info.value) == expected, where
    assert doc.as_toml() == SOURCE
    assert doc["a"].value == [1, 2]


def test_every_kind_of_entry_is_reached():
    # The table above covers methods, properties and slots of every class.
    kinds = {type(vars(cls)[name]).__name__ for cls, name in (p.values for p in entries())}
    assert kinds == {"method_descriptor", "getset_descriptor", "wrapper_descriptor"}
    assert {cls for cls, _ in (p.values for p in entries())} == set(CLASSES)


def _reclassed(key, cls):
    def reclass(doc):
        ref = doc[key]
        ref.__class__ = cls
        return ref
    return reclass


@pytest.mark.parametrize("call, message", [
    # From Python the interpreter's descriptors refuse a foreign receiver themselves (in their
    # own words)...
    (lambda doc: quorvel.ListItem.count(doc, 1), r"^descriptor 'count' for 'quorvel.ListItem'"),
    (lambda doc: vars(quorvel.DictItem)["get"].__get__(doc["a"])("x"),
     r"^descriptor 'get' for 'quorvel.DictItem'"),
    (lambda doc: types.MethodType(vars(quorvel.Document)["get"], 5)("x"),
     r"^descriptor 'get' for 'quorvel.Document'"),
    (lambda doc: setattr(doc["a"], "__class__", quorvel.Document), r"^__class__ assignment"),
    # ...and a reference given another reference class keeps its layout: the method refuses the
    # kind of item it names.
    (lambda doc: _reclassed("s", quorvel.ListItem)(doc).append(1),
     r"^'string' does not support append\(\)$"),
    (lambda doc: hash(_reclassed("t", quorvel.ScalarItem)(doc)), r"^unhashable type: 'dict'$"),
])
def test_python_routes_never_pass_a_foreign_receiver(call, message):
    doc, _ = receivers()
    with pytest.raises(TypeError, match=message):
        call(doc)
    assert doc.as_toml() == SOURCE
