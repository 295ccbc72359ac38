"""Documents built from Python values read back as those values, directly and through their text."""

import datetime as dt

from hypothesis import given, settings, strategies as st

from quorvel import Document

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
