#!/usr/bin/env python3
"""Generates the projection headers of interface definition files, and an activation table.

idlgen.py --root DIR... --out DIR [--reference FILE...] [--table FILE --table-symbol NAME [--table-order FILE]] FILE...
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from emit import Emitter  # noqa: E402
from idl import IdlError, Model, parse_file  # noqa: E402


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser()
    # A file's headers are named by its path under the first root that holds it.
    ap.add_argument("--root", required=True, nargs="+")
    ap.add_argument("--out", required=True)
    ap.add_argument("--reference", nargs="*", default=[])
    ap.add_argument("--table")
    ap.add_argument("--table-symbol", default="activation_table")
    ap.add_argument("--table-order")
    ap.add_argument("files", nargs="+")
    a = ap.parse_args()
    roots = [os.path.abspath(r) for r in a.root]
    files = [os.path.abspath(f) for f in a.files]
    refs = [os.path.abspath(f) for f in a.reference]
    try:
        decls = []
        for f in refs + files:
            decls += parse_file(f)
        model = Model(decls)
    except IdlError as e:
        print(f"idlgen: {e}", file=sys.stderr)
        return 1
    em = Emitter(model, roots)
    for f in files:
        stem = em.stem(f)
        write_if_changed(os.path.join(a.out, stem + ".decl.g.h"), em.decl_header(f))
        write_if_changed(os.path.join(a.out, stem + ".g.h"), em.full_header(f))
    if a.table:
        classes = [d for d in decls if d.kind == "runtimeclass" and d.file in files and em.has_factory(d)]
        order = None
        if a.table_order:
            with open(a.table_order, encoding="utf-8") as f:
                order = [line.strip() for line in f if line.strip() and not line.startswith("#")]
            unknown = [d.full for d in classes if d.full not in order]
            if unknown:
                print(f"idlgen: classes missing from {a.table_order}: {', '.join(unknown)}", file=sys.stderr)
                return 1
        write_if_changed(a.table, em.table(classes, a.table_symbol, order))
    return 0


if __name__ == "__main__":
    sys.exit(main())
