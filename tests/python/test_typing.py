"""The package's types: its stubs say what the module has, with the same parameters; everyday
code type-checks clean under pyright's strict mode and mistakes are reported; README's examples
and examples/*.py check clean too; every exported name has a known type and a docstring.

pyright is the one tools/test installs (QUORVEL_PYRIGHT), else one on PATH; without it, the tests
that run it skip, saying so."""

import ast
import inspect
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import quorvel
from test_readme import python_blocks

ROOT = pathlib.Path(__file__).resolve().parents[2]
PACKAGE = pathlib.Path(quorvel.__file__).resolve().parent
STUBS = PACKAGE / "__init__.pyi"
KINDS = ["DictItem", "ListItem", "ScalarItem"]


# ---- the stubs against the module ----------------------------------------------------------


def decorator_names(node):
    names = set()
    for d in node.decorator_list:
        target = d.func if isinstance(d, ast.Call) else d
        names.add(target.attr if isinstance(target, ast.Attribute) else target.id)
    return names


def stub_classes():
    """For each public class of the stubs: its base's name and, by member name, the defs
    declaring it (several for overloads), in the order written."""
    classes = {}
    for node in ast.parse(STUBS.read_text(encoding="utf-8")).body:
        if isinstance(node, ast.ClassDef) and not node.name.startswith("_"):
            members = {}
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    members.setdefault(item.name, []).append(item)
                elif isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name):
                    members.setdefault(item.target.id, []).append(item)
            base = node.bases[0].id if node.bases else None
            classes[node.name] = (base, members)
    return classes


def declared(classes, name):
    """Every member the stubs give class `name`, its bases' included: member -> defs of the
    class that declares it last."""
    base, members = classes[name]
    found = dict(declared(classes, base)) if base in classes else {}
    found.update(members)
    return found


def absent(defs):
    # A kind's stubs mark the other kinds' operations, which it does not have, as deprecated.
    return any("deprecated" in decorator_names(d) for d in defs if isinstance(d, ast.FunctionDef))


def public(names):
    return {n for n in names if not n.startswith("_")}


def stub_parameters(func, static):
    args = func.args
    params = [(a.arg, inspect.Parameter.POSITIONAL_ONLY) for a in args.posonlyargs]
    params += [(a.arg, inspect.Parameter.POSITIONAL_OR_KEYWORD) for a in args.args]
    defaults = [None] * (len(params) - len(args.defaults)) + list(args.defaults)
    shaped = [(n, k, d is not None) for (n, k), d in zip(params, defaults)]
    if args.vararg:
        shaped.append((args.vararg.arg, inspect.Parameter.VAR_POSITIONAL, False))
    shaped += [(a.arg, inspect.Parameter.KEYWORD_ONLY, d is not None)
               for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    if args.kwarg:
        shaped.append((args.kwarg.arg, inspect.Parameter.VAR_KEYWORD, False))
    return shaped if static else shaped[1:]


def runtime_parameters(obj):
    sig = inspect.signature(obj)
    params = list(sig.parameters.values())
    if params and params[0].name == "self":
        params = params[1:]
    return [(p.name, p.kind, p.default is not p.empty) for p in params]


def binds(stub, runtime, overloaded):
    """Whether a stub's parameters are the runtime's: the same names, kinds and defaults. An
    overload may leave out optional parameters at the end, or require one, and the runtime's
    *args stands for positional-only parameters at its place."""
    if not overloaded:
        return stub == runtime
    i = 0
    for name, kind, default in stub:
        if i < len(runtime) and runtime[i][1] is inspect.Parameter.VAR_POSITIONAL:
            if kind is not inspect.Parameter.POSITIONAL_ONLY:
                return False
            continue
        if i >= len(runtime) or runtime[i][:2] != (name, kind) or (default and not runtime[i][2]):
            return False
        i += 1
    variadic = (inspect.Parameter.VAR_POSITIONAL, inspect.Parameter.VAR_KEYWORD)
    return all(p[2] or p[1] in variadic for p in runtime[i:])


def test_the_package_carries_its_stubs_and_typing_marker():
    assert STUBS.is_file() and (PACKAGE / "py.typed").is_file()
    assert quorvel.__spec__.submodule_search_locations  # a package, which PEP 561 covers


def test_the_stubs_declare_the_module():
    tree = ast.parse(STUBS.read_text(encoding="utf-8"))
    names = {t.id: n for n in tree.body if isinstance(n, (ast.Assign, ast.AnnAssign))
             for t in (n.targets if isinstance(n, ast.Assign) else [n.target])}
    assert ast.literal_eval(names["__all__"].value) == quorvel.__all__
    assert "__version__" in names
    classes = stub_classes()
    assert set(classes) == set(quorvel.__all__)
    for name in quorvel.__all__:
        base = classes[name][0]
        assert getattr(quorvel, name).__bases__[0].__name__ == (base or "object")


@pytest.mark.parametrize("name", quorvel.__all__)
def test_each_class_has_what_its_stubs_say(name):
    classes = stub_classes()
    cls = getattr(quorvel, name)
    members = declared(classes, name)
    present = {m for m, defs in members.items() if not absent(defs)}
    if name == "Item":
        # Item's stubs offer every kind's operations, as its docstring promises; each is
        # found on one of the kinds.
        have = set().union(*(dir(getattr(quorvel, k)) for k in KINDS))
    else:
        have = set(dir(cls))
        assert not {m for m, defs in members.items() if absent(defs)} & have
    assert public(present) == public(have)
    # Protocol methods: those the class's own stubs declare (a kind inherits Item's stubs of the
    # other kinds' operators, unmarked).
    own = classes[name][1]
    assert {m for m, defs in own.items() if m.startswith("__") and not absent(defs)} <= have | {"__init__"}


def runtime_signatures(name, member):
    """The runtime signatures a stub member of class `name` must match: the class's own, or for
    Item's stubs of a kind's operations, those of every kind that has it."""
    owners = [getattr(quorvel, name)]
    if name == "Item":
        owners = [c for c in [quorvel.Item] + [getattr(quorvel, k) for k in KINDS] if member in vars(c)]
    return [runtime_parameters(getattr(c, member)) for c in owners]


@pytest.mark.parametrize("name", quorvel.__all__)
def test_each_method_takes_the_parameters_its_stubs_say(name):
    _, members = stub_classes()[name]
    checked = 0
    for member, defs in members.items():
        if absent(defs) or not isinstance(defs[0], ast.FunctionDef):
            continue
        kinds = decorator_names(defs[0])
        if "property" in kinds:
            owners = [getattr(quorvel, k) for k in (KINDS if name == "Item" else [name])]
            assert any(type(inspect.getattr_static(c, member, None)).__name__ == "getset_descriptor"
                       for c in owners), member
            continue
        if member == "__init__":
            wanted = [runtime_parameters(getattr(quorvel, name))]
        elif member.startswith("__"):
            continue  # protocol slots: their presence is checked above
        else:
            wanted = runtime_signatures(name, member)
        static = "staticmethod" in kinds
        if static:
            assert isinstance(inspect.getattr_static(getattr(quorvel, name), member), staticmethod)
        overloads = [d for d in defs if "overload" in decorator_names(d)]
        for d in overloads or defs:
            params = stub_parameters(d, static)
            assert any(binds(params, runtime, bool(overloads)) for runtime in wanted), (member, params, wanted)
            checked += 1
    assert checked or name.endswith("View")


# ---- pyright -----------------------------------------------------------------------------------


def pyright_command():
    found = os.environ.get("QUORVEL_PYRIGHT") or shutil.which("pyright")
    if not found:
        pytest.skip("pyright not found: tools/test installs it and names it in QUORVEL_PYRIGHT")
    return found


def pyright_environment(**more):
    # pyright and the interpreter it asks for its paths run without a sanitizer's runtime.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONMALLOC")}
    return env | more


def pyright(tmp_path, files):
    """Runs pyright in strict mode over the files given ({name: source}) with the package the
    tests import; returns its errors as (file name, line) -> rules."""
    for name, source in files.items():
        (tmp_path / name).write_text(source, encoding="utf-8")
    config = {"typeCheckingMode": "strict", "pythonVersion": "3.13", "extraPaths": [str(PACKAGE.parent)]}
    (tmp_path / "pyrightconfig.json").write_text(json.dumps(config))
    run = subprocess.run([pyright_command(), "--outputjson", *files], cwd=tmp_path,
                         env=pyright_environment(), capture_output=True, text=True, check=False)
    report = json.loads(run.stdout)
    errors = {}
    for d in report["generalDiagnostics"]:
        if d["severity"] == "error":
            place = (pathlib.Path(d["file"]).name, d["range"]["start"]["line"] + 1)
            errors.setdefault(place, []).append(f"{d.get('rule', '')}: {d['message']}")
    return errors


EVERYDAY = '''\
import math

from quorvel import DictItem, Document, Item, ListItem, ScalarItem

doc = Document.parse(
    '[project]\\nname = "x"\\ndependencies = ["a"]\\n\\n[tool.x]\\nlevel = 1\\n\\n'
    '[[a]]\\nb = [1, 2]\\n\\n[server]\\nport = 8000\\nhost = "h"\\n'
)
empty = Document()
made = Document({"title": "x", "owner": {"name": "ann"}, "ports": [1, 2]})
names: list[str] = ["a", "b"]
made["names"] = names
groups: dict[str, list[str]] = {"dev": ["pytest"]}
made["groups"] = groups
made["pair"] = (1, "one")
made["nested"] = {"ports": [8080, {"port": 8443, "tls": True}], "hosts": ("a", ("b", 2))}
made["names"].extend(names)

doc["project"]["dependencies"].append("x")
doc["tool"]["x"]["level"] = 3
doc["a"][0]["b"].extend([3, 4])
del doc["a"][0]["b"][0]
del doc["tool"]["x"]["level"]

port = doc["server"]["port"]
total = port + 1
half = port / 2
ordered = port < 10 or port >= 8000 or port == 8000
as_int: int = int(port)
as_float: float = float(port)
shown = f"{port:05d} {port}"
rounded: int = math.floor(port) + math.ceil(port)

keys: list[str] = [key for key in doc]
for name, ref in doc["tool"].items():
    print(name.upper(), ref.as_toml())
for element in doc["project"]["dependencies"]:
    print(element.value)
for table in doc["a"]:
    print(table["b"])
listed: list[str] = list(doc.keys())
refs: list[Item] = list(doc.values())
pairs: list[tuple[str, Item]] = list(doc["server"].items())

got = doc.get("missing")
fallback = doc["server"].get("port", 0)
popped = doc["server"].pop("host", None)
key, value = doc.popitem()
ref = doc.setdefault("new", {"k": 1})
doc.update({"x": 1}, y=[1, 2])
doc["tool"].update(z=1)
size: int = len(doc)
present: bool = "x" in doc
same: bool = doc == made and doc["tool"] == {"z": 1}

doc["project"].comment = "# the project"
above: str | None = doc["project"].comment
doc["project"]["name"].inline_comment = None
doc["project"].fmt()
doc["project"]["dependencies"].set_multiline(indent=2)
text: str = doc.as_toml()
plain = doc.value
print(plain["project"], doc["project"].value)

mask = Item.parse("0xFF")
table_ = DictItem.parse("{ a = 1 }")
array = ListItem.parse("[1, 2]")
number = ScalarItem.parse("1_000")
doc["mask"] = mask
doc["t"] = table_
either = doc["project"]
if isinstance(either, DictItem):
    print(either.keys(), either.value["name"])
elif isinstance(either, ListItem):
    print(either.value[0], len(either))
elif isinstance(either, ScalarItem):
    print(either.value)

try:
    Document.parse("= 1")
except ValueError as error:
    print(error)
'''

# Each line marked "# mistake" must be reported, and no other.
MISTAKES = '''\
from quorvel import DictItem, Document

doc = Document.parse("[a]\\nb = [1]\\n")
doc.as_tomll()  # mistake: a misspelt method of a document
doc["a"].apend(1)  # mistake: a misspelt method of a reference
doc["a"].commnt = "# x"  # mistake: a misspelt attribute
Document.parse(b"a = 1")  # mistake: bytes for text
doc["a"].comment = 5  # mistake: a comment that is not text
doc["a"]["b"][1.5]  # mistake: an index that is not an integer
doc.as_toml(1)  # mistake: too many arguments
doc["a"]["b"].append()  # mistake: too few arguments
n: str = len(doc)  # mistake: a result used as the wrong type
doc["a"]["c"] = None  # mistake: TOML has no null
doc["a"]["c"] = object()  # mistake: no TOML form
table = doc["a"]
if isinstance(table, DictItem):
    table.append(1)  # mistake: a table has no append()
    table[0]  # mistake: a table's keys are strings
'''


def test_everyday_code_checks_clean_and_mistakes_are_reported(tmp_path):
    errors = pyright(tmp_path, {"everyday.py": EVERYDAY, "mistakes.py": MISTAKES})
    assert {place: e for place, e in errors.items() if place[0] == "everyday.py"} == {}
    marked = {i for i, line in enumerate(MISTAKES.splitlines(), 1) if "# mistake" in line}
    reported = {line for (name, line) in errors if name == "mistakes.py"}
    # Each reported line is a marked one: the misspellings also report that their unknown result
    # is unused, on the same line.
    assert reported == marked, {line: errors[("mistakes.py", line)] for line in reported ^ marked
                                if ("mistakes.py", line) in errors}


# What README's Types section says of stored values, phrase by phrase, with values that show it.
# INTS is a list[int] variable, GROUPS a dict[str, list[str]] one, as everyday code holds them.
ACCEPTED = {
    "a mapping with `str` keys": ['{"k": [1, {"x": (2, "y")}]}', "GROUPS"],
    "a list": ['[1, "x", [2.5]]', "INTS"],
    "a tuple": ['(1, "x")'],
    "a scalar": ['"x"', "1", "1.5", "True", "datetime.date(2026, 12, 14)"],
    "a reference": ['doc["t"]'],
    "a document": ['Document({"x": [1]})'],
}
REPORTED = {
    "`None`": ["None"],
    "`bytes`": ['b"raw"'],
    "`bytearray`": ['bytearray(b"raw")'],
    "`memoryview`": ['memoryview(b"raw")'],
    "`range`": ["range(3)"],
    "a `set`": ["{1}"],
    "any other object": ["object()", "collections.deque([1])"],
}
# Each place that stores a value; {k} is a key of its own.
STORES = ['doc["{k}"] = {v}', "arr.append({v})", "arr.insert(0, {v})", "arr.extend([{v}])",
          'doc.update({{"{k}": {v}}})', 'doc.setdefault("{k}", {v})', 'Document({{"{k}": {v}}})']
STORING_HEADER = """\
import collections
import datetime

from quorvel import Document

doc = Document.parse("a = []\\n[t]\\nx = 1\\n")
arr = doc["a"]
INTS: list[int] = [1, 2]
GROUPS: dict[str, list[str]] = {"dev": ["pytest"]}
"""


def readme_stored_values():
    """The phrases README's Types section gives as accepted and as reported."""
    text = " ".join((ROOT / "README.md").read_text(encoding="utf-8").split())
    found = re.search(r"Stored values are checked .*? Accepted: (.*?)\. Reported[^:]*: (.*?)\.", text)
    assert found, "README's Types section no longer says which stored values are checked"
    return [re.split(r", | or ", found[i]) for i in (1, 2)]


def storing_lines():
    """(line, reported) for each value of each phrase stored in each place; not setdefault's
    None, which means no default."""
    lines = []
    for phrases, reported in ((ACCEPTED, False), (REPORTED, True)):
        for values in phrases.values():
            for v in values:
                for store in STORES:
                    if not (v == "None" and "setdefault" in store):
                        lines.append((store.format(k=f"k{len(lines)}", v=v), reported))
    return lines


def test_readme_names_the_stored_values_this_test_checks():
    accepted, reported = readme_stored_values()
    assert accepted == list(ACCEPTED) and reported == list(REPORTED)


def test_the_run_time_refuses_the_stored_values_readme_says_are_reported():
    names = {}
    exec(STORING_HEADER, names)
    for line, reported in storing_lines():
        if reported:
            with pytest.raises(TypeError):
                exec(line, names)
        else:
            exec(line, names)
    document = names["doc"]
    assert quorvel.Document.parse(document.as_toml()).value == document.value


def test_a_checker_reports_the_stored_values_readme_says_are_reported(tmp_path):
    lines = storing_lines()
    source = STORING_HEADER + "".join(line + "\n" for line, _ in lines)
    first = STORING_HEADER.count("\n") + 1
    errors = pyright(tmp_path, {"stored.py": source})
    reported = {line for (_, line) in errors}
    wanted = {first + i for i, (_, r) in enumerate(lines) if r}
    assert reported == wanted, {lines[n - first][0]: errors.get(("stored.py", n), "not reported")
                                for n in reported ^ wanted}


def test_readme_and_examples_check_clean_in_strict_mode(tmp_path):
    # README's blocks read as one session, as its test runs them; a line that only shows a
    # result (`port.value  # 8000`) is fine there, so unused expressions are not reported.
    blocks = python_blocks((ROOT / "README.md").read_text(encoding="utf-8"))
    readme = "# pyright: reportUnusedExpression=false\n" + "\n".join(blocks)
    files = {"readme.py": readme}
    for example in sorted((ROOT / "examples").glob("*.py")):
        files[example.name] = example.read_text(encoding="utf-8")
    assert len(files) > 2
    assert pyright(tmp_path, files) == {}


def test_every_exported_name_is_typed_and_documented(tmp_path):
    env = pyright_environment(PYTHONPATH=str(PACKAGE.parent))
    run = subprocess.run([pyright_command(), "--verifytypes", "quorvel", "--ignoreexternal",
                          "--outputjson", "--pythonpath", sys.executable],
                         cwd=tmp_path, env=env, capture_output=True, text=True, check=False)
    report = json.loads(run.stdout)["typeCompleteness"]
    assert pathlib.Path(report["packageRootDirectory"]) == PACKAGE
    assert report["completenessScore"] == 1
    assert report["exportedSymbolCounts"]["withUnknownType"] == 0
    assert report["exportedSymbolCounts"]["withAmbiguousType"] == 0
    undocumented = [s["name"] for s in report["symbols"] if s["isExported"] and s["diagnostics"]]
    assert undocumented == []
    assert report["missingFunctionDocStringCount"] == 0
    assert report["missingClassDocStringCount"] == 0
