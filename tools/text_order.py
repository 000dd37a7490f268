#!/usr/bin/env python3
"""Writes src/driver/run_text.ld: the input sections of the code that report
runs execute, to be placed together at the start of the program's text.

    tools/text_order.py <build-dir> [<output>]

The build directory is a Release build configured with
-DVORNEL_TEXT_ORDER=OFF -DVORNEL_BENCHMARKS=ON (so that the program is
linked in the linker's own order, valgrind names every function, and
bench/mkbigsystem, bench/mkhistory and tools/mkimail are there). Each run below is made
under callgrind (valgrind, Debian package valgrind) on the largest legal
system or the sample system, without a terminal as cron runs it; every
function instruction it executes in vornel is looked up in the link map
(vornel.map) to find the input section that holds it. The sections are written in the order of the runs, --version first, so
that the smallest run touches the fewest pages, and the history's runs
last.
"""
import glob
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

RUNS = [  # name, system, arguments
    ("version", "big", ["--version"]),
    ("sdm", "big", ["-sdm"]),
    ("sdk", "big", ["-sdk"]),
    ("gs", "big", ["-gs"]),
    ("da1", "dead", ["-da1"]),
    ("long", "big", ["-long"]),
    ("reset", "reset", ["-resetall"]),
    ("week", "sample", ["-tw", "-sdm"]),
    ("dead", "sample", ["-da5", "-sdd"]),
    ("year", "sample", ["-gs", "-ty"]),
    # The history's runs, after those of the reports: their code follows the
    # reports' instead of lying all over the text. {db} is a copy of two
    # months of nightly snapshots of the largest system (bench/mkhistory).
    ("range", "big", ["--since=2026-01-20", "--until=2026-02-25", "-sdm", "--db={db}"]),
    ("area", "big", ["--history=FIDONET.AREA.00001", "--db={db}"]),
    ("weeks", "big", ["--format=html", "-sdm", "--db={db}"]),
    ("record", "big", ["--record", "-sdm", "--db={db}"]),
]


def executed_addresses(callgrind_out):
    """The addresses of the instructions a run executed, and the address of
    main as it was loaded."""
    addresses, main, function, ours = set(), None, None, False
    with open(callgrind_out, errors="replace") as f:
        for line in f:
            if line.startswith("ob="):
                ours = os.path.basename(line[3:].strip()) == "vornel"
            elif line.startswith("fn="):
                function = line[3:].strip()
            elif ours and re.match(r"0x[0-9a-f]+\s", line):
                addr = int(line.split()[0], 16)
                addresses.add(addr)
                if function == "main" and (main is None or addr < main):
                    main = addr
    return addresses, main


def main_address(binary):
    out = subprocess.run(["nm", "--defined-only", binary], check=True,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == "main":
            return int(parts[0], 16)
    sys.exit("text_order.py: %s has no main" % binary)


def text_sections(link_map):
    """(address, size, section, file) of every input section of code."""
    sections = []
    pending = None
    entry = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
    with open(link_map) as f:
        for line in f:  # the placed sections follow the discarded ones
            if line.startswith("Linker script and memory map"):
                break
        for line in f:
            m = re.match(r"^ (\.text\S*)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*))?$", line)
            if m:
                if m.group(2):
                    sections.append((int(m.group(2), 16), int(m.group(3), 16), m.group(1),
                                     m.group(4).strip()))
                    pending = None
                else:
                    pending = m.group(1)
                continue
            if pending:
                m = entry.match(line)
                if m:
                    sections.append((int(m.group(1), 16), int(m.group(2), 16), pending,
                                     m.group(3).strip()))
                pending = None
    return [s for s in sections if s[1] > 0]


def pattern(section, path):
    """The linker script's input section pattern for one section."""
    if section != ".text":
        return "*(%s)" % section
    m = re.match(r"^(.*)\((.*)\)$", path)
    if m:  # a member of an archive
        return "*%s:%s(.text)" % (os.path.basename(m.group(1)), m.group(2))
    return "*%s(.text)" % os.path.basename(path)


def make_history(build, vornel, work, system):
    """Two months of nightly snapshots of 5000 areas, under the address and
    directory of `system`, so that its runs read them."""
    db = os.path.join(work, "history.db")
    subprocess.run([os.path.join(build, "bench/mkhistory"), db, "60"], check=True,
                   stdout=subprocess.DEVNULL)
    probe = os.path.join(work, "probe.db")
    subprocess.run([vornel, "--record-only", "--quiet", "--db=" + probe],
                   env=dict(os.environ, IMAIL=system), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with sqlite3.connect(probe) as c:
        addr, where = c.execute("SELECT main_addr, imail_dir FROM systems").fetchone()
    c.close()
    with sqlite3.connect(db) as c:
        c.execute("UPDATE systems SET main_addr = ?, imail_dir = ?", (addr, where))
    c.close()
    return db


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: text_order.py <build-dir> [<output>]")
    build = os.path.abspath(sys.argv[1])
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = sys.argv[2] if len(sys.argv) == 3 else os.path.join(source, "src/driver/run_text.ld")
    vornel = os.path.join(build, "vornel")
    link_map = os.path.join(build, "vornel.map")
    for need in (vornel, link_map, os.path.join(build, "bench/mkbigsystem"),
                 os.path.join(build, "bench/mkhistory"), os.path.join(build, "tools/mkimail")):
        if not os.path.exists(need):
            sys.exit("text_order.py: %s is missing (a Release build with "
                     "-DVORNEL_TEXT_ORDER=OFF -DVORNEL_BENCHMARKS=ON)" % need)
    if shutil.which("valgrind") is None:
        sys.exit("text_order.py: valgrind is missing (Debian package valgrind)")

    main_at = main_address(vornel)
    sections = sorted(text_sections(link_map))
    if any(s[2] == ".text.run" for s in sections):
        sys.exit("text_order.py: %s is linked with the order (configure with "
                 "-DVORNEL_TEXT_ORDER=OFF)" % vornel)

    def section_of(addr):
        lo, hi = 0, len(sections)
        while lo < hi:
            mid = (lo + hi) // 2
            if sections[mid][0] <= addr:
                lo = mid + 1
            else:
                hi = mid
        if lo and addr < sections[lo - 1][0] + sections[lo - 1][1]:
            return sections[lo - 1]
        return None

    work = tempfile.mkdtemp(prefix="text-order-")
    try:
        systems = {}
        for name, flag in (("big", None), ("dead", "--dead"), ("reset", None)):
            systems[name] = os.path.join(work, name)
            os.mkdir(systems[name])
            subprocess.run([os.path.join(build, "bench/mkbigsystem")] + ([flag] if flag else [])
                           + [systems[name]], check=True, stdout=subprocess.DEVNULL)
        systems["sample"] = os.path.join(work, "sample")
        subprocess.run([os.path.join(build, "tools/mkimail"),
                        os.path.join(source, "sample/system.txt"), systems["sample"]],
                       check=True, stdout=subprocess.DEVNULL)
        history = make_history(build, vornel, work, systems["big"])
        order, seen = [], set()
        for name, system, args in RUNS:
            run_dir = os.path.join(work, "run-" + name)
            os.mkdir(run_dir)
            db = os.path.join(run_dir, "history.db")
            shutil.copy(history, db)
            args = [a.replace("{db}", db) for a in args]
            env = dict(os.environ, IMAIL=systems[system], TZ="UTC")
            # Twice: the second run replaces the report of the first, as a
            # weekly run replaces last week's.
            for turn in (1, 2):
                # One file a process (%p): the run that replaces a report
                # closes the old one in a child it forks at exit, and that
                # child's profile (without main) would take the same file.
                out = os.path.join(work, "callgrind.%s.%d" % (name, turn))
                subprocess.run(["valgrind", "--tool=callgrind", "--dump-instr=yes",
                                "--compress-pos=no", "--compress-strings=no",
                                "--callgrind-out-file=" + out + ".%p", vornel] + args,
                               cwd=run_dir, env=env, start_new_session=True,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=False)
                addresses, loaded_main = set(), None
                for each in glob.glob(glob.escape(out) + ".*"):
                    more, at = executed_addresses(each)
                    if at is not None:
                        addresses |= more
                        loaded_main = at
                if loaded_main is None:
                    sys.exit("text_order.py: the %s run did not reach main" % name)
                base = loaded_main - main_at
                for addr in sorted(addresses):
                    sec = section_of(addr - base)
                    if sec is None:
                        continue  # another object, or the program's PLT
                    line = pattern(sec[2], sec[3])
                    if line not in seen:
                        seen.add(line)
                        order.append((line, sec[1]))
    finally:
        shutil.rmtree(work)

    total = sum(size for _, size in order)
    with open(output, "w") as f:
        f.write("/* The code that report runs execute, placed together before the rest of\n"
                "   the program's text so that a run touches few of its pages. Made by\n"
                "   tools/text_order.py (%d input sections, %d bytes); a section named\n"
                "   here that no longer exists is left out by the linker. */\n"
                % (len(order), total))
        f.write("SECTIONS\n{\n  .text.run :\n  {\n")
        for line, _ in order:
            f.write("    %s\n" % line)
        f.write("  }\n}\nINSERT BEFORE .text;\n")
        f.write("\n/* The code that the loader calls at exit (DT_FINI), beside that of the\n"
                "   start instead of at the far end of the text. */\n"
                "SECTIONS\n{\n  .fini.run :\n  {\n    KEEP (*(SORT_NONE(.fini)))\n  }\n}\n"
                "INSERT AFTER .init;\n")
    print("%s: %d input sections, %d bytes" % (output, len(order), total))


if __name__ == "__main__":
    main()
