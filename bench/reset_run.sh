#!/bin/sh
# Times "vornel -resetall" on the largest legal system (5000 areas of 200
# links, as bench/whole_run.sh builds it) against "cat" of the same IMAIL
# files, and prints the medians and their ratio. The reset runs again and
# again on the same file: each run reads every record, writes the journal
# and the counters of every record, and removes the journal, whether the
# counters were zero or not.
#
#   bench/reset_run.sh <build-dir> [runs] [work-dir]
#
# The work directory (default: a new one under $TMPDIR, else /tmp) decides
# the file system: /dev/shm for tmpfs, a directory on the disk otherwise.
set -eu
. "$(dirname "$0")/common.sh"

build=${1:?usage: reset_run.sh <build-dir> [runs] [work-dir]}
runs=${2:-21}
base=${3:-${TMPDIR:-/tmp}}
build=$(cd "$build" && pwd)
vornel="$build/vornel"
mkbig="$build/bench/mkbigsystem"
bench_need "$vornel" "$mkbig"

bench_scratch vornel-reset-bench "$base"
bench_big_system "$mkbig"

cd "$work"
IMAIL="$work/imail"
export IMAIL
"$vornel" -resetall >/dev/null 2>&1 </dev/null || {
  echo "vornel -resetall failed" >&2; exit 1; }

one_turn() {
  time_one "$vornel" -resetall >>"$work/vornel.times"
  time_one cat imail/imail.cf imail/imail.ar imail/imail.gr >>"$work/cat.times"
}
bench_turns "$runs" one_turn vornel cat
vornel_us=$(median <"$work/vornel.times")
cat_us=$(median <"$work/cat.times")

echo "system: 5000 areas, 200 links each, in $base"
echo "vornel -resetall: median ${vornel_us} us over $runs runs"
echo "cat:              median ${cat_us} us over $runs runs"
awk -v a="$vornel_us" -v b="$cat_us" 'BEGIN { printf "ratio:            %.2f\n", a / b }'
