#!/bin/sh
# Times a whole run of "vornel -sdm" on the largest legal system against
# "cat" of the same IMAIL files, and prints the medians and their ratio.
#
#   bench/whole_run.sh <build-dir> [runs]
#
# The build directory must hold vornel and bench/mkbigsystem (configure with
# -DVORNEL_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release).
set -eu

build=${1:?usage: whole_run.sh <build-dir> [runs]}
runs=${2:-9}
build=$(cd "$build" && pwd)
vornel="$build/vornel"
mkbig="$build/bench/mkbigsystem"
for tool in "$vornel" "$mkbig"; do
  [ -x "$tool" ] || { echo "missing $tool" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vornel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/imail"
"$mkbig" "$work/imail"

now_ns() { date +%s%N; }

# Median of the numbers on standard input.
median() {
  sort -n | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Times one run of the command in microseconds.
time_one() {  # command...
  start=$(now_ns)
  "$@" >/dev/null 2>&1 </dev/null
  end=$(now_ns)
  echo $(( (end - start) / 1000 ))
}

cd "$work"
IMAIL="$work/imail"
export IMAIL
"$vornel" -sdm >/dev/null 2>&1 </dev/null || {
  echo "vornel -sdm failed" >&2; exit 1; }
lines=$(wc -l < "$work/areastat.lst")

# The two commands take turns, so that a busy spell of the machine falls on
# both alike.
: >"$work/vornel.times"
: >"$work/cat.times"
i=0
while [ "$i" -lt "$runs" ]; do
  time_one "$vornel" -sdm >>"$work/vornel.times"
  time_one cat imail/imail.cf imail/imail.ar imail/imail.gr >>"$work/cat.times"
  i=$((i + 1))
done
vornel_us=$(median <"$work/vornel.times")
cat_us=$(median <"$work/cat.times")

echo "system: 5000 areas, 200 links each; report of $lines lines"
echo "vornel -sdm: median ${vornel_us} us over $runs runs"
echo "cat:         median ${cat_us} us over $runs runs"
awk -v a="$vornel_us" -v b="$cat_us" 'BEGIN { printf "ratio:       %.2f\n", a / b }'
