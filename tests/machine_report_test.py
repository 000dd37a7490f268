#!/usr/bin/env python3
"""The CSV and JSON reports of real runs, read back with real readers: the
JSON validated against docs/report.schema.json and its figures compared
with those of the text report of the same run; the CSV parsed with
Python's csv module and compared with the JSON; tags with commas, quotes
and CP437 letters; all three report kinds; an empty selection; 5000 areas.

    machine_report_test.py <vornel> <mkimail> <source dir>
"""
import csv
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import time
from datetime import datetime

import jsonschema

VORNEL, MKIMAIL, SOURCE, MKWEEKS = (os.path.abspath(p) for p in sys.argv[1:5])
# Central European time, with summer time, so that offsets show.
TZ = "CET-1CEST,M3.5.0,M10.5.0/3"
os.environ["TZ"] = TZ
time.tzset()
MONTHS = ["---", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug",
          "Sep", "Oct", "Nov", "Dec"]
PERIODS = ["this_day", "last_day", "this_week", "last_week", "this_month",
           "last_month", "this_year", "last_year"]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)
    return cond


def run(system, args, cwd):
    """stdout bytes of a run, with no terminal and stdin from /dev/null."""
    p = subprocess.run([VORNEL] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=dict(os.environ, IMAIL=system), start_new_session=True)
    if p.returncode != 0:
        raise SystemExit("vornel %s failed (%d): %s"
                         % (args, p.returncode, p.stderr.decode("cp437")))
    return p.stdout


def text_report(system, args, cwd):
    run(system, args + ["-f" + os.path.join(cwd, "text.lst")], cwd)
    with open(os.path.join(cwd, "text.lst"), "rb") as f:
        data = f.read()
    check(b"\r\n" in data, "the text report keeps CR LF")
    return data.decode("cp437").replace("\r\n", "\n").split("\n")


def make_system(description, cwd, name):
    path = os.path.join(cwd, name + ".txt")
    with open(path, "wb") as f:
        f.write(description)
    out = os.path.join(cwd, name)
    subprocess.run([MKIMAIL, path, out], check=True)
    return out


with open(os.path.join(SOURCE, "docs", "report.schema.json")) as f:
    SCHEMA = json.load(f)
jsonschema.Draft202012Validator.check_schema(SCHEMA)
VALIDATOR = jsonschema.Draft202012Validator(SCHEMA)


def json_report(system, args, cwd):
    raw = run(system, ["--format=json", "-f-"] + args, cwd)
    check(b"\r" not in raw, "JSON has LF line ends")
    doc = json.loads(raw.decode("utf-8"))
    errors = sorted(VALIDATOR.iter_errors(doc), key=lambda e: list(e.path))
    for e in errors[:5]:
        check(False, "schema (%s): %s at %s" % (args, e.message, list(e.path)))
    return doc


def csv_report(system, args, cwd):
    raw = run(system, ["--format=csv", "-f-"] + args, cwd)
    check(b"\r" not in raw, "CSV has LF line ends")
    return list(csv.DictReader(io.StringIO(raw.decode("utf-8"), newline="")))


def local(t):
    return time.localtime(t)


def epoch(iso):
    return datetime.fromisoformat(iso).timestamp()


def short_date(t):
    """dd.Mon.yy as the long format writes its dates."""
    tm = local(t)
    return "%02d.%s.%02d" % (tm.tm_mday, MONTHS[tm.tm_mon], tm.tm_year % 100)


def compare_short(doc, lines, k):
    """The short flow report against the JSON: one line per listed area."""
    rows = [l for l in lines if re.match(r"^ *\d+ [FHSJP] ", l)]
    check(len(rows) == len(doc["areas"]), "short: %d lines, %d areas"
          % (len(rows), len(doc["areas"])))
    for line, a in zip(rows, doc["areas"]):
        what = "short line %r" % line
        check(int(line[0:3]) == a["group"], what + " group")
        check(line[4] == a["type"], what + " type")
        check(line[6:36].rstrip() == a["tag"][:29], what + " tag")
        status = "".join(c for c in line[37:43] if c != " ")
        check(status == a["status"], what + " status")
        check(int(line[44:51]) == a["msgs"][k], what + " msgs")
        check(line[58:66].strip() == "%.1f" % (a["bytes"][k] / 1024),
              what + " Kb")
        check(int(line[73:76]) == a["links"], what + " links")
        if line[52:57] == "100.0":
            check(a["msgs_share"] >= 100, what + " full share")
        else:
            check(line[52:57].strip() == "%.2f" % a["msgs_share"],
                  what + " msg share")
            check(line[67:72].strip() == "%.2f" % a["bytes_share"],
                  what + " Kb share")
    total = [l for l in lines if re.match(r"^ +\d+ Areas? ", l)]
    if check(len(total) == 1, "short: one total line"):
        m = re.match(r"^ +(\d+) Areas? +(\d+) Msgs? +([\d.]+) Kb$", total[0])
        check(int(m.group(1)) == doc["totals"]["areas"], "total areas")
        check(int(m.group(2)) == doc["totals"]["msgs"][k], "total msgs")
        check(m.group(3) == "%.1f" % (doc["totals"]["bytes"][k] / 1024),
              "total Kb")


def compare_long(doc, lines):
    """The long flow report: all eight counters and both dates."""
    firsts = [i for i, l in enumerate(lines) if "Msg this" in l]
    check(len(firsts) == len(doc["areas"]), "long: one block per area")
    for i, a in zip(firsts, doc["areas"]):
        l1, l2, l3, l4 = lines[i:i + 4]
        what = "long block of " + a["tag"]
        m = dict(zip(PERIODS, a["msgs"]))
        kb = {p: b // 1024 for p, b in zip(PERIODS, a["bytes"])}
        check(l1.split()[1] == a["tag"][:32], what + " tag")
        check([int(x) for x in l1.split()[-4:]] ==
              [m["this_day"], m["this_week"], m["this_month"], m["this_year"]],
              what + " msgs this")
        check([int(x) for x in l2.split()[-4:]] ==
              [kb["this_day"], kb["this_week"], kb["this_month"], kb["this_year"]],
              what + " Kb this")
        check([int(x) for x in l3.split()[-4:]] ==
              [m["last_day"], m["last_week"], m["last_month"], m["last_year"]],
              what + " msgs last")
        check([int(x) for x in l4.split()[-4:]] ==
              [kb["last_day"], kb["last_week"], kb["last_month"], kb["last_year"]],
              what + " Kb last")
        check(short_date(epoch(a["recorded_since"])) in l2, what + " since")
        # The text shows the last traffic one day earlier than stored.
        if a["last_traffic"] is None:
            check("Last traffic" not in l4, what + " no last traffic")
        else:
            shown = short_date(epoch(a["last_traffic"]) - 86400)
            check(l4.split()[2] == shown.lstrip("0"), what + " last traffic")


def compare_groups(doc, lines):
    rows = [re.match(r"^ *(\d+) (.*?) +(\d+) +([\d.]+) +(\d+)$", l)
            for l in lines if re.match(r"^ *\d+ ", l)]
    check(len(rows) == len(doc["groups"]), "groups: one line each")
    for m, g in zip(rows, doc["groups"]):
        what = "group %d" % g["group"]
        check(int(m.group(1)) == g["group"], what)
        check(m.group(2) == g["description"], what + " description")
        check(int(m.group(3)) == g["msgs"], what + " msgs")
        check(m.group(4) == "%.1f" % (g["bytes"] / 1024), what + " Kb")
        check(int(m.group(5)) == g["areas"], what + " areas")
    total = [l for l in lines if l.startswith("total:")]
    t = doc["totals"]
    check(total and total[0].split()[1:] ==
          [str(t["msgs"]), "%.1f" % (t["bytes"] / 1024), str(t["areas"])],
          "group totals")


def compare_dead(doc, lines):
    rows = [re.match(r"^ *(\d+) ([FHSJP]) (\S+) +\[(.{6})\]  +(\d+)\.(\w{3})\.(\d{4})  +(\d+) $", l)
            for l in lines if re.match(r"^ *\d+ [FHSJP] ", l)]
    check(len(rows) == len(doc["areas"]) and len(rows) > 0, "dead: one line each")
    for m, a in zip(rows, doc["areas"]):
        what = "dead area " + a["tag"]
        check(int(m.group(1)) == a["group"] and m.group(2) == a["type"], what)
        check(m.group(3) == a["tag"][:42], what + " tag")
        check(m.group(4).replace(" ", "") == a["status"], what + " status")
        tm = local(epoch(a["last_traffic"]) - 86400)
        check((int(m.group(5)), m.group(6), int(m.group(7))) ==
              (tm.tm_mday, MONTHS[tm.tm_mon], tm.tm_year), what + " date")
        check(int(m.group(8)) == a["days"], what + " days")
    check(doc["totals"]["areas"] == len(doc["areas"]), "dead totals")


def compare_csv_json(rows, doc, key):
    """Every CSV value against the JSON of the same run."""
    items = doc[key]
    check(len(rows) == len(items), "CSV rows %d, JSON %s %d"
          % (len(rows), key, len(items)))
    for row, item in zip(rows, items):
        flat = {}
        for name, value in item.items():
            if isinstance(value, list):
                for period, v in zip(PERIODS, value):
                    flat[name + "_" + period] = v
            else:
                flat[name] = value
        check(set(row) == set(flat), "CSV columns %s" % sorted(set(row) ^ set(flat)))
        for name, value in flat.items():
            got = row.get(name)
            if value is None:
                ok = got == ""
            elif isinstance(value, bool):
                ok = got == ("1" if value else "0")
            elif isinstance(value, float):
                ok = float(got) == value
            else:
                ok = got == str(value)
            check(ok, "CSV %s: %r, JSON %r" % (name, got, value))


def local_midnight(t, days=0):
    tm = local(t)
    return time.mktime((tm.tm_year, tm.tm_mon, tm.tm_mday + days, 0, 0, 0, 0,
                        0, -1))


def period_starts(t):
    tm = local(t)
    return {local_midnight(t),
            time.mktime((tm.tm_year, tm.tm_mon, 1, 0, 0, 0, 0, 0, -1)),
            time.mktime((tm.tm_year, 1, 1, 0, 0, 0, 0, 0, -1))}


def expected_marks(weeks, taken, now):
    """(estimated, in_progress) of each week by the rule of docs/history.md:
    exact when the first snapshot at or after each end of the week begins
    its day, month or year there; the week in progress ends at midnight
    today; a week without snapshots is estimated."""
    def known(m):
        later = [t for t in taken if t >= m]
        return bool(later) and m in period_starts(min(later))
    today = local_midnight(now)
    out = []
    for w in weeks:
        start = time.mktime(time.strptime(w["from"], "%Y-%m-%d"))
        end = local_midnight(start, 7)
        recorded = end > min(taken) and start <= max(taken)
        exact = known(start) and known(min(end, today))
        out.append((not recorded or not exact, start <= now < end))
    return out


def check_weekly(system, db, weeks_made, made_from, made_to, cwd):
    """--history of a database of weekly snapshots: the JSON in the schema,
    its marks as the rule gives them, the CSV and the text the same."""
    args = ["--history=*", "--db=" + db]
    doc = json_report(system, args, cwd)
    check(doc["report"] == "weekly" and doc["weeks"], "weekly report")
    now = epoch(doc["date"])
    marks = [(w["estimated"], w["in_progress"]) for w in doc["weeks"]]
    # mkweeks takes snapshot k (of weeks_made) k weeks and an hour before
    # its start; the marks are checked when both ends of its run agree.
    expected = [expected_marks(doc["weeks"], [t - 3600 - k * 7 * 86400
                                              for k in range(weeks_made)], now)
                for t in (int(made_from), int(made_to) + 1)]
    if expected[0] == expected[1]:
        check(marks == expected[0], "weekly marks %r, the rule gives %r"
              % (marks, expected[0]))
    check(sum(p for _, p in marks) == 1 and marks[-1][1],
          "one week in progress, the last")
    rows = csv_report(system, args, cwd)
    check([list(r) for r in rows[:1]] ==
          [["week_from", "msgs", "bytes", "estimated", "in_progress"]],
          "weekly CSV columns")
    check([(r["week_from"], r["msgs"], r["bytes"], r["estimated"],
            r["in_progress"]) for r in rows] ==
          [(w["from"], "" if w["msgs"] is None else str(w["msgs"]),
            "" if w["bytes"] is None else str(w["bytes"]),
            str(int(w["estimated"])), str(int(w["in_progress"])))
           for w in doc["weeks"]], "weekly CSV against the JSON")
    lines = text_report(system, args, cwd)
    week_lines = [l for l in lines if re.match(r"^\d\d\.\w{3}\.\d{4} ", l)]
    check(len(week_lines) == len(doc["weeks"]), "weekly text: a line a week")
    for line, w in zip(week_lines, doc["weeks"]):
        marker = ("~" if w["estimated"] else "") + ("*" if w["in_progress"] else "")
        check(line == line[:38] + (" " + marker if marker else ""),
              "weekly text line %r, marks of the JSON %r" % (line, marker))
    legend = [l for l in lines if l[:2] in ("~ ", "* ")]
    check(legend == [l for l, used in (
        ("~ estimated: a snapshot is missing at the start or the end of the "
         "week", any(e for e, _ in marks)),
        ("* in progress: counted up to the last snapshot",
         any(p for _, p in marks))) if used], "weekly legend %r" % legend)


with tempfile.TemporaryDirectory() as tmp:
    # The sample system.
    sample = os.path.join(tmp, "sample")
    subprocess.run([MKIMAIL, os.path.join(SOURCE, "sample", "system.txt"), sample],
                   check=True)
    for args in (["-tw", "-sdm"], ["-ly", "-sak", "-e"], ["-td", "-ig2,3"]):
        k = [i for i, p in enumerate(["-td", "-ld", "-tw", "-lw", "-tm", "-lm",
                                      "-ty", "-ly"]) if p in args][0]
        doc = json_report(sample, args, tmp)
        check(doc["report"] == "flow" and doc["period"] == PERIODS[k], "period")
        check(doc["periods"] == PERIODS, "periods")
        check(doc["address"] == "2:246/100.0", "main address")
        check(doc["date"][:10] == time.strftime("%Y-%m-%d"), "report date")
        compare_short(doc, text_report(sample, args, tmp), k)
        compare_csv_json(csv_report(sample, args, tmp), doc, "areas")
    doc = json_report(sample, ["-long"], tmp)
    compare_long(doc, text_report(sample, ["-long"], tmp))
    for args in (["-gs", "-ty"], ["-gsa"], ["-gs", "-e", "-xg2"]):
        doc = json_report(sample, args, tmp)
        check(doc["report"] == "group_summary", "group summary")
        check(doc["years_added"] == ("-gsa" in args), "years added")
        compare_groups(doc, text_report(sample, args, tmp))
        compare_csv_json(csv_report(sample, args, tmp), doc, "groups")
    for args in (["-da5", "-sdd"], ["-da1"]):
        doc = json_report(sample, args, tmp)
        check(doc["report"] == "dead_areas" and doc["days"] == int(args[0][3:]),
              "dead area report")
        compare_dead(doc, text_report(sample, args, tmp))
        compare_csv_json(csv_report(sample, args, tmp), doc, "areas")
    # --trend and --top: the schema, the period before from the counters,
    # the CSV's extra columns, and the folded areas adding up to the totals.
    for args in (["-tw", "-sdm", "--trend"], ["-tm", "-e", "--trend", "--top=2"],
                 ["-ty", "-sdk", "--top=3"], ["-gs", "-td", "--trend"]):
        doc = json_report(sample, args, tmp)
        k = PERIODS.index(doc["period"])
        rows = csv_report(sample, args, tmp)
        items = doc.get("areas", doc.get("groups"))
        check(len(rows) == len(items) + ("other_areas" in doc), "rows %s" % args)
        for row, item in zip(rows, items):
            for what in ("msgs", "bytes"):
                if "--trend" not in args:
                    check(what + "_prev" not in item and what + "_prev" not in row,
                          "no trend without --trend")
                    continue
                now = item[what][k] if "areas" in doc else item[what]
                prev = item[what + "_prev"]
                if "areas" in doc:
                    check(prev == item[what][k + 1], "%s: %s_prev" % (args, what))
                check(item[what + "_change"] == now - prev, "%s: change" % args)
                pct = item[what + "_change_percent"]
                check(pct is None if prev == 0 else
                      abs(pct - (now - prev) * 100.0 / prev) < 1e-9, "percent")
                check(row[what + "_prev"] == str(prev) and
                      row[what + "_change"] == str(now - prev), "CSV trend %s" % args)
        if "--trend" in args:
            check(doc["trend"] == {"against": PERIODS[k + 1]}, "against")
        if "other_areas" in doc:
            o = doc["other_areas"]
            for what in ("msgs", "bytes"):
                check([sum(a[what][i] for a in items) + o[what][i]
                       for i in range(8)] == doc["totals"][what],
                      "%s: listed and folded %s add up" % (args, what))
            check(len(items) + o["areas"] == doc["totals"]["areas"], "areas add up")
            last = rows[-1]
            check(last["tag"] == "" and last["group_description"] == "other areas"
                  and last["areas"] == str(o["areas"]), "CSV other areas row")
    # The link report: the schema, and the same rows in CSV and JSON.
    for args in (["--links", "-tw"], ["--links", "-lm", "-da5", "--sort-links=areas"]):
        doc = json_report(sample, args, tmp)
        check(doc["report"] == "links" and doc["links"], "link report %s" % args)
        rows = csv_report(sample, args, tmp)
        check([r["address"] for r in rows] == [l["address"] for l in doc["links"]],
              "link order %s" % args)
        for r, l in zip(rows, doc["links"]):
            check(all(int(r[k]) == l[k] for k in ("areas", "sole", "dead", "msgs"))
                  and r["kb"] == "%.2f" % (l["bytes"] / 1024), "link row %r" % r)
    # An empty selection: a document without areas, a CSV of its header.
    for args in (["-bNOTHING*"], ["-gs", "-bNOTHING*"], ["-da1", "-bNOTHING*"]):
        doc = json_report(sample, args, tmp)
        check(doc.get("areas", doc.get("groups")) == [], "empty %s" % args)
        check(csv_report(sample, args, tmp) == [], "empty CSV %s" % args)

    # Tags and descriptions that need quoting or hold CP437 letters.
    odd = (b"config\nversion 5\naka 0 2:246/100\n"
           b"groups\n1 Net, \"quoted\" \x8eRGER\n2 Plain\n"
           b"area A,B\ngroup 1\nmsgs 1 1 1 1 1 1 1 1\nbytes 9 9 9 9 9 9 9 9\n"
           b"since 2026-07-01 12:00\nlast 2026-07-02 12:00\n"
           b"area SAY\"HI\"\ngroup 2\nmsgs 2 2 2 2 2 2 2 2\n"
           b"area M\x9aNCHEN.\x8e\x99\xe1\ngroup 1\nmsgs 3 3 3 3 3 3 3 3\n"
           b"area \"\ngroup 2\nmsgs 4 4 4 4 4 4 4 4\n")
    system = make_system(odd, tmp, "odd")
    rows = csv_report(system, ["-san"], tmp)
    check([r["tag"] for r in rows] == ['"', "A,B", "M\u00dcNCHEN.\u00c4\u00d6\u00df",
                                       'SAY"HI"'], "CSV tags %r" % rows)
    check(rows[1]["group_description"] == 'Net, "quoted" \u00c4RGER',
          "CSV description")
    check(rows[1]["recorded_since"] == "2026-07-01T14:00:00+02:00" and
          rows[1]["last_traffic"] == "2026-07-02T14:00:00+02:00", "CSV times")
    check(rows[0]["recorded_since"] == "" and rows[0]["last_traffic"] == "",
          "CSV: no time recorded")
    doc = json_report(system, ["-san"], tmp)
    compare_csv_json(rows, doc, "areas")
    groups = csv_report(system, ["-gs"], tmp)
    check([g["description"] for g in groups] ==
          ['Net, "quoted" \u00c4RGER', "Plain"], "CSV group descriptions")

    # 5000 areas, the most a table holds, every one listed.
    big = [b"config\nversion 5\naka 0 2:246/100\ngroups\n"]
    big += [b"%d Group %d\n" % (g, g) for g in range(1, 256)]
    for i in range(5000):
        big.append(b"area BIG.%04d\ngroup %d\nmsgs %d %d %d %d %d %d %d %d\n"
                   b"bytes %d %d %d %d %d %d %d %d\nsince 2026-01-01 00:00\n"
                   b"last 2026-12-01 10:00\n"
                   % (i, (i % 255) + 1, *[i * (k + 1) % 997 for k in range(8)],
                      *[i * (k + 3) * 77 % 1000003 for k in range(8)]))
    system = make_system(b"".join(big), tmp, "big")
    doc = json_report(system, ["-tw", "-sdm", "-e"], tmp)
    check(len(doc["areas"]) == 5000, "5000 areas in JSON")
    compare_short(doc, text_report(system, ["-tw", "-sdm", "-e"], tmp), 2)
    rows = csv_report(system, ["-tw", "-sdm", "-e"], tmp)
    compare_csv_json(rows, doc, "areas")
    doc = json_report(system, ["-gs", "-tw"], tmp)
    check(len(doc["groups"]) == 255, "255 groups")
    compare_groups(doc, text_report(system, ["-gs", "-tw"], tmp))

    # The weekly history of the sample system: six weekly snapshots, the
    # last an hour before now.
    db = os.path.join(tmp, "weeks.db")
    made_from = time.time()
    subprocess.run([MKWEEKS, sample, db, "6"], check=True,
                   env=dict(os.environ, IMAIL=sample))
    made_to = time.time()
    check_weekly(sample, db, 6, made_from, made_to, tmp)

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("machine report test: ok")
