"""The protocol every reference shares: text forms, length, iteration, membership, truth,
equality, emptying, reformatting and comments."""

import tomllib

import pytest

from quorvel import Document, DictItem, Item, ListItem, ScalarItem

STALE = "stale: the document has been modified since this reference was created"


def reads_back(doc):
    assert Document.parse(doc.as_toml()).value == doc.value


@pytest.fixture
def doc():
    return Document.parse("[t]\nx = 1\n")


@pytest.mark.parametrize("read, expected", [
    (lambda d: len(d["t"]), 1),
    (lambda d: list(d["t"]), ["x"]),
    (lambda d: "x" in d["t"], True),
    (lambda d: 1 in d["t"], False),
    (lambda d: repr(d["t"]["x"]), "Item(integer, 1)"),
    (lambda d: str(d["t"]["x"]), "1"),
    (lambda d: d["t"]["x"].as_toml(), "1"),
    (lambda d: d["t"] == d["t"], True),
    (lambda d: d["t"] != d["t"], False),
    (lambda d: d["t"] == {"x": 1}, True),
    (lambda d: d["t"]["x"] == 1, True),
    (lambda d: d["t"]["x"] != 2, True),
    (lambda d: bool(d["t"]), True),
    (lambda d: repr(d["t"]), "Item(table, x = 1)"),
])
def test_readers(doc, read, expected):
    assert read(doc) == expected


@pytest.mark.parametrize("text, expected_str, expected_bool", [
    ('v = "it\'s"', "it's", True),
    ("v = ''", "", False),
    ("v = -12", "-12", True),
    ("v = 0x0", "0", False),
    ("v = true", "True", True),
    ("v = false", "False", False),
    ("v = 1.5", "1.5", True),
    ("v = -0.0", "-0.0", False),
    ("v = nan", "nan", True),
    ("v = 1979-05-27", "1979-05-27", True),
    ("v = 07:32:00", "07:32:00", True),
    ("v = []", "[]", False),
    ("v = [1, 'a']", "[1, 'a']", True),
    ("v = {}", "{}", False),
    ("v = { a = 1 }", "{'a': 1}", True),
])
def test_str_and_truth_by_kind(text, expected_str, expected_bool):
    v = Document.parse(text)["v"]
    assert str(v) == expected_str and bool(v) is expected_bool


@pytest.mark.parametrize("call, error, message", [
    (lambda d: len(d["t"]["x"]), TypeError,
     "TOML integer item has no len() (use .value to get the Python object)"),
    (lambda d: iter(d["t"]["x"]), TypeError,
     "TOML integer item is not iterable (use .value to get the Python object)"),
    (lambda d: d["t"]["x"].clear(), TypeError, "'integer' does not support clear()"),
    # ScalarItem has an `in` of its own; Item's refusal is reached through Item's slot.
    (lambda d: Item.__contains__(d["t"]["x"], 1), TypeError,
     "TOML integer item does not support 'in'"),
    (lambda d: d["t"] < d["t"], TypeError, None),
    (lambda d: hash(d["t"]), TypeError, None),
    (lambda d: d["t"]["x"].__delattr__("comment"), AttributeError, "property has no deleter"),
    (lambda d: setattr(d["t"]["x"], "comment", "a"), ValueError,
     "comment lines must start with '#'"),
    (lambda d: setattr(d["t"]["x"], "inline_comment", "note"), ValueError,
     "comment must start with '#'"),
    (lambda d: setattr(d["t"]["x"], "inline_comment", "# a\n# b"), ValueError,
     "inline comment must not contain newlines"),
    (lambda d: setattr(d["t"]["x"], "inline_comment", 5), TypeError,
     "argument 'value': 'int' object is not an instance of 'str'"),
])
def test_refusals_change_nothing(doc, call, error, message):
    with pytest.raises(error) as info:
        call(doc)
    if message is not None:
        assert str(info.value) == message
    assert doc.as_toml() == "[t]\nx = 1\n"


def test_arrays_iterate_as_references_and_compare_by_value():
    doc = Document.parse("a = [1, 2.0, 'x', [3]]\nn = 2\n")
    a = doc["a"]
    assert [type(r) for r in a] == [ScalarItem, ScalarItem, ScalarItem, ListItem]
    assert [r.value for r in a] == [1, 2.0, "x", [3]]
    assert 2 in a and "x" in a and [3] in a and doc["n"] in a
    assert True not in a and 5 not in a
    assert len(a) == 4 and a == [1, 2.0, "x", [3]]


def test_clear_and_fmt_invalidate_as_they_should():
    doc = Document.parse("[t]\nx = 1\ny =    2\n")
    t, other, x = doc["t"], doc["t"], doc["t"]["x"]
    assert t.fmt() is None
    assert doc.as_toml() == "[t]\nx = 1\ny = 2\n"
    assert x.value == 1 and other.value == {"x": 1, "y": 2}
    assert t.clear() is None
    assert len(t) == 0 and t.value == {}
    for stale in (other, x):
        with pytest.raises(RuntimeError, match=STALE):
            stale.value
    doc["t"]["x"] = 1
    assert doc["t"]["x"].fmt() is None and doc.as_toml() == "[t]\nx = 1\n"
    reads_back(doc)


@pytest.mark.parametrize("text, path, written", [
    # An emptied implicit or dotted table keeps its key in the text.
    ("[a.b]\nx = 1\n", ["a", "b"], "[a.b]\n"),
    ("a.b = 1\n", ["a"], "[a]\n"),
    ("[[p]]\nx = 1\n[[p]]\nx = 2\n", ["p"], "p = []\n"),
    ("a = [1, 2]\n", ["a"], "a = []\n"),
])
def test_clear_keeps_the_key_written(text, path, written):
    doc = Document.parse(text)
    target = doc
    for key in path:
        target = target[key]
    target.clear()
    assert doc.as_toml() == written
    reads_back(doc)


COMMENTED = "[t]\n# about x\n# more\nx = 1\n"


def test_block_comments_read_write_and_remove():
    doc = Document.parse(COMMENTED)
    x = doc["t"]["x"]
    assert x.comment == "# about x\n# more"
    x.comment = "# a\n# b"
    assert x.comment == "# a\n# b" and doc.as_toml() == "[t]\n# a\n# b\nx = 1\n"
    x.comment = None
    assert x.comment is None and doc.as_toml() == "[t]\nx = 1\n"
    reads_back(doc)


@pytest.mark.parametrize("text, path", [
    ("x = 0\n# one\n\n# two\na = 1\n", []),
    ("[t]\nx = 0\n# one\n\n# two\na = 1\n", ["t"]),
    ("t = {\n  x = 0,\n  # one\n\n  # two\n  a = 1,\n}\n", ["t"]),
])
def test_a_blank_line_inside_a_block_comment_is_read_and_copied(text, path):
    doc = Document.parse(text)
    source = doc
    for key in path:
        source = source[key]
    assert source["a"].comment == "# one\n\n# two"
    # update copies a new key with the comment lines above it.
    into_root, into_table = Document.parse("z = 0\n"), Document.parse("[u]\nz = 0\n")
    into_root.update(source)
    into_table["u"].update(source)
    assert into_root.as_toml() == "z = 0\nx = 0\n# one\n\n# two\na = 1\n"
    assert into_table.as_toml() == "[u]\nz = 0\nx = 0\n# one\n\n# two\na = 1\n"
    assert into_table["u"]["a"].comment == "# one\n\n# two"
    reads_back(into_root)
    reads_back(into_table)


@pytest.mark.parametrize("text, path, comment, written", [
    # Comments above array-of-tables headers: the first is its key's, the others their own.
    ("[[p]]\na = 1\n# second\n[[p]]\na = 2\n", ["p", 1], None, "[[p]]\na = 1\n\n[[p]]\na = 2\n"),
    ("[[p]]\na = 1\n[[p]]\na = 2\n", ["p", 0], "# one", "# one\n[[p]]\na = 1\n[[p]]\na = 2\n"),
    ("[[p]]\na = 1\n[[p]]\na = 2\n", ["p", 1], "# two", "[[p]]\na = 1\n# two\n[[p]]\na = 2\n"),
    # A dotted table's comment goes above its first line.
    ("a.b = 1\nc = 2\n", ["a"], "# c", "# c\na.b = 1\nc = 2\n"),
    ("x = 1\n[a]\nb.c = 1\n", ["a", "b"], "# c", "x = 1\n[a]\n# c\nb.c = 1\n"),
    # A later inline-table key without indent gets its comment, and itself, one space in.
    ("t = {a = 1,b = 2}\n", ["t", "b"], "# c", "t = {a = 1,\n # c\n b = 2}\n"),
])
def test_comments_of_headers_dotted_tables_and_inline_table_keys(text, path, comment, written):
    doc = Document.parse(text)
    target = doc
    for key in path:
        target = target[key]
    target.comment = comment
    assert doc.as_toml() == written
    assert target.comment == comment
    reads_back(doc)


def test_comments_read_above_later_array_of_tables_headers():
    doc = Document.parse("# first\n[[p]]\na = 1\n# second\n[[p]]\na = 2\n")
    assert doc["p"][0].comment == "# first" and doc["p"][1].comment == "# second"


@pytest.mark.parametrize("text, path, prop, comment, message", [
    ("[a.b]\nx = 1\n", ["a"], "comment", "# c",
     "cannot set a comment on an implicit table: it has no header line to hold it"),
    ("[a.b]\nx = 1\n", ["a"], "inline_comment", "# c",
     "cannot set an inline comment on an implicit table: it has no header line to hold it"),
    ("[[a.b]]\nx = 1\n", ["a"], "inline_comment", "# c",
     "cannot set an inline comment on an implicit table: it has no header line to hold it"),
    ("[[a.b]]\nx = 1\n", ["a"], "comment", "# c",
     "cannot set a comment on an implicit table: it has no header line to hold it"),
    ("d = { a.b = 1 }\n", ["d", "a"], "inline_comment", "# c",
     "cannot set an inline comment on a dotted table: it has no header line to hold it"),
    ("d = { x = 1, a.b.c = 1, y = 2 }\n", ["d", "a", "b"], "inline_comment", "# c",
     "cannot set an inline comment on a dotted table: it has no header line to hold it"),
    ("u.v = 1\n", ["u"], "inline_comment", "# c",
     "cannot set an inline comment on a dotted table: it has no header line to hold it"),
    ("[t]\nu.v.w = 1\n", ["t", "u", "v"], "inline_comment", "# c",
     "cannot set an inline comment on a dotted table: it has no header line to hold it"),
])
def test_a_table_without_a_line_refuses_a_comment_it_could_not_keep(text, path, prop, comment,
                                                                     message):
    doc = Document.parse(text)
    target = doc
    for key in path:
        target = target[key]
    with pytest.raises(ValueError) as exc:
        setattr(target, prop, comment)
    assert str(exc.value) == message
    assert doc.as_toml() == text
    assert getattr(target, prop) is None
    # Removing the comment it does not have changes nothing.
    setattr(target, prop, None)
    assert doc.as_toml() == text
    # Emptied, the table gets a line of its own: no comment comes up with it.
    target.clear()
    assert "#" not in doc.as_toml() and getattr(target, prop) is None
    reads_back(doc)


@pytest.mark.parametrize("text, edit, path, prop, written", [
    # An implicit table with key/value lines of its own is written with a header: it holds both.
    ("[a.b]\nx = 1\n", lambda d: d["a"].__setitem__("y", 2), ["a"], "inline_comment",
     "[a] # c\ny = 2\n[a.b]\nx = 1\n"),
    ("[a.b]\nx = 1\n", lambda d: d["a"].__setitem__("y", 2), ["a"], "comment",
     "# c\n[a]\ny = 2\n[a.b]\nx = 1\n"),
    # So is one with nothing written below it.
    ("[a.b]\nx = 1\n", lambda d: d["a"].__delitem__("b"), ["a"], "inline_comment",
     "[a] # c\n"),
    # Inside an inline table, a dotted table's comment goes above its first line.
    ("d = { x = 1, a.b = 1, c = 2 }\n", None, ["d", "a"], "comment",
     "d = { x = 1,\n # c\n a.b = 1, c = 2 }\n"),
    ("d = { a.b.c = 1, a.d = 2 }\n", None, ["d", "a"], "comment",
     "d = {\n # c\n a.b.c = 1, a.d = 2 }\n"),
])
def test_a_table_the_writer_gives_a_line_holds_its_comment(text, edit, path, prop, written):
    doc = Document.parse(text)
    if edit is not None:
        edit(doc)
    target = doc
    for key in path:
        target = target[key]
    setattr(target, prop, "# c")
    assert doc.as_toml() == written
    assert getattr(target, prop) == "# c"
    again = Document.parse(doc.as_toml())
    assert again.value == doc.value
    found = again
    for key in path:
        found = found[key]
    assert getattr(found, prop) == "# c"


@pytest.mark.parametrize("text, path, comment, written", [
    ("t = 1\n", ["t"], "# note", "t = 1 # note\n"),
    ("a = [1, 2]\n", ["a", 0], "# first", "a = [1, # first\n 2]\n"),
    # The last element without a comma keeps its comment in its own text: replaced, not doubled.
    ("a = [\n  1,\n  2 # two\n]\n", ["a", 1], None, "a = [\n  1,\n  2\n]\n"),
    ("a = [\n  1,\n  2 # two\n]\n", ["a", 1], "# new", "a = [\n  1,\n  2 # new\n]\n"),
    ("a = [\n  1, # one\n  2,\n]\n", ["a", 0], None, "a = [\n  1,\n  2,\n]\n"),
    # Asked for, a comment may break a one-line inline table (TOML 1.1 only).
    ("t = { x = 1, y = 2 }\n", ["t", "x"], "# mine", "t = { x = 1, # mine\n y = 2 }\n"),
])
def test_inline_comments(text, path, comment, written):
    doc = Document.parse(text)
    target = doc
    for key in path:
        target = target[key]
    target.inline_comment = comment
    assert doc.as_toml() == written
    assert target.inline_comment == comment
    reads_back(doc)


@pytest.mark.parametrize("text, path, prop", [
    # Inside a one-line inline table and array a removal must not break the line (TOML 1.1).
    ("x = { a = 1, b = 2 }\n", ["x", "b"], "comment"),
    ("x = { a = 1, b = 2 }\n", ["x", "a"], "comment"),
    ("x = { a = 1, b = 2 }\n", ["x", "a"], "inline_comment"),
    ("x = [{ a = 1, b = 2 }]\n", ["x", 0, "b"], "comment"),
    ("x = [1, 2]\n", ["x", 1], "comment"),
    ("x = [1, 2]\n", ["x", 0], "comment"),
    ("x = [1, 2]\n", ["x", 0], "inline_comment"),
    # Spaces, blank lines and indentation where a comment could stand stay.
    ("x = [\n  1,  \n  2,\n]\n", ["x", 0], "inline_comment"),
    ("a = 1   \n", ["a"], "inline_comment"),
    ("a = 1\n\n  b = 2\n", ["b"], "comment"),
    ("a = 1\n\n  d.e = 2\n", ["d"], "comment"),
    ("a = 1\n[t]   \nx = 1\n", ["t"], "comment"),
    ("a = 1\n[t]   \nx = 1\n", ["t"], "inline_comment"),
    ("a = 1\n[[p]]\n[[p]]\n", ["p"], "comment"),
    ("a = 1\n[[p]]\n[[p]]\n", ["p", 0], "comment"),
    ("a = 1\n[[p]]\n[[p]]\n", ["p", 1], "comment"),
    ("a = 1\n[[p]]  \n[[p]]\n", ["p", 0], "inline_comment"),
    ("x = { a = 1, b = 2 }\n", ["x", "b"], "inline_comment"),
    ("x = [1, 2 ]\n", ["x", 1], "inline_comment"),
])
def test_removing_a_comment_that_is_not_there_changes_nothing(text, path, prop):
    doc = Document.parse(text)
    target = doc
    for key in path:
        target = target[key]
    setattr(target, prop, None)
    assert doc.as_toml() == text
    assert getattr(target, prop) is None
    assert tomllib.loads(doc.as_toml()) == doc.value
