#!/usr/bin/env python3
"""Fails when a folder of platform/ includes a folder above it, or platform/ includes component/.

Reads the quoted include lines of every file under platform/ and prints file:line of each
back-edge. A folder is placed by LAYERS: a folder may include its own layer's folder and any
folder of a lower layer; folders that share a layer stay out of each other.
Usage: check_layers.py [repository root]
"""
import os
import re
import sys

# Lowest first. "x/**" is x with every folder under it; a plain name is that folder alone, so a
# new folder has to be placed here before it builds clean.
LAYERS = [
    ["runtime/**"],
    ["threading"],
    ["storage"],
    ["imaging/codecs"],
    ["imaging/wicapi"],
    ["imaging"],
    ["imaging/metadata"],
    ["imaging/wic"],
    ["imaging/transform"],
    ["imaging/encoders"],
    ["imaging/factory"],
    ["graphics/render"],
    ["graphics/render/effects"],
    ["graphics", "xaml"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".inl", ".idl")


def place(folder):
    """(layer, unit) of a folder relative to platform/, or None when LAYERS does not name it."""
    best = None
    for rank, units in enumerate(LAYERS):
        for unit in units:
            name = unit[:-3] if unit.endswith("/**") else unit
            if folder == name or (unit.endswith("/**") and folder.startswith(name + "/")):
                if best is None or len(name) > len(best[1]):
                    best = (rank, name)
    return best


def check(root):
    platform = os.path.join(root, "platform")
    faults = []
    for here, dirs, files in os.walk(platform):
        dirs.sort()
        folder = os.path.relpath(here, platform).replace(os.sep, "/")
        if folder == ".":
            continue
        source = place(folder)
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(here, name)
            shown = os.path.relpath(path, root)
            if source is None:
                faults.append(f"{shown}: folder platform/{folder} has no layer in scripts/check_layers.py")
                break
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if target.startswith("component/"):
                        faults.append(f"{shown}:{number}: platform includes {target}")
                        continue
                    if not target.startswith("platform/"):
                        continue
                    into = os.path.dirname(target[len("platform/"):])
                    dest = place(into) if into else None
                    if dest is None:
                        faults.append(f"{shown}:{number}: {target} is in no layer")
                    elif dest[1] != source[1] and dest[0] >= source[0]:
                        faults.append(f"{shown}:{number}: platform/{folder} includes {target}, "
                                      f"which is {'beside' if dest[0] == source[0] else 'above'} it")
    return faults


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layers of platform/")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
