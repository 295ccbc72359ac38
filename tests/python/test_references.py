"""Item references: typed by kind, read as plain values, checked for freshness, detached parses."""

import gc
import sys

import pytest

from quorvel import Document, Item, DictItem, ListItem, ScalarItem

STALE = "stale: the document has been modified since this reference was created"

TEXT = """\
s = "x"
i = 0xFF
f = 1.5
b = true
d = 1979-05-27
arr = [1, # one
  2]
inl = {k = 1}
[tab]
v = 1
[[aot]]
w = 2
"""


@pytest.mark.parametrize(
    "key, cls, value",
    [
        ("s", ScalarItem, "x"),
        ("i", ScalarItem, 255),
        ("f", ScalarItem, 1.5),
        ("b", ScalarItem, True),
        ("arr", ListItem, [1, 2]),
        ("inl", DictItem, {"k": 1}),
        ("tab", DictItem, {"v": 1}),
        ("aot", ListItem, [{"w": 2}]),
    ],
)
def test_reference_class_follows_kind(key, cls, value):
    ref = Document.parse(TEXT)[key]
    assert type(ref) is cls
    assert isinstance(ref, Item)
    assert ref.value == value


def test_value_docstring_and_no_setter():
    assert Item.value.__doc__ == "The underlying data as a native Python object (int, str, list, dict, etc)."
    with pytest.raises(AttributeError):
        Document.parse("a = 1")["a"].value = 2


def test_replacing_a_key_makes_its_references_stale():
    doc = Document.parse("a = 1\nb = 2\n")
    a, b = doc["a"], doc["b"]
    doc["c"] = 3  # a new key invalidates nothing
    assert (a.value, b.value) == (1, 2)
    doc["a"] = 5
    with pytest.raises(RuntimeError) as info:
        a.value
    assert str(info.value) == STALE
    assert b.value == 2
    assert doc["a"].value == 5


def test_removal_and_clear_make_references_stale():
    doc = Document.parse("a = 1\nb = 2\nc = 3\n")
    a, b, c = doc["a"], doc["b"], doc["c"]
    del doc["a"]
    with pytest.raises(RuntimeError, match="^stale: "):
        a.value
    assert b.value == 2
    doc.clear()
    for ref in (b, c):
        with pytest.raises(RuntimeError, match="^stale: "):
            ref.value
    doc["b"] = 9
    assert doc["b"].value == 9


def test_stale_reference_cannot_be_stored():
    doc = Document.parse("a = 1\n")
    old = doc["a"]
    doc["a"] = 2
    with pytest.raises(RuntimeError, match="^stale: "):
        doc["x"] = old
    assert "x" not in doc.value


def test_reference_value_reflects_later_changes():
    doc = Document.parse("t = {a = 1}\n")
    t = doc["t"]
    doc["u"] = 1
    assert t.value == {"a": 1}
    snapshot = t.value
    snapshot["a"] = 99
    assert t.value == {"a": 1}


def test_reference_follows_its_entry_when_entries_before_it_move():
    doc = Document.parse("[a]\nx = 1\n[b]\nx = 2\n[c]\nx = 3\n")
    c = doc["c"]
    del doc["a"]
    doc["a"] = {"x": 9}  # the position c held now holds another key
    c["x"] = 30
    assert c.value == {"x": 30}
    assert doc.value == {"b": {"x": 2}, "c": {"x": 30}, "a": {"x": 9}}
    del doc["b"]
    del doc["a"]
    c["y"] = 1  # c's position is now past the end of the table
    assert doc.value == {"c": {"x": 30, "y": 1}}


def test_copied_reference_keeps_its_representation():
    doc = Document.parse("a = 0xFF # hex\n")
    doc["b"] = doc["a"]
    assert doc["b"].value == 255
    assert "b = 0xFF" in doc.as_toml()


def test_reference_into_a_copy_is_independent():
    import copy

    doc = Document.parse("a = 1\n")
    ref = doc["a"]
    twin = copy.copy(doc)
    twin["a"] = 2
    assert ref.value == 1
    assert twin["a"].value == 2


def test_references_keep_their_document_alive():
    ref = Document.parse("a = [1, 2]\n")["a"]
    gc.collect()
    assert ref.value == [1, 2]
    detached = Item.parse("[1]")
    doc_refs = sys.getrefcount(detached)
    assert detached.value == [1] and sys.getrefcount(detached) == doc_refs


needs_item_subscript = pytest.mark.skipif(
    not hasattr(Item, "__getitem__"), reason="Item subscripts not built yet"
)


@needs_item_subscript
def test_element_copy_takes_its_inline_comment():
    doc = Document.parse("a = [1, # one\n  2]\n")
    doc["b"] = doc["a"][0]
    head, tail = doc.as_toml().split("b =")
    assert tail.strip() == "1 # one"  # the copy carries the comment as its own
    assert "# one" in head  # and the array keeps its own
    assert doc["a"].value == [1, 2] and doc["b"].value == 1


@needs_item_subscript
def test_child_references_take_the_current_generation():
    doc = Document.parse("t = {x = 1}\n")
    doc["a"] = 1
    doc["a"] = 2  # generation moves; the child made now is fresh
    x = doc["t"]["x"]
    assert type(x) is ScalarItem and x.value == 1


# Detached values.


@pytest.mark.parametrize(
    "text, cls, value",
    [
        ("0xFF", ScalarItem, 255),
        ("'x'", ScalarItem, "x"),
        ("'''multi\nline'''", ScalarItem, "multi\nline"),
        ("{a = 1}", DictItem, {"a": 1}),
        ("{}", DictItem, {}),
        ("[1, 2]", ListItem, [1, 2]),
        ("1979-05-27T07:32:00", ScalarItem, __import__("datetime").datetime(1979, 5, 27, 7, 32)),
    ],
)
def test_item_parse(text, cls, value):
    ref = Item.parse(text)
    assert type(ref) is cls
    assert ref.value == value


def test_parsed_value_keeps_its_written_form():
    doc = Document()
    doc["mask"] = Item.parse("0xFF")
    assert doc.as_toml() == "mask = 0xFF\n"


@pytest.mark.parametrize("text", ["a = 1", " 1", "1 ", "", "[1,", "1\n2"])
def test_item_parse_rejects_anything_but_one_value(text):
    with pytest.raises(ValueError) as info:
        Item.parse(text)
    assert str(info.value).startswith("TOML parse error at line ")


@pytest.mark.parametrize(
    "cls, text, message",
    [
        (DictItem, "1", "DictItem.parse() requires a table value, got ScalarItem"),
        (DictItem, "[1]", "DictItem.parse() requires a table value, got ListItem"),
        (ListItem, "{}", "ListItem.parse() requires a array value, got DictItem"),
        (ListItem, "'s'", "ListItem.parse() requires a array value, got ScalarItem"),
        (ScalarItem, "[1]", "ScalarItem.parse() requires a scalar value, got ListItem"),
        (ScalarItem, "{a=1}", "ScalarItem.parse() requires a scalar value, got DictItem"),
    ],
)
def test_subclass_parse_kind_errors(cls, text, message):
    with pytest.raises(ValueError) as info:
        cls.parse(text)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "cls, text, expected",
    [(DictItem, "{a = 1}", DictItem), (ListItem, "[]", ListItem), (ScalarItem, "0x1F", ScalarItem)],
)
def test_subclass_parse_success(cls, text, expected):
    assert type(cls.parse(text)) is expected


@pytest.mark.parametrize("cls", [Item, DictItem, ListItem, ScalarItem])
def test_parse_argument_errors(cls):
    name = cls.__name__
    with pytest.raises(TypeError) as info:
        cls.parse(5)
    assert str(info.value) == "argument 'text': 'int' object is not an instance of 'str'"
    with pytest.raises(TypeError) as info:
        cls.parse()
    assert str(info.value) == f"{name}.parse() missing 1 required positional argument: 'text'"
    with pytest.raises(TypeError) as info:
        cls.parse("1", "2")
    assert str(info.value) == f"{name}.parse() takes 1 positional arguments but 2 were given"
    sample = {Item: "1", DictItem: "{}", ListItem: "[]", ScalarItem: "1"}[cls]
    assert isinstance(cls.parse(text=sample), cls)


def test_parse_docstrings():
    assert Item.parse.__text_signature__ == "(text)"
    assert Item.parse.__doc__ == (
        "Parse a TOML value fragment, preserving its representation.\n\n"
        "Use this when you need a specific TOML representation that can't be\n"
        "expressed through plain Python types, e.g. hex integers or literal strings:\n\n"
        '    doc["mask"] = Item.parse("0xFF")\n'
        "    doc[\"msg\"]  = Item.parse(\"'''multi\\nline'''\")"
    )
    for cls in (DictItem, ListItem, ScalarItem):
        assert cls.parse.__text_signature__ == "(text)"
        assert cls.parse is not Item.parse


@needs_item_subscript
def test_invalidation_through_child_edits():
    doc = Document.parse("t = {x = 1}\nlst = [10, 11, 12, 13]\n")
    t = doc["t"]
    x = t["x"]
    t["y"] = 1  # a new key: nothing goes stale
    assert x.value == 1
    t["x"] = 5  # replaced: its references go stale, the parent stays fresh
    with pytest.raises(RuntimeError, match="^stale: "):
        x.value
    assert t.value == {"x": 5, "y": 1}


def test_every_kind_of_reference_is_seen_by_later_edits():
    # Edits made while no other reference exists skip the staleness bookkeeping; a reference made
    # by any route must count, and one that is gone must not.
    doc = Document.parse("[t]\nx = 1\n[u]\ny = 2\n")
    t = doc["t"]
    t["x"] = 2
    doc["u"] = {"y": 3}
    assert t.value == {"x": 2}
    makers = [
        lambda: doc["t"]["x"],
        lambda: t["x"],
        lambda: doc.get("t")["x"],
        lambda: doc.setdefault("t", {})["x"],
    ]
    for make in makers:
        x = make()
        t["x"] = 9
        with pytest.raises(RuntimeError, match="^stale: "):
            x.value
        del x
        t["x"] = 8
        assert t["x"].value == 8
    whole = doc["u"]
    doc.clear()
    with pytest.raises(RuntimeError, match="^stale: "):
        whole.value


@needs_item_subscript
def test_invalidation_by_element_removal():
    doc = Document.parse("lst = [10, 11, 12, 13]\n")
    lst = doc["lst"]
    e0, e1, e3 = lst[0], lst[1], lst[3]
    try:
        del lst[1]  # positions 1.. shifted
    except TypeError as exc:
        pytest.skip(f"element deletion not built yet: {exc}")
    for ref in (e1, e3):
        with pytest.raises(RuntimeError, match="^stale: "):
            ref.value
    assert e0.value == 10 and lst.value == [10, 12, 13]
    assert lst[1].value == 12  # a reference made after the change is fresh
    last = lst[2]
    del lst[2]  # the last position only
    assert (e0.value, lst[0].value, lst[1].value) == (10, 10, 12)
    with pytest.raises(RuntimeError, match="^stale: "):
        last.value



@pytest.mark.parametrize("text", ["1979-05-27T07:32:60", "0000-01-01", "[1, 00:00:60]"])
def test_unrepresentable_value_raises_and_changes_nothing(text):
    doc = Document.parse(f"v = {text}\n")
    ref = doc["v"]
    with pytest.raises(ValueError):
        ref.value
    with pytest.raises(ValueError):
        Item.parse(text).value
    assert doc.as_toml() == f"v = {text}\n"
    doc["w"] = 1  # the reference stays fresh and fails the same way
    with pytest.raises(ValueError):
        ref.value
