"""What one edit or size query costs as its container grows: microseconds per call at 10^3, 10^4
and 10^5 entries, for quorvel and for tomlkit in the same run. An operation whose cost stays the
same down a row does not walk its container; the last column is quorvel's 10^5 cost over its 10^3
cost. The last rows time an edit below a large table together with a size query of that table
or of one above it, since each alone misses a query that counts the entries again after every
edit. Further rows remove, replace and add tables among many, where what is written next is not
the entry beside the edited one: headers out of tree order, the ends of arrays of tables, the last
table below another, a table with no header of its own; a document just read pays no cost up
front either (the first-call rows), and `clear()` costs the same per entry at any size. It
measures and prints; it passes or fails nothing.

Each quorvel figure is the median of QUORVEL_BENCH_ROUNDS (5 by default) fresh documents, each
timed over a batch of calls that leaves the container about its size. tomlkit's figures come from
one round, on a fresh document for each edit; a figure that would take longer than a few
seconds, judged from the smaller sizes, or an edit tomlkit cannot make, is printed "—". A size query is asked once before its
batch is timed: the first one after parsing may count the entries once. The whole run takes
about a quarter of an hour, most of it tomlkit parsing 10^5 entries.

Run with a Release build of the module on the path (QUORVEL_BENCH_TOMLKIT=0 leaves tomlkit out):
    PYTHONPATH=build/bench/package "$(tools/provision)" bench/python_edit_cost_bench.py
"""

import os
import statistics
import sys
import time

import quorvel
from quorvel import Document
from timing import timed

try:
    import tomlkit
except ImportError:  # the peer is optional
    tomlkit = None

SIZES = (1_000, 10_000, 100_000)
BATCH = 100  # calls per timed batch: a tenth of the smallest container
BATCH_SECONDS = 0.5  # a batch is cut short to about this, after at least 3 calls
PEER_SECONDS = 3.0  # a tomlkit figure predicted to take longer than this is left out
OWN_SECONDS = 30.0  # and a loop of quorvel's emptying a container


# ---- the texts ----


def one_line_array(n):
    return "a = [%s]\n" % ", ".join(str(i) for i in range(n))


def multi_line_array(n):
    # Every tenth element carries a comment, as hand-kept lists do.
    lines = [f"    {i},  # note {i}\n" if i % 10 == 0 else f"    {i},\n" for i in range(n)]
    return "a = [\n%s]\n" % "".join(lines)


def root_table(n):
    return "".join(f"k{i} = {i}\n" for i in range(n))


def header_table(n):
    body = "".join(f"k{i} = {i}\n" for i in range(n))
    return f'[before]\nx = 1\n\n[t]\n{body}\n[after]\ny = "z"\n'


def inline_table(n):
    return "t = {%s}\n" % ", ".join(f"k{i} = {i}" for i in range(n))


# Texts for an edit below a large table, followed by a size query of that table or one above
# it.


def root_and_table(n):
    return root_table(n) + "\n[t]\nx = 0\n"


def root_and_subtable(n):
    return root_table(n) + "\n[t.sub]\ny = 0\n"


def big_and_subtable(n):
    body = "".join(f"k{i} = {i}\n" for i in range(n))
    return f"[big]\n{body}\n[big.sub]\nx = 0\n"


def tables(n):
    # Headers with a blank line between them, as written by hand and by lock-file tools.
    return "".join(f"[t{i}]\nx = {i}\n\n" for i in range(n))


def array_of_tables(n):
    return "version = 4\n\n" + "".join(f'[[p]]\nname = "p{i}"\n\n' for i in range(n))


# Shapes where what is written after an entry is not the entry beside it in its table.


def out_of_order(n):
    # One sub-table written before its parent: the headers are not in the order of the tree.
    return "[a.b]\nz = 1\n\n[a]\ny = 2\n\n" + tables(n)


def glued_tables(n):
    return "".join(f"[t{i}]\nx = {i}\n" for i in range(n))


def leading_array_of_tables(n):
    # Enough tables for a batch of removals from the front.
    return "".join(f"[[p]]\nn = {i}\n\n" for i in range(2 * BATCH)) + tables(n)


def nested_array_of_tables(n):
    return "[a]\nx = 0\n\n" + "".join(f"[[a.p]]\nn = {i}\n\n" for i in range(n))


def sub_tables(n):
    return "[a]\nx = 0\n\n" + "".join(f"[a.t{i}]\nx = {i}\n\n" for i in range(n))


def short_array_then_tables(n):
    return "".join(f"[[p]]\nn = {i}\n\n" for i in range(10)) + tables(n)


def tables_then_comment(n):
    return tables(n) + "# the end\n"


def out_of_order_large_table(n):
    return "[a.b]\nz = 1\n\n[a]\ny = 2\n\n" + header_table(n)


def out_of_order_array_of_tables(n):
    return "[a.b]\nz = 1\n\n[a]\ny = 2\n\n" + array_of_tables(n)


def implicit_sub_tables(n):
    # `a` has no header: only its tables do.
    return "".join(f"[a.t{i}]\nx = {i}\n\n" for i in range(n))


TEXTS = {
    "one-line": one_line_array,
    "multi-line": multi_line_array,
    "root": root_table,
    "[t]": header_table,
    "inline": inline_table,
    "root, [t]": root_and_table,
    "root, [t.sub]": root_and_subtable,
    "[big], [big.sub]": big_and_subtable,
    "[t0] ... [tn]": tables,
    "[[p]] ...": array_of_tables,
    "[a.b] before [a], tables": out_of_order,
    "tables, no blank lines": glued_tables,
    "[[p]] x 200, tables": leading_array_of_tables,
    "[a], [[a.p]] ...": nested_array_of_tables,
    "[a], [a.t0] ...": sub_tables,
    "10 [[p]], tables": short_array_then_tables,
    "tables, # comment": tables_then_comment,
    "[t] of n keys, [after]": header_table,
    "[a.b] before [a], [t] of n keys": out_of_order_large_table,
    "[a.b] before [a], [[p]] ...": out_of_order_array_of_tables,
    "[a.t0] ... (no [a])": implicit_sub_tables,
}


def target(doc, text):
    """The container an operation works on."""
    if text in ("one-line", "multi-line"):
        return doc["a"]
    if text in ("[t]", "inline"):
        return doc["t"]
    if text in ("[[p]] ...", "[[p]] x 200, tables", "10 [[p]], tables",
                "[a.b] before [a], [[p]] ..."):
        return doc["p"]
    if text == "[a], [[a.p]] ...":
        return doc["a"]["p"]
    if text in ("[a], [a.t0] ...", "[a.t0] ... (no [a])"):
        return doc["a"]
    return doc


# ---- the operations ----
# Each takes the container and gives `step(i)`, the i-th call (i from 0). Whatever it needs to
# know of the container is read here, before the clock starts, so that it also works on a
# container earlier operations have changed.


def pop(c):
    return lambda i: c.pop()


def del_last(c):
    def step(i):
        del c[-1]

    return step


def del_last_slice(c):
    def step(i):
        del c[-1:]

    return step


def insert_before_last(c):
    return lambda i: c.insert(len(c) - 1, i)


def insert_middle(c):
    return lambda i: c.insert(len(c) // 2, i)


def del_middle(c):
    def step(i):
        del c[len(c) // 2]

    return step


def remove_last_value(c):
    values = [int(v) for v in list(c)[-BATCH:]]
    return lambda i: c.remove(values[-1 - i])


def popitem(c):
    return lambda i: c.popitem()


def del_first_key(c):
    keys = list(c.keys())[:BATCH]

    def step(i):
        del c[keys[i]]

    return step


def del_last_key(c):
    keys = list(c.keys())[-BATCH:]

    def step(i):
        del c[keys[-1 - i]]

    return step


def del_middle_key(c):
    keys = list(c.keys())
    middle = keys[len(keys) // 2 - BATCH // 2:][:BATCH]

    def step(i):
        del c[middle[i]]

    return step


def pop_first_key(c):
    keys = list(c.keys())[:BATCH]
    return lambda i: c.pop(keys[i])


def pop_last_key(c):
    keys = list(c.keys())[-BATCH:]
    return lambda i: c.pop(keys[-1 - i])


def length(c):
    return lambda i: len(c)


def keys_length(c):
    return lambda i: len(c.keys())


def new_key(c):
    return lambda i: c.__setitem__(f"new-{i}", i)


# An edit below, then a size query of a table above it; each takes the document, but the last,
# whose edit and query are on one large inline table, takes that table.


def set_then_len(d):
    def step(i):
        d["t"]["x"] = i
        len(d)

    return step


def held_set_then_bool(d):
    t = d["t"]

    def step(i):
        t["x"] = i
        bool(d)

    return step


def held_sub_set_then_keys_len(d):
    sub = d["t"]["sub"]

    def step(i):
        sub["y"] = i
        len(d.keys())

    return step


def deep_set_then_len(d):
    def step(i):
        d["big"]["sub"]["x"] = i
        len(d["big"])

    return step


def del_first(c):
    def step(i):
        del c[0]

    return step


def replace_first_table(c):
    return lambda i: c.__setitem__(slice(0, 1), [{"n": i}])


def new_table_in_middle(d):
    keys = list(d.keys())
    middle = d[keys[len(keys) // 2]]
    return lambda i: middle.__setitem__(f"new{i}", {"k": i})


def replace_table_after(d):
    return lambda i: d.__setitem__("after", {"y": i})


def new_table_in_t_then_del(d):
    t = d["t"]

    def step(i):
        t[f"new{i}"] = {"k": i}
        del t[f"new{i}"]

    return step


def replace_table_then_popitem(d):
    def step(i):
        d["t5"] = {"x": i}
        d.popitem()

    return step


def update_new_table(d):
    return lambda i: d.update({f"new{i}": {"k": i}})


def ior_new_table(d):
    def step(i):
        nonlocal d
        d |= {f"new{i}": {"k": i}}

    return step


def append_table(c):
    return lambda i: c.append({"n": i})


def new_table_then_del(t):
    def step(i):
        t[f"new{i}"] = {"k": i}
        del t[f"new{i}"]

    return step


def new_root_key(d):
    return lambda i: d.__setitem__(f"new{i}", i)


def inline_set_then_popitem(t):
    def step(i):
        t["z"] = i
        t.popitem()

    return step


QUERIES = (length, keys_length)

# (label, text, operation)
OPERATIONS = [
    ("`lst.pop()`", "one-line", pop),
    ("`lst.pop()`", "multi-line", pop),
    ("`del lst[-1]`", "one-line", del_last),
    ("`del lst[-1]`", "multi-line", del_last),
    ("`del lst[-1:]`", "one-line", del_last_slice),
    ("`del lst[-1:]`", "multi-line", del_last_slice),
    ("`lst.insert(len(lst) - 1, x)`", "one-line", insert_before_last),
    ("`lst.insert(len(lst) - 1, x)`", "multi-line", insert_before_last),
    ("`lst.remove(last value)`", "one-line", remove_last_value),
    ("`lst.remove(last value)`", "multi-line", remove_last_value),
    ("`lst.insert(len(lst) // 2, x)`", "one-line", insert_middle),
    ("`del lst[len(lst) // 2]`", "one-line", del_middle),
    ("`doc.popitem()`", "root", popitem),
    ("`t.popitem()`", "[t]", popitem),
    ("`del doc[first]`", "root", del_first_key),
    ("`del doc[last]`", "root", del_last_key),
    ("`del t[first]`", "[t]", del_first_key),
    ("`del t[last]`", "[t]", del_last_key),
    ("`t.pop(first)`", "[t]", pop_first_key),
    ("`t.pop(last)`", "[t]", pop_last_key),
    ("`len(doc)`", "root", length),
    ("`len(doc.keys())`", "root", keys_length),
    ("`len(t)`", "[t]", length),
    ("`len(t.keys())`", "[t]", keys_length),
    ("`len(t)`", "inline", length),
    ("`t[new] = x`", "inline", new_key),
    ("`del t[first]`", "inline", del_first_key),
    ("`del t[last]`", "inline", del_last_key),
    ("`doc.popitem()`", "[t0] ... [tn]", popitem),
    ("`del doc[middle table]`", "[t0] ... [tn]", del_middle_key),
    ("`aot.pop()`", "[[p]] ...", pop),
    ("`del aot[len(aot) // 2]`", "[[p]] ...", del_middle),
    ("`d['t']['x'] = i; len(d)`", "root, [t]", set_then_len),
    ("held `t['x'] = i; bool(d)`", "root, [t]", held_set_then_bool),
    ("held `t.sub['y'] = i; len(d.keys())`", "root, [t.sub]", held_sub_set_then_keys_len),
    ("`d['big']['sub']['x'] = i; len(d['big'])`", "[big], [big.sub]", deep_set_then_len),
    ("inline `t['z'] = i; t.popitem()`", "inline", inline_set_then_popitem),
    ("`del doc[first]`", "[t0] ... [tn]", del_first_key),
    ("`del doc[last]`", "[t0] ... [tn]", del_last_key),
    ("`doc.popitem()`", "[a.b] before [a], tables", popitem),
    ("`del doc[last]`", "[a.b] before [a], tables", del_last_key),
    ("`del doc[first]`", "[a.b] before [a], tables", del_first_key),
    ("`del doc[last]`", "tables, no blank lines", del_last_key),
    ("`del p[0]`", "[[p]] x 200, tables", del_first),
    ("`a.p.pop()`", "[a], [[a.p]] ...", pop),
    ("`a.popitem()`", "[a], [a.t0] ...", popitem),
    ("`p[0:1] = [t]`", "10 [[p]], tables", replace_first_table),
    ("`doc[t][new] = {...}`", "tables, # comment", new_table_in_middle),
    ("`doc[after] = {...}`", "[t] of n keys, [after]", replace_table_after),
    ("`t[new] = {...}; del t[new]`", "[a.b] before [a], [t] of n keys", new_table_in_t_then_del),
    ("`doc[t5] = {...}; doc.popitem()`", "[a.b] before [a], tables", replace_table_then_popitem),
    ("`doc.update({new: {...}})`", "[t0] ... [tn]", update_new_table),
    ("`doc |= {new: {...}}`", "[t0] ... [tn]", ior_new_table),
    ("`doc[new] = x`", "[t0] ... [tn]", new_root_key),
    ("`aot.append(t)`", "[[p]] ...", append_table),
    ("`aot.append(t)`", "[a.b] before [a], [[p]] ...", append_table),
    ("`a[new] = {...}; del a[new]`", "[a.t0] ... (no [a])", new_table_then_del),
]

# The first call on a fresh document: a cost that is paid once, such as a walk of the whole
# document, shows here and not in the batches above.
FIRST_CALLS = [
    ("first `doc[new] = x`", "[t0] ... [tn]", new_root_key),
    ("first `del doc[first]`", "[t0] ... [tn]", del_first_key),
    ("first `doc.popitem()`", "[a.b] before [a], tables", popitem),
]


def per_call_us(container, operation, calls):
    """Microseconds per call over a batch of up to `calls` calls."""
    step = operation(container)
    if operation in QUERIES:
        # The first query after parsing may count the entries once; the ones after it are timed.
        step(0)
    done = 0

    def loop():
        nonlocal done
        # The clock is read only around the first calls, which tell how many more fit in the
        # time a batch may take.
        start = time.perf_counter()
        for i in range(3):
            step(i)
        spent = (time.perf_counter() - start) / 3
        more = min(calls - 3, int(BATCH_SECONDS / spent) if spent > 0 else calls)
        for i in range(3, 3 + more):
            step(i)
        done = 3 + more

    return timed(loop) / done * 1e6


def first_call_us(container, operation):
    """Microseconds of the first call on the container."""
    step = operation(container)
    return timed(lambda: step(0)) * 1e6


def drain_us(container, method):
    """Microseconds per entry of emptying the container with `method`: pop or popitem called
    until it is empty, or clear() called once."""
    call = getattr(container, method)

    def loop():
        if method == "clear":
            return call()
        while container:
            call()

    n = len(container)
    return timed(loop) / n * 1e6


class Peer:
    """tomlkit's documents: a fresh one for each edit (tomlkit's own index of an array goes
    wrong after some of them, so that the next edit would fail), one per text and size shared by
    the size queries, which change nothing."""

    def __init__(self):
        self.shared = {}

    def doc(self, text, n, operation):
        if operation not in QUERIES:
            return tomlkit.parse(TEXTS[text](n))
        if (text, n) not in self.shared:
            self.shared[(text, n)] = tomlkit.parse(TEXTS[text](n))
        return self.shared[(text, n)]


def peer_us(measure):
    """tomlkit's figure, or None for an edit it cannot make."""
    try:
        return measure()
    except Exception:  # noqa: BLE001 - any failure of the peer's leaves its cell empty
        return None


def predicted(figures):
    """The next size's cost, from the growth between the last two (tenfold while only one is
    known)."""
    growth = figures[-1] / figures[-2] if len(figures) > 1 else 10
    return figures[-1] * max(growth, 1)


def calls_for(operation):
    # A size query changes nothing: more of them, so that the batch is long enough to time.
    return 10 * BATCH if operation in QUERIES else BATCH


def fmt(us):
    if us is None:
        return "—"
    if us >= 100:
        return f"{us:,.0f}"
    if us >= 10:
        return f"{us:.1f}"
    return f"{us:.2f}"


def main():
    rounds = int(os.environ.get("QUORVEL_BENCH_ROUNDS", "5"))
    gil = sys._is_gil_enabled() if hasattr(sys, "_is_gil_enabled") else True
    print(f"Python {sys.version.split()[0]}, GIL enabled: {gil}, quorvel from {quorvel.__file__}")
    peer = None
    if tomlkit is None:
        print("tomlkit not found: its columns are left out")
    elif os.environ.get("QUORVEL_BENCH_TOMLKIT", "1") == "0":
        print("QUORVEL_BENCH_TOMLKIT=0: tomlkit's columns are left out")
    else:
        peer = Peer()
    edit_costs(rounds, peer)
    first_call_costs(rounds, peer)
    emptying_costs(rounds, peer)


HEADS = [f"10^{len(str(n)) - 1}" for n in SIZES]


def print_head(first):
    """The table's head: the given first columns, then quorvel's, the growth and tomlkit's."""
    columns = first + HEADS + ["10^5 over 10^3"] + [f"tomlkit {h}" for h in HEADS]
    print("| " + " | ".join(columns) + " |")
    print("|" + "---|" * len(columns))


def print_row(first, mine, theirs):
    growth = f"{mine[-1] / mine[0]:.2f}x" if mine[-1] is not None else "—"
    cells = first + [fmt(x) for x in mine] + [growth] + [fmt(x) for x in theirs or [None] * len(SIZES)]
    print("| " + " | ".join(cells) + " |")
    sys.stdout.flush()


def edit_costs(rounds, peer):
    print("\nmicroseconds per call (quorvel: medians of %d rounds)\n" % rounds)
    print_head(["operation", "array / table"])

    rows = [(label, text, op, calls_for(op)) for label, text, op in OPERATIONS]
    for label, text, op, calls in rows:
        mine = []
        for n in SIZES:
            source = TEXTS[text](n)
            mine.append(statistics.median(
                per_call_us(target(Document.parse(source), text), op, calls) for _ in range(rounds)))
        theirs = []
        if peer is not None:
            for n in SIZES:
                if theirs and (theirs[-1] is None or predicted(theirs) * 3 > PEER_SECONDS * 1e6):
                    theirs.append(None)
                    continue
                theirs.append(peer_us(lambda: per_call_us(target(peer.doc(text, n, op), text), op,
                                                          calls)))
        print_row([label, text], mine, theirs)


def first_call_costs(rounds, peer):
    print("\nthe first call on a fresh document, microseconds (quorvel: medians of %d rounds)\n"
          % rounds)
    print_head(["operation", "table"])
    for label, text, op in FIRST_CALLS:
        mine = []
        for n in SIZES:
            source = TEXTS[text](n)
            mine.append(statistics.median(
                first_call_us(target(Document.parse(source), text), op) for _ in range(rounds)))
        theirs = []
        if peer is not None:
            for n in SIZES:
                theirs.append(peer_us(
                    lambda: first_call_us(target(tomlkit.parse(TEXTS[text](n)), text), op)))
        print_row([label, text], mine, theirs)


def emptying_costs(rounds, peer):
    print("\nemptying a container, microseconds per call (quorvel: medians of %d rounds):\n" % rounds)
    print_head(["loop"])
    for label, text, method in [
        ("`while lst: lst.pop()`", "one-line", "pop"),
        ("`while lst: lst.pop()`", "multi-line", "pop"),
        ("`while t: t.popitem()`", "[t]", "popitem"),
        ("`while doc: doc.popitem()`", "root", "popitem"),
        ("`doc.clear()` of [t0] ... [tn]", "[t0] ... [tn]", "clear"),
        ("`doc.clear()` of [a.b] before [a], tables", "[a.b] before [a], tables", "clear"),
        ("`aot.clear()` of [[p]] ...", "[[p]] ...", "clear"),
        ("`a.clear()` of [a], [a.t0] ...", "[a], [a.t0] ...", "clear"),
    ]:
        mine = []
        for n in SIZES:
            # A loop whose calls grow with the container would take minutes at 10^5.
            if mine and (mine[-1] is None or predicted(mine) * n > OWN_SECONDS * 1e6):
                mine.append(None)
                continue
            source = TEXTS[text](n)
            mine.append(statistics.median(
                drain_us(target(Document.parse(source), text), method) for _ in range(rounds)))
        theirs = []
        if peer is not None:
            for n in SIZES:
                # The whole loop, on a fresh document.
                if theirs and (theirs[-1] is None or predicted(theirs) * n > PEER_SECONDS * 1e6):
                    theirs.append(None)
                    continue
                theirs.append(drain_us(target(tomlkit.parse(TEXTS[text](n)), text), method))
        print_row([label], mine, theirs)


if __name__ == "__main__":
    main()
