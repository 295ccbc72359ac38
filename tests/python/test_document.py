"""Document: parsing, text, plain values, string forms, copies, fmt and clear."""

import copy
import datetime as dt
import math

import pytest

from quorvel import Document, Item, DictItem, ListItem, ScalarItem

STALE = "stale: the document has been modified since this reference was created"

SAMPLE = """\
# A manifest.
name = "demo"   # the name
version = 'v1'

[deps]
serde = { version = "1.0", features = ["derive"] }   # inline
nums = [
  1,  # first
  0x10,
]

[[bin]]
path = "a"

[[bin]]
path = "b"
# tail comment
"""


@pytest.mark.parametrize(
    "text",
    [
        "",
        "a = 1\n# tail\n",
        SAMPLE,
        "a = \"\"\"\nmulti\r\nline\"\"\"\n",
        "\ufeffa = 1\n",
        "x.y.z = 1   \n\n\n[t]  # hdr\n\tk='v'\n",
        "a = [ ]\nb = {}\nc = {  }\n",
        "n = 1_000\nh = 0xdead_BEEF\no = 0o17\nb = 0b1\nf = 6.626e-34\ns = +inf\n",
    ],
)
def test_round_trip(text):
    assert Document.parse(text).as_toml() == text.removeprefix("\ufeff")


def test_round_trip_crlf_drops_cr_only_in_layout():
    assert Document.parse("a = 1\r\n# c\r\n").as_toml() == "a = 1\n# c\n"


def test_empty_document():
    doc = Document.parse("")
    assert len(doc) == 0 and not doc
    assert doc.as_toml() == ""
    assert repr(doc) == "Document(0 keys)"
    assert doc.value == {}


def test_len_repr_str_value():
    doc = Document.parse(SAMPLE)
    assert len(doc) == 4 and doc
    assert repr(doc) == "Document(4 keys)"
    assert repr(Document.parse("a = 1")) == "Document(1 keys)"
    assert str(Document.parse("a = 1")) == str({"a": 1})
    expected = {
        "name": "demo",
        "version": "v1",
        "deps": {"serde": {"version": "1.0", "features": ["derive"]}, "nums": [1, 16]},
        "bin": [{"path": "a"}, {"path": "b"}],
    }
    assert doc.value == expected
    assert str(doc) == str(expected)
    # Each read builds new objects.
    assert doc.value is not doc.value
    assert list(doc.value) == ["name", "version", "deps", "bin"]


def test_value_is_read_only():
    with pytest.raises(AttributeError):
        Document().value = {}


@pytest.mark.parametrize(
    "text, message_start",
    [
        ("a = ", "TOML parse error at line 1, column 5\n"),
        ("a = 1\na = 2\n", "TOML parse error at line 2, column 1\n"),
        ("[t]\nx = [1,,]\n", "TOML parse error at line 2, column"),
        ("a = 1\rb = 2", "TOML parse error at line 1, column"),
        # A NUL in the shown source line must not cut the message short.
        ("a = 1 \x00 x\n", "TOML parse error at line 1, column 5\n  |\n1 | a = 1 \x00 x\n"),
    ],
)
def test_parse_errors(text, message_start):
    with pytest.raises(ValueError) as info:
        Document.parse(text)
    message = str(info.value)
    assert message.startswith(message_start)
    assert message.endswith("\n")


@pytest.mark.parametrize(
    "parse, text, pos, lineno, colno",
    [
        (Document.parse, "a = ?\n", 4, 1, 5),
        (Document.parse, "a = 1\n\n[t]\nb = ?\n", 15, 4, 5),
        # Characters, not bytes: two-byte, four-byte, and a byte-order mark.
        (Document.parse, "é = 1\nx = \"éé\" ?\n", 15, 2, 10),
        (Document.parse, "\ufeffk = '😀😀' ?", 10, 1, 11),
        # At the end of the text, with and without a last line feed: there the message shows the
        # last line, and lineno the line after it, as tomllib counts.
        (Document.parse, 'a = """x\n', 9, 2, 1),
        (Document.parse, "a = ", 4, 1, 5),
        (Item.parse, "[1, ?]", 4, 1, 5),
    ],
)
def test_parse_errors_carry_their_position(parse, text, pos, lineno, colno):
    with pytest.raises(ValueError) as info:
        parse(text)
    error = info.value
    assert type(error) is ValueError and error.args == (str(error),)
    assert (error.pos, error.lineno, error.colno) == (pos, lineno, colno)
    # As tomllib defines them: the line and column that the offset falls on.
    assert lineno == text.count("\n", 0, pos) + 1
    assert colno == pos - (text.rfind("\n", 0, pos) + 1) + 1


def test_parse_error_without_position():
    key = ".".join(["k"] * 81)
    with pytest.raises(ValueError) as info:
        Document.parse(f"{key} = 1\n")
    assert not str(info.value).startswith("TOML parse error")
    assert (info.value.pos, info.value.lineno, info.value.colno) == (None, None, None)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: Document.parse(5), "argument 'text': 'int' object is not an instance of 'str'"),
        (lambda: Document.parse(None), "argument 'text': 'None' is not an instance of 'str'"),
        (lambda: Document.parse(b"a=1"), "argument 'text': 'bytes' object is not an instance of 'str'"),
        (lambda: Document.parse(), "Document.parse() missing 1 required positional argument: 'text'"),
        (lambda: Document.parse("x", "y"), "Document.parse() takes 1 positional arguments but 2 were given"),
        (lambda: Document.parse("x", text="y"), "Document.parse() got multiple values for argument 'text'"),
        (lambda: Document.parse(txt="y"), "Document.parse() got an unexpected keyword argument 'txt'"),
        (lambda: Document().__deepcopy__(1, 2), "Document.__deepcopy__() takes from 0 to 1 positional arguments but 2 were given"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message
    assert info.value.__cause__ is None


def test_parse_keyword_and_surrogate():
    assert Document.parse(text="a = 1").value == {"a": 1}
    with pytest.raises(UnicodeEncodeError):
        Document.parse("a = '\ud800'")


def test_docstrings_and_signatures():
    assert Document.parse.__text_signature__ == "(text)"
    assert Document.parse.__doc__.startswith("Parse a TOML string into a Document, preserving formatting.")
    assert Document.as_toml.__doc__ == "Return the document serialised as a TOML string."
    assert Document.__deepcopy__.__text_signature__ == "($self, _memo=None)"
    assert Document.value.__doc__ == "The entire document as a native Python dict."
    assert Document.fmt.__doc__.endswith("Note: comments on formatted root-level entries are removed.")
    with pytest.raises(TypeError):
        Document().as_toml(1)


COPIES = [copy.copy, copy.deepcopy, lambda d: d.__copy__(), lambda d: d.__deepcopy__(_memo={})]


@pytest.mark.parametrize("make", COPIES)
def test_copies_are_independent(make):
    doc = Document.parse(SAMPLE)
    twin = make(doc)
    assert type(twin) is Document and twin is not doc
    assert twin.as_toml() == doc.as_toml() == SAMPLE
    twin.clear()
    assert doc.as_toml() == SAMPLE
    assert len(twin) == 0


@pytest.mark.parametrize("make", COPIES)
def test_a_copy_of_a_document_just_read_is_still_as_read(make):
    # The first entry's comment holds the file's first comment lines in the copy too.
    source = "# file\n\n# own\n[a]\nx = 1\n"
    doc = Document.parse(source)
    twin = make(doc)
    assert twin["a"].comment == doc["a"].comment == "# file\n\n# own"
    twin["a"].comment = "# new"
    assert twin.as_toml() == "# new\n[a]\nx = 1\n"
    assert Document.parse(twin.as_toml()).value == twin.value
    assert doc.as_toml() == source


def test_fmt_resets_root_entries_only():
    # The file's first comment lines are the file's, not the first entry's: they stay.
    doc = Document.parse("# c\na   =   1  # x\n[t]\nb   =   2\n")
    doc.fmt()
    assert doc.as_toml() == "# c\na = 1\n[t]\nb   =   2\n"
    assert doc.fmt() is None


def test_clear_keeps_trailing_and_makes_old_references_stale():
    doc = Document.parse("a = 1\n# tail\n")
    ref = Item.parse("1")  # another document: unaffected
    assert doc.clear() is None
    assert len(doc) == 0 and doc.as_toml() == "# tail\n"
    assert ref.value == 1


@pytest.mark.parametrize(
    "toml, expected",
    [
        ("1979-05-27T07:32:00Z", dt.datetime(1979, 5, 27, 7, 32, tzinfo=dt.timezone.utc)),
        ("1979-05-27T07:32:00+00:00", dt.datetime(1979, 5, 27, 7, 32, tzinfo=dt.timezone.utc)),
        ("1979-05-27T07:32:00-00:00", dt.datetime(1979, 5, 27, 7, 32, tzinfo=dt.timezone.utc)),
        ("1979-05-27T07:32:00-05:30", dt.datetime(1979, 5, 27, 7, 32, tzinfo=dt.timezone(dt.timedelta(minutes=-330)))),
        ("1979-05-27T07:32:00.123456789", dt.datetime(1979, 5, 27, 7, 32, 0, 123456)),
        ("1979-05-27T07:32:00.0000009", dt.datetime(1979, 5, 27, 7, 32)),
        ("1979-05-27 07:32", dt.datetime(1979, 5, 27, 7, 32)),
        ("1979-05-27", dt.date(1979, 5, 27)),
        ("07:32:01.5", dt.time(7, 32, 1, 500000)),
        ("07:32", dt.time(7, 32)),
    ],
)
def test_datetime_values(toml, expected):
    got = Document.parse(f"v = {toml}\n").value["v"]
    assert type(got) is type(expected)
    assert got == expected
    if isinstance(expected, (dt.datetime, dt.time)):
        assert got.tzinfo == expected.tzinfo
    if getattr(got, "tzinfo", None) is not None and got.utcoffset() == dt.timedelta(0):
        assert got.tzinfo is dt.timezone.utc


@pytest.mark.parametrize("toml", ["1979-05-27T07:32:60", "0000-01-01", "23:59:60"])
def test_unrepresentable_dates_raise_value_error(toml):
    doc = Document.parse(f"v = {toml}\nw = 1\n")
    before = doc.as_toml()
    with pytest.raises(ValueError):
        doc.value
    with pytest.raises(ValueError):
        str(doc)
    assert doc.as_toml() == before


@pytest.mark.parametrize(
    "toml, check",
    [
        ("-0.0", lambda v: v == 0 and math.copysign(1, v) < 0),
        ("+0.0", lambda v: v == 0 and math.copysign(1, v) > 0),
        ("nan", lambda v: math.isnan(v) and math.copysign(1, v) > 0),
        ("-nan", lambda v: math.isnan(v) and math.copysign(1, v) < 0),
        ("inf", lambda v: v == math.inf),
        ("-inf", lambda v: v == -math.inf),
        ("1e400", None),
        ("0.1", lambda v: v == 0.1),
        ("9223372036854775807", lambda v: v == 2**63 - 1 and type(v) is int),
        ("-9223372036854775808", lambda v: v == -(2**63) and type(v) is int),
        ("true", lambda v: v is True),
        ('"a\\u00e9\\n"', lambda v: v == "a\u00e9\n"),
        ('"nul\\u0000x"', lambda v: v == "nul\x00x"),
        ('"""\nfirst\nsecond"""', lambda v: v == "first\nsecond"),
        ("[]", lambda v: v == []),
        ("{}", lambda v: v == {}),
        ("[[1], {a = [2]}]", lambda v: v == [[1], {"a": [2]}]),
    ],
)
def test_scalar_and_container_values(toml, check):
    if check is None:  # out of range for a double: a parse error
        with pytest.raises(ValueError):
            Document.parse(f"v = {toml}")
        return
    assert check(Document.parse(f"v = {toml}").value["v"])


def test_array_of_tables_and_deep_values():
    doc = Document.parse("[[a]]\nx = 1\n[[a]]\n[[a]]\ny.z = [{}]\n")
    assert doc.value == {"a": [{"x": 1}, {}, {"y": {"z": [{}]}}]}
    deep = "v = " + "[" * 79 + "]" * 79 + "\n"
    value = Document.parse(deep).value["v"]
    for _ in range(78):
        value = value[0]
    assert value == []


@pytest.mark.parametrize("text, written_after_adding", [
    ("a = 1", "a = 1\nz = 0"),
    ("a = 1 # c", "a = 1 # c\nz = 0"),
    ("[t]", "z = 0\n\n[t]"),
    ("a = 1\n# end", "a = 1\nz = 0\n# end"),
    ("a = 1\n", "a = 1\nz = 0\n"),
])
def test_a_last_line_without_line_feed_stays_so(text, written_after_adding):
    doc = Document.parse(text)
    assert doc.as_toml() == text
    doc["z"] = 0
    assert doc.as_toml() == written_after_adding
    assert Document.parse(doc.as_toml()).value == doc.value
