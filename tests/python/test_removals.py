"""What a removal leaves: the removed entry takes its own lines (its line, or its header and body,
its same-line comment and the comment lines directly above it); the comment lines before those,
up to the last blank line, stay, the blank lines around it keep their shape, and a file's first
comment lines stay first."""

import random
import re
import textwrap
import tomllib

import pytest

from quorvel import Document


def check(source, edit, expected):
    """The edit (code run with the document as `doc`) writes exactly `expected`, which reads back
    as the edited values, and still as TOML 1.0 when the source was."""
    doc = Document.parse(source)
    exec(edit, {}, {"doc": doc})
    assert doc.as_toml() == expected
    assert Document.parse(expected).value == doc.value
    try:
        tomllib.loads(source)
    except tomllib.TOMLDecodeError:
        return
    assert tomllib.loads(expected) == doc.value


PARTS_OF_A_TABLE = [
    # Every header and every dotted line of a removed table is an entry of its own: the block
    # above it that is not its own stays, wherever the writer puts it.
    ("[t.s]\nz = 1\n\n# keep me\n\n# own\n[t]\ny = 1\n", "doc.pop('t')", "# keep me\n"),
    ("x = 1\n\n# keep me\n\n# own\n[a.b]\nz = 1\n[a]\ny = 2\n", "doc.pop('a')",
     "x = 1\n\n# keep me\n"),
    ("x = 1\n\n# keep me\n\n# own\n[[a.b]]\nz = 1\n[a]\ny = 2\n", "doc.pop('a')",
     "x = 1\n\n# keep me\n"),
    ("[a.b.e]\nq = 1\n\n[a]\n\n# det\n\nb.c = 1\nx = 1\n", "doc['a'].pop('b')",
     "[a]\n\n# det\n\nx = 1\n"),
    ("x = 1\n\n# det\n\n[[a.b]]\ny = 1\n", "del doc['a']", "x = 1\n\n# det\n"),
    ("# top\n\n# det\n\n[a.b]\ny = 1\n\n[a]\nx = 1\n", "del doc['a']['b']",
     "# top\n\n# det\n\n[a]\nx = 1\n"),
    ("a = 1\n\n# det\n\nb = 2\nc.d = 3\ne = 4\n", "del doc['b']", "a = 1\n\n# det\n\nc.d = 3\ne = 4\n"),
    ("a.x = 1\n\n# det\n\na.y = 2\nb = 3\n", "del doc['a']", "# det\n\nb = 3\n"),
    # The last entry of a multi-line inline table without a trailing comma: the comment lines
    # before "}" stay; only the removed entry's same-line comment goes.
    ("x = {\n  a = 1,\n  b = 2\n  # note on the table\n}\n", "doc['x'].pop('b')",
     "x = {\n  a = 1\n  # note on the table\n}\n"),
    ("x = {\n  a = 1\n  # note\n}\n", "doc['x'].pop('a')", "x = {\n  # note\n}\n"),
    ("x = {\n  a = 1, # one\n  b = 2 # two\n  # note\n}\n", "doc['x'].popitem()",
     "x = {\n  a = 1 # one\n  # note\n}\n"),
    ("x = {\n  a = 1,\n  b = 2\n}\n", "del doc['x']['b']", "x = {\n  a = 1\n}\n"),
]

SEAMS = [
    # A blank line that parts two groups stays; where both sides have one, one set stays.
    ('[palette]\nblue = "#00f"\n\ngreen = "#0f0"\ndark_green = "#060"\n',
     "del doc['palette']['green']", '[palette]\nblue = "#00f"\n\ndark_green = "#060"\n'),
    ('version = 4\n\n[[package]]\nname = "a"\n\n[[package]]\nname = "b"\n',
     "del doc['package'][0]", 'version = 4\n\n[[package]]\nname = "b"\n'),
    ("a = 1\n\nb = 2\n\nc = 3\n", "del doc['b']", "a = 1\n\nc = 3\n"),
    ("x = 1\n\n[t]\na = 1\n[u]\nb = 2\n", "del doc['t']", "x = 1\n\n[u]\nb = 2\n"),
    ("a = [\n  1,\n\n  2,\n  3,\n]\n", "del doc['a'][1]", "a = [\n  1,\n\n  3,\n]\n"),
    ("t = {\n  a = 1,\n\n  b = 2,\n  c = 3,\n}\n", "del doc['t']['b']",
     "t = {\n  a = 1,\n\n  c = 3,\n}\n"),
    # No blank line at the start of the document, or of an array, unless it began with one.
    ('[book]\nsrc = "src"\n\n[output.html]\ncname = "x"\n', "del doc['book']",
     '[output.html]\ncname = "x"\n'),
    ("a = 1\n\nb = 2\n", "del doc['a']", "b = 2\n"),
    ("\n\na = 1\nb = 2\n", "del doc['a']", "\n\nb = 2\n"),
    ("a = [\n  1,\n\n  2,\n  3,\n]\n", "del doc['a'][0]", "a = [\n  2,\n  3,\n]\n"),
    ("t = {\n  a = 1,\n\n  b = 2,\n}\n", "del doc['t']['a']", "t = {\n  b = 2,\n}\n"),
    # None at the end of the document, nor before a closing bracket, nor between a body's last
    # line and the header after it.
    ("a = 1\n\nb = 2\n", "del doc['b']", "a = 1\n"),
    ("[t]\n# c\n\na = 1\n", "del doc['t']['a']", "[t]\n# c\n"),
    ("a = [\n  1,\n\n  2,\n]\n", "del doc['a'][1]", "a = [\n  1,\n]\n"),
    ("[t]\na = 1\n\nb = 2\n[u]\n", "del doc['t']['b']", "[t]\na = 1\n[u]\n"),
    ("[[p]]\nn = 1\n\n[[p]]\nn = 2\n", "doc['p'].pop()", "[[p]]\nn = 1\n"),
]

FILE_BLOCK = [
    # A file's first comment lines stay its first text, whatever is added or removed below.
    ('# licence\n\n[package]\nname = "x"\n', "doc['top'] = 1",
     '# licence\n\ntop = 1\n\n[package]\nname = "x"\n'),
    ("# licence\n\na = 1\n", "del doc['a']; doc['b'] = 2", "# licence\n\nb = 2\n"),
    ("# licence\n\n[a]\nx = 1\n", "del doc['a']; doc['b'] = {'y': 1}", "# licence\n\n[b]\ny = 1\n"),
    ("# licence\n\n[[a]]\nx = 1\n", "doc['a'].pop()", "# licence\n\na = []\n"),
    ("# licence\n\n[t]\nx = 1\n\n[[a]]\ny = 1\n", "doc['a'].pop()",
     "# licence\n\na = []\n\n[t]\nx = 1\n"),
    ("# licence\n\n[a]\nx = 1\n", "doc.update(b=1)", "# licence\n\nb = 1\n\n[a]\nx = 1\n"),
    # The blank line that parted the removed table from the next stays after the file's lines.
    ('# SPDX-License-Identifier: MIT\n[package]\nname = "x"\n\n[deps]\na = "1"\n',
     "del doc['package']", '# SPDX-License-Identifier: MIT\n\n[deps]\na = "1"\n'),
    ("# a\na = 1\nb = 2\n", "del doc['a']", "# a\nb = 2\n"),
    ("# header\n\n[t]\nx = 1\n", "doc.clear()", "# header\n"),
    ("# header\n\n[t]\nx = 1\n", "doc.clear(); doc['y'] = 2", "# header\n\ny = 2\n"),
    ("# only\n\n# last\n", "doc['a'] = {'b': 1}", "# only\n\n[a]\nb = 1\n\n# last\n"),
    # A first entry of its own keeps its comment when something comes before it.
    ("# licence\n\n# about p\n[p]\nx = 1\n", "doc['top'] = 1",
     "# licence\n\ntop = 1\n\n# about p\n[p]\nx = 1\n"),
]

# The file's first comment lines are decided when the text is read: comment lines that come to
# stand first because the entries above them went are still their entries' own.
SEQUENCES = [
    ("x = 1\n# about y\ny = 2\nz = 3\n", "del doc['x']; del doc['y']", "z = 3\n"),
    ("x = 1\n# about y\ny = 2\nz = 3\n", "del doc['y']; del doc['x']", "z = 3\n"),
    ("x = 1\n# about y\ny = 2\n# about z\nz = 3\n", "doc.clear()", ""),
    ("[[p]]\na = 1\n# about 2nd\n[[p]]\na = 2\n[[p]]\na = 3\n",
     "del doc['p'][0]; del doc['p'][0]", "[[p]]\na = 3\n"),
    ("[x.b]\n# about c\n[x.c]\ny = 1\n[z]\n", "del doc['x']['b']; del doc['x']['c']",
     "[x]\n[z]\n"),
    # Nothing is written above the file's first comment lines.
    ("# SPDX-License-Identifier: MIT\n\n[tool.ruff]\nline-length = 88\n", "doc['tool']['v'] = 1",
     "# SPDX-License-Identifier: MIT\n\n[tool]\nv = 1\n\n[tool.ruff]\nline-length = 88\n"),
    ("# SPDX-License-Identifier: MIT\n\n[tool.ruff]\nline-length = 88\n",
     "doc['tool'].implicit = False",
     "# SPDX-License-Identifier: MIT\n\n[tool]\n\n[tool.ruff]\nline-length = 88\n"),
    ("# lic\n[[a]]\nx = 1\n", "doc['a'].insert(0, {'y': 2})",
     "# lic\n[[a]]\ny = 2\n\n[[a]]\nx = 1\n"),
    ("# lic\n\n[[a]]\nx = 1\n", "doc['a'][0:0] = [{'y': 2}]",
     "# lic\n\n[[a]]\ny = 2\n\n[[a]]\nx = 1\n"),
    ("# only\n# comments", "doc['t'] = {'k': 1}", "# only\n# comments\n[t]\nk = 1"),
    ("# one", "doc['t'] = {'k': 1}", "# one\n[t]\nk = 1"),
    ("# only\n", "doc['a'] = 1", "# only\na = 1\n"),
    # A first line of the root parts the header that then follows it, however it came first.
    ("[t]\nx = 1\n", "doc['k'] = 1; del doc['k']; doc['k'] = 2", "k = 2\n\n[t]\nx = 1\n"),
    ("x = 1\n[a]\ny = 2\n", "del doc['x']; doc['z'] = 3", "z = 3\n\n[a]\ny = 2\n"),
    ("x = 1\n[a]\ny = 2\n", "doc['x'] = 5; doc['z'] = 3", "x = 5\nz = 3\n[a]\ny = 2\n"),
    # An end-of-file block after a blank line stays last.
    ("[a]\nx = 1\n\n# eof\n", "del doc['a']; doc['b'] = {'y': 1}", "[b]\ny = 1\n\n# eof\n"),
    # Kept text is never glued to what comes next, and no blank line is left at the end or next
    # to a bracket.
    ("# group\nb = 2\n\nc = 3\n", "del doc['b']", "# group\n\nc = 3\n"),
    ("a = 1\n\nb = 2\n# end\n", "del doc['b']", "a = 1\n\n# end\n"),
    ("# c\n\n[b]\nx = 1\n", "del doc['b']", "# c\n"),
    ("x = 1\n\n# c\n\ny = 2\n", "doc.clear()", "# c\n"),
    ("a = [\n  1,\n\n  # d\n\n  2,\n]\n", "del doc['a'][1]", "a = [\n  1,\n\n  # d\n]\n"),
    ("a = [\n  1,\n\n  # d\n\n  2,\n]\n", "doc['a'].clear()", "a = [\n  # d\n]\n"),
    ("t = {\n  a = 1,\n\n  # d\n\n  b = 2,\n}\n", "doc['t'].clear()", "t = {\n  # d\n}\n"),
    ("[[a.b]]\nx = 1\n\n[a]\ny = 2\n", "doc['a']['b'].clear()", "[a]\nb = []\ny = 2\n"),
    ("# lic\n\n[[a.b]]\nx = 1\n\n[a]\ny = 2\n", "doc['a']['b'].clear()",
     "# lic\n\n[a]\nb = []\ny = 2\n"),
    # Kept comments stay where they stood, in their order.
    ("[t]\nx = 1\n# tail of t\n\n[[n]]\nr = 2\n", "del doc['n'][0]",
     "n = []\n\n[t]\nx = 1\n# tail of t\n"),
    ("x = 0\n\n[u]\ny = 1\n\n[[t]]\na = 1\n# after a\n", "del doc['t'][0]",
     "x = 0\nt = []\n\n[u]\ny = 1\n\n# after a\n"),
    ("k = 1\n\n# C2\n[[a]]\nx = 1\n# C5\n\n[[a]]\ny = 2\n", "doc['a'][0:2] = [{'n': 1}]",
     "k = 1\n\n# C2\n[[a]]\nn = 1\n# C5\n"),
    ("[[a]]\n# c\n", "doc['a'][0:1] = [{'n': 1}, {'n': 2}]; doc['a'].pop(1)",
     "[[a]]\nn = 1\n\n# c\n"),
]

CHECKED_STEPS = [
    # Each would go wrong with one step of the removal left out.
    ("# top\n\n# det\n\n[a.b]\ny = 1\n\n[a]\nx = 1\n", "del doc['a']['b']",
     "# top\n\n# det\n\n[a]\nx = 1\n"),
    ("x = 1\n\n# det\n\n[[a.b]]\ny = 1\n", "del doc['a']", "x = 1\n\n# det\n"),
    ("a = 1\n\n# det\n\nb = 2\nc.d = 3\ne = 4\n", "del doc['b']",
     "a = 1\n\n# det\n\nc.d = 3\ne = 4\n"),
    ("a = [1,2,  3]\n", "doc['a'][0:1] = [9]", "a = [9,2,  3]\n"),
    ("a = [1, 2,3]\n", "doc['a'][0:2] = [9]", "a = [9,3]\n"),
    ("# one\n# two\na = 1\nb = 2\n", "del doc['a']", "# one\n# two\nb = 2\n"),
    ("[a]\nx = 1\n\n[a.b]\ny = 1\n[c]\nz = 1\n", "del doc['a']['b']", "[a]\nx = 1\n\n[c]\nz = 1\n"),
    ("[b]\ny = 1\n[a]\n# Note\n", "doc['a']['s'] = {'z': 1}",
     "[b]\ny = 1\n[a]\n# Note\n\n[a.s]\nz = 1\n"),
    ("# top\n[c.a]\nx = 1\n[[b]]\ny = 2\n[c]\nz = 3\n", "del doc['c']", "# top\n[[b]]\ny = 2\n"),
    ("x = 1\n\n# det\n\n[b]\ny = 1\n[c.d]\nz = 1\n[e]\nw = 1\n", "del doc['b']",
     "x = 1\n\n# det\n\n[c.d]\nz = 1\n[e]\nw = 1\n"),
    ("[a]\nx = 1\n\n[a.b]\ny = 1\n\n# inner\n\nz = 2\n\n[c]\nw = 1\n", "del doc['a']['b']",
     "[a]\nx = 1\n\n[c]\nw = 1\n"),
    ("# top\n[a.b]\nx = 1\n[c]\ny = 1\n[a]\nz = 1\n", "del doc['a']", "# top\n[c]\ny = 1\n"),
    # With c made a value, n follows a.b: what a.b leaves goes before n, written after it.
    ("[q]\nw = 1\n\n# not b's\n\n[a.b]\nz = 1\n\n[a]\ny = 2\n\n[c]\nx = 1\n",
     "doc['n'] = {'k': 1}; doc['c'] = 5; del doc['a']['b']",
     "c = 5\n[q]\nw = 1\n\n[a]\ny = 2\n\n# not b's\n\n[n]\nk = 1\n"),
    # Removed tables written one after another are one stretch from its first, whichever the
    # removal reaches first: a blank line inside it parts nothing that stays.
    ("x = 1\n[a.x]\nq = 1\n\n[a]\np = 1\n[c]\nr = 1\n", "del doc['a']", "x = 1\n[c]\nr = 1\n"),
    ("x = 1\n[a.x]\nq = 1\n[a.y]\ns = 1\n\n[a]\np = 1\n[c]\nr = 1\n", "del doc['a']",
     "x = 1\n[c]\nr = 1\n"),
    ("x = 1\n[a.c.d]\nq = 1\n\n[a.b]\ns = 1\n[a.c]\nt = 1\n[a]\np = 1\n[e]\n", "del doc['a']",
     "x = 1\n[e]\n"),
    ("x = 1\n[p.q.r]\nn = 1\n\n[p.q]\nm = 2\n[p]\n[c]\nr = 1\n", "doc.pop('p')",
     "x = 1\n[c]\nr = 1\n"),
    ("x = 1\n[a.b]\n\n[a]\n[d.e]\n", "del doc['a']", "x = 1\n[d.e]\n"),
    # Two stretches, a table that stays between them: each keeps the blank lines around it.
    ("x = 1\n\n[a.x]\nq = 1\n\n[b]\nw = 1\n\n[a]\np = 1\n[c]\nr = 1\n", "del doc['a']",
     "x = 1\n\n[b]\nw = 1\n\n[c]\nr = 1\n"),
    # What stands above a table inside a stretch, up to its blank line, is not its own.
    ("x = 1\n[a.x]\nq = 1\n# c1\n\n[a.y]\ns = 1\n[a]\np = 1\n\n[c]\nr = 1\n", "del doc['a']",
     "x = 1\n# c1\n\n[c]\nr = 1\n"),
    # The root's lines are counted, not its tables: with lines left, a new one parts no header.
    ("x = 1\n[a]\ny = 1\n[b]\nz = 2\n", "del doc['a']; doc['k'] = 1", "x = 1\nk = 1\n[b]\nz = 2\n"),
    ("x = 1\ny = 2\n[a]\n[b]\n[c]\nz = 3\n", "del doc['a']; del doc['b']; doc['k'] = 1",
     "x = 1\ny = 2\nk = 1\n[c]\nz = 3\n"),
    ("x = 1\nd.y = 2\n[[p]]\nn = 1\n[a]\nq = 1\n[b]\nz = 2\n",
     "del doc['p']; del doc['x']; doc.pop('a'); doc['k'] = 1", "d.y = 2\nk = 1\n[b]\nz = 2\n"),
    ("x = 1\n[a]\ny = 1\n[b]\nz = 2\n", "doc['n'] = {'q': 1}; del doc['a']; doc['k'] = 1",
     "x = 1\nk = 1\n[b]\nz = 2\n\n[n]\nq = 1\n"),
    # With none left, it does.
    ("x = 1\n[a]\ny = 1\n[b]\nz = 2\n", "doc['a'] = 5; del doc['x']; del doc['a']; doc['k'] = 1",
     "k = 1\n\n[b]\nz = 2\n"),
    ("x = 1\n[a]\ny = 1\n", "doc['k'] = 1; del doc['x']; del doc['k']; doc['m'] = 2",
     "m = 2\n\n[a]\ny = 1\n"),
    # A dotted table whose line became a table writes no line: what a removal before it leaves
    # goes before the header of that table, not before the line below it.
    ("\na = 1\nb.c = 2\n", "doc['b']['c'] = {'d': 3}; del doc['a']", "[b.c]\nd = 3\n"),
    # Whether an implicit table writes its header, with a table stored over its line (the blank
    # line at the start stays), or a line added to the dotted table below it (that table's lines
    # stand in its body).
    ("\n[p]\n[q]\n[a]\nx = 1", "doc['a'].implicit = True; del doc['q']; doc['a']['x'] = {}; "
     "del doc['p']", "\n[a.x]"),
    ("\n[r1]\n[r2]\n[a]\nn.x = 1\n[a.n.s]", "del doc['a']['n']['x']; doc['a'].implicit = True; "
     "del doc['r2']; doc['a']['n']['w'] = 5; del doc['r1']", "\n[a]\nn.w = 5\n[a.n.s]"),
]


@pytest.mark.parametrize("source, edit, expected",
                         PARTS_OF_A_TABLE + SEAMS + FILE_BLOCK + SEQUENCES + CHECKED_STEPS)
def test_a_removal_leaves_what_is_not_its_own(source, edit, expected):
    check(source, edit, expected)


# ---- clear() and slice assignment keep what deletion keeps ----

CLEARED = [
    ("# header\n\n# a\na = 1\n\n# det\n\n[t]\nx = 1\n\n# about u\n[u]\n", []),
    ("x = 1\n\n[t]\n# c\n\n# a\na = 1\n\nb = 2\n\n# det\n\n[t.s]\ny = 1\n[u]\n", ["t"]),
    ("t = {\n  # head\n\n  a = 1, # one\n\n  # det\n\n  b = 2, # two\n}\n", ["t"]),
    ("t = {\n  a = 1,\n  b = 2\n  # note\n}\n", ["t"]),
    ("a = 1\n\n# c\n\n[[p]]\nn = 1\n\n# det\n\n[[p]]\nn = 2\n\n[u]\n", ["p"]),
    ("a = [\n  # head\n\n  1, # one\n\n  # det\n\n  2, # two\n]\n", ["a"]),
]


def walk(doc, path):
    for key in path:
        doc = doc[key]
    return doc


@pytest.mark.parametrize("source, path", CLEARED)
def test_clear_keeps_what_deleting_each_entry_keeps(source, path):
    cleared = Document.parse(source)
    walk(cleared, path).clear()
    deleted = Document.parse(source)
    target = walk(deleted, path)
    if hasattr(target, "keys"):
        for key in list(target.keys()):
            del target[key]
    else:
        del target[:]
    assert cleared.as_toml() == deleted.as_toml()
    assert Document.parse(cleared.as_toml()).value == cleared.value
    assert len(walk(cleared, path)) == 0


SLICED = [
    ("x = [\n  1,\n\n  # det\n\n  # two\n  2,\n  3,\n]\n", slice(1, 2)),
    ("x = [\n  # head\n\n  1, # one\n  2, # two\n  3,\n]\n", slice(0, 2)),
    ("x = [\n  1,\n  # det\n\n  2,\n  3\n  # end\n]\n", slice(1, 3)),
    ("[[x]]\nn = 1\n\n# det\n\n# two\n[[x]]\nn = 2\n\n[[x]]\nn = 3\n", slice(1, 2)),
    ("a = 1\n\n# det\n\n[[x]]\nn = 1\n\n[[x]]\nn = 2\n", slice(0, 2)),
]


@pytest.mark.parametrize("source, where", SLICED)
def test_slice_assignment_keeps_what_deletion_keeps(source, where):
    assigned = Document.parse(source)
    assigned["x"][where] = []
    deleted = Document.parse(source)
    del deleted["x"][where]
    assert assigned.as_toml() == deleted.as_toml()
    assert Document.parse(assigned.as_toml()).value == assigned.value


REPLACED = [
    # The comment lines a removal keeps stay above what takes the removed elements' place.
    ("x = [\n  1,\n\n  # det\n\n  # two\n  2,\n  3,\n]\n", slice(1, 2), [9],
     "x = [\n  1,\n\n  # det\n\n  9,\n  3,\n]\n"),
    ("[[x]]\nn = 1\n\n# det\n\n# two\n[[x]]\nn = 2\n\n[[x]]\nn = 3\n", slice(1, 3), [{"m": 1}],
     "[[x]]\nn = 1\n\n# det\n\n# two\n[[x]]\nm = 1\n"),
]


@pytest.mark.parametrize("source, where, values, expected", REPLACED)
def test_slice_replacement_keeps_the_comments_above(source, where, values, expected):
    doc = Document.parse(source)
    doc["x"][where] = values
    assert doc.as_toml() == expected
    assert Document.parse(expected).value == doc.value


# ---- Random removals ----
# Documents whose detached comment blocks ("# keep-N", a blank line before and after) stand only
# before headers and lines of the root, never inside a table's body: no removal takes one.


def random_source(rng):
    count = iter(range(1000))
    first = [True]

    def before():
        if first[0]:
            first[0] = False
            return rng.choice(["", "", "# licence\n\n", "# keep-0\n"])
        lead = rng.choice(["", "\n", "\n", f"\n# keep-{next(count) + 1}\n\n"])
        return lead + rng.choice(["", "", "# own\n"])

    out = []
    for i in range(rng.randrange(4)):
        out.append(f"{before()}k{i} = {i}{rng.choice(['', ' # own'])}\n")
    if rng.random() < 0.3:
        out.append(f"{before()}d.x = 1\n{before()}d.y = 2\n")
    for t in range(rng.randrange(1, 5)):
        kind = rng.random()
        if kind < 0.3:
            for e in range(rng.randrange(1, 4)):
                out.append(f"{before()}[[p{t}]]\nn = {e}\n")
                if rng.random() < 0.3:
                    out.append(f"{before()}[p{t}.sub]\ns = {e}\n")
        else:
            body = "".join(f"v{j} = {j}\n" for j in range(rng.randrange(3)))
            if rng.random() < 0.3:
                body += "dot.a = 1\n"
            out.append(f"{before()}[t{t}]\n{body}")
            if rng.random() < 0.4:
                out.append(f"{before()}[t{t}.s]\nz = 1\n")
    if rng.random() < 0.3:
        out.append(f"{before()}[t0.late]\nq = 1\n")  # written after other tables
    return "".join(out)


def random_removal(rng, doc):
    tables = [k for k in doc.keys() if hasattr(doc[k], "keys")]
    arrays = [k for k in doc.keys() if k.startswith("p") and len(doc[k]) > 0]
    """Makes one removal; what it did."""
    choices = ["doc.popitem()"]
    if doc.keys():
        choices.append(f"del doc[{rng.choice(list(doc.keys()))!r}]")
    if tables:
        t = rng.choice(tables)
        if doc[t].keys():
            choices.append(f"del doc[{t!r}][{rng.choice(list(doc[t].keys()))!r}]")
        choices += [f"doc[{t!r}].clear()", f"doc[{t!r}].popitem()"]
    if arrays:
        p = rng.choice(arrays)
        i, j = rng.randrange(len(doc[p])), rng.randrange(len(doc[p]) + 1)
        choices += [f"doc[{p!r}].pop({i})", f"del doc[{p!r}][{i}:{j}]", f"doc[{p!r}][{i}:{j}] = []"]
    edit = rng.choice(choices)
    exec(edit, {}, {"doc": doc})
    return edit


def test_random_removals_keep_every_detached_block():
    rng = random.Random(31)
    for _ in range(400):
        source = random_source(rng)
        keep = re.findall(r"# keep-\d+", source)
        doc = Document.parse(source)
        assert doc.as_toml() == source
        for step in range(6):
            before = doc.as_toml()
            try:
                edit = random_removal(rng, doc)
            except KeyError:
                continue  # popitem() of an empty document
            if step == 3:
                doc["added"] = 1
            text = doc.as_toml()
            where = (source, before, edit, text)
            assert Document.parse(text).value == doc.value, where
            assert tomllib.loads(text) == doc.value, where
            # All of them, in order: what a removal keeps stays where it stood.
            assert re.findall(r"# keep-\d+", text) == keep, where
            assert "\n\n\n" not in text, where
            assert not text.startswith("\n"), where
            assert not text.endswith("\n\n"), where
            if source.startswith("# licence"):
                assert text.startswith("# licence\n"), where


def test_removals_from_a_copy_of_tables_out_of_tree_order():
    # [a.y] is written after [a.x] though the tree holds y first: a copy of `a` brings that
    # order into a document of its own, and a removal there must not take the tree's order.
    doc = Document.parse("[a.y.z]\nq = 1\n\n[a.x]\nr = 2\n\n# before y\n\n[a.y]\ns = 3\n")
    copy = doc["a"] | {}
    del copy["x"]
    assert copy.value == {"y": {"z": {"q": 1}, "s": 3}}
    del doc["a"]["x"]
    assert doc.as_toml() == "[a.y.z]\nq = 1\n\n# before y\n\n[a.y]\ns = 3\n"
    assert Document.parse(doc.as_toml()).value == doc.value


def test_removing_every_entry_leaves_the_same_text_in_any_order():
    # Front to back, back to front or all at once: what stays is the same.
    rng = random.Random(34)
    for _ in range(300):
        source = random_source(rng)
        texts = []
        for order in (lambda keys: keys, lambda keys: keys[::-1], None):
            doc = Document.parse(source)
            if order is None:
                doc.clear()
            else:
                for key in order(list(doc.keys())):
                    del doc[key]
            texts.append(doc.as_toml())
        assert texts[0] == texts[1] == texts[2], (source, texts)


def spaced_container(rng):
    """A table, an array, an inline table or a root whose entries stand among comment lines and
    runs of blank lines, and the path of the container to empty."""
    def gap():
        return rng.choice(["", "\n", "\n\n", "# own\n", "\n# keep\n\n", "\n\n# keep\n\n\n"])

    count = rng.randrange(1, 5)
    kind = rng.randrange(4)
    if kind == 0:
        lines = "".join(f"{gap()}v{j} = {j}{rng.choice(['', ' # line'])}\n" for j in range(count))
        return (rng.choice(["", "x = 1\n", "\n"]) + "[t]\n" + lines + gap()
                + rng.choice(["", "[u]\n", "\n# end\n"])), ["t"]
    if kind == 3:
        lines = "".join(f"{gap()}v{j} = {j}\n" for j in range(count))
        return rng.choice(["", "\n", "\n\n", "# lic\n\n"]) + lines + gap(), []
    element = (lambda j: f"{j},") if kind == 1 else (lambda j: f"k{j} = {j},")
    inside = "".join(f"\n{textwrap.indent(gap(), '  ')}  {element(j)}"
                     f"{rng.choice(['', ' # line'])}" for j in range(count))
    opener, closer = ("[", "]") if kind == 1 else ("{", "}")
    return f"x = {opener}{inside}\n{textwrap.indent(gap(), '  ')}{closer}\n", ["x"]


def test_clear_keeps_the_comment_lines_that_removals_in_turn_keep():
    # Blank lines may differ (between removed entries, removals in turn keep some); the other
    # lines, comments included, do not.
    rng = random.Random(37)
    for _ in range(600):
        source, path = spaced_container(rng)
        texts = []
        for order in ("front", "back", "clear"):
            doc = Document.parse(source)
            target = walk(doc, path)
            if order == "clear":
                target.clear()
            elif hasattr(target, "keys"):
                keys = list(target.keys())
                for key in keys if order == "front" else keys[::-1]:
                    del target[key]
            else:
                for _ in range(len(target)):
                    del target[0 if order == "front" else -1]
            text = doc.as_toml()
            assert Document.parse(text).value == doc.value, (source, order, text)
            texts.append(text)
        lines = [[line for line in text.splitlines() if line.strip()] for text in texts]
        assert lines[0] == lines[1] == lines[2], (source, texts)


# ---- Random sequences of edits ----
# Every comment names what it belongs to: "# own-X" stands directly above X (or after it on its
# line, "# own-X-line"), "# keep-N" is a detached block, which no removal takes.


def tagged_source(rng):
    keep = iter(range(1000))
    out = []
    first = [True]

    def detached():
        if first[0]:
            # The file's first comment lines, a blank line after them.
            first[0] = False
            return rng.choice(["", "# licence\n\n", f"# keep-{next(keep)}\n\n"])
        return f"\n# keep-{next(keep)}\n\n" if rng.random() < 0.3 else rng.choice(["", "\n"])

    def own(name):
        # Comment lines the file starts with are the file's, not its first entry's.
        return f"# own-{name}\n" if len(out) > 0 and rng.random() < 0.5 else ""

    def line_comment(name):
        return f" # own-{name}-line" if rng.random() < 0.3 else ""

    for i in range(rng.randrange(3)):
        out.append(f"{detached()}{own(f'k{i}')}k{i} = {i}{line_comment(f'k{i}')}\n")
    for t in range(rng.randrange(1, 5)):
        if rng.random() < 0.3:
            for e in range(rng.randrange(1, 4)):
                out.append(f"{detached()}{own(f'p{t}-{e}')}[[p{t}]]\nn = {e}\n")
                if rng.random() < 0.3:
                    out.append(f"{detached()}{own(f'p{t}-{e}.sub')}[p{t}.sub]\ns = {e}\n")
        else:
            out.append(f"{detached()}{own(f't{t}')}[t{t}]\n")
            for j in range(rng.randrange(3)):
                out.append(f"{own(f't{t}.v{j}')}v{j} = {j}{line_comment(f't{t}.v{j}')}\n")
            if rng.random() < 0.4:
                out.append(f"{detached()}{own(f't{t}.s')}[t{t}.s]\nz = 1\n")
    return "".join(out)


def belongs(doc, name):
    """Whether the entry an "own-" comment names is still in the document."""
    top, _, rest = name.partition(".")
    if top.startswith("p") and "-" in top:
        key, element = top.split("-")
        if key not in doc:
            return False
        found = [t for t in doc[key].value if t.get("n") == int(element)]
        return bool(found) and (not rest or rest in found[0])
    if top not in doc:
        return False
    return not rest or rest in doc[top]


def random_step(rng, doc, added):
    """One removal or addition; what it did."""
    keys = list(doc.keys())
    tables = [k for k in keys if k.startswith("t") and hasattr(doc[k], "keys")]
    arrays = [k for k in keys if k.startswith("p") and len(doc[k]) > 0]
    choices = [f"doc['new{added}'] = {added}", f"doc['newt{added}'] = {{'a': {added}}}",
               f"doc.update({{'newu{added}': {{'b': 1}}}})"]
    if keys:
        choices += [f"del doc[{rng.choice(keys)!r}]", "doc.popitem()",
                    f"doc.pop({rng.choice(keys)!r})"]
    if tables:
        t = rng.choice(tables)
        inner = list(doc[t].keys())
        choices += [f"doc[{t!r}]['new{added}'] = {added}", f"doc[{t!r}]['newsub{added}'] = {{'c': 1}}"]
        if inner:
            choices += [f"del doc[{t!r}][{rng.choice(inner)!r}]", f"doc[{t!r}].popitem()"]
        if rng.random() < 0.2:
            choices.append(f"doc[{t!r}].clear()")
    if arrays:
        p = rng.choice(arrays)
        n = len(doc[p])
        i, j = rng.randrange(n), rng.randrange(n + 1)
        choices += [f"doc[{p!r}].pop({i})", f"del doc[{p!r}][{i}:{j}]", f"doc[{p!r}][{i}:{j}] = []",
                    f"doc[{p!r}].append({{'n': {100 + added}}})",
                    f"doc[{p!r}].insert(0, {{'n': {100 + added}}})"]
    if rng.random() < 0.05:
        choices.append("doc.clear()")
    edit = rng.choice(choices)
    exec(edit, {}, {"doc": doc})
    return edit


def test_random_sequences_of_edits_keep_every_comment_where_it_belongs():
    rng = random.Random(3434)
    for _ in range(300):
        source = tagged_source(rng)
        doc = Document.parse(source)
        assert doc.as_toml() == source
        keep = re.findall(r"# keep-\d+", source)
        own = re.findall(r"# own-([\w.-]+?)(?:-line)?\n", source)
        steps = []
        for added in range(8):
            steps.append(random_step(rng, doc, added))
            text = doc.as_toml()
            where = (source, steps, text)
            assert Document.parse(text).value == doc.value, where
            assert tomllib.loads(text) == doc.value, where
            # Detached blocks all stay, in order; an entry's own comments stay while it does.
            assert re.findall(r"# keep-\d+", text) == keep, where
            for name in own:
                assert text.count(f"# own-{name}\n") + text.count(f"# own-{name}-line\n") == (
                    source.count(f"# own-{name}\n") + source.count(f"# own-{name}-line\n")
                    if belongs(doc, name) else 0), (name, where)
            assert "\n\n\n" not in text and not text.startswith("\n"), where
            assert not text.endswith("\n\n"), where
            if source.startswith("# licence"):
                assert text.startswith("# licence\n"), where
