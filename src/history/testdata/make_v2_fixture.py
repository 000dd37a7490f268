#!/usr/bin/env python3
"""Makes history_v2.db, a small history database of schema version 2, and
the range reports of it, with an older vornel build that writes version 2:

  make_v2_fixture.py <old vornel> <mkimail> <out dir> [<database name>]

With a build that writes version 3 and the name history_v3.db, the same
nights make history_v3.db, the fixture of the migration from version 3.

Two IMAIL systems, three weeks of nightly snapshots (03:00 UTC) across the
turn of the year, IMAIL tossing at 06:00, 12:00 and 18:00: an area that goes
and comes back, an area added later, a link list that changes without
traffic, a recorded -resetall, two nights without a snapshot. The system
directories are /srv/fixture/a and /srv/fixture/b in the database (the test
points them at its own directories).

weeks_all.txt has since gained, by hand, the marks that --history now
writes (the week of the report estimated and in progress, and the legend);
its figures are those of the older build."""
import datetime as dt
import os
import random
import shutil
import subprocess
import sys

old, mkimail, out = sys.argv[1:4]
name = sys.argv[4] if len(sys.argv) > 4 else "history_v2.db"
work = os.path.join(out, "work")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
db = os.path.join(out, name)
for suffix in ("", "-wal", "-shm"):
    if os.path.exists(db + suffix):
        os.remove(db + suffix)

UTC = dt.timezone.utc


class Area:
    def __init__(self, tag, group, rate, links):
        self.tag, self.group, self.rate, self.links = tag, group, rate, links
        self.msgs = [0] * 8
        self.bytes = [0] * 8
        self.last = None
        self.since = dt.datetime(2025, 1, 1, tzinfo=UTC)

    def roll(self, now, before):
        # IMAIL rolls a period over before it counts anything in it.
        pairs = []
        if now.date() != before.date():
            pairs.append(0)
        if now.isocalendar()[:2] != before.isocalendar()[:2]:
            pairs.append(2)
        if (now.year, now.month) != (before.year, before.month):
            pairs.append(4)
        if now.year != before.year:
            pairs.append(6)
        for k in pairs:
            for c in (self.msgs, self.bytes):
                c[k + 1] = c[k]
                c[k] = 0

    def toss(self, now, m, b):
        for k in (0, 2, 4, 6):
            self.msgs[k] += m
            self.bytes[k] += b
        self.last = now

    def describe(self):
        lines = [f"area {self.tag}", f"group {self.group}", "type jam",
                 "status active",
                 "msgs " + " ".join(map(str, self.msgs)),
                 "bytes " + " ".join(map(str, self.bytes)),
                 "since " + self.since.strftime("%Y-%m-%d %H:%M")]
        if self.last:
            lines.append("last " + self.last.strftime("%Y-%m-%d %H:%M"))
        lines.append("links " + " ".join(self.links))
        return "\n".join(lines) + "\n"


def system(aka, areas):
    return {"aka": aka, "areas": areas, "tossed": None}


systems = {
    "a": system("2:246/100.0", [
        Area("FIDO.SYSOP", 1, 6, ["2:246/1.0", "2:246/2.0"]),
        Area("R24.TALK", 2, 3, ["2:246/1.0"]),
        Area("GONE.ECHO", 2, 2, ["2:246/3.0"]),
        Area("QUIET.ECHO", 3, 0, ["2:246/1.0", "2:246/4.0"]),
        Area("NEW.ECHO", 3, 4, ["2:246/5.0"]),
        Area("LOCAL.TEST", 1, 1, ["2:246/1.0"]),
    ]),
    "b": system("2:5020/1.0", [
        Area("SU.GENERAL", 1, 5, ["2:5020/2.0"]),
        Area("SU.SYSOP", 1, 1, ["2:5020/3.0"]),
    ]),
}
rng = random.Random(25)
start = dt.datetime(2025, 12, 22, tzinfo=UTC)
days = 22
skipped = {dt.date(2026, 1, 8), dt.date(2026, 1, 9)}
gone_from, back_on = dt.date(2025, 12, 30), dt.date(2026, 1, 6)
new_on = dt.date(2026, 1, 3)


def present(name, a, day):
    if a.tag == "GONE.ECHO" and gone_from <= day < back_on:
        return False
    if a.tag == "NEW.ECHO" and day < new_on:
        return False
    return True


def write_system(name, day):
    s = systems[name]
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    desc = ["config", "version 5", f"aka 0 {s['aka'].replace('.0', '', 0)}",
            ""]
    for a in s["areas"]:
        if present(name, a, day):
            desc.append(a.describe())
    with open(os.path.join(work, name + ".txt"), "w") as f:
        f.write("\n".join(desc))
    subprocess.run([mkimail, os.path.join(work, name + ".txt"), d], check=True)
    return d


def run_old(name, when, args):
    d = os.path.join(work, name)
    env = dict(os.environ, TZ="UTC", IMAIL=d)
    subprocess.run(["faketime", when.strftime("%Y-%m-%d %H:%M:%S"), old,
                    *args, "--db=" + db], check=True, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def advance(now):
    for s in systems.values():
        before = s["tossed"] or now
        for a in s["areas"]:
            a.roll(now, before)
            if a.rate:
                m = rng.randint(0, a.rate)
                if m:
                    a.toss(now, m, sum(rng.randint(900, 4200)
                                       for _ in range(m)))
        s["tossed"] = now


for n in range(days):
    day = (start + dt.timedelta(days=n)).date()
    night = dt.datetime(day.year, day.month, day.day, 3, tzinfo=UTC)
    if day == dt.date(2025, 12, 28):  # a link list changes, no traffic
        systems["a"]["areas"][3].links.append("2:246/6.0")
    for name in systems:
        write_system(name, day)
        if day in skipped:
            continue
        if name == "a" and day == dt.date(2026, 1, 5):
            # The monthly reset, recorded before and after.
            run_old(name, night, ["--record", "-resetall", "--quiet"])
            for a in systems["a"]["areas"]:
                a.msgs, a.bytes = [0] * 8, [0] * 8
                a.since = night
        else:
            run_old(name, night, ["--record-only", "--quiet"])
    for hour in (6, 12, 18):
        advance(dt.datetime(day.year, day.month, day.day, hour, tzinfo=UTC))

# The directories as the database names them: fixed paths.
import sqlite3
con = sqlite3.connect(db)
con.execute("PRAGMA wal_checkpoint(TRUNCATE)")
for name in systems:
    con.execute("UPDATE systems SET imail_dir = ? WHERE imail_dir = ?",
                ("/srv/fixture/" + name, os.path.join(work, name)))
con.commit()
con.execute("VACUUM")
con.close()
print(db, os.path.getsize(db), "bytes")

# The range reports of the old build, as the test runs them: at 12:00 on
# 13 January 2026, in UTC.
REPORTS = [
    ("a", "range_all.txt", ["--since=2025-12-22", "-sdm"]),
    ("a", "range_new_year.txt", ["--since=2026-01-01", "--until=2026-01-07",
                                 "-sdm"]),
    ("a", "range_december.txt", ["--since=2025-12-24", "--until=2025-12-31",
                                 "-gs"]),
    ("a", "range_gap.csv", ["--since=2026-01-06", "--until=2026-01-10",
                            "-sdm", "--format=csv"]),
    ("a", "range_reset.json", ["--since=2025-12-29", "--until=2026-01-05",
                               "-sdm", "--format=json"]),
    ("a", "weeks_all.txt", ["--history=*"]),
    ("b", "range_b.txt", ["--since=2026-01-01", "-sdm"]),
]
copy = os.path.join(work, "reports.db")
for name in systems:
    d = os.path.join(work, "r" + name)
    os.makedirs(d, exist_ok=True)
    shutil.copy(os.path.join(work, name, "imail.cf"), d)
shutil.copy(db, copy)
con = sqlite3.connect(copy)
for name in systems:
    con.execute("UPDATE systems SET imail_dir = ? WHERE imail_dir = ?",
                (os.path.join(work, "r" + name), "/srv/fixture/" + name))
con.commit()
con.close()
for name, file, args in REPORTS:
    d = os.path.join(work, "r" + name)
    env = dict(os.environ, TZ="UTC", IMAIL=d)
    subprocess.run(["faketime", "2026-01-13 12:00:00", old, *args,
                    "--db=" + copy, "-f" + os.path.join(out, file)],
                   check=True, env=env, cwd=d, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    print(file, os.path.getsize(os.path.join(out, file)), "bytes")
