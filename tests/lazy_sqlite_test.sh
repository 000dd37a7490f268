#!/bin/sh
# A report run neither loads nor relocates the SQLite library; a run that
# records the history loads it. The dynamic loader tells (LD_DEBUG=files).
#
#   lazy_sqlite_test.sh <vornel> <mkimail> <system.txt>
set -eu
vornel=$1 mkimail=$2 system=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/vornel-lazy-sqlite-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$mkimail" "$system" "$work/imail" >/dev/null
cd "$work"
IMAIL="$work/imail"
export IMAIL

loads() {  # loads <what> <args>...: the loader's lines about libsqlite3
  what=$1
  shift
  status=0
  LD_DEBUG=files "$vornel" "$@" </dev/null >/dev/null 2>"$work/loader" ||
    status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL: $what: exit code $status" >&2
    cat "$work/loader" >&2
    exit 1
  fi
  grep 'file=libsqlite3' "$work/loader" || true
}

for args in "-sdm" "-gs" "-da1" "-long" "--format=json -f-" "--version"; do
  # shellcheck disable=SC2086
  found=$(loads "vornel $args" $args)
  if [ -n "$found" ]; then
    echo "FAIL: vornel $args loads SQLite:" >&2
    echo "$found" >&2
    exit 1
  fi
done
found=$(loads "vornel --record-only" --record-only --db="$work/history.db")
case $found in
  *file=libsqlite3*) ;;
  *) echo "FAIL: vornel --record-only did not load SQLite" >&2; exit 1 ;;
esac
[ -s "$work/history.db" ] || { echo "FAIL: no history written" >&2; exit 1; }
echo "ok: report runs load no SQLite, a recording run does"
