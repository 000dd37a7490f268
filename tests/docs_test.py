#!/usr/bin/env python3
"""The README and the manual page tell what the program does: one table of
exit codes in README, manual page and --help; cron lines that crontab
installs as written; no example that posts an appended report file.

    docs_test.py <source dir> <vornel binary>
"""
import os
import re
import subprocess
import sys

src, binary = sys.argv[1], sys.argv[2]
failures = []


def words(text):
    return " ".join(text.split())


def readme_table(text):
    section = text[text.index("## Exit codes"):]
    section = section[:section.index("\n## ", 3)]
    rows = {}
    for line in section.splitlines():
        m = re.match(r"^\| (\d+) \| (.*) \|$", line)
        if m:
            rows[int(m.group(1))] = words(m.group(2).replace("`", ""))
    return rows


def man_text(line):
    if line.startswith(".TP") or line.startswith(".PP"):
        return None
    m = re.match(r"^\.(B|I|BR|IR|RI)\s+(.*)$", line)
    if m:
        parts = re.findall(r'"[^"]*"|\S+', m.group(2))
        line = "".join(p.strip('"') for p in parts)
    return line.replace("\\-", "-").replace("\\(em", "-")


def man_table(text):
    section = text[text.index('.SH "EXIT STATUS"'):]
    section = section[:section.index(".SH", 4)]
    rows = {}
    code = None
    pending = []
    lines = section.splitlines()[1:]
    for i, line in enumerate(lines):
        if line == ".TP":
            if code is not None:
                rows[code] = words(" ".join(pending))
            code = int(re.match(r"^\.B (\d+)$", lines[i + 1]).group(1))
            pending = []
            continue
        if line == ".PP":
            break
        if code is not None and re.match(r"^\.B \d+$", line) and not pending:
            continue
        t = man_text(line)
        if t is not None:
            pending.append(t)
    if code is not None:
        rows[code] = words(" ".join(pending))
    return rows


def help_table(text):
    section = text[text.index("        exit codes:\n"):].splitlines()[1:]
    rows = {}
    code = None
    for line in section:
        m = re.match(r"^\s*(\d+)   (.*)$", line)
        if m:
            code = int(m.group(1))
            rows[code] = m.group(2)
        elif code is not None and line.startswith("      "):
            rows[code] += " " + line.strip()
    return {k: words(v) for k, v in rows.items()}


readme = open(os.path.join(src, "README.md"), encoding="utf-8").read()
man = open(os.path.join(src, "docs", "vornel.1"), encoding="utf-8").read()
env = dict(os.environ, LC_ALL="C")
helped = subprocess.run([binary, "--help"], capture_output=True, env=env,
                        stdin=subprocess.DEVNULL, check=True).stdout
tables = {
    "README": readme_table(readme),
    "manual page": man_table(man),
    "--help": help_table(helped.decode("ascii")),
}
expected_codes = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 64]
for name, table in tables.items():
    if sorted(table) != expected_codes:
        failures.append(f"{name}: exit codes {sorted(table)}")
for code in expected_codes:
    texts = {name: t.get(code) for name, t in tables.items()}
    if len(set(texts.values())) != 1:
        failures.append(f"exit code {code} differs: {texts}")

# Code blocks of the README and examples of the manual page.
blocks = re.findall(r"```[a-z]*\n(.*?)```", readme, re.S)
blocks += re.findall(r"^\.EX\n(.*?)^\.EE", man, re.S | re.M)
# Logical lines: a line ending in a backslash ("\\e" in the manual page)
# goes on in the next one.
examples = []  # (line, continued)
for block in blocks:
    logical, continued = "", False
    for line in block.replace("\\-", "-").splitlines():
        stripped = line.rstrip()
        for mark in ("\\e", "\\"):
            if stripped.endswith(mark):
                logical += stripped[:-len(mark)] + " "
                continued = True
                break
        else:
            examples.append((logical + line, continued))
            logical, continued = "", False

cron_fields = r"^(\S+\s+){5}\S"
for line, continued in examples:
    if not re.match(r"^[0-9*@]", line) or not re.match(cron_fields, line):
        continue
    # crontab: one line per job, "%" is a line break, no continuation.
    if "%" in line.replace("\\%", ""):
        failures.append(f"cron line with %: {line}")
    if continued:
        failures.append(f"cron line continued on the next line: {line}")
for line, _ in examples:
    if "vornel" in line and re.search(r"\s-f\+", line) and \
            re.search(r"\s-(net|pkt)", line):
        failures.append(f"example posts an appended report file: {line}")

for f in failures:
    print("docs test:", f, file=sys.stderr)
sys.exit(1 if failures else 0)
