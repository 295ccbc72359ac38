"""ScalarItem in Python expressions: arithmetic, comparisons, conversions, format, hash and
attribute access on the value a reference names now, with the document never changed."""

import datetime
import math
import operator
import threading
import time

import pytest

from builds import needs_parallel_threads
from quorvel import Document, ScalarItem

STALE = "stale: the document has been modified since this reference was created"
CLAIM_REFUSED = ("Already borrowed", "Already mutably borrowed")

TEXT = """\
port = 8080  # the service
n = 3
m = 5
i = 1
zero = 0
neg = -7
hex = 0x1F
f = 1.5
pi = 3.14159
nan = nan
name = 'abc'
x = "b"
s = "12"
empty = ""
yes = true
when = 1979-05-27
a = [1, 2, 3, 4]
"""


@pytest.fixture
def doc():
    # Every operation leaves the text as it was and stamps nothing: a reference taken before is
    # still fresh after the test.
    d = Document.parse(TEXT)
    witness = d["port"]
    yield d
    assert d.as_toml() == TEXT
    assert witness.value == 8080


def outcome(call):
    """What a call gives: its result with the result's type, or its exception's type and text."""
    try:
        result = call()
    except Exception as exc:  # noqa: BLE001 - compared with the plain value's outcome
        return type(exc), str(exc)
    if isinstance(result, float) and result != result:
        result = "nan"  # two NaNs never compare equal
    return "ok", type(result), result


def string_formatting(op, left):
    # str's own % runs before the reference's and takes the reference for a mapping of names (it
    # has subscripts): that is string formatting, not an operation of the two values.
    return op is operator.mod and isinstance(left, str)


PLAIN = Document.parse(TEXT).value

BINARY = [operator.add, operator.sub, operator.mul, operator.truediv, operator.floordiv,
          operator.mod, pow]
KEYS = ["n", "neg", "zero", "f", "name", "yes"]
OPERANDS = [2, -3, 0, 0.5, "x", [1], None]


# ---- arithmetic ----


@pytest.mark.parametrize("op", BINARY, ids=lambda op: op.__name__)
@pytest.mark.parametrize("key", KEYS)
@pytest.mark.parametrize("other", OPERANDS, ids=repr)
def test_binary_operator_with_a_plain_operand_on_either_side(doc, op, key, other):
    assert outcome(lambda: op(doc[key], other)) == outcome(lambda: op(PLAIN[key], other))
    if string_formatting(op, other):
        assert type(op(other, doc[key])) is str
    else:
        assert outcome(lambda: op(other, doc[key])) == outcome(lambda: op(other, PLAIN[key]))


@pytest.mark.parametrize("op", BINARY, ids=lambda op: op.__name__)
@pytest.mark.parametrize("left, right", [("n", "m"), ("m", "n"), ("f", "n"), ("name", "x"),
                                         ("name", "n"), ("n", "name"), ("n", "n"), ("s", "zero")])
def test_binary_operator_between_two_references(doc, op, left, right):
    if string_formatting(op, PLAIN[left]):
        assert type(op(doc[left], doc[right])) is str
        return
    assert outcome(lambda: op(doc[left], doc[right])) == outcome(
        lambda: op(PLAIN[left], PLAIN[right]))


def test_wrong_operand_types_give_the_interpreters_error_naming_the_values(doc):
    with pytest.raises(TypeError, match=r"^unsupported operand type\(s\) for -: 'int' and 'str'$"):
        doc["port"] - "x"
    with pytest.raises(TypeError, match=r"^unsupported operand type\(s\) for -: 'str' and 'int'$"):
        "x" - doc["port"]


@pytest.mark.parametrize("call", [
    lambda s: divmod(s, 2),
    lambda s: divmod(2, s),
    lambda s: s << 1,
    lambda s: 1 >> s,
    lambda s: s & 1,
    lambda s: s | 1,
    lambda s: 1 ^ s,
    lambda s: s @ 1,
    lambda s: round(s),
], ids=["divmod", "rdivmod", "lshift", "rrshift", "and", "or", "rxor", "matmul", "round"])
def test_operators_the_class_lacks_raise_the_interpreters_type_error(doc, call):
    with pytest.raises(TypeError, match="ScalarItem"):
        call(doc["n"])


@pytest.mark.parametrize("call, expected", [
    (lambda d: pow(d["n"], 2, 5), 4),
    (lambda d: pow(d["n"], 2, d["m"]), 4),
    (lambda d: pow(2, d["n"], 5), 3),
    (lambda d: pow(2, d["n"], d["m"]), 3),
    (lambda d: pow(d["n"], d["n"], d["m"]), 2),
    (lambda d: d["n"] ** 2, 9),
    (lambda d: 2 ** d["n"], 8),
])
def test_power_with_a_modulus(doc, call, expected):
    result = call(doc)
    assert result == expected and type(result) is int


def test_a_reference_given_only_as_the_modulus_is_not_taken(doc):
    with pytest.raises(TypeError, match=r"unsupported operand type\(s\) for \*\* or pow\(\)"):
        pow(2, 3, doc["m"])


def test_augmented_assignment_rebinds_the_name_to_a_plain_value(doc):
    p = doc["port"]
    p += 1
    assert p == 8081 and type(p) is int
    assert doc["port"].value == 8080


@pytest.mark.parametrize("op", [operator.neg, operator.pos, abs, operator.invert, operator.index],
                         ids=lambda op: op.__name__)
@pytest.mark.parametrize("key", ["n", "neg", "f", "name", "yes"])
@pytest.mark.filterwarnings("ignore:Bitwise inversion:DeprecationWarning")
def test_unary_operators(doc, op, key):
    assert outcome(lambda: op(doc[key])) == outcome(lambda: op(PLAIN[key]))


@pytest.mark.parametrize("op", [math.floor, math.ceil], ids=lambda op: op.__name__)
@pytest.mark.parametrize("text, expected", [
    ("9007199254740993", 9007199254740993),  # 2**53 + 1: no float holds it
    ("-9007199254740993", -9007199254740993),
    ("9223372036854775807", 2**63 - 1),
    ("-9223372036854775808", -2**63),
    ("0x7FFFFFFFFFFFFFFF", 2**63 - 1),
])
def test_floor_and_ceil_of_an_integer_are_exact(op, text, expected):
    result = op(Document.parse(f"k = {text}")["k"])
    assert result == expected and type(result) is int


@pytest.mark.parametrize("op", [math.floor, math.ceil], ids=lambda op: op.__name__)
@pytest.mark.parametrize("text", ["1.5", "-1.5", "-0.0", "9007199254740993.0", "1e300", "inf",
                                  "-inf", "nan", "true", "'1.5'", "1979-05-27"])
def test_floor_and_ceil_of_other_values_act_as_on_the_value(op, text):
    ref = Document.parse(f"k = {text}")["k"]
    assert outcome(lambda: op(ref)) == outcome(lambda: op(ref.value))


# ---- comparisons ----


@pytest.mark.parametrize("call, expected", [
    (lambda d: d["port"] == 8080, True),
    (lambda d: d["port"] != 8080, False),
    (lambda d: 8080 == d["port"], True),
    (lambda d: d["port"] == 8080.0, True),
    (lambda d: d["port"] == "8080", False),
    (lambda d: d["yes"] == 1, False),  # a boolean never equals a number
    (lambda d: d["i"] == True, False),  # noqa: E712
    (lambda d: d["yes"] != 1, True),
    (lambda d: d["name"] == "abc", True),
    (lambda d: d["f"] == 1.5, True),
    (lambda d: d["nan"] == float("nan"), False),
    (lambda d: d["nan"] != d["nan"], True),
    (lambda d: d["when"] == datetime.date(1979, 5, 27), True),
    (lambda d: d["n"] == d["n"], True),
    (lambda d: d["n"] == d["m"], False),
    (lambda d: d["n"] != d["m"], True),
    (lambda d: d["n"] == Document.parse("k = 3")["k"], True),
])
def test_equality_is_structural(doc, call, expected):
    assert call(doc) is expected


ORDERINGS = [operator.lt, operator.le, operator.gt, operator.ge]
# A reference on the right is reached through the interpreter's reflected comparison, whose
# operator its messages then name.
REFLECTED = {operator.lt: operator.gt, operator.le: operator.ge, operator.gt: operator.lt,
             operator.ge: operator.le}


@pytest.mark.parametrize("op", ORDERINGS, ids=lambda op: op.__name__)
@pytest.mark.parametrize("key, other", [("port", 2**16), ("port", 8080), ("f", 1), ("f", 2.5),
                                        ("name", "abd"), ("name", "ab"), ("port", "x"),
                                        ("name", 1), ("when", datetime.date(2000, 1, 1)),
                                        ("nan", 1.0), ("port", None)])
def test_ordering_by_the_plain_value(doc, op, key, other):
    assert outcome(lambda: op(doc[key], other)) == outcome(lambda: op(PLAIN[key], other))
    assert outcome(lambda: op(other, doc[key])) == outcome(
        lambda: REFLECTED[op](PLAIN[key], other))


@pytest.mark.parametrize("op", ORDERINGS, ids=lambda op: op.__name__)
@pytest.mark.parametrize("left, right", [("n", "m"), ("m", "n"), ("n", "n"), ("f", "n"),
                                         ("name", "x"), ("name", "n")])
def test_ordering_between_two_references(doc, op, left, right):
    assert outcome(lambda: op(doc[left], doc[right])) == outcome(
        lambda: REFLECTED[op](PLAIN[right], PLAIN[left]))


def test_ordering_message_names_the_values_types(doc):
    with pytest.raises(TypeError, match="^'<' not supported between instances of 'int' and 'str'$"):
        doc["port"] < "x"


# ---- conversions, membership, format, hash ----


@pytest.mark.parametrize("convert", [int, float, bool, operator.index],
                         ids=lambda f: f.__name__)
@pytest.mark.parametrize("key", ["port", "zero", "hex", "f", "nan", "s", "name", "empty", "yes",
                                 "when"])
def test_conversions(doc, convert, key):
    assert outcome(lambda: convert(doc[key])) == outcome(lambda: convert(PLAIN[key]))


def test_int_and_float_parse_a_string_value(doc):
    assert int(doc["s"]) == 12 and float(doc["s"]) == 12.0
    assert float(doc["port"]) == 8080.0


@pytest.mark.parametrize("call, expected", [
    (lambda d: [10, 20, 30][d["i"]], 20),
    (lambda d: [10, 20, 30][d["i"]:], [20, 30]),
    (lambda d: "abcdef"[d["i"]:d["n"]], "bc"),
    (lambda d: range(10)[d["n"]], 3),
    (lambda d: [v.value for v in d["a"][d["i"]:d["n"]]], [2, 3]),
    (lambda d: d["a"][d["i"]].value, 2),
    (lambda d: hex(d["hex"]), "0x1f"),
])
def test_an_integer_reference_serves_as_an_index(doc, call, expected):
    assert call(doc) == expected


@pytest.mark.parametrize("delete", [
    lambda d: d["a"].__delitem__(slice(d["n"], None)),
    lambda d: d["a"].__delitem__(d["n"]),
], ids=["slice-bound", "index"])
def test_deleting_by_a_reference_index(delete):
    doc = Document.parse(TEXT)
    delete(doc)
    assert doc["a"].value == [1, 2, 3]
    assert doc.as_toml() == TEXT.replace("a = [1, 2, 3, 4]", "a = [1, 2, 3]")


@pytest.mark.parametrize("call, expected", [
    (lambda d: "b" in d["name"], True),
    (lambda d: "z" in d["name"], False),
    (lambda d: d["x"] in d["name"], True),
    (lambda d: d["s"] in d["name"], False),
    (lambda d: "" in d["empty"], True),
])
def test_membership_in_a_string_value(doc, call, expected):
    assert call(doc) is expected


def test_membership_in_a_number_raises_the_interpreters_error(doc):
    with pytest.raises(TypeError, match="^argument of type 'int' is not iterable$"):
        1 in doc["port"]


@pytest.mark.parametrize("key, spec", [("pi", ".2f"), ("pi", ""), ("port", "08d"), ("port", ","),
                                       ("name", ">6"), ("yes", ""), ("when", "%Y/%m"),
                                       ("name", "d"), ("port", "s")])
def test_format(doc, key, spec):
    assert outcome(lambda: format(doc[key], spec)) == outcome(lambda: format(PLAIN[key], spec))


def test_format_in_f_strings_and_its_argument(doc):
    assert f"{doc['pi']:.2f}|{doc['name']!r}|{doc['port']}" == "3.14|Item(string, 'abc')|8080"
    with pytest.raises(TypeError, match="must be str, not int"):
        format(doc["pi"], 5)
    with pytest.raises(TypeError, match="^argument 'spec': 'int' object is not an instance of 'str'$"):
        doc["pi"].__format__(5)
    assert doc["pi"].__format__(spec=".1f") == "3.1"


@pytest.mark.parametrize("key", ["port", "zero", "neg", "f", "name", "yes", "when"])
def test_hash_is_the_values_hash(doc, key):
    assert hash(doc[key]) == hash(PLAIN[key])


def test_a_scalar_is_usable_as_a_set_member_and_dict_key(doc):
    assert doc["port"] in {8080} and {doc["name"]: 1}["abc"] == 1
    assert {8080: "p"}[doc["port"]] == "p"


def test_nan_hashes_to_one_fixed_value(doc):
    # A float NaN hashes by its identity; each read makes a new float, and the values kept
    # alive here stop a later read from reusing a freed one's address.
    s, other = doc["nan"], Document.parse("q = -nan")["q"]
    kept, hashes = [], []
    for ref in (s, s, doc["nan"], other):
        hashes.append(hash(ref))
        kept.append(ref.value)
    assert len(set(hashes)) == 1
    assert s in {s} and {s: 1}[s] == 1


def test_hash_of_a_value_without_one_raises(doc):
    # Item gives no hash; a scalar gives its value's.
    with pytest.raises(TypeError):
        hash(doc["a"])


# ---- attributes ----


@pytest.mark.parametrize("call, expected", [
    (lambda d: d["name"].upper(), "ABC"),
    (lambda d: d["port"].real, 8080),
    (lambda d: d["port"].bit_length(), 13),
    (lambda d: d["f"].as_integer_ratio(), (3, 2)),
    (lambda d: d["when"].year, 1979),
    (lambda d: d["name"].as_toml(), "'abc'"),  # Item's own, by the ordinary lookup
    (lambda d: d["name"].value, "abc"),
    (lambda d: d["port"].inline_comment, "# the service"),
    (lambda d: type(d["name"].__class__), type),
])
def test_attribute_lookup_falls_through_to_the_value(doc, call, expected):
    assert call(doc) == expected


@pytest.mark.parametrize("key, type_name", [("name", "str"), ("port", "int"), ("f", "float"),
                                            ("yes", "bool"), ("when", "date")])
def test_attribute_missing_on_the_value(doc, key, type_name):
    with pytest.raises(AttributeError) as info:
        doc[key].nosuch
    assert str(info.value) == f"'ScalarItem' wrapping {type_name} has no attribute 'nosuch'"
    assert not hasattr(doc[key], "nosuch")


# ---- parse ----


def test_parse():
    s = ScalarItem.parse("0x1F")
    assert type(s) is ScalarItem and s.value == 31 and s + 1 == 32 and s.as_toml() == "0x1F"
    with pytest.raises(ValueError, match=r"^ScalarItem\.parse\(\) requires a scalar value, got ListItem$"):
        ScalarItem.parse("[1]")


# ---- stale references ----


@pytest.mark.parametrize("call", [
    lambda r: r + 1,
    lambda r: 1 + r,
    lambda r: r ** 2,
    lambda r: pow(r, 2, 5),
    lambda r: r == 8080,
    lambda r: r != 8080,
    lambda r: r < 1,
    lambda r: -r,
    lambda r: int(r),
    lambda r: float(r),
    lambda r: operator.index(r),
    lambda r: math.floor(r),
    lambda r: math.ceil(r),
    lambda r: [1][r],
    lambda r: hash(r),
    lambda r: format(r, ""),
    lambda r: 1 in r,
    lambda r: r.bit_length,
    lambda r: r.as_toml(),
])
def test_a_stale_reference_raises_on_every_operation(call):
    doc = Document.parse(TEXT)
    ref = doc["port"]
    doc["port"] = 1
    with pytest.raises(RuntimeError, match=f"^{STALE}$"):
        call(ref)


def test_a_stale_pow_modulus_raises():
    doc = Document.parse(TEXT)
    m = doc["m"]
    doc["m"] = 7
    with pytest.raises(RuntimeError, match=f"^{STALE}$"):
        pow(doc["n"], 2, m)


# ---- claims ----

OPERATIONS = [
    lambda s: s == 8080,
    lambda s: s != 8080,
    lambda s: s < 9000,
    lambda s: s + 1,
    lambda s: 1 + s,
    lambda s: s * s,
    lambda s: pow(s, 2),
    lambda s: 2 ** s,
    lambda s: -s,
    lambda s: int(s),
    lambda s: hash(s),
    lambda s: format(s, "d"),
    lambda s: s.bit_length(),
    lambda s: [1][s - 8080],
    lambda s: math.floor(s),
]


def test_a_refused_claim_on_the_reference_raises_never_answers_not_implemented():
    # The slice bound's __index__ runs while the reference is claimed exclusively by del.
    doc = Document.parse(TEXT)
    s = doc["port"]
    seen = []

    class Bound:
        def __index__(self):
            for op in OPERATIONS:
                seen.append(outcome(lambda: op(s)))
            return 0

    with pytest.raises(TypeError, match="slice deletion"):
        del s[Bound():]
    assert seen == [(RuntimeError, "Already mutably borrowed")] * len(OPERATIONS)
    assert doc.as_toml() == TEXT


@needs_parallel_threads
def test_operations_racing_exclusive_claims_fail_only_with_the_claim_error():
    # One thread claims the reference exclusively (clear() of a scalar, refused after the claims),
    # one the document (stores to another key); every answer the reader gets is right or a
    # refused claim: a refusal answered with NotImplemented would read as `s == 8080` False.
    doc = Document.parse(TEXT)
    s = doc["port"]
    expected = [True, False, True, 8081, 8081, 8080 * 8080, 8080**2, None, -8080, 8080,
                hash(8080), "8080", 13, 1, 8080]
    stop = time.monotonic() + 0.5
    refused, errors = [0], []

    def claim_reference():
        while time.monotonic() < stop:
            try:
                s.clear()
            except TypeError:
                pass
            except RuntimeError as exc:
                assert str(exc) in CLAIM_REFUSED

    def claim_document():
        n = 0
        while time.monotonic() < stop:
            n += 1
            try:
                doc["m"] = n
            except RuntimeError as exc:
                assert str(exc) in CLAIM_REFUSED

    def read():
        while time.monotonic() < stop:
            for op, want in zip(OPERATIONS, expected):
                try:
                    got = op(s)
                except RuntimeError as exc:
                    assert str(exc) in CLAIM_REFUSED
                    refused[0] += 1
                else:
                    assert want is None or got == want

    def body(work):
        try:
            work()
        except BaseException as exc:  # noqa: BLE001 - collected for the assertion
            errors.append(exc)

    threads = [threading.Thread(target=body, args=(w,))
               for w in (claim_reference, claim_document, read, read)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == [] and refused[0] > 0
    assert s.value == 8080
