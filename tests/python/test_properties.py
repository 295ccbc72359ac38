"""Documents built from Python values read back as those values, directly and through their text;
random plain edits of TOML 1.0 texts leave text a TOML 1.0 reader takes."""

import datetime as dt
import operator
import random
import tomllib

from hypothesis import given, settings, strategies as st

from quorvel import DictItem, Document, ListItem

keys = st.text(max_size=8)
offsets = st.integers(min_value=-(23 * 60 + 59), max_value=23 * 60 + 59).map(
    lambda m: dt.timezone(dt.timedelta(minutes=m))
)
scalars = st.one_of(
    st.booleans(),
    st.integers(min_value=-(2**63), max_value=2**63 - 1),
    st.floats(allow_nan=False),
    st.text(max_size=20),
    st.dates(),
    st.times(),
    st.datetimes(),
    st.datetimes(timezones=offsets),
)
values = st.recursive(
    scalars,
    lambda inner: st.one_of(st.lists(inner, max_size=4), st.dictionaries(keys, inner, max_size=4)),
    max_leaves=12,
)
documents = st.dictionaries(keys, values, max_size=6)


@settings(max_examples=300, deadline=None)
@given(documents)
def test_built_documents_read_back(data):
    doc = Document(data)
    assert doc.value == data
    assert Document.parse(doc.as_toml()).value == data


@settings(max_examples=150, deadline=None)
@given(documents, keys, values)
def test_assignment_reads_back(data, key, value):
    doc = Document(data)
    doc[key] = value
    expected = dict(data)
    expected[key] = value
    assert doc.value == expected
    assert Document.parse(doc.as_toml()).value == expected


# ---- Random plain edits keep TOML 1.0 text TOML 1.0 ----

# TOML 1.0 texts with comments in every place a comment can stand.
CORPUS = [
    "# head\n\n# about a\na = 1 # one\nb = \"two\"\n",
    "title = 'x' # t\n\n[owner]\n# who\nname = \"n\"\ndob = 1979-05-27T07:32:00-08:00\n",
    "inl = { a = 1, b = [1, 2], c = { d = 'e' } } # inline\nempty = {}\n",
    "arr = [\n  # first\n  1, # one\n  2, # two\n]\nline = [1, 2, 3]\nnested = [[1, 2], [3]]\n",
    "[[fruit]]\n# apple\nname = \"apple\"\n[fruit.physical] # p\ncolor = \"red\"\n\n"
    "[[fruit]]\nname = \"banana\"\n",
    "site.name = 'a' # dotted\nsite.\"quoted key\".x = 1\n# about port\nport = 80\n",
    "[a.b.c]\nx = 1\n\n# about d\n[a.d]\ny = [ { z = 1 }, { z = 2 } ]\n",
    "t = 07:32:00\nd = 1979-05-27\nldt = 1979-05-27T00:32:00.999999\nf = -0.5\ninf = inf\n",
    "# only a comment\n",
    "points = [ { x = 1, y = 2 }, # p1\n  { x = 3 } ]\n"
    "[tbl]  # after header\n\n  # indented\n  k = 'v'\n",
]
# Update operands from elsewhere: comment lines above entries, the file's first comment too.
OTHER = "# first\nx = 1 # x\n\n# about t\n[t]\n# about y\ny = 2 # y\n\n[[aot]]\n# q\nq = 1\n"
KEYS = ["a", "b", "x", "y", "new", "a b", "é", ""]
COMMENTS = ["# c", "#", "# ünï", "#\tt", "# a\n# b", "# a\n\n# b", "", "bad", "# a\r"]
SCALARS = [
    0, -7, 2**63 - 1, 1.5, -0.0, float("inf"), True,
    "", "s p", "q\"'", "l\nm", "ünï", "#h", "\x1b\x7f",
    dt.date(2001, 2, 3), dt.time(4, 5, 6, 7), dt.datetime(2001, 2, 3, 4, 5, 6),
    dt.datetime(2001, 2, 3, 4, 5, tzinfo=dt.timezone(dt.timedelta(hours=-2, minutes=-30))),
]


def references(doc):
    """Every reference in the document, with whether its container is an inline table."""
    out, stack = [], [(doc, False)]
    while stack:
        ref, in_inline = stack.pop()
        out.append((ref, in_inline))
        if isinstance(ref, (Document, DictItem)):
            inline = repr(ref).startswith("Item(inline table,")
            stack.extend((ref[k], inline) for k in ref.keys())
        elif isinstance(ref, ListItem):
            stack.extend((ref[i], False) for i in range(len(ref)))
    return out


def random_value(rng, doc, depth=0):
    roll = rng.random()
    if roll < 0.2:
        return rng.choice(references(doc))[0]  # copied from the same document
    if roll < 0.3:
        return rng.choice(references(Document.parse(rng.choice([OTHER, *CORPUS]))))[0]
    if roll < 0.4 and depth < 2:
        return [random_value(rng, doc, depth + 1) for _ in range(rng.randrange(3))]
    if roll < 0.5 and depth < 2:
        return {rng.choice(KEYS): random_value(rng, doc, depth + 1)
                for _ in range(rng.randrange(3))}
    return rng.choice(SCALARS)


def update_operand(rng, doc):
    """An operand of each kind update() and |= take."""
    kind = rng.randrange(6)
    if kind == 0:
        return {rng.choice(KEYS): random_value(rng, doc)}
    if kind == 1:
        return [(rng.choice(KEYS), random_value(rng, doc))]
    if kind == 2:
        return Document.parse(OTHER)
    if kind == 3:
        other = Document.parse(OTHER)
        return rng.choice([other["t"], other["aot"][0]])
    tables = [r for r, _ in references(doc) if isinstance(r, (Document, DictItem))]
    return rng.choice(tables)  # the same document, or a table in it


def random_edit(rng, doc):
    """Makes one edit: (what it did, whether it set a comment inside an inline table, which may
    break its line)."""
    ref, in_inline = rng.choice(references(doc))
    if isinstance(ref, Document) or isinstance(ref, DictItem) and rng.random() < 0.6:
        key, value, operand = rng.choice(KEYS), random_value(rng, doc), update_operand(rng, doc)
        name, edit = rng.choice([
            ("[key] =", lambda: ref.__setitem__(key, value)),
            ("setdefault", lambda: ref.setdefault(key, value)),
            ("update", lambda: ref.update(operand)),
            ("update(**)", lambda: ref.update(**{key: value})),
            ("|=", lambda: operator.ior(ref, operand)),
            ("del", lambda: ref.__delitem__(key)),
            ("pop", lambda: ref.pop(rng.choice([key, *ref.keys()]))),
            ("popitem", lambda: ref.popitem()),
            ("clear", lambda: ref.clear() if rng.random() < 0.2 else None),
        ])
        what = f"{ref!r} {name} {key!r} {value!r} {operand!r}"
        edit()
        return what, False
    if isinstance(ref, ListItem) and rng.random() < 0.6:
        n = len(ref)
        value = random_value(rng, doc)
        value = {"k": value} if rng.random() < 0.5 else value  # arrays of tables take tables
        i, j, k = rng.randrange(-1, n + 2), rng.randrange(n + 1), rng.randrange(n + 1)
        name, edit = rng.choice([
            ("append", lambda: ref.append(value)),
            ("insert", lambda: ref.insert(i, value)),
            ("extend", lambda: ref.extend([value, value])),
            ("+=", lambda: operator.iadd(ref, [value])),
            ("[j:k] =", lambda: ref.__setitem__(slice(j, k), [value])),
            ("pop(j)", lambda: ref.pop(j)),
            ("pop()", lambda: ref.pop()),
            ("del [j:k]", lambda: ref.__delitem__(slice(j, k))),
            ("del [j]", lambda: ref.__delitem__(j)),
            ("remove", lambda: ref.remove(ref[j].value)),
        ])
        what = f"{ref!r} {name} i={i} j={j} k={k} {value!r}"
        edit()
        return what, False
    prop, comment = rng.choice(["comment", "inline_comment"]), rng.choice([None, None, *COMMENTS])
    what = f"{ref!r}.{prop} = {comment!r}"
    setattr(ref, prop, comment)
    return what, comment is not None and in_inline


def test_random_plain_edits_keep_toml_1_0_text_toml_1_0():
    rng = random.Random(20240611)
    for source in CORPUS * 8:
        doc = Document.parse(source)
        for _ in range(50):
            before = doc.as_toml()
            try:
                edit, may_break = random_edit(rng, doc)
            except (TypeError, ValueError, KeyError, IndexError) as refused:
                assert doc.as_toml() == before, refused
                continue
            text = doc.as_toml()
            assert Document.parse(text).value == doc.value, (before, edit, text)
            if may_break:
                break  # TOML 1.1 from here on, as asked for
            try:
                assert tomllib.loads(text) == doc.value, (before, edit, text)
            except tomllib.TOMLDecodeError as error:
                raise AssertionError((before, edit, text)) from error
            if len(text) > 3000:
                break
