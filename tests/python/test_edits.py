"""Edits through Document and Item subscripts: layout kept, exactly the right references go stale."""

import datetime
import operator
import tomllib

import pytest

from quorvel import Document, Item


def set_path(doc, path, value):
    target = doc
    for key in path[:-1]:
        target = target[key]
    target[path[-1]] = value


LAYOUT = [
    # An existing value keeps its key, place, spacing and comment.
    ("a = 1  # web\nb = 2\n", ["a"], 2, "a = 2  # web\nb = 2\n"),
    ("'q' =   \"x\" # note\n", ["q"], "y", "'q' =   \"y\" # note\n"),
    ("f = 1.5 # r\n", ["f"], 2.25, "f = 2.25 # r\n"),
    ("b = true  # on\n", ["b"], False, "b = false  # on\n"),
    ("d = 1979-05-27 # day\n", ["d"], datetime.date(2000, 1, 2), "d = 2000-01-02 # day\n"),
    ("a = 1  # web\n", ["a"], "s", "a = \"s\"  # web\n"),
    # A copied scalar brings its written form; the place keeps its own decor where it has one.
    ("a = 1  # web\n", ["a"], Document.parse("v =   0x1F   # v\n")["v"], "a = 0x1F  # web\n"),
    # A copied array element leaves the array's line breaks, and the comment before it, behind.
    ("x = 0\n", ["b"], Document.parse("a = [1,\n 3 # c\n]\n")["a"][1], "x = 0\nb = 3 # c\n"),
    ("x = 0\n", ["b"], Document.parse("a = [\n  1, # c1\n  2, # c2\n]\n")["a"][1], "x = 0\nb = 2 # c2\n"),
    # A new key goes after the table's last entry, before any header.
    ("a = 1\n\n[t]\nx = 1\n", ["b"], 2, "a = 1\nb = 2\n\n[t]\nx = 1\n"),
    ("[server]\nhost = \"h\"\n", ["server", "port"], 8080, "[server]\nhost = \"h\"\nport = 8080\n"),
    # The road of a request: doc["server"]["port"] = 8080.
    (
        "# config\n[server]\n# listen here\nport = 80  # default\nhost = \"h\"\n",
        ["server", "port"],
        8080,
        "# config\n[server]\n# listen here\nport = 8080  # default\nhost = \"h\"\n",
    ),
    # A new table gets its header in the default layout.
    ("a = 1\n", ["t"], {"x": 1}, "a = 1\n\n[t]\nx = 1\n"),
    ("", ["t"], {"x": {"y": 1}}, "[t]\n\n[t.x]\ny = 1\n"),
    ("a = 1\n", ["aot"], [{"k": 1}, {"k": 2}], "a = 1\n\n[[aot]]\nk = 1\n\n[[aot]]\nk = 2\n"),
    # A key given to an implicit table brings the table's header: without it, the key would
    # read back in the table above.
    ("y = 0\n[a.b]\nx = 1\n", ["a", "k"], 1, "y = 0\n\n[a]\nk = 1\n[a.b]\nx = 1\n"),
    ("[[a.b]]\nx = 1\n", ["a", "k"], 1, "[a]\nk = 1\n[[a.b]]\nx = 1\n"),
    # Comment lines above a replaced entry stay above it, whatever its new kind.
    ("# c\na = 1\n", ["a"], {"x": 1}, "# c\n[a]\nx = 1\n"),
    ("b = 0\n\n# c\n[t]\nx = 1\n", ["t"], 5, "b = 0\n\n# c\nt = 5\n"),
    # A value in place of a table is written as a new key's is, not spaced like a header's key.
    ("[t]\n[t.sub]\na = 1\n", ["t", "sub"], Item.parse("{ a = 1 }"), "[t]\nsub = { a = 1 }\n"),
    ("[t]\na = 1\n", ["t"], 5, "t = 5\n"),
    ("[ t ]\na = 1\n", ["t"], 5, "t = 5\n"),
    ("[t.sub]\na = 1\n", ["t"], 5, "t = 5\n"),
    ("[['t']]\na = 1\n\n[['t']]\n", ["t"], 5, "'t' = 5\n"),
    ("[t]\n[[t.s]]\na = 1\n", ["t", "s"], [1], "[t]\ns = [1]\n"),
    # Inline tables: new entries in the default layout, values made inline.
    ("t = { a = 1 }\n", ["t", "b"], 2, "t = { a = 1, b = 2 }\n"),
    ("t = { a = 1 }\n", ["t", "b"], {"c": 1}, "t = { a = 1, b = { c = 1 } }\n"),
    ("t = { a = 1 }\n", ["t", "a"], [{"c": 1}], "t = { a = [{ c = 1 }] }\n"),
    # A copied comment never runs over the brace, nor breaks a one-line table (TOML 1.1 only).
    ("t = {a.b = 1}\n", ["t", "a"], Document.parse("v = 1 # c\n")["v"], "t = { a = 1 }\n"),
    # A comment after the last entry of a multi-line inline table stays with that entry.
    ("t = {\n  a = 1, # one\n  c = 3 # three\n}\n", ["t", "b"], 2,
     "t = {\n  a = 1, # one\n  c = 3, # three\n  b = 2\n}\n"),
    # A copied value comes into a one-line inline table without its comment; a multi-line one
    # (TOML 1.1 already) takes it after the entry, where it ends its line before the brace.
    ("t = { a = 1 }\n", ["t", "b"], Document.parse("v = 2 # two\n")["v"], "t = { a = 1, b = 2 }\n"),
    ("t = {\n  a = 1,\n}\n", ["t", "b"], Document.parse("v = 2 # two\n")["v"],
     "t = {\n  a = 1,\n  b = 2, # two\n}\n"),
    # A comment after the brace of an empty inline table (TOML 1.1) stays after the brace.
    ("t = { # c\n}\n", ["t", "x"], 1, "t = { # c\nx = 1 }\n"),
    # Array elements keep their place and the comment after them.
    ("a = [1, # one\n  2]\n", ["a", 0], 9, "a = [9, # one\n  2]\n"),
    ("a = [1, 2, 3]\n", ["a", -1], "x", "a = [1, 2, \"x\"]\n"),
    # A table copied from dotted lines gets the header of the array element it becomes.
    ("[[a]]\nk = 0\n", ["a", 0], Document.parse("x.y = 1\n")["x"], "[[a]]\ny = 1\n"),
    # A replaced table of an array of tables keeps its place among the headers.
    ("[[p.arr]]\n[[p.arr]]\n[p]\nn = 1\n", ["p", "arr", 0], {"x": 1}, "[[p.arr]]\nx = 1\n[[p.arr]]\n[p]\nn = 1\n"),
]


def still_toml_1_0(source, written):
    """Text a TOML 1.0 reader (tomllib on 3.13) took before an edit it still takes after it."""
    try:
        tomllib.loads(source)
    except tomllib.TOMLDecodeError:
        return  # TOML 1.1 already
    assert tomllib.loads(written) == Document.parse(written).value


@pytest.mark.parametrize("source, path, value, expected", LAYOUT)
def test_layout_kept(source, path, value, expected):
    doc = Document.parse(source)
    set_path(doc, path, value)
    assert doc.as_toml() == expected
    assert Document.parse(expected).value == doc.value
    still_toml_1_0(source, expected)


ONE_LINE = "a = 1 # note\nt = { x = 1 }\n"
MULTI_LINE = "a = 1 # note\nt = {\n  x = 1,\n}\n"
# Comment lines above entries: in a table of the same document, and in another file's first lines.
ABOVE = "inl = { a = 1 }\n[t]\n# about x\nx = 1 # x\n"
ABOVE_END = "\n[t]\n# about x\nx = 1 # x\n"
ABOVE_Y = "inl = { a = 1, y = { x = 1 } }" + ABOVE_END
FILE = "# first\nx = 1\n\n# about t\n[t]\n# about y\ny = 2\n"
COMMENTED = "t = {\n  a = 1, # one\n  b = 2, # two\n}\n"


@pytest.mark.parametrize("source, edit, expected", [
    # A removed entry takes its comment along, the first and a lone one too.
    (COMMENTED, lambda d: d["t"].__delitem__("a"), "t = {\n  b = 2, # two\n}\n"),
    (COMMENTED, lambda d: d["t"].pop("a"), "t = {\n  b = 2, # two\n}\n"),
    (COMMENTED, lambda d: d["t"].__delitem__("b"), "t = {\n  a = 1, # one\n}\n"),
    ("t = {\n  a = 1, # one\n  b = 2 # two\n}\n", lambda d: d["t"].__delitem__("a"),
     "t = {\n  b = 2 # two\n}\n"),
    ("t = {\n  # about a\n  a = 1, # one\n  # about b\n  b = 2,\n}\n",
     lambda d: d["t"].__delitem__("a"), "t = {\n  # about b\n  b = 2,\n}\n"),
    ("t = { a = 1, # one\n b = 2 }\n", lambda d: d["t"].__delitem__("a"), "t = {\n b = 2 }\n"),
    ("t = {\n  a = 1, # one\n}\n", lambda d: d["t"].__delitem__("a"), "t = {\n}\n"),
    ("t = {\n  a = 1, # one\n}\n", lambda d: d["t"].popitem(), "t = {\n}\n"),
    (COMMENTED, lambda d: d["t"].clear(), "t = {\n}\n"),
    ("t = { # c\n}\n", lambda d: d["t"].clear(), "t = { # c\n}\n"),
    ("t = { a = 1, b = 2 }\n", lambda d: d["t"].__delitem__("a"), "t = { b = 2 }\n"),
    # An empty table's comment after its brace stays there as keys come and goes with the first.
    ("t = { # c\n}\n", lambda d: d["t"].update(x=1, y=2), "t = { # c\nx = 1,\ny = 2 }\n"),
    ("t = { # c\n  # d\n}\n", lambda d: d["t"].setdefault("x", 1), "t = { # c\n  # d\nx = 1 }\n"),
    ("t = { # c\n}\n", lambda d: (d["t"].update(x=1), d["t"].pop("x")), "t = {}\n"),
    # A copied value goes into a one-line inline table without its comment, however it is stored.
    (ONE_LINE, lambda d: d["t"].__setitem__("y", d["a"]), "a = 1 # note\nt = { x = 1, y = 1 }\n"),
    (ONE_LINE, lambda d: d["t"].__setitem__("x", d["a"]), "a = 1 # note\nt = { x = 1 }\n"),
    (ONE_LINE, lambda d: d["t"].update({"y": d["a"]}), "a = 1 # note\nt = { x = 1, y = 1 }\n"),
    (ONE_LINE, lambda d: d["t"].update([("y", d["a"])]), "a = 1 # note\nt = { x = 1, y = 1 }\n"),
    (ONE_LINE, lambda d: d["t"].update(y=d["a"]), "a = 1 # note\nt = { x = 1, y = 1 }\n"),
    (ONE_LINE, lambda d: d["t"].update(Document.parse("y = 1 # note\n")),
     "a = 1 # note\nt = { x = 1, y = 1 }\n"),
    (ONE_LINE, lambda d: d["t"].__ior__({"y": d["a"]}), "a = 1 # note\nt = { x = 1, y = 1 }\n"),
    (ONE_LINE, lambda d: d["t"].setdefault("y", d["a"]), "a = 1 # note\nt = { x = 1, y = 1 }\n"),
    ("a = 1 # note\nt = {}\n", lambda d: d["t"].__setitem__("y", d["a"]), "a = 1 # note\nt = { y = 1 }\n"),
    ("a = [\n  1, # c1\n  2 # c2\n]\nt = { x = 1 }\n", lambda d: d["t"].__setitem__("y", d["a"][1]),
     "a = [\n  1, # c1\n  2 # c2\n]\nt = { x = 1, y = 2 }\n"),
    # Nor with the comment lines above it, whatever the operand; a value copied from the end of a
    # line ends at the brace with the default space.
    (ABOVE, lambda d: d["inl"].update(d["t"]), "inl = { a = 1, x = 1 }" + ABOVE_END),
    (ABOVE, lambda d: operator.ior(d["inl"], d["t"]), "inl = { a = 1, x = 1 }" + ABOVE_END),
    (ABOVE, lambda d: d["inl"].update(d),
     "inl = { a = 1, inl = { a = 1 }, t = { x = 1 } }" + ABOVE_END),
    (ABOVE, lambda d: d["inl"].update({"y": d["t"]}), ABOVE_Y),
    (ABOVE, lambda d: d["inl"].update([("y", d["t"])]), ABOVE_Y),
    (ABOVE, lambda d: d["inl"].update(y=Document.parse(FILE)),
     "inl = { a = 1, y = { x = 1, t = { y = 2 } } }" + ABOVE_END),
    (ABOVE, lambda d: d["inl"].__setitem__("y", d["t"]), ABOVE_Y),
    (ABOVE, lambda d: d["inl"].setdefault("y", d["t"]), ABOVE_Y),
    ("inl = { a = 1 }\n", lambda d: d["inl"].update(Document.parse(FILE)),
     "inl = { a = 1, x = 1, t = { y = 2 } }\n"),
    ("inl = { a = 1 }\n", lambda d: operator.ior(d["inl"], Document.parse(FILE)),
     "inl = { a = 1, x = 1, t = { y = 2 } }\n"),
    ("inl = { a = 1 }\n", lambda d: d["inl"].update(Document.parse(FILE)["t"]),
     "inl = { a = 1, y = 2 }\n"),
    ("l = [{ a = 1 }]\n", lambda d: d["l"][0].update(Document.parse(FILE)),
     "l = [{ a = 1, x = 1, t = { y = 2 } }]\n"),
    ("inl = { a = 1 }\n[t]\n# about u\n[t.u]\nz = 1\n", lambda d: d["inl"].update(d["t"]),
     "inl = { a = 1, u = { z = 1 } }\n[t]\n# about u\n[t.u]\nz = 1\n"),
    # A multi-line table (TOML 1.1 already) takes them above the entry.
    ("inl = {\n  a = 1,\n}\n", lambda d: d["inl"].update(Document.parse(FILE)["t"]),
     "inl = {\n  a = 1,\n  # about y\n  y = 2,\n}\n"),
    # One line is the table's own text: an array inside may run over lines (TOML 1.0 too).
    ("a = 1 # note\nt = { x = [\n  1, # one\n] }\n", lambda d: d["t"].__setitem__("y", d["a"]),
     "a = 1 # note\nt = { x = [\n  1, # one\n], y = 1 }\n"),
    ("a = 1 # note\nt = [\n  { x = 1 }, # e\n]\n", lambda d: d["t"][0].__setitem__("y", d["a"]),
     "a = 1 # note\nt = [\n  { x = 1, y = 1 }, # e\n]\n"),
    ("a = 1 # note\nt = {\n  s = { x = 1 },\n}\n", lambda d: d["t"]["s"].__setitem__("y", d["a"]),
     "a = 1 # note\nt = {\n  s = { x = 1, y = 1 },\n}\n"),
    # A multi-line table takes the comment after the entry; an array takes it in any version.
    (MULTI_LINE, lambda d: d["t"].update(y=d["a"]), "a = 1 # note\nt = {\n  x = 1,\n  y = 1, # note\n}\n"),
    ("a = 1 # note\nl = [1]\n", lambda d: d["l"].append(d["a"]), "a = 1 # note\nl = [1, 1 # note\n]\n"),
])
def test_inline_table_comments_go_with_their_entries(source, edit, expected):
    doc = Document.parse(source)
    edit(doc)
    assert doc.as_toml() == expected
    assert Document.parse(expected).value == doc.value
    still_toml_1_0(source, expected)


def test_table_replaced_by_value_keeps_place_and_comment():
    doc = Document.parse("b = 0\n\n# c\n[t]\nx = 1\n\n[u]\n")
    doc["t"] = 5
    lines = doc.as_toml().splitlines()
    assert lines[lines.index("# c") + 1].replace(" ", "") == "t=5"
    assert list(doc) == ["b", "t", "u"]
    assert Document.parse(doc.as_toml()).value == {"b": 0, "t": 5, "u": {}}


def test_copied_table_does_not_keep_its_header_position():
    # x.w stands late in its own document; kept, its position would file it under the last [[p]].
    other = Document.parse("[x]\ny = 1\n\n[o1]\n\n[o2]\n\n[o3]\n\n[x.w]\nq = 1\n")
    doc = Document.parse("[[p]]\nn = 1\n\n[[p]]\nn = 2\n\n[[p]]\nn = 3\n")
    doc["p"][0]["s"] = other["x"]
    doc["q"] = other
    text = doc.as_toml()
    assert Document.parse(text).value == doc.value
    assert doc.value["p"][0]["s"] == {"y": 1, "w": {"q": 1}}
    assert "w" not in doc.value["p"][2]


BASE = "a = 1\nb = 2\n\n[t]\nx = 1\ny = 2\n"


def refs(doc):
    t = doc["t"]
    return {"a": doc["a"], "b": doc["b"], "t": t, "t.x": t["x"], "t.y": t["y"]}


STALE = [
    (lambda d: d.__setitem__("a", 5), {"a"}),
    (lambda d: d.__setitem__("a", 1), {"a"}),  # same value, still a replacement
    (lambda d: d.__setitem__("c", 3), set()),
    (lambda d: d.__delitem__("a"), {"a"}),
    (lambda d: d.pop("b"), {"b"}),
    (lambda d: d.pop("zz", None), set()),
    (lambda d: d.popitem(), {"t", "t.x", "t.y"}),
    (lambda d: d.__setitem__("t", {"z": 1}), {"t", "t.x", "t.y"}),
    (lambda d: d["t"].__setitem__("x", 9), {"t.x"}),
    (lambda d: d["t"].__setitem__("new", 1), set()),
    (lambda d: d.setdefault("a", 7), set()),
    (lambda d: d.setdefault("zz", 7), set()),
]


@pytest.mark.parametrize("edit, stale", STALE)
def test_exactly_the_replaced_references_go_stale(edit, stale):
    doc = Document.parse(BASE)
    before = refs(doc)
    keys = doc.keys() if hasattr(doc, "keys") else None
    edit(doc)
    for name, ref in before.items():
        if name in stale:
            with pytest.raises(RuntimeError, match="^stale: the document has been modified"):
                ref.value
        else:
            ref.value  # still fresh
    if keys is not None:
        list(keys)


def test_reference_that_made_the_change_stays_fresh():
    doc = Document.parse("[t]\nx = 1\n")
    t = doc["t"]
    t["x"] = 2
    t["x"] = 3
    assert t.value == {"x": 3}
    assert doc["t"]["x"].value == 3


def test_failed_conversion_changes_nothing():
    doc = Document.parse(BASE)
    before = refs(doc)
    with pytest.raises(TypeError):
        doc["a"] = object()
    with pytest.raises(TypeError):
        doc["t"]["x"] = [1, None]
    assert doc.as_toml() == BASE
    assert all(r.value is not None for r in before.values())


def test_pop_and_popitem_keep_an_entry_python_cannot_hold():
    # Year 0 is valid TOML but no Python date: the entry must survive the failed pop.
    doc = Document.parse("a = 0000-01-01\n")
    with pytest.raises(ValueError):
        doc.pop("a")
    with pytest.raises(ValueError):
        doc.popitem()
    assert "a" in doc
    assert doc.as_toml() == "a = 0000-01-01\n"


# Containers whose elements carry inline comments, for edits that touch only the slots next to
# the change: every other comment must stay with its own element.
COMMENTED_ARRAYS = {
    "comma": "a = [\n  1,  # one\n  2,  # two\n  3,  # three\n  4,  # four\n  5,  # five\n]\n",
    "open": "a = [\n  1,  # one\n  2,  # two\n  3,  # three\n  4,  # four\n  5  # five\n]\n",
    "sparse": "a = [\n  1,\n  2,  # two\n  3,\n  4,  # four\n  5,\n]  # after\n",
    "line": "a = [1, 2, 3, 4, 5]  # after\n",
    "empty": "a = [ # c\n]\n",
}
COMMENTED_TABLES = {
    "comma": "t = {\n  a = 1,  # one\n  b = 2,  # two\n  c = 3,  # three\n}\n",
    "open": "t = {\n  a = 1,  # one\n  b = 2,  # two\n  c = 3  # three\n}\n",
}
ARRAY_EDITS_NEAR_COMMENTS = [
    ("comma", "del a[::2]", "a = [\n  2,  # two\n  4,  # four\n]\n"),
    ("comma", "a.insert(0, 9)",
     "a = [\n  9,\n  1,  # one\n  2,  # two\n  3,  # three\n  4,  # four\n  5,  # five\n]\n"),
    ("open", "a.pop()", "a = [\n  1,  # one\n  2,  # two\n  3,  # three\n  4  # four\n]\n"),
    ("open", "del a[-1:]", "a = [\n  1,  # one\n  2,  # two\n  3,  # three\n  4  # four\n]\n"),
    ("open", "del a[1::2]", "a = [\n  1,  # one\n  3,  # three\n  5  # five\n]\n"),
    ("open", "del a[0:5:4]", "a = [\n  2,  # two\n  3,  # three\n  4  # four\n]\n"),
    ("open", "a.insert(2, 9)",
     "a = [\n  1,  # one\n  2,  # two\n  9,\n  3,  # three\n  4,  # four\n  5  # five\n]\n"),
    ("open", "a.insert(4, 9)",
     "a = [\n  1,  # one\n  2,  # two\n  3,  # three\n  4,  # four\n  9,\n  5  # five\n]\n"),
    ("open", "a.insert(5, 9)",
     "a = [\n  1,  # one\n  2,  # two\n  3,  # three\n  4,  # four\n  5,  # five\n  9\n]\n"),
    ("sparse", "del a[1:3]", "a = [\n  1,\n  4,  # four\n  5,\n]  # after\n"),
    ("sparse", "del a[-2:]", "a = [\n  1,\n  2,  # two\n  3,\n]  # after\n"),
    ("sparse", "a.remove(5)", "a = [\n  1,\n  2,  # two\n  3,\n  4,  # four\n]  # after\n"),
    ("sparse", "a[3:5] = []", "a = [\n  1,\n  2,  # two\n  3,\n]  # after\n"),
    ("line", "del a[::2]", "a = [2, 4]  # after\n"),
    # Emptied, the array keeps no comment of its elements; one it held while empty stays.
    ("comma", "while a: a.pop()", "a = [\n]\n"),
    ("comma", "del a[:]", "a = [\n]\n"),
    ("comma", "a.clear()", "a = [\n]\n"),
    ("comma", "a[:] = []", "a = [\n]\n"),
    ("comma", "a *= 0", "a = [\n]\n"),
    ("line", "a.clear()", "a = []  # after\n"),
    ("empty", "a.clear()", "a = [ # c\n]\n"),
    ("empty", "del a[:]", "a = [ # c\n]\n"),
]
TABLE_EDITS_NEAR_COMMENTS = [
    ("comma", "t.popitem()", "t = {\n  a = 1,  # one\n  b = 2,  # two\n}\n"),
    ("open", 'del t["b"]', "t = {\n  a = 1,  # one\n  c = 3  # three\n}\n"),
    ("open", 'del t["c"]', "t = {\n  a = 1,  # one\n  b = 2  # two\n}\n"),
]


@pytest.mark.parametrize("layout, edit, expected", ARRAY_EDITS_NEAR_COMMENTS)
def test_array_edit_keeps_each_comment_with_its_element(layout, edit, expected):
    doc = Document.parse(COMMENTED_ARRAYS[layout])
    exec(edit, {}, {"a": doc["a"]})
    assert doc.as_toml() == expected
    assert Document.parse(doc.as_toml()).value == doc.value


@pytest.mark.parametrize("layout, edit, expected", TABLE_EDITS_NEAR_COMMENTS)
def test_inline_table_edit_keeps_each_comment_with_its_entry(layout, edit, expected):
    doc = Document.parse(COMMENTED_TABLES[layout])
    exec(edit, {}, {"t": doc["t"]})
    assert doc.as_toml() == expected
    assert Document.parse(doc.as_toml()).value == doc.value


@pytest.mark.parametrize("layout", COMMENTED_TABLES)
def test_new_inline_table_key_leaves_the_comments_on_their_lines(layout):
    doc = Document.parse(COMMENTED_TABLES[layout])
    doc["t"]["d"] = 4
    lines = doc.as_toml().splitlines()
    for entry, comment in [("a = 1,", "# one"), ("b = 2,", "# two"), ("c = 3,", "# three")]:
        assert [line for line in lines if entry in line] == [f"  {entry}  {comment}"]
    assert Document.parse(doc.as_toml()).value == {"t": {"a": 1, "b": 2, "c": 3, "d": 4}}


def check_edit(source, edit, expected):
    """The edit (code run with the document as `doc`) writes exactly `expected`, which reads back
    as the edited values, in TOML 1.0 still when the source was."""
    doc = Document.parse(source)
    exec(edit, {"Document": Document}, {"doc": doc})
    assert doc.as_toml() == expected
    assert Document.parse(expected).value == doc.value
    still_toml_1_0(source, expected)


# A new entry of an inline table laid out over lines (TOML 1.1) goes on a line of its own,
# indented as the last entry, and follows the table's trailing-comma style; the comments after
# entries and the lines above them stay where they are.
INLINE_TABLE_LINES = [
    ("t = {\n  a = 1,\n}\n", "doc['t']['b'] = 1", "t = {\n  a = 1,\n  b = 1,\n}\n"),
    ("t = {\n  a = 1\n}\n", "doc['t']['b'] = 1", "t = {\n  a = 1,\n  b = 1\n}\n"),
    ("t = {\n  a = 1, # c\n}\n", "doc['t']['b'] = 1", "t = {\n  a = 1, # c\n  b = 1,\n}\n"),
    ("t = {\n  a = 1 # c\n}\n", "doc['t']['b'] = 1", "t = {\n  a = 1, # c\n  b = 1\n}\n"),
    ("t = {\n  # about a\n  a = 1,\n}\n", "doc['t']['b'] = 1",
     "t = {\n  # about a\n  a = 1,\n  b = 1,\n}\n"),
    ("t = {\n    a = 1,\n  }\n", "doc['t']['b'] = 1", "t = {\n    a = 1,\n    b = 1,\n  }\n"),
    # What stands between the last entry and the brace stays before the brace.
    ("t = {\n  a = 1\n  # end\n}\n", "doc['t']['b'] = 1", "t = {\n  a = 1,\n  b = 1\n  # end\n}\n"),
    ("t = {\n  a = 1 # c\n}\n", "doc['t']['b'] = Document.parse('v = 2 # two\\n')['v']",
     "t = {\n  a = 1, # c\n  b = 2 # two\n}\n"),
    ("t = {\n  a = 1\n}\n", "doc['t']['b'] = {'x': 1}", "t = {\n  a = 1,\n  b = { x = 1 }\n}\n"),
    # Every way of adding a key.
    ("t = {\n  a = 1, # c\n}\n", "doc['t'].update({'b': 1, 'c': 2})",
     "t = {\n  a = 1, # c\n  b = 1,\n  c = 2,\n}\n"),
    ("t = {\n  a = 1 # c\n}\n", "doc['t'].update(b=1, c=2)",
     "t = {\n  a = 1, # c\n  b = 1,\n  c = 2\n}\n"),
    ("t = {\n  a = 1 # c\n}\n", "doc['t'].setdefault('b', 1)", "t = {\n  a = 1, # c\n  b = 1\n}\n"),
    # Dotted entries: after one, and inside one.
    ("t = {\n  a.x = 1\n}\n", "doc['t']['b'] = 2", "t = {\n  a.x = 1,\n  b = 2\n}\n"),
    ("t = {\n  a.x = 1,\n}\n", "doc['t']['a']['y'] = 2", "t = {\n  a.x = 1,\n  a.y = 2,\n}\n"),
    ("t = { a.x = 1 }\n", "doc['t']['b'] = 2", "t = { a.x = 1, b = 2 }\n"),
    # Entries sharing a line: the new one joins the last one's.
    ("t = {\n  a = 1, b = 2,\n}\n", "doc['t']['c'] = 3", "t = {\n  a = 1, b = 2, c = 3,\n}\n"),
    # A table on one line stays on one line; a trailing comma stays right after the last value.
    ("t = { a = 1, b = 2 }\n", "doc['t'].update(c=3)", "t = { a = 1, b = 2, c = 3 }\n"),
    ("t = { a = 1, }\n", "doc['t']['c'] = 3", "t = { a = 1, c = 3, }\n"),
]


@pytest.mark.parametrize("source, edit, expected", INLINE_TABLE_LINES)
def test_new_inline_table_entry_follows_the_lines(source, edit, expected):
    check_edit(source, edit, expected)


# An inline table emptied by removals keeps the line layout its entries had: the first key added
# stands on its line, before what stays before the brace, and follows the trailing-comma style.
# Every way of emptying, every way of adding.
INLINE_EMPTYING = ["del t['a']", "t.pop('a')", "t.popitem()", "t.clear()"]
INLINE_REFILLING = ["t['z'] = 1", "t.update(z=1)", "t.setdefault('z', 1)"]


@pytest.mark.parametrize("emptying", INLINE_EMPTYING)
@pytest.mark.parametrize("refilling", INLINE_REFILLING)
@pytest.mark.parametrize("source, expected", [
    ("t = {\n  a = 1,\n  # before close\n}\n", "t = {\n  z = 1,\n  # before close\n}\n"),
    ("t = {\n    a = 1\n}\n", "t = {\n    z = 1\n}\n"),
    ("t = { a = 1 }\n", "t = { z = 1 }\n"),
    ("t = { a = 1, }\n", "t = { z = 1, }\n"),
])
def test_emptied_inline_table_keeps_its_layout(emptying, refilling, source, expected):
    check_edit(source, f"t = doc['t']\n{emptying}\n{refilling}", expected)


# The first key of an empty inline table: no space of its own before the text that ends it.
FIRST_INLINE_ENTRIES = [
    ("t = {\n}\n", "doc['t']['z'] = 1", "t = { z = 1\n}\n"),
    ("t = { }\n", "doc['t']['z'] = 1", "t = { z = 1 }\n"),
    ("t = {}\n", "doc['t']['z'] = 1", "t = { z = 1 }\n"),
    ("t = {}\n", "doc['t'].update({'y': 1, 'z': 2})", "t = { y = 1, z = 2 }\n"),
    # Later keys follow the first.
    ("t = {\n  a = 1,\n}\n", "doc['t'].clear(); doc['t'].update({'y': 1, 'z': 2})",
     "t = {\n  y = 1,\n  z = 2,\n}\n"),
    # A new value's comment stays on its line.
    ("t = {\n  a = 1\n}\nv = 2  # two\n", "doc['t'].clear(); doc['t']['z'] = doc['v']",
     "t = {\n  z = 2  # two\n}\nv = 2  # two\n"),
    ("t = {\n  a = 1,\n}\nv = 2  # two\n", "doc['t'].clear(); doc['t']['z'] = doc['v']",
     "t = {\n  z = 2,  # two\n}\nv = 2  # two\n"),
    # A dotted entry's line.
    ("t = {\n  a.x = 1,\n}\n", "del doc['t']['a']; doc['t']['z'] = 1", "t = {\n  z = 1,\n}\n"),
]


@pytest.mark.parametrize("source, edit, expected", FIRST_INLINE_ENTRIES)
def test_first_inline_table_entry_is_spaced_by_what_follows(source, edit, expected):
    check_edit(source, edit, expected)


# A new key takes the indentation of its table's last key/value line; only the blanks before
# the line, never comment lines or blank lines above it.
INDENTED_TABLES = [
    ("[t]\n  a = 1\n", "doc['t']['c'] = 3", "[t]\n  a = 1\n  c = 3\n"),
    ("[t]\n\ta = 1\n", "doc['t']['c'] = 3", "[t]\n\ta = 1\n\tc = 3\n"),
    ("[t]\n  # about a\n\n  a = 1 # a\n", "doc['t']['c'] = 3",
     "[t]\n  # about a\n\n  a = 1 # a\n  c = 3\n"),
    ("[t]\na = 1\n", "doc['t']['c'] = 3", "[t]\na = 1\nc = 3\n"),
    # The root: its first line has no line break before it.
    ("  a = 1\n\n[t]\nx = 1\n", "doc['c'] = 3", "  a = 1\n  c = 3\n\n[t]\nx = 1\n"),
    ("# head\n\n  a = 1\n", "doc['c'] = 3", "# head\n\n  a = 1\n  c = 3\n"),
    # The last entry a sub-table with a header, or a dotted key.
    ("[t]\n  a = 1\n  [t.sub]\n    b = 2\n", "doc['t']['c'] = 3",
     "[t]\n  a = 1\n  c = 3\n  [t.sub]\n    b = 2\n"),
    ("[t]\n  a = 1\n  [t.sub]\n    b = 2\n", "doc['t']['sub']['c'] = 3",
     "[t]\n  a = 1\n  [t.sub]\n    b = 2\n    c = 3\n"),
    ("[t]\n  x.y = 1\n", "doc['t']['c'] = 3", "[t]\n  x.y = 1\n  c = 3\n"),
    ("[t]\n  x.y = 1\n", "doc['t']['x']['z'] = 3", "[t]\n  x.y = 1\n  x.z = 3\n"),
    # Every way of adding a key.
    ("[t]\n  a = 1\n", "doc['t'].update({'c': 3, 'd': [4]})", "[t]\n  a = 1\n  c = 3\n  d = [4]\n"),
    ("[t]\n  a = 1\n", "doc['t'].setdefault('c', 3)", "[t]\n  a = 1\n  c = 3\n"),
]


@pytest.mark.parametrize("source, edit, expected", INDENTED_TABLES)
def test_new_key_takes_the_indentation_of_the_last_line(source, edit, expected):
    check_edit(source, edit, expected)


# A new key in a table left without key/value lines takes the indentation they had; sub-tables
# and other tables keep theirs. Every way of removing the lines.
TABLE_EMPTYING = [
    "del doc['t']['a']; del doc['t']['b']",
    "doc['t'].pop('a'); doc['t'].pop('b')",
    "doc['t'].popitem(); doc['t'].popitem()",
    "doc['t'].clear()",
]


@pytest.mark.parametrize("emptying", TABLE_EMPTYING)
@pytest.mark.parametrize("source, expected", [
    ("[t]\n  a = 1\n  b = 2\n", "[t]\n  c = 3\n"),
    ("[t]\n\ta = 1\n\tb = 2\n", "[t]\n\tc = 3\n"),
    ("[s]\n    x = 1\n\n[t]\n  a = 1\n  # about b\n  b.x = 2\n", "[s]\n    x = 1\n\n[t]\n  c = 3\n"),
    ("[t]\n  a = 1\n  b = 2\n\n[u]\nx = 1\n", "[t]\n  c = 3\n\n[u]\nx = 1\n"),
])
def test_new_key_takes_the_indentation_of_removed_lines(emptying, source, expected):
    check_edit(source, f"{emptying}\ndoc['t']['c'] = 3", expected)


REMOVED_LINES = [
    # The sub-table stays; the new key goes before it, where the lines were.
    ("[t]\n  a = 1\n  [t.sub]\n    s = 1\n", "del doc['t']['a']; doc['t']['c'] = 3",
     "[t]\n  c = 3\n  [t.sub]\n    s = 1\n"),
    # The line removed last counts, at the margin too.
    ("[t]\n  a = 1\nb = 2\n", "del doc['t']['a']; del doc['t']['b']; doc['t']['c'] = 3",
     "[t]\nc = 3\n"),
    ("[t]\n  a = 1\nb = 2\n", "del doc['t']['b']; del doc['t']['a']; doc['t']['c'] = 3",
     "[t]\n  c = 3\n"),
    ("[t]\n  a = 1\n", "del doc['t']['a']; doc['t'].update({'c': 3, 'd': 4})",
     "[t]\n  c = 3\n  d = 4\n"),
    # The root, through the document's own removals.
    ("  a = 1\n\n[t]\nx = 1\n", "del doc['a']; doc['c'] = 3", "  c = 3\n\n[t]\nx = 1\n"),
    ("  a = 1\n\n[t]\nx = 1\n", "doc.pop('a'); doc['c'] = 3", "  c = 3\n\n[t]\nx = 1\n"),
    ("  a = 1\n  b = 2\n", "doc.popitem(); doc.popitem(); doc['c'] = 3", "  c = 3\n"),
    ("  a = 1\n  b = 2\n", "doc.clear(); doc['c'] = 3", "  c = 3\n"),
    # A copy of the table keeps it; fmt() forgets it.
    ("[t]\n  a = 1\n", "del doc['t']['a']; doc['u'] = doc['t']; doc['u']['c'] = 3",
     "[t]\n\n[u]\n  c = 3\n"),
    ("[t]\n  a = 1\n", "del doc['t']['a']; doc['t'].fmt(); doc['t']['c'] = 3", "[t]\nc = 3\n"),
]


@pytest.mark.parametrize("source, edit, expected", REMOVED_LINES)
def test_new_key_after_removed_lines(source, edit, expected):
    check_edit(source, edit, expected)


# A new dotted key is spaced around its dots as its sibling is, on both sides of each dot.
DOTTED_KEYS = [
    ("a . x = 1\n", "doc['a']['y'] = 2", "a . x = 1\na . y = 2\n"),
    ("a .x = 1\n", "doc['a']['y'] = 2", "a .x = 1\na .y = 2\n"),
    ("a.x = 1\n", "doc['a']['y'] = 2", "a.x = 1\na.y = 2\n"),
    ("a . b . x = 1\n", "doc['a']['c'] = 3", "a . b . x = 1\na . c = 3\n"),
    ("a . b . x = 1\n", "doc['a']['b']['y'] = 3", "a . b . x = 1\na . b . y = 3\n"),
    ("[t]\n  x . y = 1\n", "doc['t']['x']['z'] = 3", "[t]\n  x . y = 1\n  x . z = 3\n"),
    ("t = { a . x = 1 }\n", "doc['t']['a']['y'] = 2", "t = { a . x = 1, a . y = 2 }\n"),
]


@pytest.mark.parametrize("source, edit, expected", DOTTED_KEYS)
def test_new_dotted_key_is_spaced_as_its_sibling(source, edit, expected):
    check_edit(source, edit, expected)


PALETTE = '[palette]\nred = "#f00"\n# Note: blue is inherited from the parent theme\n'
NOTE = "# Note\n"
# [a.x] is written after [b], though the tree holds it in [a].
OUT_OF_ORDER = "[a]\np = 1\n[b]\nr = 1\n[a.x]\nq = 1\n" + NOTE

# Comment lines right after the last table's lines belong to it: a table added where the writer
# puts it last goes after them. A block after a blank line stays at the end.
TABLES_AFTER_LAST_COMMENTS = [
    (PALETTE, "doc['palette']['extra'] = {'a': 1}", PALETTE + "\n[palette.extra]\na = 1\n"),
    (PALETTE, "doc['c'] = {'a': 1}", PALETTE + "\n[c]\na = 1\n"),
    (PALETTE, "doc['c'] = [{'a': 1}]", PALETTE + "\n[[c]]\na = 1\n"),
    (PALETTE, "doc.setdefault('c', {'a': 1})", PALETTE + "\n[c]\na = 1\n"),
    (PALETTE, "doc.update({'c': {'a': 1}}, d={'b': 2})", PALETTE + "\n[c]\na = 1\n\n[d]\nb = 2\n"),
    (PALETTE, "doc['palette'].update({'x': {'a': 1}, 'y': {'b': 2}})",
     PALETTE + "\n[palette.x]\na = 1\n\n[palette.y]\nb = 2\n"),
    (PALETTE, "doc['palette'].setdefault('x', {'a': 1})", PALETTE + "\n[palette.x]\na = 1\n"),
    (PALETTE, "doc['palette']['x'] = {'y': {'z': 1}}",
     PALETTE + "\n[palette.x]\n\n[palette.x.y]\nz = 1\n"),
    ("a = 1\n" + NOTE, "doc['c'] = {'z': 1}", "a = 1\n" + NOTE + "\n[c]\nz = 1\n"),
    # Arrays of tables: each way of adding a table at the end, and the array's own spacing.
    ("[[p]]\nn = 1\n" + NOTE, "doc['p'].append({'n': 2})", "[[p]]\nn = 1\n" + NOTE + "\n[[p]]\nn = 2\n"),
    ("[[p]]\nn = 1\n" + NOTE, "doc['p'].extend([{'n': 2}, {'n': 3}])",
     "[[p]]\nn = 1\n" + NOTE + "\n[[p]]\nn = 2\n\n[[p]]\nn = 3\n"),
    ("[[p]]\nn = 1\n" + NOTE, "doc['p'].insert(1, {'n': 2})", "[[p]]\nn = 1\n" + NOTE + "\n[[p]]\nn = 2\n"),
    ("[[p]]\nn = 1\n" + NOTE, "doc['p'] += [{'n': 2}]", "[[p]]\nn = 1\n" + NOTE + "\n[[p]]\nn = 2\n"),
    ("[[p]]\nn = 1\n" + NOTE, "doc['p'][1:] = [{'n': 2}]", "[[p]]\nn = 1\n" + NOTE + "\n[[p]]\nn = 2\n"),
    ("[[p]]\nn = 1\n" + NOTE, "doc['p'] *= 2", "[[p]]\nn = 1\n" + NOTE + "\n[[p]]\nn = 1\n"),
    ("[[p]]\nn = 1\n[[p]]\nn = 2\n" + NOTE, "doc['p'].append({'n': 3})",
     "[[p]]\nn = 1\n[[p]]\nn = 2\n" + NOTE + "[[p]]\nn = 3\n"),
    # Without a line feed at the end, or with carriage returns.
    ("[a]\nx = 1\n# Note", "doc['c'] = {'z': 1}", "[a]\nx = 1\n# Note\n\n[c]\nz = 1"),
    ("[a]\r\nx = 1\r\n# Note\r\n", "doc['c'] = {'z': 1}", "[a]\nx = 1\n# Note\n\n[c]\nz = 1\n"),
    # Only the lines before the first blank line are the table's.
    ("[a]\nx = 1\n\n# end of file\n", "doc['c'] = {'y': 1}", "[a]\nx = 1\n\n[c]\ny = 1\n\n# end of file\n"),
    ("[a]\nx = 1\n  # A\n# A2\n\n# B\n", "doc['c'] = {'y': 1}",
     "[a]\nx = 1\n  # A\n# A2\n\n[c]\ny = 1\n\n# B\n"),
    # With the lines before them gone, they end nothing: the table goes before them.
    ("x = 1\n# c\n", "del doc['x']; doc['t'] = {'e': 1}", "[t]\ne = 1\n# c\n"),
    # Headers out of tree order: a new sub-table follows the last table the walk meets in its
    # table (not the table written before that one), and the comment lines that end it.
    (OUT_OF_ORDER, "doc['a']['y'] = {'z': 1}", OUT_OF_ORDER + "\n[a.y]\nz = 1\n"),
    (OUT_OF_ORDER + "[a.w]\ns = 1\n" + NOTE, "doc['a']['y'] = {'z': 1}",
     OUT_OF_ORDER + "[a.w]\ns = 1\n" + NOTE + "\n[a.y]\nz = 1\n"),
    (OUT_OF_ORDER.replace("[a.x]", "[a.w.d]"), "doc['a']['y'] = {'z': 1}",
     OUT_OF_ORDER.replace("[a.x]", "[a.w.d]") + "\n[a.y]\nz = 1\n"),
    (OUT_OF_ORDER, "doc['a'].update(y={'z': 1}, v={'u': 2})",
     OUT_OF_ORDER + "\n[a.y]\nz = 1\n\n[a.v]\nu = 2\n"),
    (OUT_OF_ORDER + "[a.w]\ns = 1\n" + NOTE, "del doc['a']['w']; doc['a']['y'] = {'z': 1}",
     OUT_OF_ORDER + "\n[a.y]\nz = 1\n"),
    (OUT_OF_ORDER.replace("[a.x]", "[[a.x]]"), "doc['a']['x'].append({'q': 2})",
     OUT_OF_ORDER.replace("[a.x]", "[[a.x]]") + "\n[[a.x]]\nq = 2\n"),
    # Tables written elsewhere, keys and replaced tables leave them where they are.
    ("[a]\nx = 1\n[b]\ny = 1\n" + NOTE, "doc['a']['s'] = {'z': 1}",
     "[a]\nx = 1\n\n[a.s]\nz = 1\n[b]\ny = 1\n" + NOTE),
    ("[[p]]\nn = 1\n" + NOTE, "doc['p'].insert(0, {'n': 0})", "[[p]]\nn = 0\n\n[[p]]\nn = 1\n" + NOTE),
    (PALETTE, "doc['palette']['blue'] = '#00f'", PALETTE.replace("# Note", 'blue = "#00f"\n# Note')),
    ("x = 0\n[t]\na = 1\n" + NOTE, "doc['t'] = {'b': 2}", "x = 0\n\n[t]\nb = 2\n" + NOTE),
]


@pytest.mark.parametrize("source, edit, expected", TABLES_AFTER_LAST_COMMENTS)
def test_new_last_table_follows_the_comments_of_the_table_before(source, edit, expected):
    check_edit(source, edit, expected)


# An implicit table writes a header while it has key/value lines of its own or no table with a
# header below it: tables stored below it, or a dotted table that holds only tables, leave it
# without one, whatever was known of it before.
IMPLICIT_HEADERS = [
    ("[q]\n[a]\n", "doc['a'].implicit = True; del doc['q']; doc['a']['x'] = {}", "[a.x]\n"),
    ("q.x = 1\n[a.b]\n", "doc['q']['x'] = {}; doc['a']['n'] = doc['q']",
     "[q.x]\n[a.b]\n\n[a.n.x]\n"),
]


@pytest.mark.parametrize("source, edit, expected", IMPLICIT_HEADERS)
def test_an_implicit_table_writes_a_header_for_what_it_holds(source, edit, expected):
    check_edit(source, edit, expected)


def test_or_places_new_tables_as_an_update_does():
    source = "[a]\nx = 1\n# Note\n"
    merged = Document.parse(source) | {"c": {"y": 1}}
    updated = Document.parse(source)
    updated |= {"c": {"y": 1}}
    assert merged.as_toml() == updated.as_toml() == "[a]\nx = 1\n# Note\n\n[c]\ny = 1\n"
    assert Document.parse(merged.as_toml()).value == merged.value


# A removed entry (key, table, array element) takes the comment lines after the last blank line
# above it; what stands before that blank line, the blank line included, stays where it stood
# when it holds a comment.
REMOVALS = [
    ("# licence\n\na = 1\nb = 2\n", "del doc['a']", "# licence\n\nb = 2\n"),
    ("# licence\n\na = 1\nb = 2\n", "doc.pop('a')", "# licence\n\nb = 2\n"),
    ("# licence\r\n\r\na = 1\r\nb = 2\r\n", "del doc['a']", "# licence\n\nb = 2\n"),
    ("[t]\n# about the network\n\n# port\nport = 1\nhost = 2", "del doc['t']['port']",
     "[t]\n# about the network\n\nhost = 2"),
    # The next line's own blank line above it is not doubled.
    ("# licence\n\n# a\na = 1\n\nb = 2\n", "del doc['a']", "# licence\n\nb = 2\n"),
    # The last entry of a table: before the next header, or at the end of the document.
    ("[t]\na = 1\n# c\n\nb = 2\n\n[u]\n", "doc['t'].popitem()", "[t]\na = 1\n# c\n\n[u]\n"),
    ("[t]\n# c\n\na = 1\n", "doc['t'].pop('a')", "[t]\n# c\n"),
    ("a = 1\n# c\n\n# b\nb = 2\n# end\n", "doc.popitem()", "a = 1\n# c\n\n# end\n"),
    # Dotted keys: the first line of a dotted table, a line inside one.
    ("# file\n\n# about a\na.x = 1\na.y = 2\nb = 3\n", "del doc['a']", "# file\n\nb = 3\n"),
    ("# file\n\n# x\na.x = 1\na.y = 2\n", "del doc['a']['x']", "# file\n\na.y = 2\n"),
    # Tables: before the next header written, in the order of the text.
    ("# file\n\n# about foo\n[foo]\nx = 1\n\n# about bar\n[bar]\n", "del doc['foo']",
     "# file\n\n# about bar\n[bar]\n"),
    ("[a]\nx = 1\n\n[b]\ny = 1\n\n# about what follows\n\n# sub\n[a.sub]\nz = 1\n\n[d]\n",
     "del doc['a']['sub']", "[a]\nx = 1\n\n[b]\ny = 1\n\n# about what follows\n\n[d]\n"),
    ("# file\n\n# about a.b\n[a.b]\nx = 1\n", "del doc['a']", "# file\n"),
    # Arrays of tables: the table after, the first one, several, the whole array.
    ("[[p]]\nn = 1\n\n# the rest\n\n# two\n[[p]]\nn = 2\n\n[[p]]\nn = 3\n", "doc['p'].pop(1)",
     "[[p]]\nn = 1\n\n# the rest\n\n[[p]]\nn = 3\n"),
    ("[[p]]\nn = 1\n\n# the rest\n\n# two\n[[p]]\nn = 2\n\n[[p]]\nn = 3\n",
     "doc['p'].remove({'n': 2})", "[[p]]\nn = 1\n\n# the rest\n\n[[p]]\nn = 3\n"),
    ("[[p]]\nn = 1\n\n# c\n\n[[p]]\nn = 2\n\n[t]\n", "del doc['p'][-1]",
     "[[p]]\nn = 1\n\n# c\n\n[t]\n"),
    ("x = 1\n\n# plugins\n\n[[p]]\nn = 1\n\n[[p]]\nn = 2\n", "del doc['p'][0]",
     "x = 1\n\n# plugins\n\n[[p]]\nn = 2\n"),
    ("# plugins\n\n# one\n[[p]]\nn = 1\n\n# two\n[[p]]\nn = 2\n\n[[p]]\nn = 3\n",
     "del doc['p'][:2]", "# plugins\n\n[[p]]\nn = 3\n"),
    ("# file\n\n# plugins\n[[p]]\nn = 1\n\n[[p]]\nn = 2\n\n[t]\n", "del doc['p']",
     "# file\n\n[t]\n"),
    # Array elements and inline-table entries, whose first line is the comment of the one before.
    ("a = [\n  # header\n\n  # one\n  1,\n  2,\n]\n", "del doc['a'][0]",
     "a = [\n  # header\n\n  2,\n]\n"),
    ("a = [\n  1, # c1\n  # header\n\n  # two\n  2, # c2\n  3, # c3\n]\n", "doc['a'].remove(2)",
     "a = [\n  1, # c1\n  # header\n\n  3, # c3\n]\n"),
    ("a = [\n  1,\n  # header\n\n  # two\n  2\n]\n", "doc['a'].pop()", "a = [\n  1\n  # header\n]\n"),
    ("a = [\n  # header\n\n  1,\n  # mid\n\n  2,\n  3,\n]\n", "del doc['a'][:2]",
     "a = [\n  # header\n\n  # mid\n\n  3,\n]\n"),
    ("t = {\n  # header\n\n  # about a\n  a = 1,\n  b = 2,\n}\n", "del doc['t']['a']",
     "t = {\n  # header\n\n  b = 2,\n}\n"),
    ("t = {\n  a = 1, # one\n  # header\n\n  # about b\n  b = 2, # two\n  c = 3,\n}\n",
     "doc['t'].pop('b')", "t = {\n  a = 1, # one\n  # header\n\n  c = 3,\n}\n"),
    # Without a comment before the last blank line, or without a blank line, all of it goes, but
    # the blank lines around the entry keep their shape, and a file's first comment lines stay.
    ("a = [\n  1,\n\n  # two\n  2,\n  3,\n]\n", "del doc['a'][1]", "a = [\n  1,\n\n  3,\n]\n"),
    ("\n\n# a\na = 1\nb = 2\n", "del doc['a']", "\n\nb = 2\n"),
    ("# a\na = 1\nb = 2\n", "del doc['a']", "# a\nb = 2\n"),
    ("a = 1\n\n# about t\n[t]\nx = 1\n\n[u]\n", "del doc['t']", "a = 1\n\n[u]\n"),
    ("[[p]]\nn = 1\n\n# two\n[[p]]\nn = 2\n", "doc['p'].pop(1)", "[[p]]\nn = 1\n"),
    ("x = 1\n\n[[p]]\nn = 1\n\n[[p]]\nn = 2\n", "del doc['p'][0]", "x = 1\n\n[[p]]\nn = 2\n"),
    # clear() keeps what removing each entry keeps; the other edits keep their rules.
    ("[t]\n# c\n\n# a\na = 1\n", "doc['t'].clear()", "[t]\n# c\n"),
    ("# licence\n\n# a\na = 1\nb = 2\n", "doc['a'].comment = None", "a = 1\nb = 2\n"),
]


@pytest.mark.parametrize("source, edit, expected", REMOVALS)
def test_removal_keeps_the_comments_that_are_not_its_own(source, edit, expected):
    doc = Document.parse(source)
    exec(edit, {}, {"doc": doc})
    assert doc.as_toml() == expected
    assert Document.parse(expected).value == doc.value
    still_toml_1_0(source, expected)


# A head no edit below touches: it comes back byte for byte.
HEAD = '# settings\nname = "n"  # kept\n\n'

# Steps of edits below a table, through paths and through held references. After each, every
# table's size (len, bool and the length of its keys view) is the plain value's: the tables keep
# a count of their entries through every edit instead of walking them.
EDITS_BELOW = [
    ("[t]\nx = 0\n", ['d["t"]["x"] = 1', 'd["t"]["y"] = 2', 'del d["t"]["x"]', 'd["t"]["y"] = {}']),
    ("[t]\nx = 0\n", ['t = d["t"]', 't["x"] = 1', 't["x"] = {"a": 1}', 'del t["x"]', 't.setdefault("z", 3)']),
    ("[t.sub]\ny = 0\n",
     ['sub = d["t"]["sub"]', 'sub["y"] = 1', 'sub["n"] = {"m": [1]}', 'sub.pop("y")', "sub.clear()"]),
    ("[big]\nk = 1\n\n[big.sub]\nx = 0\n",
     ['d["big"]["sub"]["x"] = 1', 'd["big"]["sub"] = 5', 'd["big"]["sub"] = {"x": {"y": 1}}', 'del d["big"]["k"]']),
    ("t = {a = 1, b.c = 2}\n",
     ['t = d["t"]', 't["z"] = 1', "t.popitem()", 't["b"]["d"] = 3', 'del t["a"]', 't.update({"e": 4})']),
    ("a.b.c = 1\na.d = 2\n", ['d["a"]["b"]["e"] = 3', 'del d["a"]["d"]', 'd["a"]["b"].popitem()']),
    ("[[p]]\nq = 1\n\n[p.r]\ns = 2\n", ['d["p"][0]["r"]["s"] = 3', 'd["p"][0]["r"]["t"] = 4', 'del d["p"][0]["q"]']),
]


def tables_in(value, path=()):
    """Every (path, table) pair of a plain value, the root first."""
    found = [(path, value)] if isinstance(value, dict) else []
    children = value.items() if isinstance(value, dict) else enumerate(value) if isinstance(value, list) else ()
    for key, child in children:
        found.extend(tables_in(child, path + (key,)))
    return found


@pytest.mark.parametrize("source, steps", EDITS_BELOW)
def test_sizes_above_an_edit_stay_right(source, steps):
    doc = Document.parse(HEAD + source)
    names = {"d": doc}
    for step in steps:
        exec(step, {}, names)
        value = doc.value
        for path, table in tables_in(value):
            node = doc
            for key in path:
                node = node[key]
            sizes = (len(node), bool(node), len(node.keys()))
            assert sizes == (len(table), bool(table), len(table)), (step, path)
        assert Document.parse(doc.as_toml()).value == value
        assert doc.as_toml().startswith(HEAD)
