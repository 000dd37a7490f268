#!/bin/sh
# Times whole runs of vornel against the yardstick (bench/yardstick.c, the
# least a plain C program must do for the same report) and against "cat" of
# the same IMAIL files, and prints the medians, the ratios and the goals:
#
#   -sdm, -sdk, -gs   the largest legal system (5000 areas of 200 links,
#                     worst order for the sorts)      <= 1.10 x yardstick
#   -da1              the same areas, all dead          <= 1.10 x yardstick
#   -long             the largest system                <= 1.50 x vornel -sdm
#   -ig7              100,000 records, 10 selected      <= 1.15 x cat
#
# Every command starts the same way (no terminal, /dev/null for standard
# input, output and error, see bench/take_turns.c), the commands take
# turns, and each figure is the median of its runs. Before timing, the
# report of each yardstick run is checked to be byte for byte vornel's.
#
#   bench/whole_run.sh <build-dir> [runs]
#
# The build directory must hold vornel and bench/ (configure with
# -DVORNEL_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release). VORNEL=<binary> times
# another vornel with the same systems and yardstick; VORNEL_BEFORE=<binary>
# also times an older build in the same turns and prints its table first.
set -eu
. "$(dirname "$0")/common.sh"

build=${1:?usage: whole_run.sh <build-dir> [runs]}
runs=${2:-21}
build=$(cd "$build" && pwd)
vornel=${VORNEL:-$build/vornel}
mkbig="$build/bench/mkbigsystem"
yard="$build/bench/yardstick"
turns="$build/bench/take_turns"
cat=$(command -v cat)
bench_need "$vornel" "$mkbig" "$yard" "$turns"

bench_scratch vornel-bench
for system in big dead many; do mkdir "$work/$system"; done
"$mkbig" "$work/big"
"$mkbig" --dead "$work/dead"
"$mkbig" --many "$work/many"

# The plan: name, directory, IMAIL, file removed before each run, command
# (see bench/take_turns.c).
tab=$(printf '\t')
plan="$work/plan"
: >"$plan"
step() {  # name system command...
  name=$1 system=$2 remove=-
  shift 2
  case $name in *-fresh) remove=areastat.lst ;; esac
  mkdir -p "$work/run/$name"
  echo "$name$tab$work/run/$name$tab$work/$system$tab$remove$tab$*" >>"$plan"
}
step v-sdm big "$vornel" -sdm
step y-sdm big "$yard" sdm
step v-sdk big "$vornel" -sdk
step y-sdk big "$yard" sdk
step v-gs big "$vornel" -gs
step y-gs big "$yard" gs
step v-da1 dead "$vornel" -da1
step y-da1 dead "$yard" da1
step v-long big "$vornel" -long
# The same runs without an old report to replace, which tells the cost of
# truncating it at the open from the rest.
step v-sdm-fresh big "$vornel" -sdm
step v-gs-fresh big "$vornel" -gs
step v-da1-fresh dead "$vornel" -da1
step v-long-fresh big "$vornel" -long
before=${VORNEL_BEFORE:-}
if [ -n "$before" ]; then
  step b-sdm big "$before" -sdm
  step b-sdk big "$before" -sdk
  step b-gs big "$before" -gs
  step b-da1 dead "$before" -da1
  step b-long big "$before" -long
  step b-many many "$before" -ig7
fi
step cat-big big "$cat" "$work/big/imail.cf" "$work/big/imail.ar" "$work/big/imail.gr"
step cat-dead dead "$cat" "$work/dead/imail.cf" "$work/dead/imail.ar" "$work/dead/imail.gr"
step v-many many "$vornel" -ig7
step cat-many many "$cat" "$work/many/imail.cf" "$work/many/imail.ar" "$work/many/imail.gr"

# One run of each, then the checks of the reports.
"$turns" 1 "$plan" >/dev/null
for mode in sdm sdk gs da1; do
  for who in v ${before:+b}; do
    cmp "$work/run/$who-$mode/areastat.lst" "$work/run/y-$mode/areastat.lst" || {
      echo "the yardstick's $mode report differs from vornel's ($who)" >&2; exit 1; }
  done
done
grep -q ' 5000 areas without traffic' "$work/run/v-da1/areastat.lst" || {
  echo "-da1 does not list all 5000 areas" >&2; exit 1; }
grep -q '^      10 Areas' "$work/run/v-many/areastat.lst" || {
  echo "-ig7 does not list 10 areas" >&2; exit 1; }

"$turns" "$runs" "$plan" >"$work/medians"
us() { awk -v n="$1" '$1 == n { print $2 }' "$work/medians"; }
cpu() { awk -v n="$1" '$1 == n { print $3 }' "$work/medians"; }

echo "medians of $runs runs taking turns; times in ms; * the old report removed"
echo "before each run (not timed), as vornel does not yet avoid truncating it;"
echo "cpu: the ratio of the goal in processor time (user and system) instead"
printf '%-8s %-30s %7s %7s %7s %8s %6s %6s  %s\n' run system vornel yardst. \
  cat /yardst. /cat cpu goal
row() {  # label system vornel yardstick cat goal-base goal [-sdm run]
  awk -v label="$1" -v sys="$2" -v v="$(us "$3")" -v y="$(us "$4")" \
      -v vc="$(cpu "$3")" -v yc="$(cpu "$4")" -v cc="$(cpu "$5")" \
      -v bc="$(cpu "${8:-v-sdm}")" \
      -v c="$(us "$5")" -v base="$6" -v goal="$7" -v base_v="$(us "${8:-v-sdm}")" 'BEGIN {
    ys = y == "" ? "-" : sprintf("%.2f", y / 1000)
    yr = y == "" ? "-" : sprintf("%.2f", v / y)
    if (base == "yardstick") { r = v / y; what = "x yardstick"; rc = vc / yc }
    else if (base == "cat") { r = v / c; what = "x cat"; rc = vc / cc }
    else { r = v / base_v; what = sprintf("x -sdm (%.2f)", r); rc = vc / bc }
    printf "%-8s %-30s %7.2f %7s %7.2f %8s %6.2f %6.2f  <= %.2f %s: %s\n", label,
      sys, v / 1000, ys, c / 1000, yr, v / c, rc, goal, what,
      r <= goal ? "met" : "NOT met" }'
}
if [ -n "$before" ]; then
  echo "before: $before"
  row -sdm "5000 areas, 200 links" b-sdm y-sdm cat-big yardstick 1.10
  row -sdk "5000 areas, 200 links" b-sdk y-sdk cat-big yardstick 1.10
  row -gs "5000 areas, 200 links" b-gs y-gs cat-big yardstick 1.10
  row -da1 "5000 areas, all dead" b-da1 y-da1 cat-dead yardstick 1.10
  row -long "5000 areas, 200 links" b-long none cat-big sdm 1.50 b-sdm
  row -ig7 "100,000 records, 10 selected" b-many none cat-many cat 1.15
  echo "after: $vornel"
fi
row -sdm "5000 areas, 200 links" v-sdm y-sdm cat-big yardstick 1.10
row -sdk "5000 areas, 200 links" v-sdk y-sdk cat-big yardstick 1.10
row -gs "5000 areas, 200 links" v-gs y-gs cat-big yardstick 1.10
row -da1 "5000 areas, all dead" v-da1 y-da1 cat-dead yardstick 1.10
row -long "5000 areas, 200 links" v-long none cat-big sdm 1.50
row "-sdm *" "5000 areas, no old report" v-sdm-fresh y-sdm cat-big yardstick 1.10
row "-gs *" "5000 areas, no old report" v-gs-fresh y-gs cat-big yardstick 1.10
row "-da1 *" "5000 dead, no old report" v-da1-fresh y-da1 cat-dead yardstick 1.10
row "-long *" "5000 areas, no old report" v-long-fresh none cat-big sdm 1.50 v-sdm-fresh
row -ig7 "100,000 records, 10 selected" v-many none cat-many cat 1.15
