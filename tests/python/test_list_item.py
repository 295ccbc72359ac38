"""ListItem: the list methods and operators of arrays and arrays of tables, with layout and
comments kept, exactly the right references made stale, and every refused claim raised."""

import copy
import os
import subprocess
import sys
import threading
import tomllib

import pytest

from quorvel import Document, ListItem

STALE = "stale: the document has been modified since this reference was created"


def reads_back(doc):
    assert Document.parse(doc.as_toml()).value == doc.value


def is_stale(ref):
    try:
        ref.value
    except RuntimeError as exc:
        assert str(exc) == STALE
        return True
    return False


def iadd(lst, other):
    lst += other
    return lst


def imul(lst, n):
    lst *= n
    return lst


def breaks_after(*values):
    yield from values
    raise ValueError("the iterator broke")


ML = "a = [\n  1, # one\n  2, # two\n]\n"  # multi-line, a comment after each element
ML_NO_COMMA = "a = [\n  1, # one\n  2 # two\n]\n"
AOT = "[[a]]\nq = 1\n[a.sub]\nr = 1\n\n[[a]]\nq = 2\n\n[other]\nx = 1\n"


@pytest.mark.parametrize("source, op, written", [
    # append: the new element takes the line layout of the first; the text before "]" stays last.
    ("a = [1, 2]\n", lambda a: a.append(3), "a = [1, 2, 3]\n"),
    ("a = [\n  1,\n  2,\n]\n", lambda a: a.append(3), "a = [\n  1,\n  2,\n  3,\n]\n"),
    ("a = [\n  1,\n  2\n]\n", lambda a: a.append(3), "a = [\n  1,\n  2,\n  3\n]\n"),
    ("a = [1, 2 ]\n", lambda a: a.append(3), "a = [1, 2, 3 ]\n"),
    ("a = []\n", lambda a: a.append("s"), "a = [\"s\"]\n"),
    # A comment ending the last element's line stays with that element.
    (ML, lambda a: a.append(3), "a = [\n  1, # one\n  2, # two\n  3,\n]\n"),
    (ML_NO_COMMA, lambda a: a.append(3), "a = [\n  1, # one\n  2, # two\n  3\n]\n"),
    # A copied value brings its comment, which stays on its line without a comma after it.
    ("a = [\n  1\n]\nv = 2 # two\n", lambda a: a.append(Document.parse("v = 2 # two")["v"]),
     "a = [\n  1,\n  2 # two\n]\nv = 2 # two\n"),
    # insert, clamped as list.insert; the element that was first is spaced like the others.
    ("a = [1, 2]\n", lambda a: a.insert(0, 0), "a = [0, 1, 2]\n"),
    ("a = [\n  1,\n  2,\n]\n", lambda a: a.insert(0, 0), "a = [\n  0,\n  1,\n  2,\n]\n"),
    ("a = [1, 2]\n", lambda a: a.insert(-1, 9), "a = [1, 9, 2]\n"),
    ("a = [1, 2]\n", lambda a: a.insert(10**6, 3), "a = [1, 2, 3]\n"),
    ("a = [1, 2]\n", lambda a: a.insert(-10**6, 0), "a = [0, 1, 2]\n"),
    ("a = [1]\n", lambda a: a.insert(0, 0), "a = [0, 1]\n"),
    ("a = [1,2]\n", lambda a: a.insert(0, 0), "a = [0,1,2]\n"),
    ("a = [ 1, 2 ]\n", lambda a: a.insert(0, 0), "a = [ 0, 1, 2 ]\n"),
    ("a = [ 1 ]\n", lambda a: a.insert(0, 0), "a = [ 0, 1 ]\n"),
    ("a = [1,\n  2,\n]\n", lambda a: a.insert(0, 0), "a = [0, 1,\n  2,\n]\n"),
    ("a = [\n  # first\n  1,\n]\n", lambda a: a.insert(0, 0), "a = [\n  0,\n  # first\n  1,\n]\n"),
    # A slice assigned at the front lays out its first value as insert does.
    ("a = [1, 2]\n", lambda a: a.__setitem__(slice(0, 0), [0]), "a = [0, 1, 2]\n"),
    ("a = [1]\n", lambda a: a.__setitem__(slice(None, 0), [8, 9]), "a = [8, 9, 1]\n"),
    ("a = [\n  1,\n  2,\n]\n", lambda a: a.__setitem__(slice(0, 0), [0]),
     "a = [\n  0,\n  1,\n  2,\n]\n"),
    # extend and +=: any iterable, laid out as append lays out one element.
    ("a = [1]\n", lambda a: a.extend(x for x in (2, 3)), "a = [1, 2, 3]\n"),
    ("a = [1]\n", lambda a: iadd(a, (2, 3)), "a = [1, 2, 3]\n"),
    (ML, lambda a: a.extend([3, 4]), "a = [\n  1, # one\n  2, # two\n  3,\n  4,\n]\n"),
    # pop and remove: a removed element takes its own comment along.
    ("a = [1, 2, 3]\n", lambda a: a.pop(0), "a = [2, 3]\n"),
    ("a = [1, 2 ]\n", lambda a: a.pop(), "a = [1 ]\n"),
    ("a = [\n  1, # one\n  2, # two\n  3,\n]\n", lambda a: a.pop(1), "a = [\n  1, # one\n  3,\n]\n"),
    ("a = [\n  1, # one\n  2, # two\n  3,\n]\n", lambda a: a.remove(2), "a = [\n  1, # one\n  3,\n]\n"),
    (ML, lambda a: a.pop(), "a = [\n  1, # one\n]\n"),
    ("a = [1, 2, 1]\n", lambda a: a.remove(1), "a = [2, 1]\n"),
    # Self operands are copied before anything is claimed.
    ("a = [1, 2]\n", lambda a: a.append(a), "a = [1, 2, [1, 2]]\n"),
    ("a = [1, 2]\n", lambda a: a.append(a[0]), "a = [1, 2, 1]\n"),
    ("a = [1, 2]\n", lambda a: a.insert(1, a), "a = [1, [1, 2], 2]\n"),
    ("a = [1, 2]\n", lambda a: a.extend(a), "a = [1, 2, 1, 2]\n"),
    ("a = [1, 2]\n", lambda a: iadd(a, a), "a = [1, 2, 1, 2]\n"),
    # *=: copies carry the written form, the layout and the comment of their element.
    ("a = [1, 0x2]\n", lambda a: imul(a, 2), "a = [1, 0x2, 1, 0x2]\n"),
    ("a = [1,2]\n", lambda a: imul(a, 3), "a = [1,2, 1,2, 1,2]\n"),
    (ML, lambda a: imul(a, 2), "a = [\n  1, # one\n  2, # two\n  1, # one\n  2, # two\n]\n"),
    (ML_NO_COMMA, lambda a: imul(a, 2),
     "a = [\n  1, # one\n  2, # two\n  1, # one\n  2 # two\n]\n"),
    ("a = [\n  # first\n  1,\n]\n", lambda a: imul(a, 2),
     "a = [\n  # first\n  1,\n  # first\n  1,\n]\n"),
    ("a = [1, 2]  # keep\n", lambda a: imul(a, 1), "a = [1, 2]  # keep\n"),
    ("a = [1, 2]  # keep\n", lambda a: imul(a, 0), "a = []  # keep\n"),
    ("a = [1, 2]\n", lambda a: imul(a, -3), "a = []\n"),
    ("a = []\n", lambda a: imul(a, 2**62), "a = []\n"),  # an empty array returns at once
    # set_multiline: each element on its line, comments dropped; nothing on empty arrays.
    ("a = [1, 2]\n", lambda a: a.set_multiline(), "a = [\n    1,\n    2,\n]\n"),
    ("a = [1, # c\n 2]\n", lambda a: a.set_multiline(indent=0), "a = [\n1,\n2,\n]\n"),
    ("a = [ ]\n", lambda a: a.set_multiline(), "a = [ ]\n"),
    # Arrays of tables: headers with the blank line their neighbours have.
    ("[[a]]\nq = 1\n\n[[a]]\nq = 2\n", lambda a: a.append({"q": 3}),
     "[[a]]\nq = 1\n\n[[a]]\nq = 2\n\n[[a]]\nq = 3\n"),
    ("[[a]]\nq = 1\n[[a]]\nq = 2\n", lambda a: a.append({"q": 3}),
     "[[a]]\nq = 1\n[[a]]\nq = 2\n[[a]]\nq = 3\n"),
    ("[[a]]\nq = 1\n", lambda a: a.append({"q": 2}), "[[a]]\nq = 1\n\n[[a]]\nq = 2\n"),
    ("[[a]]\nq = 1\n", lambda a: a.insert(0, {"q": 0}), "[[a]]\nq = 0\n\n[[a]]\nq = 1\n"),
    (AOT, lambda a: a.pop(1), "[[a]]\nq = 1\n[a.sub]\nr = 1\n\n[other]\nx = 1\n"),
    (AOT, lambda a: a.remove({"q": 1, "sub": {"r": 1}}), "[[a]]\nq = 2\n\n[other]\nx = 1\n"),
    (AOT, lambda a: imul(a, 0), "a = []\n\n[other]\nx = 1\n"),
    (AOT, lambda a: a.set_multiline(), AOT),
    # An array of tables left without tables keeps its key.
    ("[[a]]\nq = 1\n", lambda a: a.pop(), "a = []\n"),
    ("[[a]]\nq = 1\n", lambda a: a.remove({"q": 1}), "a = []\n"),
])
def test_edits_keep_layout_and_read_back(source, op, written):
    doc = Document.parse(source)
    op(doc["a"])
    assert doc.as_toml() == written
    reads_back(doc)
    assert tomllib.loads(written) == doc.value  # every source is TOML 1.0, so is every result


def check(source, edit, expected):
    """The edit (code run with the document as `doc` and its array `a` as `a`) writes exactly
    `expected`, which reads back as the edited values, and still as TOML 1.0 when the source was."""
    doc = Document.parse(source)
    exec(edit, {}, {"doc": doc, "a": doc["a"]})
    assert doc.as_toml() == expected
    assert Document.parse(expected).value == doc.value
    try:
        tomllib.loads(source)
    except tomllib.TOMLDecodeError:
        return
    assert tomllib.loads(expected) == doc.value


# Slice assignment into an array laid out over lines puts each new element on a line of its own,
# indented as the others; the comment after the element before the slice stays on its line, as
# do the blank and comment lines before a replaced run. An array on one line stays on one line.
AROUND = "x = 1  # before\n{}\n[t]\ny = 2\n"  # text no edit of `a` may touch
SLICES_ON_LINES = [
    (AROUND.format("a = [\n  1,\n  2,\n]\n"), "a[1:1] = [8]",
     AROUND.format("a = [\n  1,\n  8,\n  2,\n]\n")),
    ("a = [\n  1,\n  2,\n]\n", "a[0:1] = [5, 6]", "a = [\n  5,\n  6,\n  2,\n]\n"),
    ("a = [\n  1,\n  2,\n]\n", "a[2:] = [7]", "a = [\n  1,\n  2,\n  7,\n]\n"),
    ("a = [\n    1,\n    2,\n]\n", "a[:] = [7, 8]", "a = [\n    7,\n    8,\n]\n"),
    ("a = [\n  1,  # one\n  2,\n]\n", "a[1:1] = [8]", "a = [\n  1,  # one\n  8,\n  2,\n]\n"),
    ("a = [\n  1,  # one\n  2,\n]\n", "a[1:] = [8, 9]", "a = [\n  1,  # one\n  8,\n  9,\n]\n"),
    ("a = [\n  1,\n  2  # two\n]\n", "a[2:] = [7]", "a = [\n  1,\n  2,  # two\n  7\n]\n"),
    ("a = [\n  1,\n  2\n]\nv = 5  # five\n", "a[2:] = [doc['v']]",
     "a = [\n  1,\n  2,\n  5  # five\n]\nv = 5  # five\n"),
    ("a = [\n  1,\n  2,\n]\nv = 5  # five\n", "a[1:1] = [doc['v']]",
     "a = [\n  1,\n  5,  # five\n  2,\n]\nv = 5  # five\n"),
    ("a = [\n  1,\n\n  2,\n  3,\n]\n", "a[1:2] = [9]", "a = [\n  1,\n\n  9,\n  3,\n]\n"),
    ("a = [\n  1,  # one\n\n  2,\n  3,\n]\n", "a[1:2] = [9]",
     "a = [\n  1,  # one\n\n  9,\n  3,\n]\n"),
    ("a = [\n  1,  # one\n  # about the rest\n\n  2,\n]\n", "a[1:2] = [8, 9]",
     "a = [\n  1,  # one\n  # about the rest\n\n  8,\n  9,\n]\n"),
    # A replaced element on a line of its own leaves its line to the first new one.
    ("a = [1,\n  2,\n  3,\n]\n", "a[1:2] = [9]", "a = [1,\n  9,\n  3,\n]\n"),
    ("a = [1, 2]\n", "a[1:1] = [8, 9]", "a = [1, 8, 9, 2]\n"),
    ("a = [ 1, 2 ]\n", "a[2:] = [3]", "a = [ 1, 2, 3 ]\n"),
]


@pytest.mark.parametrize("source, edit, expected", SLICES_ON_LINES)
def test_slice_assignment_follows_the_lines(source, edit, expected):
    check(source, edit, expected)


# Layouts where a slice that only adds elements lays them out as insert() and extend() do.
LAYOUTS = [
    "a = [\n  1,\n  2,\n  3,\n]\n",
    "a = [\n  1,\n  2,\n  3\n]\n",
    "a = [\n  1,  # one\n  2,  # two\n  3,  # three\n]\n",
    "a = [\n  1,  # one\n  2,  # two\n  3  # three\n]\n",
    "a = [\n  1,\n  2,  # two\n  3,\n]  # after\n",
    "a = [\n  # first\n  1,\n  2,\n\n  3,\n]\n",
    "a = [\n    1, 2,\n    3,\n]\n",
    "a = [1,\n  2,\n  3,\n]\n",
    "a = [1, 2, 3]\n",
    "a = [ 1, 2, 3 ]\n",
]
NEW = "Document.parse('v = 9  # nine')['v']"  # a value that brings its own comment
SAME_EDITS = [
    ("a.insert(0, 9)", "a[0:0] = [9]"),
    ("a.insert(1, 9)", "a[1:1] = [9]"),
    ("a.insert(3, 9)", "a[3:3] = [9]"),
    (f"a.insert(1, {NEW})", f"a[1:1] = [{NEW}]"),
    ("a.append(9)", "a[3:] = [9]"),
    (f"a.append({NEW})", f"a[3:] = [{NEW}]"),
    ("a.extend([7, 8])", "a[len(a):] = [7, 8]"),
    (f"a.extend([7, {NEW}])", f"a[3:] = [7, {NEW}]"),
    (f"a.append({NEW})", f"a.insert(3, {NEW})"),
]


@pytest.mark.parametrize("source", LAYOUTS)
@pytest.mark.parametrize("edit, same", SAME_EDITS)
def test_adding_by_slice_lays_out_as_insert_and_extend(source, edit, same):
    by_method = Document.parse(source)
    exec(edit, {"Document": Document}, {"a": by_method["a"]})
    by_slice = Document.parse(source)
    exec(same, {"Document": Document}, {"a": by_slice["a"]})
    assert by_slice.as_toml() == by_method.as_toml()
    reads_back(by_slice)
    assert tomllib.loads(by_slice.as_toml()) == by_slice.value


# An array emptied by removals keeps the line layout its elements had: the elements added to it
# stand on lines of their own again, indented as before. Every way of emptying, every way of
# adding.
EMPTYING = ["a.clear()", "del a[:]", "a[:] = []", "a *= 0", "while a: a.pop()",
            "while a: del a[0]", "a.remove(1); a.remove(2)"]
REFILLING = [
    ("a.append(7)", "a = [\n  7,\n]\n"),
    ("a.extend([7, 8])", "a = [\n  7,\n  8,\n]\n"),
    ("a += [7]", "a = [\n  7,\n]\n"),
    ("a.insert(0, 7)", "a = [\n  7,\n]\n"),
    ("a[:] = [7, 8]", "a = [\n  7,\n  8,\n]\n"),
]


@pytest.mark.parametrize("emptying", EMPTYING)
@pytest.mark.parametrize("refilling, expected", REFILLING)
def test_emptied_array_keeps_its_lines(emptying, refilling, expected):
    check("a = [\n  1,\n  2,\n]\n", f"{emptying}\n{refilling}", expected)


EMPTIED_ARRAYS = [
    ("a = [\n    1,\n    2\n]\n", "a.clear(); a.append(7)", "a = [\n    7\n]\n"),
    ("a = [\n  1\n]\n", "a.pop()", "a = [\n]\n"),
    ("a = [\n  1,  # one\n  2  # two\n]\n", "del a[:]", "a = [\n]\n"),
    # The comment lines before "]" stay there, after the new elements.
    ("a = [\n  1,  # one\n  2,\n  # end\n]\n", "a.clear(); a.append(7)",
     "a = [\n  7,\n  # end\n]\n"),
    # A new value's comment stays on its line.
    ("a = [\n  1,\n]\nv = 2  # two\n", "a.clear(); a.append(doc['v'])",
     "a = [\n  2,  # two\n]\nv = 2  # two\n"),
    # A copy of the emptied array lays out its elements as the array would.
    ("a = [\n  1,\n]\n", "a.clear(); doc['b'] = a; doc['b'].append(7)",
     "a = [\n]\nb = [\n  7,\n]\n"),
    # One line stays one line.
    ("a = [1, 2]\n", "a.clear(); a.append(7)", "a = [7]\n"),
    ("a = [ 1 ]\n", "a.pop(); a.extend([7, 8])", "a = [7, 8]\n"),
]


@pytest.mark.parametrize("source, edit, expected", EMPTIED_ARRAYS)
def test_emptied_array_keeps_its_layout(source, edit, expected):
    check(source, edit, expected)


@pytest.mark.parametrize("source, op, error, message", [
    ("a = []\n", lambda a: a.pop(), IndexError, "pop from empty array"),
    ("a = [1, 2, 3]\n", lambda a: a.pop(5), IndexError, "index out of range"),
    ("a = [1, 2, 3]\n", lambda a: a.pop(-4), IndexError, "index out of range"),
    # The index is converted as the interpreter converts it: no "argument" prefix.
    ("a = [1, 2]\n", lambda a: a.pop(1.0), TypeError, "'float' object cannot be interpreted as an integer"),
    # An element Python cannot hold stays where it is.
    ("a = [1990-12-31T23:59:60Z]\n", lambda a: a.pop(), ValueError, "second must be in 0..59"),
    ("a = [1, 2]\n", lambda a: a.remove(3), ValueError, "value not in array"),
    ("a = [1, 2]\n", lambda a: a.remove(a), ValueError, "value not in array"),
    ("a = [1, 2]\n", lambda a: a.index(1, 5, 1), ValueError, "value not in array"),
    ("a = [1, 2]\n", lambda a: a.index(1, "a"), TypeError,
     "argument 'start': 'str' object cannot be interpreted as an integer"),
    ("a = [1, 2]\n", lambda a: a.index(1, None, 2.0), TypeError,
     "argument 'stop': 'float' object cannot be interpreted as an integer"),
    ("a = [1, 2]\n", lambda a: a.append(None), TypeError,
     "argument 'value': None is not a valid TOML value (TOML has no null type)"),
    ("a = [1, 2]\n", lambda a: a.insert(1.5, 0), TypeError,
     "argument 'index': 'float' object cannot be interpreted as an integer"),
    ("a = [1, 2]\n", lambda a: a.insert(0, None), TypeError,
     "argument 'value': None is not a valid TOML value (TOML has no null type)"),
    ("a = [1, 2]\n", lambda a: a.insert(2**63, 0), OverflowError,
     "int too big to convert"),
    # Conversions inside extend and += raise unchanged; nothing is added.
    ("a = [1, 2]\n", lambda a: a.extend(5), TypeError, "'int' object is not iterable"),
    ("a = [1, 2]\n", lambda a: iadd(a, 5), TypeError, "'int' object is not iterable"),
    ("a = [1, 2]\n", lambda a: a.extend([3, None]), TypeError,
     "None is not a valid TOML value (TOML has no null type)"),
    # An iterator that fails part way: its own error, and none of what it gave is stored.
    ("a = [1, 2]\n", lambda a: a.extend(breaks_after(3)), ValueError, "the iterator broke"),
    ("a = [1, 2]\n", lambda a: iadd(a, breaks_after(3)), ValueError, "the iterator broke"),
    ("a = [1, 2]\n", lambda a: a.__setitem__(slice(0, 1), breaks_after(3)), ValueError,
     "the iterator broke"),
    ("a = [1, 2]\n", lambda a: a + (1, 2), TypeError,
     "unsupported operand type(s) for +: 'quorvel.ListItem' and 'tuple'"),
    ("a = [1, 2]\n", lambda a: a * 2.5, TypeError,
     "unsupported operand type(s) for *: 'quorvel.ListItem' and 'float'"),
    ("a = [1, 2]\n", lambda a: imul(a, 2.5), TypeError,
     "unsupported operand type(s) for *=: 'quorvel.ListItem' and 'float'"),
    ("a = [1, 2]\n", lambda a: a * a, TypeError,
     "unsupported operand type(s) for *: 'quorvel.ListItem' and 'quorvel.ListItem'"),
    # The count's own conversion errors propagate: only a non-integer answers NotImplemented.
    ("a = [1, 2]\n", lambda a: imul(a, 2**64), OverflowError, "int too big to convert"),
    ("a = [1, 2]\n", lambda a: a * 2**64, OverflowError, "int too big to convert"),
    # Too many copies: refused before anything grows.
    ("a = [1, 2]\n", lambda a: imul(a, 2**40), MemoryError, ""),
    ("a = [1, 2]\n", lambda a: imul(a, 2**62), MemoryError, ""),
    ("a = [1, 2]\n", lambda a: a * 2**40, MemoryError, ""),
    ("a = [1, 2]\n", lambda a: 2**62 * a, MemoryError, ""),
    ("a = [1, 2]\n", lambda a: a.set_multiline(indent=2**62), MemoryError, ""),
    ("a = [1, 2]\n", lambda a: a.set_multiline(indent=2**64 - 1), MemoryError, ""),  # + 1 wraps
    ("a = [1, 2]\n", lambda a: a.set_multiline(indent=-1), OverflowError,
     "can't convert negative int to unsigned"),
    ("a = [1, 2]\n", lambda a: a.set_multiline(indent=None), TypeError,
     "argument 'indent': 'NoneType' object cannot be interpreted as an integer"),
    ("a = [1, 2]\n", lambda a: a.set_multiline(2), TypeError,
     "ListItem.set_multiline() takes 0 positional arguments but 1 was given"),
    # Arrays of tables take tables only.
    (AOT, lambda a: a.append(5), TypeError,
     "cannot append integer to array of tables (expected a table/dict)"),
    (AOT, lambda a: a.insert(0, [1]), TypeError,
     "cannot append array to array of tables (expected a table/dict)"),
    (AOT, lambda a: a.extend([{"q": 3}, "s"]), TypeError,
     "cannot append string to array of tables (expected a table/dict)"),
    (AOT, lambda a: iadd(a, [{"q": 3}, 1.5]), TypeError,
     "cannot append float to array of tables (expected a table/dict)"),
    (AOT, lambda a: a + [5], TypeError, "cannot append integer to array of tables (expected a table/dict)"),
])
def test_failures_change_nothing(source, op, error, message):
    doc = Document.parse(source)
    a = doc["a"]
    with pytest.raises(error) as info:
        op(a)
    assert str(info.value) == message
    assert doc.as_toml() == source
    len(a)  # still fresh


# Runs in a process of its own whose address space is capped just above what it uses: the new
# indents of the first elements fit, those of the rest do not.
SHORT_OF_MEMORY = """
import resource, quorvel
MiB = 1 << 20
source = "a = [" + ", ".join(map(str, range(16))) + "]  # kept\\nb = 1\\n"
doc = quorvel.Document.parse(source)
a = doc["a"]
used = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status")
            if line.startswith("VmSize:"))
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (used + 256 * MiB, hard))
try:
    a.set_multiline(indent=64 * MiB)
except MemoryError:
    failed = True
else:
    failed = False
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
assert failed, "the cap let every indent through"
assert doc.as_toml() == source, "a failed set_multiline changed the text"
a.set_multiline(indent=2)
assert quorvel.Document.parse(doc.as_toml()).value == doc.value
print(doc.as_toml(), end="")
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/status")
@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer ends the process when an allocation fails")
def test_set_multiline_short_of_memory_changes_nothing():
    result = subprocess.run([sys.executable, "-c", SHORT_OF_MEMORY], capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    lines = ",\n".join("  " + str(i) for i in range(16))
    assert result.stdout == f"a = [\n{lines},\n]  # kept\nb = 1\n"


@pytest.mark.parametrize("op, result", [
    (lambda a, d: a.pop(), 30),
    (lambda a, d: a.pop(None), 30),
    (lambda a, d: a.pop(-3), 10),
    (lambda a, d: a.pop(True), 20),
    (lambda a, d: a.pop(d["i"]), 20),  # a reference by its value
    (lambda a, d: a.count(10), 1),
    (lambda a, d: a.count(d["a"][0]), 1),
    (lambda a, d: a.index(30), 2),
    (lambda a, d: a.index(20, -2), 1),
    (lambda a, d: a.index(10, -10, d["i"]), 0),
])
def test_results(op, result):
    doc = Document.parse("a = [10, 20, 30]\ni = 1\n")
    assert op(doc["a"], doc) == result
    reads_back(doc)


def test_elements_compare_by_toml_equality():
    doc = Document.parse("a = [1, 1, 1.0, 2020-01-01, [1]]\n")
    a = doc["a"]
    assert a.count(True) == 0  # booleans never equal numbers
    assert a.count(1) == 3
    assert a.count([1]) == 1 and a.count((1,)) == 0  # an array equals a list, never a tuple
    assert a.index(1.0) == 0


@pytest.mark.parametrize("op, text", [
    (lambda a: a + [3], "[1, 2, 3]"),
    (lambda a: a + ListItem.parse("[0x3, 'x']"), "[1, 2, 0x3, 'x']"),
    (lambda a: a + a, "[1, 2, 1, 2]"),
    (lambda a: [0] + a, "[0, 1, 2]"),
    (lambda a: a * 3, "[1, 2, 1, 2, 1, 2]"),
    (lambda a: 3 * a, "[1, 2, 1, 2, 1, 2]"),
    (lambda a: a * 1, "[1, 2]"),
    (lambda a: a * 0, "[]"),
    (lambda a: a * -3, "[]"),
    (lambda a: ListItem.parse("[]") * (2**63 - 1), "[]"),  # at once: nothing to copy
    (lambda a: ListItem.parse("[]") + a, "[1, 2]"),
    (lambda a: ListItem.parse("[ ]") + [1], "[1 ]"),
])
def test_operators_make_detached_copies(op, text):
    doc = Document.parse("a = [1, 2]\n")
    result = op(doc["a"])
    assert type(result) is ListItem
    assert result.as_toml() == text
    result.append(9)  # the result owns its data
    assert doc.as_toml() == "a = [1, 2]\n"


def test_operators_on_arrays_of_tables():
    doc = Document.parse(AOT)
    a = doc["a"]
    assert (a + a).value == a.value * 2
    assert (a * 2).value == a.value * 2
    assert ([{"q": 0}] + a).value == [{"q": 0}] + a.value
    assert (a + [{"q": 3}]).value == a.value + [{"q": 3}]
    assert (a * 0).value == [] and (a * 0).as_toml() == "[]"
    # An array and an array of tables: the tables become inline tables, or the reverse.
    mixed = ListItem.parse("[{ q = 0 }]")
    assert (mixed + a).value == [{"q": 0}] + a.value
    assert (a + mixed).value == a.value + [{"q": 0}]
    assert doc.as_toml() == AOT


@pytest.mark.parametrize("op", [
    lambda a: a.extend(a),
    lambda a: iadd(a, a),
    lambda a: imul(a, 2),
    lambda a: imul(a, 3),
    lambda a: a.extend([a[0], a[1]]),
    lambda a: a.append(a[0]),
    lambda a: a.insert(0, a[0]),
    lambda a: a.insert(1, a[0]),
])
def test_arrays_of_tables_with_sub_tables_grow_and_read_back_in_order(op):
    # Every copy leaves the header positions of its tables behind: kept, [[a]] with its [a.sub]
    # read back as a duplicate key, or with the tables in another order.
    source = "top = 1\n\n" + AOT
    doc = Document.parse(source)
    before = doc["a"].value
    op(doc["a"])
    reads_back(doc)
    assert len(doc["a"]) > len(before) and all(t in before for t in doc["a"].value)
    text = doc.as_toml()
    assert text.startswith("top = 1\n\n[[a]]\nq = 1\n[a.sub]\nr = 1\n")
    assert text.endswith("\n[other]\nx = 1\n")


# The first [[a]]'s sub-tables out of tree order: [a.s.t] is written after [a.u], which the walk
# meets last. A table added after that [[a]] goes after [a.s.t] (before it, it would take
# [a.s.t] for its own), and stays there when tables before it go.
OUT_OF_ORDER = "[[a]]\n[a.s]\n[a.u]\n[a.s.t]\n"
# The walk meets [a.v] last, and the writer puts it last, but without it, [a.u] is not last.
LAST_BY_CHANCE = "[[a]]\n[a.s.t]\n[a.u]\n[a.s]\n[a.v]\n"
ADDED_AFTER_SUB_TABLES = [
    (OUT_OF_ORDER, "a.append({'n': 1})", OUT_OF_ORDER + "\n[[a]]\nn = 1\n"),
    (OUT_OF_ORDER, "a.insert(1, {'n': 1})", OUT_OF_ORDER + "\n[[a]]\nn = 1\n"),
    (OUT_OF_ORDER, "a[1:] = [{'n': 1}]", OUT_OF_ORDER + "\n[[a]]\nn = 1\n"),
    (OUT_OF_ORDER, "a += [{'n': 1}]", OUT_OF_ORDER + "\n[[a]]\nn = 1\n"),
    (OUT_OF_ORDER, "a.extend([{'n': 1}, {'n': 2}])",
     OUT_OF_ORDER + "\n[[a]]\nn = 1\n\n[[a]]\nn = 2\n"),
    (OUT_OF_ORDER, "a *= 2", OUT_OF_ORDER + "\n[[a]]\n[a.s]\n[a.s.t]\n[a.u]\n"),
    (OUT_OF_ORDER, "a.extend([{'n': 1}, {'n': 2}]); del a[1]", OUT_OF_ORDER + "\n[[a]]\nn = 2\n"),
    (OUT_OF_ORDER, "a.append({'n': 1}); a.append({'n': 2}); del a[1]",
     OUT_OF_ORDER + "\n[[a]]\nn = 2\n"),
    (LAST_BY_CHANCE, "a.append({'n': 1}); del a[0]['v']",
     "[[a]]\n[a.s.t]\n[a.u]\n[a.s]\n\n[[a]]\nn = 1\n"),
    # [b] has no position: it is written after the table the walk meets before it, [a.u], and
    # after the new [[a]] once the walk meets that one before it.
    (OUT_OF_ORDER, "doc['b'] = {}; a.append({'n': 1})",
     OUT_OF_ORDER + "\n[[a]]\nn = 1\n\n[b]\n"),
    # Put before an [[a]] whose position it takes, it stays next to that one, after [x].
    ("[[a]]\n[a.s]\n[x]\n[[a]]\nm = 1\n", "a.insert(1, {'n': 1}); del a[0]",
     "[x]\n[[a]]\nn = 1\n[[a]]\nm = 1\n"),
]


@pytest.mark.parametrize("copied", [False, True])
@pytest.mark.parametrize("source, edit, expected", ADDED_AFTER_SUB_TABLES)
def test_a_table_added_to_an_array_of_tables_follows_all_tables_of_the_one_before(
        source, edit, expected, copied):
    # A copy learns the order of its tables only when an edit needs it.
    doc = copy.copy(Document.parse(source)) if copied else Document.parse(source)
    exec(edit, {}, {"a": doc["a"], "doc": doc})
    assert doc.as_toml() == expected
    reads_back(doc)


OPS_ON_TEN_TWENTY_THIRTY = [
    # (operation, indices made stale, whether another reference to the array goes stale)
    (lambda a: a.pop(0), {0, 1, 2}, False),
    (lambda a: a.pop(), {2}, False),
    (lambda a: a.pop(1), {1, 2}, False),
    (lambda a: a.remove(20), {1, 2}, False),
    (lambda a: a.remove(30), {2}, False),
    (lambda a: a.insert(0, 5), {0, 1, 2}, False),
    (lambda a: a.insert(2, 5), {2}, False),
    (lambda a: a.insert(3, 5), set(), False),
    (lambda a: a.insert(10**6, 5), set(), False),
    (lambda a: a.append(5), set(), False),
    (lambda a: a.extend([5, 6]), set(), False),
    (lambda a: iadd(a, [5]), set(), False),
    (lambda a: imul(a, 2), set(), False),
    (lambda a: imul(a, 1), set(), False),
    (lambda a: imul(a, 0), {0, 1, 2}, True),
    (lambda a: a.set_multiline(), set(), False),
    (lambda a: a + [1], set(), False),
    (lambda a: a * 2, set(), False),
    (lambda a: (a.count(1), a.index(10)), set(), False),
]


@pytest.mark.parametrize("op, stale, other_stale", OPS_ON_TEN_TWENTY_THIRTY)
def test_which_references_go_stale(op, stale, other_stale):
    doc = Document.parse("a = [10, 20, 30]\nb = 1\n")
    a = doc["a"]
    elements = [a[0], a[1], a[2]]
    other = doc["a"]
    unrelated = doc["b"]
    op(a)
    assert {i for i, r in enumerate(elements) if is_stale(r)} == stale
    assert not is_stale(a)  # the receiver works on
    assert is_stale(other) is other_stale
    assert not is_stale(unrelated)
    reads_back(doc)


def test_stale_receiver():
    doc = Document.parse("a = [1, 2]\n")
    a = doc["a"]
    doc["a"] = [3]
    for op in (lambda: a.append(1), lambda: a.pop(), lambda: a.count(1), lambda: a.extend([1]),
               lambda: a + [1], lambda: a * 2, lambda: imul(a, 2), lambda: a.set_multiline()):
        with pytest.raises(RuntimeError, match="^stale: "):
            op()
    assert imul(a, 1) is a  # n = 1 touches nothing, the freshness test included
    assert doc.as_toml() == "a = [3]\n"


def test_inplace_operators_keep_the_name_bound():
    doc = Document.parse("a = [1]\nn = 3\n")
    a = doc["a"]
    b = a
    b += [2]
    assert b is a
    b *= doc["n"]  # a reference holding an integer counts
    assert b is a
    assert doc.as_toml() == "a = [1, 2, 1, 2, 1, 2]\nn = 3\n"
    doc["a"] += [7]  # through the document: stored back at its own place
    assert doc["a"].value == [1, 2, 1, 2, 1, 2, 7]
    reads_back(doc)


def test_refused_claims_raise_and_never_answer_notimplemented():
    doc = Document.parse("a = [1, 2]\n")
    a = doc["a"]
    seen = []

    def attempt(op):
        try:
            op()
        except RuntimeError as exc:
            seen.append(str(exc))

    class Index:
        # Runs while pop holds the receiver exclusively.
        def __index__(self):
            name = a
            attempt(lambda: a * 2)
            attempt(lambda: a + [1])
            attempt(lambda: [1] + a)
            attempt(lambda: a.append(1))
            attempt(lambda: imul(name, 2))
            assert name is a  # not rebound to a detached repetition
            return 0

    assert a.pop(Index()) == 1
    assert seen == ["Already mutably borrowed"] * 3 + ["Already borrowed"] * 2
    assert doc.as_toml() == "a = [2]\n"
    reads_back(doc)


def test_a_subscript_is_read_before_its_receiver_is_claimed():
    # As for a get or a store, a key's __index__ may read the array whose element goes; a claim
    # it met would otherwise end as an unusable subscript.
    doc = Document.parse("a = [1, 2, 3]\n")
    a = doc["a"]

    class Index:
        def __index__(self):
            return len(a.value) - 2

    assert a[Index()] == 2
    a[Index()] = 5
    del a[Index()]
    assert doc.as_toml() == "a = [1, 3]\n"
    reads_back(doc)


def test_count_conversion_errors_propagate():
    doc = Document.parse("a = [1, 2]\nn = 2\n")
    a = doc["a"]
    n = doc["n"]
    doc["n"] = 3

    class Count:
        def __index__(self):
            return n.value  # stale

    for op in (lambda: imul(a, Count()), lambda: a * Count(), lambda: Count() * a):
        with pytest.raises(RuntimeError, match="^stale: "):
            op()
    assert doc["a"].value == [1, 2]


def test_the_search_of_remove_may_read_the_document():
    doc = Document.parse("a = [1, 2, 3]\nn = 2\n")

    class Two:
        def __eq__(self, other):
            return other == doc["n"].value

    assert doc["a"].count(Two()) == 1
    assert doc["a"].index(Two()) == 1
    doc["a"].remove(Two())
    assert doc.as_toml() == "a = [1, 3]\nn = 2\n"
    reads_back(doc)


def test_references_into_the_document_are_copied_before_the_claim():
    doc = Document.parse("a = [1, 2]\nt = { x = 1 }\nb = [0x3]\n")
    a = doc["a"]
    a.append(doc["t"])
    a.insert(0, doc["b"][0])
    a.extend([doc["b"], a[1]])
    assert doc.as_toml() == "a = [0x3, 1, 2, { x = 1 }, [0x3], 1]\nt = { x = 1 }\nb = [0x3]\n"
    reads_back(doc)


def race_rounds(rounds, source, ops, check):
    """Per round: a new document parsed from `source`, then each op given its own reference to
    the array `a` and the round's signal, all on threads of their own at once, each op retried
    while a claim is refused; `check(doc)` tests the result."""
    start = threading.Barrier(len(ops) + 1)
    done = threading.Barrier(len(ops) + 1)
    refs = [None] * len(ops)
    signal = [None]
    errors = []

    def worker(index, op):
        try:
            for _ in range(rounds):
                start.wait()
                while True:
                    try:
                        op(refs[index], signal[0])
                        break
                    except RuntimeError as exc:
                        if str(exc) not in ("Already borrowed", "Already mutably borrowed"):
                            raise
                done.wait()
        except BaseException as exc:  # noqa: BLE001 - collected for the assertion
            errors.append(exc)
            start.abort()
            done.abort()

    threads = [threading.Thread(target=worker, args=item) for item in enumerate(ops)]
    for t in threads:
        t.start()
    try:
        for _ in range(rounds):
            doc = Document.parse(source)
            refs[:] = [doc["a"] for _ in ops]
            signal[0] = Signal()
            start.wait()
            done.wait()
            check(doc)
    except threading.BrokenBarrierError:
        pass  # a worker failed: its error is reported below
    except BaseException:
        start.abort()
        done.abort()
        raise
    finally:
        for t in threads:
            t.join()
    assert not errors, errors


class Signal:
    """Set by the op under test once it is inside its read; the other ops wait for it, then
    retry their edit while it is refused, so that each tries again the moment the read ends."""

    def __init__(self):
        self.up = False

    def wait(self):
        while not self.up:
            pass


class Count:
    def __init__(self, signal, n):
        self.signal, self.n = signal, n

    def __index__(self):
        self.signal.up = True
        return self.n


def test_imul_copies_and_writes_under_one_claim():
    # However the edits interleave, the array doubles at one moment: of k appends, j come
    # before it. A copy taken before an append and written after it breaks the pattern.
    n, k = 2000, 4

    def check(doc):
        value = doc["a"].value
        assert any(value == ([0] * n + [1] * j) * 2 + [1] * (k - j) for j in range(k + 1))
        reads_back(doc)

    def append(a, signal):
        signal.wait()
        a.append(1)

    race_rounds(
        100,
        "a = [%s]\n" % ", ".join(["0"] * n),
        [lambda a, signal: imul(a, Count(signal, 2))] + [append] * k,
        check,
    )


class SlowOne:
    """Equal to 1 only, and slow to say so: the search lasts while the other threads retry."""

    def __init__(self, signal):
        self.signal = signal

    def __eq__(self, other):
        self.signal.up = True
        sum(range(200))
        return other == 1


def test_remove_never_removes_an_element_it_did_not_find_equal():
    # An insertion at the front between the search and the removal shifts the found element.
    k = 4

    def check(doc):
        assert doc["a"].value == [0] * (20 + k)
        reads_back(doc)

    def insert(a, signal):
        signal.wait()
        a.insert(0, 0)

    race_rounds(
        100,
        "a = [%s1]\n" % ("0, " * 20),
        [lambda a, signal: a.remove(SlowOne(signal))] + [insert] * k,
        check,
    )
