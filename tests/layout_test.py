#!/usr/bin/env python3
"""The folders under src/ form layers: a file may include headers of its own
folder and of the folders below it, never of one above. The order is the
one the README's Layout section lists, top to bottom.

src/testkit/ stands beside the layers: the helpers of tests, which may
include any folder. Only tests (*_test.cc), fuzz/ and bench/ include it;
no other file under src/ or tools/ ever does.

    layout_test.py <source dir>
"""
import os
import re
import sys

TEST_ONLY = "testkit"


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


def mentions_test_only(readme):
    """Whether the README's Layout section names the test-only folder."""
    inside = False
    with open(readme, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                inside = line.strip() == "## Layout"
            elif inside and f"`{TEST_ONLY}/`" in line:
                return True
    return False


def test_only_includes(root):
    """Faults for files other than tests that include the test-only folder:
    every .h and .cc under src/ outside it but *_test.cc, and under tools/."""
    faults = []
    for top in ("src", "tools"):
        for dirpath, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            rel_dir = os.path.relpath(dirpath, root)
            if rel_dir.split(os.sep)[:2] == ["src", TEST_ONLY]:
                continue
            for name in sorted(files):
                if not name.endswith((".h", ".cc")) or name.endswith("_test.cc"):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        if re.match(r'\s*#\s*include\s+"' + TEST_ONLY + "/", line):
                            faults.append(f"{os.path.relpath(path, root)}:{number}: "
                                          f"includes {TEST_ONLY}/, which only tests, "
                                          "fuzz/ and bench/ may include")
    return faults


def main():
    root = sys.argv[1]
    order = layout_order(os.path.join(root, "README.md"))
    if not order:
        print("README.md has no Layout list of folders")
        return 1
    rank = {name: i for i, name in enumerate(order)}
    src = os.path.join(root, "src")
    faults = []
    if not mentions_test_only(os.path.join(root, "README.md")):
        faults.append(f"README.md's Layout section does not name {TEST_ONLY}/")
    faults += test_only_includes(root)
    for folder in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, folder)):
            continue
        if folder == TEST_ONLY:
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
