"""Random edits of documents whose tables the writer puts in an order of their own: headers out of
tree order, implicit tables, dotted tables with tables below them (and, after an edit, without
lines), arrays of tables with sub-tables, comment lines at the end and blank lines at the start.
After every edit the text reads back to the document's value; a Debug build also checks the
document's written order each time an edit uses it, which finds an answer the order keeps that
an edit left stale.

QUORVEL_ORDER_EXAMPLES sets the number of documents, each with its own edits, for a long run."""

import copy
import os

from hypothesis import HealthCheck, given, settings, strategies as st

from quorvel import DictItem, Document, ListItem

EXAMPLES = int(os.environ.get("QUORVEL_ORDER_EXAMPLES", "1000"))
MAX_DEPTH = 2  # below the root: small documents, whose tables edits meet again and again


class Headers:
    """The headers of a text being made, each with its body lines and the headers it follows."""

    def __init__(self):
        self.headers = []  # (header line, body lines, indices of the headers it follows)

    def add(self, line, follows):
        self.headers.append((line, [], set(follows)))
        return len(self.headers) - 1


def table_body(draw, headers, path, lines, depth, follows):
    """The entries of the table at `path`: its key/value lines appended to `lines` (None for an
    implicit table, which has none), its tables below as headers that follow those of `follows`.
    The indices of the headers made."""
    made = []
    if lines is not None:
        lines += [f"{name} = {draw(st.integers(0, 9))}"
                  for name in draw(st.sets(st.sampled_from("xy"), max_size=1))]
        if draw(st.integers(0, 3)) == 0:
            # A dotted table, maybe with a sub-table, which follows the header of these lines.
            lines.append("n.x = 1")
            if draw(st.booleans()):
                lines.append("n.m.z = 2")
            if depth < MAX_DEPTH and draw(st.booleans()):
                made += table(draw, headers, path + ["n", "s"], depth + 1, follows, False)
    if depth < MAX_DEPTH:
        for name in draw(st.sets(st.sampled_from("ab"), max_size=2)):
            made += table(draw, headers, path + [name], depth + 1, follows, True)
        if draw(st.integers(0, 2)) == 0:
            # An array of tables: each after the one before it and that one's tables.
            for _ in range(draw(st.integers(1, 3))):
                own = headers.add(f"[[{'.'.join(path + ['p'])}]]", follows + made)
                made += [own] + table_body(draw, headers, path + ["p"],
                                           headers.headers[own][1], depth + 1,
                                           follows + made + [own])
    return made


def table(draw, headers, path, depth, follows, may_be_implicit):
    """A table with a header, or an implicit one when a table below it has one."""
    if may_be_implicit and draw(st.booleans()):
        made = table_body(draw, headers, path, None, depth, follows)
        if made:
            return made
    own = headers.add(f"[{'.'.join(path)}]", follows)
    return [own] + table_body(draw, headers, path, headers.headers[own][1], depth,
                              follows + [own])


@st.composite
def documents(draw):
    headers = Headers()
    root = []
    table_body(draw, headers, [], root, 0, [])
    # The headers in any order a text may have them: each after those it follows. Shrinking
    # draws the first that may come, which is the tree's order.
    order, left = [], list(range(len(headers.headers)))
    while left:
        ready = [h for h in left if headers.headers[h][2] <= set(order)]
        order.append(ready[draw(st.integers(0, len(ready) - 1))])
        left.remove(order[-1])
    text = draw(st.sampled_from(["", "\n", "\n\n"])) + "".join(f"{line}\n" for line in root)
    for h in order:
        line, body, _ = headers.headers[h]
        text += draw(st.sampled_from(["", "", "\n", "# c\n", "\n# c\n"])) + line + "\n"
        text += "".join(f"{line}\n" for line in body)
    return text + draw(st.sampled_from(["", "# end\n", "\n# end\n", "# end\n\n# eof\n"]))


def items(doc):
    """(code, item) for the document and every table and array in it."""
    found = [("doc", doc)]
    for code, item in found:
        if item is doc or isinstance(item, DictItem):
            children = [(f"{code}[{key!r}]", item[key]) for key in item.keys()]
        elif all(isinstance(v, dict) for v in item.value):
            children = [(f"{code}[{i}]", item[i]) for i in range(len(item))]
        else:
            continue
        found += [(c, child) for c, child in children if isinstance(child, (DictItem, ListItem))]
    return found


def writes_a_line(value):
    """Whether an entry of this value is written as a key/value line (an inline table or dotted
    keys aside): all but tables and arrays of tables."""
    return not (isinstance(value, dict) or value and isinstance(value, list)
                and all(isinstance(v, dict) for v in value))


KEYS = st.sampled_from(["a", "b", "n", "p", "x", "s"])
TABLES = st.sampled_from(["{}", "{'s': {}}", "{'s': {'x': 1}}", "{'x': 1}"])
ARRAYS = st.sampled_from(["[{}]", "[{'x': 1}]", "[{'s': {}}, {}]"])
# Removals and additions of tables, references and `implicit` weigh double: the stale answers
# are found after a few of them on the same tables.
KINDS = st.sampled_from(["remove", "remove", "tables", "tables", "value", "reference",
                         "reference", "slice", "implicit", "implicit", "copy"])


@st.composite
def edit(draw, doc, focus):
    """The code of one edit of `doc`: a removal, tables or a value stored (over an entry or as a
    new one), a reference into the document stored elsewhere (a copy of what it names), a slice
    of an array of tables assigned, `implicit` set, or the document copied. `focus` holds the
    table the edit before changed, which this one often changes again."""
    found = items(doc)
    tables = [code for code, item in found if item is doc or isinstance(item, DictItem)]
    arrays = [(code, len(item)) for code, item in found if isinstance(item, ListItem)
              and len(item) > 0 and all(isinstance(v, dict) for v in item.value)]
    kind = draw(KINDS)
    near = focus[0] in tables and draw(st.booleans())
    t = focus[0] if near else draw(st.sampled_from(tables))
    above = t[:t.rindex("[")] if t != "doc" else None
    if kind == "remove" and near and above in tables and draw(st.booleans()):
        # An entry beside the table in focus goes, often written next to it: what is known of
        # the table is asked, and the focus stays on it.
        t = above
    else:
        focus[0] = t
    keys = list(eval(t, {}, {"doc": doc}).keys())
    key = draw(st.sampled_from(keys) | KEYS if keys else KEYS)
    a, n = draw(st.sampled_from(arrays)) if arrays else (None, 0)
    i, j = draw(st.integers(0, n)), draw(st.integers(0, n))
    if kind == "remove":
        choices = [f"del {t}[{key!r}]", f"{t}.pop({key!r})", f"{t}.popitem()", f"{t}.clear()"]
        if a is not None:
            last = min(i, n - 1)
            choices += [f"del {a}[{last}]", f"{a}.pop({last})", f"del {a}[{i}:{j}]",
                        f"del {a}[::2]", f"{a}.remove({a}[{last}].value)", f"{a}.clear()"]
        return draw(st.sampled_from(choices))
    if kind == "tables":
        new = draw(TABLES | ARRAYS)
        choices = [f"{t}[{key!r}] = {new}", f"{t}.setdefault({key!r}, {new})",
                   f"{t}.update({{{key!r}: {new}}})"]
        if a is not None:
            choices += [f"{a}.append({draw(TABLES)})", f"{a}.insert({i}, {draw(TABLES)})",
                        f"{a}.extend([{draw(TABLES)}, {draw(TABLES)}])"]
        return draw(st.sampled_from(choices))
    if kind == "reference" and len(doc.as_toml()) < 1000:
        # Tables as often as anything else.
        source = st.sampled_from(tables) | st.sampled_from([code for code, _ in found])
        return f"{t}[{key!r}] = {draw(source)}"
    if kind == "slice" and a is not None:
        if n > 1 and draw(st.booleans()):
            return f"{a}[::2] = [{', '.join(['{}'] * len(range(0, n, 2)))}]"
        return f"{a}[{i}:{j}] = [{', '.join(draw(st.lists(TABLES, max_size=3)))}]"
    if kind == "implicit":
        # Set on a table without lines of its own, where it changes what is written.
        bare = [code for code, item in found if isinstance(item, DictItem)
                and not any(writes_a_line(v) for v in item.value.values())]
        if bare:
            t = focus[0] = t if t in bare else draw(st.sampled_from(bare))
            return f"{t}.implicit = {draw(st.booleans())}"
    if kind == "copy":
        # A copy learns the order of its tables only when an edit needs it.
        return "doc = copy.copy(doc)"
    return f"{t}[{key!r}] = {draw(st.sampled_from(['1', '[]']))}"


def run(doc, step):
    """The document after the edit `step` (code run with the document as `doc`), and the step as
    it ran: an edit refused (popitem() of an empty table, a value put in an array of tables)
    changes nothing."""
    names = {"doc": doc, "copy": copy}
    try:
        exec(step, {}, names)
    except (KeyError, IndexError, TypeError) as refused:
        return doc, f"# {step}: {type(refused).__name__}"
    return names["doc"], step


@settings(max_examples=EXAMPLES, deadline=None, suppress_health_check=list(HealthCheck))
@given(text=documents(), data=st.data())
def test_edits_keep_the_text_readable_as_the_value(text, data):
    doc = Document.parse(text)
    assert doc.as_toml() == text
    # Some dotted tables (n, and m in n) left without lines: tables stored over their values.
    edits = [f"{code}[{key!r}] = {{}}" for code, item in items(doc)
             if code.endswith(("['n']", "['m']")) and data.draw(st.booleans())
             for key, value in item.value.items() if not isinstance(value, dict)]
    focus = [None]
    edits += [None] * data.draw(st.integers(1, 20))
    steps = []
    for step in edits:
        step = step if step is not None else data.draw(edit(doc, focus))
        try:
            doc, done = run(doc, step)
            written = doc.as_toml()
        except BaseException as failure:
            # The internal failure is no Exception, which Hypothesis would let through unshrunk.
            if type(failure).__name__ != "InternalFailure":
                raise
            raise AssertionError((text, steps, step)) from failure
        steps.append(done)
        assert Document.parse(written).value == doc.value, (text, steps, written)
