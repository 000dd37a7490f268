#!/bin/sh
# Runs two builds of vornel over random IMAIL systems (bench/mkrandsystem)
# with many option sets and compares, run by run, the report file, the
# console text, standard output and the exit code. Prints the first
# difference and fails, or prints what was compared.
#
#   bench/compare_builds.sh <old vornel> <new vornel> <mkrandsystem> [systems]
#
# Both run under faketime at 22 December 2026, 12:00 UTC, without a
# terminal, in the time zones UTC, Europe/Berlin and America/Havana by turns.
set -eu

old=${1:?usage: compare_builds.sh <old vornel> <new vornel> <mkrandsystem> [systems]}
new=${2:?missing new vornel}
mkrand=${3:?missing mkrandsystem}
systems=${4:-40}
command -v faketime >/dev/null || { echo "faketime is needed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vornel-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT

# One option set per line.
cat >"$work/options" <<'OPTIONS'

-sdm
-sdk
-sam
-sak
-sag
-sdg
-sdn
-san
-sad
-tw -sdm
-lw -sdk
-tm -sam
-lm -sak
-ty -sdg
-ly -sdm -ld
-td -ly -sak
-long
-long -sdm
-long -ty -sdn
-gs
-gsa
-gs -e
-gs -e -link2:250/1
-gs -ig1,2 -lm
-e
-eonly
-e -sdm
-eonly -sdk
-bF*
-b*A*
-ig1,3
-xg0,2
-xtJ -sdm
-isA
-xsI -sdk
-link2:250/1 -sdm
-link2:250/1 -gs
-da1
-da2 -sdd
-da30 -sad
-da1 -sdg
-da1 -sag
-da1 -sdn
-da365 -sdm
-da1 -long
-f+ -sdm
OPTIONS

runs=0
seed=1
while [ "$seed" -le "$systems" ]; do
  sys="$work/sys$seed"
  mkdir "$sys"
  "$mkrand" "$seed" "$sys"
  case $((seed % 3)) in
    0) tz=UTC ;;
    1) tz=Europe/Berlin ;;
    *) tz=America/Havana ;;  # changes its offset at midnight
  esac
  while IFS= read -r opts; do
    for build in old new; do
      run="$work/$build"
      rm -rf "$run" && mkdir "$run"
      if [ "$build" = old ]; then bin=$old; else bin=$new; fi
      # shellcheck disable=SC2086 # the option set is split into words
      (cd "$run" && IMAIL="$sys" TZ=$tz setsid faketime -f '@2026-12-22 12:00:00' \
        "$bin" $opts </dev/null >stdout 2>console; echo $? >code) || true
    done
    for f in code stdout console areastat.lst; do
      if [ -e "$work/old/$f" ] || [ -e "$work/new/$f" ]; then
        if ! cmp -s "$work/old/$f" "$work/new/$f"; then
          echo "system $seed (TZ=$tz), options '$opts': $f differs" >&2
          cmp "$work/old/$f" "$work/new/$f" >&2 || true
          exit 1
        fi
      fi
    done
    runs=$((runs + 1))
  done <"$work/options"
  rm -rf "$sys"
  seed=$((seed + 1))
done
echo "$systems random systems, $runs runs: reports, console texts, output and exit codes identical"
