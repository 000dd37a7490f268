#!/usr/bin/env bash
# The README's crashmail recipe, as it stands there: its crashmail.prefs
# lines in a crashmail set-up of the sample system, its commands run with
# the real crashmail and this vornel, every /srv/ path moved into a
# scratch directory. The report must arrive in the area and, with the
# netmail, in the packet for the uplink; nothing may go to BAD.
#   tosser_recipe_test.sh <vornel> <mkimail> <source dir>
# Exit 77 when crashmail is not installed.
set -euo pipefail
vornel=$1
mkimail=$2
src=$3
if ! command -v crashmail >/dev/null; then
  echo "tosser recipe test: crashmail is not installed (Debian package crashmail), skipped"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "tosser recipe test: $*" >&2
  [ ! -f "$tmp/srv/fido/crashmail.log" ] || cat "$tmp/srv/fido/crashmail.log" >&2
  exit 1
}

# The fenced block after the README's marker line $1, every /srv/ moved.
block() {
  awk -v mark="<!-- tosser recipe: $1 -->" '
    $0 == mark { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }' "$src/README.md" | sed "s|/srv/|$tmp/srv/|g"
}
prefs_lines=$(block crashmail.prefs)
commands=$(block commands)
[ -n "$prefs_lines" ] || fail "no crashmail.prefs block in README.md"
[ -n "$commands" ] || fail "no commands block in README.md"

# The sample system; the directories that the recipe's paths name.
srv=$tmp/srv
"$mkimail" "$src/sample/system.txt" "$srv/fido/imail" >/dev/null
mkdir -p "$srv/dos/c/IMAIL/NETMAIL" "$srv/dos/c/IMAIL/OUTBOUND" \
  "$srv/fido/msgbase/sysop.stats" "$srv/fido/msgbase/bad" \
  "$srv/fido/inbound" "$srv/fido/outbound" "$srv/fido/tmp"
# The rest of a crashmail set-up: the system 2:246/100 with its uplink
# 2:246/1, through which all netmail is routed.
f=$srv/fido
cat >"$f/crashmail.prefs" <<EOF
SYSOP "Test Sysop"
LOGFILE "$f/crashmail.log"
LOGLEVEL 3
DUPEFILE "$f/dupes" 200
DUPEMODE BAD
DEFAULTZONE 2
INBOUND "$f/inbound"
OUTBOUND "$f/outbound"
TEMPDIR "$f/tmp"
CREATEPKTDIR "$f/tmp"
PACKETDIR "$f/outbound"
STATSFILE "$f/crashmail.stats"
AKA 2:246/100.0
DOMAIN "FidoNet"
NODE 2:246/1.0 "" "" PACKNETMAIL
ROUTE "*:*/*.*" "2:246/1.0" 2:246/100.0
AREA "BAD" 2:246/100.0 MSG "$f/msgbase/bad"
$prefs_lines
EOF

mkdir -p "$tmp/bin"
ln -s "$(cd "$(dirname "$vornel")" && pwd)/$(basename "$vornel")" "$tmp/bin/vornel"
(cd "$tmp" && PATH="$tmp/bin:$PATH" CMCONFIGFILE="$f/crashmail.prefs" \
  setsid -w bash -euo pipefail -c "$commands" >"$tmp/output.txt" 2>&1 </dev/null) ||
  fail "the commands failed: $(cat "$tmp/output.txt")"

# The echomail: tossed into the area, no packet left behind.
stored=$(ls "$f/msgbase/sysop.stats")
[ "$(wc -w <<<"$stored")" -eq 1 ] || fail "SYSOP.STATS holds: $stored"
msg=$f/msgbase/sysop.stats/$stored
LC_ALL=C grep -qa 'weekly stats' "$msg" || fail "no subject in $msg"
LC_ALL=C grep -qa 'Echomail Flow Report for last week' "$msg" ||
  fail "no report in $msg"
[ -z "$(ls "$f/msgbase/bad")" ] || fail "messages in BAD: $(ls "$f/msgbase/bad")"
[ -z "$(ls "$srv/dos/c/IMAIL/OUTBOUND")" ] ||
  fail "packets left untossed: $(ls "$srv/dos/c/IMAIL/OUTBOUND")"
# The outbound packets for the uplink: the echomail of SYSOP.STATS and the
# netmail with the dead area report.
packets=$(find "$f/outbound" -iname '*.pkt')
[ -n "$packets" ] || fail "no packet for the uplink: $(find "$f/outbound")"
# shellcheck disable=SC2086
cat $packets >"$tmp/packed"
for want in 'AREA:SYSOP.STATS' 'Echomail Flow Report for last week' \
  'Dead Area Report' "$(printf '\001INTL 2:246/1 2:246/100')"; do
  LC_ALL=C grep -qaF -e "$want" "$tmp/packed" || fail "no '$want' in the packets for 2:246/1"
done
echo "tosser recipe test: ok"
