#!/bin/sh
# Times whole runs of "vornel -sdm" on the largest legal system with the text
# report, the JSON report, the CSV report and the metrics (--format=prom),
# taking turns, and prints the
# medians of the wall-clock time and of the CPU time (user and system) of
# each and their ratios to the text run. On a loaded machine the CPU times
# are the steadier figure. It also times cat writing the text report's and
# the metrics' bytes over older copies, and gives the floor of the metrics:
# the text run plus what their bytes cost to write beyond the report's.
#
#   bench/format_run.sh <build-dir> [runs]
#
# The build directory must hold vornel and bench/mkbigsystem (configure with
# -DVORNEL_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release).
set -eu
. "$(dirname "$0")/common.sh"

build=${1:?usage: format_run.sh <build-dir> [runs]}
runs=${2:-9}
build=$(cd "$build" && pwd)
vornel="$build/vornel"
mkbig="$build/bench/mkbigsystem"
bench_need "$vornel" "$mkbig"

bench_scratch vornel-bench
bench_big_system "$mkbig"
cd "$work"
IMAIL="$work/imail" python3 - "$vornel" "$runs" <<'PY'
import os, statistics, subprocess, sys, time

vornel, runs = sys.argv[1], int(sys.argv[2])
formats = ["text", "json", "csv", "prom"]

def timed(argv, out=None):
    """Wall-clock and CPU milliseconds of one run of argv, with standard
    input and error /dev/null and standard output /dev/null or the file
    `out` (made anew, an older copy truncated)."""
    null = os.open(os.devnull, os.O_RDWR)
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        os.setsid()  # no controlling terminal: console on standard error
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        if out is not None:
            os.dup2(os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC,
                            0o644), 1)
        os.execvp(argv[0], argv)
    _, status, usage = os.wait4(pid, 0)
    wall = (time.perf_counter() - start) * 1000
    os.close(null)
    if status != 0:
        sys.exit("%s failed (%d)" % (" ".join(argv), status))
    return wall, (usage.ru_utime + usage.ru_stime) * 1000

def run(fmt):
    """One run of vornel writing the report in `fmt`."""
    return timed([vornel, "-sdm", "--format=" + fmt, "-freport." + fmt])

def copy(fmt):
    """cat writing the report's bytes over an older copy of them: what the
    bytes alone cost to write."""
    return timed(["cat", "report." + fmt], "copy." + fmt)

for fmt in formats:
    run(fmt)
    copy(fmt)
times = {fmt: [] for fmt in formats}
copies = {fmt: [] for fmt in ("text", "prom")}
for _ in range(runs):
    for fmt in formats:  # turns, so that a busy spell falls on all
        times[fmt].append(run(fmt))
    for fmt in copies:
        copies[fmt].append(copy(fmt))
print("system: 5000 areas, 200 links each; medians of %d runs" % runs)
med = {}
for fmt in formats:
    wall = statistics.median(t[0] for t in times[fmt])
    cpu = statistics.median(t[1] for t in times[fmt])
    med[fmt] = (wall, cpu)
    print("%-4s  wall %6.2f ms  cpu %6.2f ms  (%d bytes)"
          % (fmt, wall, cpu, os.path.getsize("report." + fmt)))
for fmt in ("json", "csv", "prom"):
    print("ratio %s/text: wall %.2f  cpu %.2f"
          % (fmt, med[fmt][0] / med["text"][0], med[fmt][1] / med["text"][1]))
# The floor of the metrics: the text run plus what writing the metrics'
# bytes costs beyond writing the text report's.
cat = {fmt: (statistics.median(t[0] for t in copies[fmt]),
             statistics.median(t[1] for t in copies[fmt])) for fmt in copies}
for fmt in copies:
    print("cat of report.%-4s over a copy: wall %6.2f ms  cpu %6.2f ms"
          % (fmt, cat[fmt][0], cat[fmt][1]))
floor = [med["text"][i] + cat["prom"][i] - cat["text"][i] for i in (0, 1)]
print("floor of prom (text run + the bytes' extra write): wall %.2f ms "
      "cpu %.2f ms, ratio to text: wall %.2f  cpu %.2f"
      % (floor[0], floor[1], floor[0] / med["text"][0],
         floor[1] / med["text"][1]))
PY
