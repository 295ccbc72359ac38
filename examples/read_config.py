"""Reads a package manifest, prints what it declares, and writes it back unchanged.

    PYTHONPATH=build/demo-free-threaded/package "$(tools/provision)" examples/read_config.py  (or: tools/demo)
"""

import pathlib
import sys
import sysconfig

import quorvel
from quorvel import Document, DictItem, ListItem

text = pathlib.Path(__file__).with_name("manifest.toml").read_text(encoding="utf-8")
doc = Document.parse(text)

package = doc["package"].value
print(f"{package['name']} {package['version']} (edition {package['edition']})")
print(f"  released {package['released'].isoformat()} (UTC offset {package['released'].utcoffset()})")
print(f"  authors: {', '.join(package['authors'])}")

deps = doc["dependencies"]
assert isinstance(deps, DictItem)
print("dependencies:")
for name, spec in deps.items():
    if isinstance(spec, DictItem):
        features = ", ".join(spec.value.get("features", [])) or "-"
        print(f"  {name:8s} {spec['version']:10s} features: {features}")
    else:
        print(f"  {name:8s} {spec}")

bins = doc["bin"]
assert isinstance(bins, ListItem)
print("binaries:", ", ".join(f"{b['name']} ({b['path']})" for b in bins.value))
print("release profile:", doc["profile"].value["release"])

# Nothing was changed, so the text comes back byte for byte, comments and spacing included.
assert doc.as_toml() == text
print(f"written back unchanged: {len(text)} characters, {len(doc)} top-level tables")
build = "free-threaded" if sysconfig.get_config_var("Py_GIL_DISABLED") else "default"
print(f"(quorvel {quorvel.__version__} on Python {sys.version.split()[0]}, {build} build; "
      f"classes: {', '.join(quorvel.__all__)})")
