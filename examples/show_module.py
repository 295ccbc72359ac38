"""Imports quorvel and lists what it offers."""

import sys

import quorvel

print(f"quorvel on Python {sys.version.split()[0]}, GIL enabled: {sys._is_gil_enabled()}")
for name in quorvel.__all__:
    print(" ", name)
