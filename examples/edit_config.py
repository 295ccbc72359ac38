"""Edits a package manifest and shows, as a unified diff, that only the edited lines changed.

    PYTHONPATH=build/demo-free-threaded/package "$(tools/provision)" examples/edit_config.py  (or: tools/demo)
"""

import difflib
import pathlib

from quorvel import Document

path = pathlib.Path(__file__).with_name("manifest.toml")
before = path.read_text(encoding="utf-8")
doc = Document.parse(before)

# Bump the patch version.
major, minor, patch = doc["package"]["version"].value.split(".")
doc["package"]["version"] = f"{major}.{minor}.{int(patch) + 1}"

# Add dependencies: a plain version, and one with features (a mapping makes a table).
doc["dependencies"]["anyhow"] = "1.0"
doc["dependencies"]["tracing"] = {"version": "0.1", "features": ["log"]}

# Change a nested value inside an inline table, and one in a [profile.release] section.
doc["dependencies"]["serde"]["version"] = "1.0.200"
doc["profile"]["release"]["opt-level"] = "s"

# A new section goes after the others in the default layout.
doc["workspace"] = {"members": ["orbit-core", "orbit-cli"]}

after = doc.as_toml()
print("".join(difflib.unified_diff(before.splitlines(True), after.splitlines(True),
                                   "manifest.toml", "manifest.toml (edited)")))

# Every comment of the original survives the edits, and the text reads back as the edited values.
comments = [line.split("#", 1)[1] for line in before.splitlines() if "#" in line]
assert all(c in after for c in comments)
assert Document.parse(after).value == doc.value
print(f"{len(comments)} comments kept; edited text parses back to the same values")
