#!/bin/sh
# What the history costs: the runs of the history's goals, timed in turns
# with "vornel -sdm" on the largest legal system, for this build and (with
# VORNEL_BEFORE=<older build dir>) an older one on databases its own
# bench/mkhistory and tools/mkweeks wrote.
#
#   [VORNEL_BEFORE=<build-dir>] bench/history_cost.sh <build-dir> [runs]
#
# Databases: 1 month, 1 year and 3 years of nightly snapshots of 5000 areas
# of 200 links (bench/mkhistory: about a third of the areas change each
# night), a year of 300 areas of 20 links, and 26 weekly snapshots of the
# timed system (tools/mkweeks) for the page. The mkhistory databases are
# given the timed system's address and directory, so that the report runs
# read them. Prints medians in ms, ratios, peak memory (GNU time) and the
# database sizes. The build directories must hold vornel,
# bench/mkbigsystem, bench/mkhistory and tools/mkweeks (configure with
# -DVORNEL_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release).
set -eu
. "$(dirname "$0")/common.sh"

build=${1:?usage: history_cost.sh <build-dir> [runs]}
runs=${2:-15}
build=$(cd "$build" && pwd)
bench_need "$build/vornel" "$build/bench/mkbigsystem" "$build/bench/mkhistory" \
  "$build/tools/mkweeks"
sides="new"
if [ -n "${VORNEL_BEFORE:-}" ]; then
  before=$(cd "$VORNEL_BEFORE" && pwd)
  bench_need "$before/vornel" "$before/bench/mkhistory" "$before/tools/mkweeks"
  sides="new old"
fi
# sql <database> <statement> [value...]: runs one statement with the values
# bound to its parameters, prints the first column of its rows.
sql() {
  python3 -c 'import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
for row in c.execute(sys.argv[2], sys.argv[3:]): print(row[0])
c.commit()' "$@"
}

bench_scratch vornel-history-bench
bench_big_system "$build/bench/mkbigsystem"
cd "$work"
IMAIL="$work/imail"
export IMAIL
cp imail/imail.ar a.ar
# Every third area: one more message this day, week, month and year.
python3 - "$work/a.ar" "$work/b.ar" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
size = 2228
for i in range(0, len(data) // size, 3):
    for k in (0, 2, 4, 6):
        at = i * size + 317 + 4 * k
        (v,) = struct.unpack_from("<I", data, at)
        struct.pack_into("<I", data, at, v + 1)
open(sys.argv[2], "wb").write(data)
PY
# The timed system's address and directory as the database names them.
"$build/vornel" --record-only --quiet --db="$work/probe.db" >/dev/null 2>&1 </dev/null
addr=$(sql probe.db "SELECT main_addr FROM systems")
dir=$(sql probe.db "SELECT imail_dir FROM systems")

for side in $sides; do
  if [ "$side" = new ]; then b=$build; else b=$before; fi
  for days in 30 365 1095; do
    "$b/bench/mkhistory" "$side-$days.db" "$days" >"$side-$days.made"
    cp "$side-$days.db" "$side-$days-record.db"  # another system's history
    sql "$side-$days.db" "UPDATE systems SET main_addr = ?, imail_dir = ?" \
      "$addr" "$dir"
  done
  "$b/tools/mkweeks" "$work/imail" "$side-weeks.db" 26 >/dev/null
  if [ "$side" = new ]; then
    "$b/bench/mkhistory" "$side-small.db" 365 300 20 >"$side-small.made"
  fi
  "$b/vornel" --record -sdm --db="$side-365-record.db" >/dev/null 2>&1 </dev/null
done

# The runs, by name: command line after "vornel".
run_args() {
  case $1 in
    plain) echo "-sdm" ;;
    year) echo "--since=2026-01-01 --until=2026-12-31 -sdm --db=DB-365.db" ;;
    month1) echo "--since=2026-01-01 --until=2026-01-30 -sdm --db=DB-30.db" ;;
    month3) echo "--since=2028-11-30 --until=2028-12-29 -sdm --db=DB-1095.db" ;;
    area) echo "--history=FIDONET.AREA.00001 --db=DB-365.db" ;;
    page) echo "--format=html -sdm --db=none.db" ;;
    weeks) echo "--format=html -sdm --db=DB-weeks.db" ;;
    record) echo "--record -sdm --db=DB-365-record.db" ;;
  esac
}
names="plain year month1 month3 area page weeks record"
one_turn() {
  if [ $(($1 % 2)) -eq 0 ]; then cp b.ar imail/imail.ar; else cp a.ar imail/imail.ar; fi
  for name in $names; do
    for side in $sides; do
      if [ "$side" = new ]; then v=$build/vornel; else v=$before/vornel; fi
      # shellcheck disable=SC2046
      time_one "$v" $(run_args "$name" | sed "s/DB-/$side-/g") -fout.lst \
        >>"$work/$side-$name.times"
    done
  done
}
all=""
for name in $names; do for side in $sides; do all="$all $side-$name"; done; done
# shellcheck disable=SC2086
bench_turns "$runs" one_turn $all

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $runs turns"
ms() { awk -v u="$(median <"$work/$1.times")" 'BEGIN { printf "%.2f", u / 1000 }'; }
for side in $sides; do
  p=$(ms "$side-plain")
  echo "[$side] vornel -sdm: $p ms; html page without history: $(ms "$side-page") ms"
  for name in year month1 month3 area record weeks; do
    m=$(ms "$side-$name")
    case $name in
      record) awk -v a="$m" -v b="$p" -v n="$name" 'BEGIN { printf "  %-7s %9.2f ms  added %.2f ms = %.2f x -sdm\n", n, a, a - b, (a - b) / b }' ;;
      weeks) awk -v a="$m" -v b="$(ms "$side-page")" -v n="$name" 'BEGIN { printf "  %-7s %9.2f ms  %.2f x the plain page\n", n, a, a / b }' ;;
      *) awk -v a="$m" -v b="$p" -v n="$name" 'BEGIN { printf "  %-7s %9.2f ms  %.2f x -sdm\n", n, a, a / b }' ;;
    esac
  done
  for name in plain year month3; do
    if [ "$side" = new ]; then v=$build/vornel; else v=$before/vornel; fi
    # shellcheck disable=SC2046
    kb=$(/usr/bin/time -f %M "$v" $(run_args "$name" | sed "s/DB-/$side-/g") \
      -fout.lst 2>&1 >/dev/null </dev/null | tail -1)
    echo "  peak memory of $name: $kb KB"
  done
  for db in "$side-30.db" "$side-365.db" "$side-1095.db" "$side-small.db"; do
    [ -f "$db" ] || continue
    echo "  size of $db: $(stat -c %s "$db") bytes"
  done
done
