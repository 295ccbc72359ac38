"""README's Python examples, run in order in one namespace as a reader pasting them would. A
statement may fail only where its comment names the error ("# RuntimeError: stale: ..."), and an
expression whose comment starts with a Python literal ("# 8080", "# '[t]\\na = 1\\n': ...") equals
it, and one whose comment starts with a class of the module ("# DictItem: ...") is one. So an
example cannot drift away from what the module does. The cache size the scripts print is
README's too."""

import ast
import builtins
import io
import pathlib
import re
import textwrap
import tokenize

import pytest

import quorvel

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"

NO_VALUE = object()


def python_blocks(text):
    """README's Python blocks in order, those indented under a list item included."""
    return [textwrap.dedent(body) for _, body in
            re.findall(r"^( *)```python\n(.*?)^\1```$", text, re.S | re.M)]


def statements(block):
    """Each top-level statement of a block, with its comment: the one on its last line, else the
    comment lines directly below it, each without its "# ", joined by line feeds."""
    lines = block.splitlines()
    comments = {token.start[0]: token.string
                for token in tokenize.generate_tokens(io.StringIO(block).readline)
                if token.type == tokenize.COMMENT}
    body = ast.parse(block).body
    for i, node in enumerate(body):
        found = []
        if node.end_lineno in comments:
            found.append(comments[node.end_lineno])
        else:
            end = body[i + 1].lineno if i + 1 < len(body) else len(lines) + 1
            for line in range(node.end_lineno + 1, end):
                if line not in comments or not lines[line - 1].lstrip().startswith("#"):
                    break
                found.append(comments[line])
        text = "\n".join(re.sub(r"^# ?", "", c) for c in found)
        yield node, text, "\n".join(lines[node.lineno - 1:node.end_lineno])


def named_error(comment):
    """The exception class and message a comment names ("ValueError: ..."), if it names one."""
    match = re.match(r"(\w+): (.*)", comment, re.S)
    if match is None:
        return None
    cls = getattr(builtins, match[1], None) or getattr(quorvel, match[1], None)
    if not (isinstance(cls, type) and issubclass(cls, BaseException)):
        return None
    return cls, match[2]


def literal(comment):
    """The Python literal a comment starts with: a quoted text, all of it, or all of the text
    before its first ": "; NO_VALUE when there is none."""
    try:
        first = next(tokenize.generate_tokens(io.StringIO(comment).readline))
    except (tokenize.TokenError, SyntaxError, StopIteration):
        first = None
    if first is not None and first.type == tokenize.STRING:
        return ast.literal_eval(first.string)
    for text in (comment, comment.split(": ", 1)[0]):
        try:
            return ast.literal_eval(text)
        except (ValueError, SyntaxError):
            pass
    return NO_VALUE


def test_readme_examples_run_in_order_and_show_what_they_give():
    blocks = python_blocks(README.read_text(encoding="utf-8"))
    assert len(blocks) > 5
    names = {"__name__": "readme"}
    checked = 0
    for block in blocks:
        for node, comment, source in statements(block):
            error = named_error(comment)
            if error is not None:
                cls, message = error
                with pytest.raises(cls) as raised:
                    exec(compile(ast.Module([node], []), "README.md", "exec"), names)
                if message.endswith("..."):
                    assert str(raised.value).startswith(message[:-3]), source
                else:  # a message shown whole, but for its last line feed
                    assert str(raised.value).rstrip("\n") == message, source
                checked += 1
                continue
            try:
                if isinstance(node, ast.Expr):
                    got = eval(compile(ast.Expression(node.value), "README.md", "eval"), names)
                else:
                    exec(compile(ast.Module([node], []), "README.md", "exec"), names)
                    got = NO_VALUE
            except Exception as e:
                raise AssertionError(f"README example fails: {source}\n{type(e).__name__}: {e}") from e
            if got is NO_VALUE:
                continue
            want = literal(comment)
            cls = getattr(quorvel, comment.split(":", 1)[0], None)
            if want is not NO_VALUE:
                assert got == want, source
                checked += 1
            elif isinstance(cls, type):
                assert type(got) is cls, source
                checked += 1
    assert checked > 10


def test_the_scripts_give_the_cache_size_readme_gives():
    said = re.search(r"the cache takes about ([\d.]+ GB)", " ".join(README.read_text(encoding="utf-8").split()))
    assert said, "README no longer says how much disk the cache takes"
    printed = [m[1] for script in sorted((README.parent / "tools").iterdir())
               for m in re.finditer(r"takes about ([\d.]+ [KMGT]B)", script.read_text(encoding="utf-8"))]
    assert printed and set(printed) == {said[1]}
