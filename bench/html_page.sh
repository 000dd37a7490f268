#!/bin/sh
# Times a whole run of "vornel --format=html -sdm" on the largest legal
# system against the text report "vornel -sdm", and prints the medians and
# their ratio; then, with 26 weeks of history recorded, the same for the
# page with its history, and the time headless Chromium takes to load and
# paint each page (when Chromium is there).
#
#   bench/html_page.sh <build-dir> [runs]
#
# The build directory must hold vornel, tools/mkweeks and
# bench/mkbigsystem (configure with -DVORNEL_BENCHMARKS=ON
# -DCMAKE_BUILD_TYPE=Release).
set -eu
. "$(dirname "$0")/common.sh"

build=${1:?usage: html_page.sh <build-dir> [runs]}
runs=${2:-9}
build=$(cd "$build" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
vornel="$build/vornel"
mkbig="$build/bench/mkbigsystem"
mkweeks="$build/tools/mkweeks"
bench_need "$vornel" "$mkbig" "$mkweeks"

bench_scratch vornel-html-bench
bench_big_system "$mkbig"
"$mkweeks" "$work/imail" "$work/history.db" 26

cd "$work"
IMAIL="$work/imail"
export IMAIL
# The first two runs see no history; the third names the recorded one.
VORNEL_DB="$work/none.db"
export VORNEL_DB
"$vornel" --format=html -sdm -fpage.html >/dev/null 2>&1 </dev/null || {
  echo "vornel --format=html -sdm failed" >&2; exit 1; }
VORNEL_DB="$work/history.db" "$vornel" --format=html -sdm -fhistory.html \
  >/dev/null 2>&1 </dev/null || {
  echo "vornel --format=html -sdm with history failed" >&2; exit 1; }

one_turn() {
  time_one "$vornel" -sdm -ftext.lst >>"$work/text.times"
  time_one "$vornel" --format=html -sdm -fpage.html >>"$work/html.times"
  time_one env VORNEL_DB="$work/history.db" "$vornel" --format=html -sdm \
    -fhistory.html >>"$work/history.times"
}
bench_turns "$runs" one_turn text html history
text_us=$(median <"$work/text.times")
html_us=$(median <"$work/html.times")
history_us=$(median <"$work/history.times")

echo "system: 5000 areas, 200 links each; page $(wc -c <page.html) bytes," \
  "with history $(wc -c <history.html) bytes"
echo "vornel -sdm (text):               median ${text_us} us over $runs runs"
echo "vornel --format=html -sdm:        median ${html_us} us over $runs runs"
echo "the same with 26 weeks' history:  median ${history_us} us over $runs runs"
awk -v a="$html_us" -v b="$text_us" 'BEGIN { printf "ratio html/text:   %.2f\n", a / b }'
awk -v a="$history_us" -v b="$text_us" 'BEGIN { printf "ratio history/text: %.2f\n", a / b }'

if command -v python3 >/dev/null; then
  python3 "$src/tests/html_page_test.py" --load "$work/page.html" \
    --load "$work/history.html" "$build" "$src" || true
fi
