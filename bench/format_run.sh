#!/bin/sh
# Times whole runs of "vornel -sdm" on the largest legal system with the text
# report, the JSON report and the CSV report, and prints the medians and the
# ratios to the text run.
#
#   bench/format_run.sh <build-dir> [runs]
#
# The build directory must hold vornel and bench/mkbigsystem (configure with
# -DVORNEL_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release).
set -eu

build=${1:?usage: format_run.sh <build-dir> [runs]}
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

median() {
  sort -n | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

time_one() {  # command...
  start=$(now_ns)
  "$@" >/dev/null 2>&1 </dev/null
  end=$(now_ns)
  echo $(( (end - start) / 1000 ))
}

cd "$work"
IMAIL="$work/imail"
export IMAIL
for f in text json csv; do
  "$vornel" -sdm --format=$f -freport.$f >/dev/null 2>&1 </dev/null || {
    echo "vornel -sdm --format=$f failed" >&2; exit 1; }
done
size() { wc -c <"$work/report.$1" | tr -d ' '; }

# The three take turns, so that a busy spell of the machine falls on all.
: >"$work/text.times"
: >"$work/json.times"
: >"$work/csv.times"
i=0
while [ "$i" -lt "$runs" ]; do
  for f in text json csv; do
    time_one "$vornel" -sdm --format=$f -freport.$f >>"$work/$f.times"
  done
  i=$((i + 1))
done
text_us=$(median <"$work/text.times")
json_us=$(median <"$work/json.times")
csv_us=$(median <"$work/csv.times")

echo "system: 5000 areas, 200 links each"
echo "text: median ${text_us} us over $runs runs ($(size text) bytes)"
echo "json: median ${json_us} us over $runs runs ($(size json) bytes)"
echo "csv:  median ${csv_us} us over $runs runs ($(size csv) bytes)"
awk -v t="$text_us" -v j="$json_us" -v c="$csv_us" \
  'BEGIN { printf "ratio json/text: %.2f\nratio csv/text:  %.2f\n", j / t, c / t }'
