"""The shared TOML compliance sample, through Python: values, round trips and rejections."""

import datetime as dt
import json
import math
import os
import pathlib
import re

import pytest

from quorvel import Document

ROOT = pathlib.Path(
    os.environ.get("QUORVEL_SHARED_DIR") or pathlib.Path(__file__).resolve().parents[2] / ".." / "shared"
) / "toml-test"

CASES = ROOT.joinpath("files").read_text().split() if ROOT.joinpath("files").is_file() else []
VALID = [c for c in CASES if c.startswith("valid/") and c.endswith(".toml")]
INVALID = [c for c in CASES if c.startswith("invalid/") and c.endswith(".toml")]

pytestmark = pytest.mark.skipif(not CASES, reason=f"no compliance suite at {ROOT}")

DATETIME = re.compile(
    r"(?:(\d{4})-(\d\d)-(\d\d))?[Tt ]?(?:(\d\d):(\d\d)(?::(\d\d)(?:\.(\d+))?)?)?([Zz]|[+-]\d\d:\d\d)?$"
)


# A table named by several lines keeps the spelling of the line that first named it.
FIRST_SPELLING_KEPT = {
    "valid/key/dotted-01.toml",
    "valid/key/dotted-02.toml",
    "valid/spec-1.1.0/common-7.toml",
    "valid/table/with-single-quotes.toml",
}


def expected_datetime(text):
    y, mo, d, h, mi, s, frac, off = DATETIME.match(text).groups()
    micro = int((frac or "0")[:6].ljust(6, "0"))
    tz = None
    if off:
        if off in "Zz":
            tz = dt.timezone.utc
        else:
            sign = -1 if off[0] == "-" else 1
            tz = dt.timezone(sign * dt.timedelta(hours=int(off[1:3]), minutes=int(off[4:6])))
    if y is None:
        return dt.time(int(h), int(mi), int(s or 0), micro)
    if h is None:
        return dt.date(int(y), int(mo), int(d))
    return dt.datetime(int(y), int(mo), int(d), int(h), int(mi), int(s or 0), micro, tzinfo=tz)


def untag(node):
    if isinstance(node, list):
        return [untag(v) for v in node]
    if set(node) == {"type", "value"} and isinstance(node["value"], str):
        kind, text = node["type"], node["value"]
        if kind == "string":
            return text
        if kind == "integer":
            return int(text)
        if kind == "float":
            return float(text)
        if kind == "bool":
            return text == "true"
        return expected_datetime(text)
    return {k: untag(v) for k, v in node.items()}


def same(got, want):
    if isinstance(want, float):
        return type(got) is float and (math.isnan(got) and math.isnan(want) or got == want)
    if isinstance(want, dict):
        return type(got) is dict and got.keys() == want.keys() and all(same(got[k], want[k]) for k in want)
    if isinstance(want, list):
        return type(got) is list and len(got) == len(want) and all(map(same, got, want))
    return type(got) is type(want) and got == want


@pytest.mark.parametrize("case", VALID)
def test_valid(case):
    raw = ROOT.joinpath(case).read_bytes()
    text = raw.decode("utf-8")
    doc = Document.parse(text)
    want = untag(json.loads(ROOT.joinpath(case).with_suffix(".json").read_text(encoding="utf-8")))
    assert same(doc.value, want)
    # Layout comes back as read, a last line without a line feed included: carriage returns
    # outside written values are dropped, the byte-order mark belongs to no node.
    out = doc.as_toml()
    text = text.removeprefix("\ufeff")
    lf = text.replace("\r\n", "\n")
    if case not in FIRST_SPELLING_KEPT and "\r" not in text:
        assert out == text
    elif "\r" in text:
        assert out.replace("\r", "") == lf.replace("\r", "")
    again = Document.parse(out)
    assert same(again.value, want)
    assert again.as_toml() == out


@pytest.mark.parametrize("case", INVALID)
def test_invalid(case):
    raw = ROOT.joinpath(case).read_bytes()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        pytest.skip("not UTF-8: cannot be given as a str")
    with pytest.raises(ValueError) as info:
        Document.parse(text)
    message = str(info.value)
    assert message.startswith("TOML parse error at line ")
