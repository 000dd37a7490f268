#!/bin/sh
# Times "vornel -sdm" on the largest legal system on a pseudo-terminal
# against the same run without a terminal (bench/terminal_run.cc), to see
# what the console and the spinner cost a run in a terminal.
#
#   bench/terminal_run.sh <build-dir> [runs]
#
# The build directory must hold vornel, bench/mkbigsystem and
# bench/terminal_run (configure with -DVORNEL_BENCHMARKS=ON
# -DCMAKE_BUILD_TYPE=Release).
set -eu
. "$(dirname "$0")/common.sh"

build=${1:?usage: terminal_run.sh <build-dir> [runs]}
runs=${2:-21}
build=$(cd "$build" && pwd)
bench_need "$build/vornel" "$build/bench/mkbigsystem" "$build/bench/terminal_run"

bench_scratch vornel-bench
bench_big_system "$build/bench/mkbigsystem"
cd "$work"
IMAIL="$work/imail"
export IMAIL
# The terminal shows UTF-8, as most do today.
LC_ALL=C.UTF-8
export LC_ALL
echo "system: 5000 areas, 200 links each; vornel -sdm"
"$build/bench/terminal_run" "$runs" "$build/vornel" -sdm
