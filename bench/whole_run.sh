#!/bin/sh
# Times whole runs of vornel against the yardstick (bench/yardstick.c, the
# least a plain C program must do for the same report), against "cat" of
# the same IMAIL files and against an empty C program, and prints the
# medians, the ratios and the goals:
#
#   -sdm, -sdk, -gs   the largest legal system (5000 areas of 200 links,
#                     worst order for the sorts), last  <= 1.10 x yardstick
#                     run's report in place
#   -da1              the same areas, all dead          <= 1.10 x yardstick
#   -sdm              against cat of the three files    <= 1.50 x cat
#   --version         against an empty C program        <= 1.20 x empty
#   peak memory       of -sdm                           <= yardstick + 512 KiB
#   -resetall         the largest system, its journal   <= 2.00 x cat
#                     included (and beside bench/rewrite.c, which reads
#                     the file and writes it back as the reset must)
#   -long             the largest system                <= 1.50 x vornel -sdm
#   -ig7              100,000 records, 10 selected      <= 1.15 x cat
#
# The yardstick writes its report as vornel does, into a temporary renamed
# over the old report; the rows "in place" compare with the yardstick of
# earlier measurements, which overwrites the old report in place (no atomic
# replace). Rows marked * are runs with the old report removed before each
# run (not timed).
#
# Every command starts the same way (no terminal, /dev/null for standard
# input, output and error, see bench/take_turns.c), the commands take
# turns, and a ratio is the median of the ratios of the rounds; the times
# shown are the medians of the runs. Before timing, the report of each
# yardstick run is checked to be byte for byte vornel's.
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
runs=${2:-31}
build=$(cd "$build" && pwd)
vornel=${VORNEL:-$build/vornel}
mkbig="$build/bench/mkbigsystem"
yard="$build/bench/yardstick"
turns="$build/bench/take_turns"
empty="$build/bench/empty"
rewrite="$build/bench/rewrite"
cat=$(command -v cat)
bench_need "$vornel" "$mkbig" "$yard" "$turns" "$empty" "$rewrite"

bench_scratch vornel-bench
for system in big dead many reset; do mkdir "$work/$system"; done
"$mkbig" "$work/big"
"$mkbig" --dead "$work/dead"
"$mkbig" --many "$work/many"
"$mkbig" "$work/reset"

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
step o-sdm big "$yard" --in-place sdm
step v-sdk big "$vornel" -sdk
step y-sdk big "$yard" sdk
step o-sdk big "$yard" --in-place sdk
step v-gs big "$vornel" -gs
step y-gs big "$yard" gs
step o-gs big "$yard" --in-place gs
step v-da1 dead "$vornel" -da1
step y-da1 dead "$yard" da1
step o-da1 dead "$yard" --in-place da1
step v-long big "$vornel" -long
# The same runs without an old report to replace.
step v-sdm-fresh big "$vornel" -sdm
step y-sdm-fresh big "$yard" sdm
step v-gs-fresh big "$vornel" -gs
step y-gs-fresh big "$yard" gs
step v-da1-fresh dead "$vornel" -da1
step y-da1-fresh dead "$yard" da1
step v-long-fresh big "$vornel" -long
before=${VORNEL_BEFORE:-}
if [ -n "$before" ]; then
  step b-sdm big "$before" -sdm
  step b-sdk big "$before" -sdk
  step b-gs big "$before" -gs
  step b-da1 dead "$before" -da1
  step b-long big "$before" -long
  step b-many many "$before" -ig7
  step b-version big "$before" --version
  step b-reset reset "$before" -resetall
fi
step cat-big big "$cat" "$work/big/imail.cf" "$work/big/imail.ar" "$work/big/imail.gr"
step cat-dead dead "$cat" "$work/dead/imail.cf" "$work/dead/imail.ar" "$work/dead/imail.gr"
step v-many many "$vornel" -ig7
step cat-many many "$cat" "$work/many/imail.cf" "$work/many/imail.ar" "$work/many/imail.gr"
step v-version big "$vornel" --version
# The empty program, too, starts after a read of the large file: a start
# right after vornel's would find the loader and the C library in the
# processor's caches that vornel's start has just filled (in one test of
# 41 rounds, vornel --version against the empty program was 1.38 in that
# order and 0.97 in the other).
step cat-many-2 many "$cat" "$work/many/imail.cf" "$work/many/imail.ar" "$work/many/imail.gr"
step empty big "$empty"
# The reset runs again and again on the same file: each run reads every
# record, writes the journal and the counters of every record, and removes
# the journal.
step v-reset reset "$vornel" -resetall
step rewrite reset "$rewrite"
step cat-reset reset "$cat" "$work/reset/imail.cf" "$work/reset/imail.ar" "$work/reset/imail.gr"

# One run of each, then the checks of the reports.
"$turns" 1 "$plan" >/dev/null
for mode in sdm sdk gs da1; do
  for who in v o ${before:+b}; do
    cmp "$work/run/$who-$mode/areastat.lst" "$work/run/y-$mode/areastat.lst" || {
      echo "the $mode report of $who differs from the yardstick's" >&2; exit 1; }
  done
done
grep -q ' 5000 areas without traffic' "$work/run/v-da1/areastat.lst" || {
  echo "-da1 does not list all 5000 areas" >&2; exit 1; }
grep -q '^      10 Areas' "$work/run/v-many/areastat.lst" || {
  echo "-ig7 does not list 10 areas" >&2; exit 1; }

"$turns" "$runs" "$plan" "$work/rounds" >"$work/medians"
us() { awk -v n="$1" '$1 == n { print $2 }' "$work/medians"; }

# row <label> <system> <run> <base> <goal> [<what>]: the median of the
# round-by-round ratios of run to base (wall and processor time).
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$runs rounds taking turns; times in ms (medians); ratio: the median of the"
echo "ratios of the rounds; cpu: the ratio of processor time (user and system)"
printf '%-22s %-28s %8s %8s %6s %6s  %s\n' run system time base ratio cpu goal
row() {
  awk -v label="$1" -v sys="$2" -v a="$3" -v b="$4" -v goal="$5" -v what="$6" '
    function med(v, n,   i, j, t) {
      for (i = 2; i <= n; ++i) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; --j) v[j + 1] = v[j]; v[j + 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    FILENAME ~ /rounds$/ { for (i = 2; i <= NF; ++i) t[$1, i - 1] = $i; n = NF - 1; next }
    { m[$1] = $2; c[$1] = $3 }
    END {
      for (i = 1; i <= n; ++i) r[i] = t[a, i] / t[b, i]
      ratio = med(r, n)
      cpu = c[b] > 0 ? c[a] / c[b] : 0
      if (goal == "-")
        printf "%-22s %-28s %8.2f %8.2f %6.2f %6.2f  (against %s, no goal)\n", label, sys,
          m[a] / 1000, m[b] / 1000, ratio, cpu, what
      else
        printf "%-22s %-28s %8.2f %8.2f %6.2f %6.2f  <= %.2f x %s: %s\n", label, sys,
          m[a] / 1000, m[b] / 1000, ratio, cpu, goal, what, ratio <= goal ? "met" : "NOT met"
    }' "$work/rounds" "$work/medians"
}
# memory_row <label> <run> <base> <allowance in KiB>
memory_row() {
  awk -v label="$1" -v a="$2" -v b="$3" -v more="$4" '$1 == a { x = $4 } $1 == b { y = $4 }
    END { printf "%-22s %-28s %8d %8d %6s %6s  <= %s + %d KiB: %s\n", label,
      "peak resident KiB", x, y, "-", "-", b, more, x <= y + more ? "met" : "NOT met" }' "$work/medians"
}
table() {  # prefix: v (this build) or b (VORNEL_BEFORE)
  p=$1
  row "-sdm" "5000 areas, 200 links" $p-sdm y-sdm 1.10 yardstick
  row "-sdm, in place" "yardstick without rename" $p-sdm o-sdm 1.10 "in-place yardstick"
  row "-sdm / cat" "cat of the three files" $p-sdm cat-big 1.50 cat
  row "-sdk" "5000 areas, 200 links" $p-sdk y-sdk 1.10 yardstick
  row "-sdk, in place" "yardstick without rename" $p-sdk o-sdk 1.10 "in-place yardstick"
  row "-gs" "5000 areas, 200 links" $p-gs y-gs 1.10 yardstick
  row "-gs, in place" "yardstick without rename" $p-gs o-gs 1.10 "in-place yardstick"
  row "-da1" "5000 areas, all dead" $p-da1 y-da1 1.10 yardstick
  row "-da1, in place" "yardstick without rename" $p-da1 o-da1 1.10 "in-place yardstick"
  row "--version" "against an empty program" $p-version empty 1.20 empty
  memory_row "-sdm memory" $p-sdm y-sdm 512
  row "-resetall" "5000 areas, with journal" $p-reset cat-reset 2.00 cat
  row "-resetall / rewrite" "read and write back, no journal" $p-reset rewrite - "bench/rewrite.c"
  row "-long" "5000 areas, 200 links" $p-long $p-sdm 1.50 "-sdm"
  row "-ig7" "100,000 records, 10 selected" $p-many cat-many 1.15 cat
  if [ "$p" = v ]; then
    row "-sdm *" "no old report" v-sdm-fresh y-sdm-fresh 1.10 yardstick
    row "-gs *" "no old report" v-gs-fresh y-gs-fresh 1.10 yardstick
    row "-da1 *" "no old report" v-da1-fresh y-da1-fresh 1.10 yardstick
    row "-long *" "no old report" v-long-fresh v-sdm-fresh 1.50 "-sdm *"
  fi
}
if [ -n "$before" ]; then
  echo "before: $before"
  table b
  echo "after: $vornel"
fi
table v
