#!/usr/bin/env bash
# The program as a shell user and cron meet it: the report on standard
# output and into a pipe, --help into a pipe, a quiet run without a
# terminal, long option errors, a failed posting. Runs the given binary on
# the sample system.
#   cli_test.sh <vornel binary> <mkimail binary> <sample/system.txt>
set -uo pipefail
bin=$(realpath "$1")
mkimail=$(realpath "$2")
system=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0
fail() { echo "cli test: $*" >&2; fails=$((fails + 1)); }

"$mkimail" "$system" "$tmp/sample" >/dev/null || { echo "mkimail failed" >&2; exit 1; }
export IMAIL=$tmp/sample VORNEL_DRIVE_C=$tmp/c LC_ALL=C
mkdir -p "$tmp/c/IMAIL/NETMAIL" "$tmp/c/IMAIL/OUTBOUND"
cd "$tmp"
# No terminal, no standard input: as cron runs it.
run() { setsid -w "$bin" "$@" </dev/null; }

# --help into a pipe: both pages and the long options, exit 0, ASCII only
# under a locale that is not UTF-8, nothing on the console.
help=$(run --help 2>"$tmp/help.err"); rc=$?
[ "$rc" -eq 0 ] || fail "--help exit $rc"
[ -s "$tmp/help.err" ] && fail "--help wrote to stderr: $(cat "$tmp/help.err")"
grep -q '^-pkt<areatag>  ' <<<"$help" || fail "--help | grep pkt finds nothing"
grep -q '^-@<configfile>  ' <<<"$help" || fail "--help lacks page 2"
grep -q '^--quiet  ' <<<"$help" || fail "--help lacks the long options"
LC_ALL=C grep -q "$(printf '[\x80-\xff\r]')" <<<"$help" && fail "--help has raw bytes or CRs under LC_ALL=C"
grep -q -- "^$(printf -- '-%.0s' $(seq 76))\$" <<<"$help" || fail "--help separator not in ASCII"
utf8=$(LC_ALL=C.UTF-8 run --help)
grep -q "$(printf '\xe2\x94\x80')" <<<"$utf8" || fail "--help separator not in UTF-8 under C.UTF-8"
run --help | head -1 >/dev/null; rc=${PIPESTATUS[0]}
[ "$rc" -eq 0 ] || [ "$rc" -eq 141 ] || fail "--help | head: exit $rc"

# The reference report file.
run -tw -sdm -fref.lst 2>/dev/null || fail "reference run failed"
[ -s ref.lst ] || fail "no reference report"

# -f- and -f/dev/stdout into a pipe: the same bytes, nothing else on stdout.
for target in - /dev/stdout; do
  run -tw -sdm "-f$target" 2>"$tmp/err" | cat >"$tmp/out"; rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || fail "-f$target into a pipe: exit $rc: $(cat "$tmp/err")"
  cmp -s ref.lst "$tmp/out" || fail "-f$target into a pipe: not the report's bytes"
done
# /dev/stdout onto a terminal-less redirect to a file works as before.
run -tw -sdm -f/dev/stdout >"$tmp/out" 2>/dev/null || fail "-f/dev/stdout > file failed"
cmp -s ref.lst "$tmp/out" || fail "-f/dev/stdout > file: not the report's bytes"

# With posting: the report from the pipe is posted as it was written.
run -tw -sdm -fposted.lst -net -pktSTATS 2>/dev/null || fail "posting reference run failed"
rm -f c/IMAIL/NETMAIL/* c/IMAIL/OUTBOUND/*
for target in - /dev/stdout; do
  run -tw -sdm "-f$target" -net -pktSTATS 2>"$tmp/err" | cat >"$tmp/out"; rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || fail "-f$target -net -pkt: exit $rc: $(cat "$tmp/err")"
  cmp -s posted.lst "$tmp/out" || fail "-f$target -net -pkt: not the report's bytes"
  body=$(tr -d '\n' <posted.lst | head -c 200)
  msgs=(c/IMAIL/NETMAIL/*.msg) pkts=(c/IMAIL/OUTBOUND/*.PKT)
  [ ${#msgs[@]} -eq 1 ] && [ -s "${msgs[0]}" ] || fail "-f$target: no netmail"
  [ ${#pkts[@]} -eq 1 ] && [ -s "${pkts[0]}" ] || fail "-f$target: no packet"
  grep -qaF "$body" "${msgs[0]}" || fail "-f$target: the netmail is not the report"
  rm -f c/IMAIL/NETMAIL/* c/IMAIL/OUTBOUND/*
done

# A quiet run from cron that goes well writes nothing at all.
for args in "-tw" "-tw -net -pktSTATS" "-da1" "-gs"; do
  # shellcheck disable=SC2086
  run --quiet $args >"$tmp/o" 2>"$tmp/e"; rc=$?
  [ "$rc" -eq 0 ] || fail "--quiet $args: exit $rc"
  [ -s "$tmp/o" ] || [ -s "$tmp/e" ] && fail "--quiet $args wrote: $(cat "$tmp/o" "$tmp/e")"
done
rm -f c/IMAIL/NETMAIL/* c/IMAIL/OUTBOUND/*

# An unknown long option: exit 64, imail.ar untouched, no report.
cp sample/imail.ar before.ar
rm -f areastat.lst
run -resetall --dry-rum 2>"$tmp/e"; rc=$?
[ "$rc" -eq 64 ] || fail "unknown long option: exit $rc"
grep -q -- '--dry-rum' "$tmp/e" || fail "unknown long option not named"
cmp -s before.ar sample/imail.ar || fail "unknown long option changed imail.ar"
# A dry run changes nothing either.
run -resetalld --dry-run 2>"$tmp/e"; rc=$?
[ "$rc" -eq 0 ] || fail "--dry-run: exit $rc"
grep -q 'records would be reset' "$tmp/e" || fail "--dry-run tells no count"
cmp -s before.ar sample/imail.ar || fail "--dry-run changed imail.ar"
[ -e areastat.lst ] && fail "a reset wrote a report"

# A posting that fails: exit 7, the system's text and the variable to set.
run -tw -net -fmissing.lst 2>"$tmp/e" >/dev/null
rc=$?
[ "$rc" -eq 0 ] || fail "posting with the drive set: exit $rc"
env -u VORNEL_DRIVE_C setsid -w "$bin" -tw -net -fmissing.lst </dev/null 2>"$tmp/e"; rc=$?
[ "$rc" -eq 7 ] || fail "failed posting: exit $rc"
grep -q 'unable to write C:/IMAIL/NETMAIL/.*: No such file or directory' "$tmp/e" ||
  fail "failed posting: no system error text: $(cat "$tmp/e")"
grep -q 'set VORNEL_DRIVE_C' "$tmp/e" || fail "failed posting: no drive hint"
[ -s missing.lst ] || fail "failed posting: the report was not made"

[ "$fails" -eq 0 ] || exit 1
echo "cli test: ok"
