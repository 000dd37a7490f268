#!/usr/bin/env python3
"""The folders under src/ form layers: a file may include headers of its own
folder and of the folders below it, never of one above. The order is the
one the README's Layout section lists, top to bottom.

    layout_test.py <source dir>
"""
import os
import re
import sys


def layout_order(readme):
    """The folder names of the README's Layout list, top first."""
    order, inside = [], False
    with open(readme, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                inside = line.strip() == "## Layout"
                continue
            m = re.match(r"^\d+\. `([a-z_]+)/`", line) if inside else None
            if m:
                order.append(m.group(1))
    return order


def main():
    root = sys.argv[1]
    order = layout_order(os.path.join(root, "README.md"))
    if not order:
        print("README.md has no Layout list of folders")
        return 1
    rank = {name: i for i, name in enumerate(order)}
    src = os.path.join(root, "src")
    faults = []
    for folder in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, folder)):
            continue
        if folder not in rank:
            faults.append(f"src/{folder}/ is not in the README's Layout list")
            continue
        for dirpath, _, files in os.walk(os.path.join(src, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cc")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = re.match(r'\s*#\s*include\s+"([a-z_]+)/', line)
                        if m and m.group(1) in rank and \
                                rank[m.group(1)] < rank[folder]:
                            rel = os.path.relpath(path, root)
                            faults.append(f"{rel}:{number}: {folder}/ includes "
                                          f"{m.group(1)}/, a folder above it")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
