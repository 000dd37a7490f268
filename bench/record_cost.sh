#!/bin/sh
# What --record adds to a run: "vornel -sdm" and "vornel --record -sdm" on
# the largest legal system take turns, and the medians and their
# difference are printed. Before each pair the area file is swapped for a
# copy in which every third area had traffic, so that each snapshot stores
# a third of the areas, as a day of real traffic does. The database first
# gets <days> daily snapshots of another system of the same size
# (bench/mkhistory), so that it is as large as a used one.
#
#   bench/record_cost.sh <build-dir> [runs] [days]
#
# The build directory must hold vornel, bench/mkbigsystem and
# bench/mkhistory (configure with -DVORNEL_BENCHMARKS=ON
# -DCMAKE_BUILD_TYPE=Release); python3 makes the second area file.
set -eu
. "$(dirname "$0")/common.sh"

build=${1:?usage: record_cost.sh <build-dir> [runs] [days]}
runs=${2:-15}
days=${3:-30}
build=$(cd "$build" && pwd)
vornel="$build/vornel"
mkbig="$build/bench/mkbigsystem"
mkhistory="$build/bench/mkhistory"
bench_need "$vornel" "$mkbig" "$mkhistory"

bench_scratch vornel-bench
bench_big_system "$mkbig"
cp "$work/imail/imail.ar" "$work/a.ar"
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
"$mkhistory" "$work/history.db" "$days" >/dev/null

cd "$work"
IMAIL="$work/imail"
export IMAIL
"$vornel" --record -sdm --db="$work/history.db" >/dev/null 2>&1 </dev/null || {
  echo "vornel --record -sdm failed" >&2; exit 1; }
one_turn() {  # number
  if [ $(($1 % 2)) -eq 0 ]; then cp b.ar imail/imail.ar; else cp a.ar imail/imail.ar; fi
  time_one "$vornel" -sdm >>"$work/plain.times"
  time_one "$vornel" --record -sdm --db="$work/history.db" >>"$work/record.times"
}
bench_turns "$runs" one_turn plain record
plain_us=$(median <"$work/plain.times")
record_us=$(median <"$work/record.times")
size=$(stat -c %s "$work/history.db")

echo "system: 5000 areas, 200 links each; database $size bytes ($days days of another system before)"
echo "vornel -sdm:          median ${plain_us} us over $runs runs"
echo "vornel --record -sdm: median ${record_us} us over $runs runs"
awk -v a="$record_us" -v b="$plain_us" 'BEGIN { printf "added by --record:    %.1f ms (ratio %.2f)\n", (a - b) / 1000, a / b }'
