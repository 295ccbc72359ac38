"""Random edits through the whole API against a plain Python model: after every step the document
holds the model's value and its text reads back to that value."""

import copy

from hypothesis import HealthCheck, assume, settings, strategies as st
from hypothesis.stateful import RuleBasedStateMachine, initialize, invariant, rule

from quorvel import Document

keys = st.text(alphabet="abcxyz-_ .é", min_size=1, max_size=4)
scalars = st.one_of(
    st.booleans(),
    st.integers(min_value=-(2**63), max_value=2**63 - 1),
    st.floats(allow_nan=False),
    st.text(max_size=6),
    st.dates(),
)
values = st.recursive(
    scalars,
    lambda inner: st.one_of(st.lists(inner, max_size=3), st.dictionaries(keys, inner, max_size=3)),
    max_leaves=6,
)
tables = st.dictionaries(keys, values, max_size=3)

TEXT = """\
# a commented document
title = "t"   # inline
nums = [
  1, # one
  2,
]

[server]
# the port
port = 8080
tags = ["a", 'b']
pool = { min = 1, max = 2 }

[[workers]]
id = 1

[[workers]]
id = 2
"""


def containers(value, path=()):
    """Every (path, container) pair of a model value, the root first."""
    found = [(path, value)]
    items = value.items() if isinstance(value, dict) else enumerate(value)
    for key, child in items:
        if isinstance(child, (dict, list)):
            found.extend(containers(child, path + (key,)))
    return found


def at(root, path):
    for key in path:
        root = root[key]
    return root


class Edits(RuleBasedStateMachine):
    @initialize(data=tables, parsed=st.booleans())
    def start(self, data, parsed):
        self.doc = Document.parse(TEXT) if parsed else Document(data)
        if parsed:
            self.doc.update(data)
        self.model = self.doc.value

    def pick(self, draw, kind):
        choices = [(p, c) for p, c in containers(self.model) if isinstance(c, kind)]
        assume(choices)
        return draw(st.sampled_from(choices))

    def attempt(self, edit, change):
        """Runs `edit` on the document; when it is refused (a value of the wrong kind for an
        array of tables), the document must be as it was and the model stays."""
        before = self.doc.as_toml()
        try:
            result = edit()
        except TypeError as exc:
            assert "array of tables" in str(exc) or "does not support" in str(exc), exc
            assert self.doc.as_toml() == before
            return
        change(result)

    @rule(data=st.data(), key=keys, value=values)
    def set_key(self, data, key, value):
        path, table = self.pick(data.draw, dict)
        self.attempt(lambda: at(self.doc, path).__setitem__(key, value),
                     lambda _: table.__setitem__(key, value))

    @rule(data=st.data())
    def delete_key(self, data):
        path, table = self.pick(data.draw, dict)
        if table:
            key = data.draw(st.sampled_from(sorted(table)))
            del at(self.doc, path)[key]
            del table[key]

    @rule(data=st.data(), value=values)
    def set_element(self, data, value):
        path, array = self.pick(data.draw, list)
        if array:
            i = data.draw(st.integers(-len(array), len(array) - 1))
            self.attempt(lambda: at(self.doc, path).__setitem__(i, value),
                         lambda _: array.__setitem__(i, value))

    @rule(data=st.data(), new=st.lists(values, max_size=3))
    def slice_edit(self, data, new):
        path, array = self.pick(data.draw, list)
        start = data.draw(st.integers(-4, 4))
        stop = data.draw(st.integers(-4, 4))
        step = data.draw(st.sampled_from([None, 1, 2, -1]))
        s = slice(start, stop, step)
        if step not in (None, 1) and len(range(*s.indices(len(array)))) != len(new):
            return
        self.attempt(lambda: at(self.doc, path).__setitem__(s, new),
                     lambda _: array.__setitem__(s, new))

    @rule(data=st.data())
    def delete_slice(self, data):
        path, array = self.pick(data.draw, list)
        s = slice(data.draw(st.integers(-4, 4)), data.draw(st.integers(-4, 4)),
                  data.draw(st.sampled_from([None, 2, -1])))
        del at(self.doc, path)[s]
        del array[s]

    @rule(data=st.data(), value=values)
    def append(self, data, value):
        path, array = self.pick(data.draw, list)
        self.attempt(lambda: at(self.doc, path).append(value), lambda _: array.append(value))

    @rule(data=st.data(), value=values, i=st.integers(-5, 5))
    def insert(self, data, value, i):
        path, array = self.pick(data.draw, list)
        self.attempt(lambda: at(self.doc, path).insert(i, value), lambda _: array.insert(i, value))

    @rule(data=st.data())
    def pop_element(self, data):
        path, array = self.pick(data.draw, list)
        if array:
            i = data.draw(st.integers(-len(array), len(array) - 1))
            assert at(self.doc, path).pop(i) == array.pop(i)

    @rule(data=st.data(), n=st.integers(0, 2))
    def repeat(self, data, n):
        path, array = self.pick(data.draw, list)
        ref = at(self.doc, path)
        ref *= n
        # Each copy a copy of its own (deepcopy of `array * n` would share them again).
        array[:] = [copy.deepcopy(x) for _ in range(n) for x in array]

    @rule(data=st.data(), other=tables, kw=st.dictionaries(st.from_regex(r"[a-z]{1,3}", fullmatch=True), scalars, max_size=2))
    def update(self, data, other, kw):
        path, table = self.pick(data.draw, dict)
        target = at(self.doc, path)
        target.update(other, **kw)
        table.update(other, **kw)

    @rule(data=st.data(), key=keys, value=values)
    def setdefault(self, data, key, value):
        path, table = self.pick(data.draw, dict)
        got = at(self.doc, path).setdefault(key, value)
        assert got.value == table.setdefault(key, value)

    @rule(data=st.data())
    def pop_key(self, data):
        path, table = self.pick(data.draw, dict)
        if table:
            key = data.draw(st.sampled_from(sorted(table)))
            assert at(self.doc, path).pop(key) == table.pop(key)

    @rule(data=st.data())
    def popitem(self, data):
        path, table = self.pick(data.draw, dict)
        if table:
            assert at(self.doc, path).popitem() == table.popitem()

    @rule(data=st.data())
    def clear(self, data):
        path, container = self.pick(data.draw, (dict, list))
        if path:
            at(self.doc, path).clear()
            container.clear()

    @rule(data=st.data(), comment=st.sampled_from(["# note", "# a\n# b", None]))
    def comment(self, data, comment):
        path, _ = self.pick(data.draw, (dict, list))
        if path:
            target = at(self.doc, path)
            try:
                target.comment = comment
            except ValueError as exc:
                assert "implicit table" in str(exc)
            try:
                target.inline_comment = comment if comment != "# a\n# b" else "# x"
            except TypeError as exc:
                assert "does not support comments" in str(exc)
            except ValueError as exc:
                assert "has no header line" in str(exc)

    @rule(data=st.data())
    def fmt(self, data):
        path, _ = self.pick(data.draw, (dict, list))
        (at(self.doc, path) if path else self.doc).fmt()

    @rule()
    def copy(self):
        self.doc = copy.copy(self.doc)

    @invariant()
    def holds_the_model_and_reads_back(self):
        if hasattr(self, "doc"):
            assert self.doc.value == self.model
            assert Document.parse(self.doc.as_toml()).value == self.model
            # Tables keep their count of entries across edits instead of walking them: it must
            # still be the model's.
            for path, container in containers(self.model):
                assert len(at(self.doc, path) if path else self.doc) == len(container), path


Edits.TestCase.settings = settings(max_examples=60, stateful_step_count=30, deadline=None,
                                   suppress_health_check=[HealthCheck.too_slow])
test_edits = Edits.TestCase
