#!/usr/bin/env bash
# The bash completion of an installed tree, in a real bash with Debian's
# bash-completion: the file is found by the command's name, as on a
# system, and its function is called with the words that bash makes of a
# line; the completions and the no-space flag are compared exactly.
#   completion_test.sh <root of the installed tree>
# Exit 77 when bash-completion is not installed.
set -euo pipefail
root=$1
loader=/usr/share/bash-completion/bash_completion
if [ ! -f "$loader" ]; then
  echo "completion test: bash-completion is not installed (Debian package bash-completion), skipped"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "completion test: $*" >&2
  failures=$((failures + 1))
}

# The bash that completes: loads bash-completion, splits the line $2 into
# words as bash does (at blanks outside quotes, the word break characters
# = and : as words of their own), lets bash-completion load the completion
# by the command's name and calls its function with the cursor at the end
# of the line. Prints one completion a line, then "nospace" when the
# completion asked for no blank after the word.
cat >"$tmp/complete.sh" <<'EOF'
source "$1" || exit 1
line=$2
COMP_WORDS=() word= q=
for ((i = 0; i < ${#line}; i++)); do
  c=${line:i:1}
  if [[ -n $q ]]; then
    [[ $c == "$q" ]] && q=
    word+=$c
  elif [[ $c == \\ ]]; then
    word+=${line:i:2}
    i=$((i + 1))
  elif [[ $c == [\"\'] ]]; then
    q=$c
    word+=$c
  elif [[ $c == " " ]]; then
    [[ -n $word ]] && COMP_WORDS+=("$word")
    word=
  elif [[ $c == [=:] ]]; then
    [[ -n $word && $word != *[=:] ]] && { COMP_WORDS+=("$word"); word=; }
    word+=$c
  else
    [[ $word == *[=:] ]] && { COMP_WORDS+=("$word"); word=; }
    word+=$c
  fi
done
COMP_WORDS+=("$word")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$line COMP_POINT=${#line}
__load_completion vornel || { echo "no completion loaded" >&2; exit 1; }
registered=$(complete -p vornel) || exit 1
[[ $registered == *"-F "* ]] || { echo "no function in: $registered" >&2; exit 1; }
func=${registered#*-F }
func=${func%% *}
nospace=
compopt() { [[ " $* " == *" -o nospace "* ]] && nospace=1; return 0; }
prev=
((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
"$func" vornel "${COMP_WORDS[COMP_CWORD]}" "$prev"
((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}"
[[ -n $nospace ]] && echo nospace
exit 0
EOF
# What the completion of the vornel in $PATH makes of the line $1.
complete_line() {
  env -i HOME="$tmp/home" PATH="$PATH" IMAIL="${IMAIL:-}" LC_ALL=C.UTF-8 \
    BASH_COMPLETION_USER_DIR="$root/usr/share/bash-completion" \
    XDG_DATA_DIRS="$root/usr/share" \
    bash --norc --noprofile "$tmp/complete.sh" "$loader" "$1"
}

# line, then the expected lines (sorted when $sorted is set)
expect() {
  local line=$1 got want
  shift
  want=$(printf '%s\n' "$@")
  got=$(complete_line "$line" 2>"$tmp/err") || {
    fail "'$line': the completion failed: $(cat "$tmp/err")"
    return
  }
  if [ -n "${sorted:-}" ]; then
    got=$(LC_ALL=C sort <<<"$got")
    want=$(LC_ALL=C sort <<<"$want")
  fi
  [ -z "$want" ] || want+=$'\n'
  [ -z "$got" ] || got+=$'\n'
  [ "$got" = "$want" ] || fail "'$line': got [${got//$'\n'/|}], want [${want//$'\n'/|}]"
  [ ! -s "$tmp/err" ] || fail "'$line': errors: $(cat "$tmp/err")"
}

PATH="$root/usr/bin:$PATH"
mkdir -p "$tmp/home" "$tmp/files/dir"
: >"$tmp/files/week.lst"
: >"$tmp/files/week two.lst"

# Long options and their values, from the installed program's --help.
expect "vornel --fo" --format= nospace
expect "vornel --format=" text csv json html
expect "vornel --format=j" json
expect "vornel --charset=" cp437 utf-8
expect "vornel --charset=u" utf-8
expect "vornel --record" --record --record-only
expect "vornel -tw --qu" --quiet
expect "vornel --since=" ""
expect "vornel --bogus=" ""
# Every long option of --help, and nothing else.
want=()
while read -r opt _; do
  case $opt in
  --[a-z]*=*) want+=("${opt%%=*}=") ;;
  --[a-z]*) want+=("$opt") ;;
  esac
done < <(LC_ALL=C vornel --help)
[ ${#want[@]} -ge 10 ] || fail "only ${#want[@]} long options in --help"
sorted=1 expect "vornel --" "${want[@]}" nospace
# DOS keywords: one that takes its value glued gets no blank after it.
expect "vornel -s" -sa -sd -split -subj
expect "vornel -resetal" -resetall
expect "vornel -des" -dest nospace
expect "vornel -lon" -long
# File values: as a long option's value, and glued to -f, -f+ and -@.
sorted=1 expect "vornel --db=$tmp/files/w" "$tmp/files/week.lst" "$tmp/files/week two.lst"
expect "vornel -f$tmp/files/d" "-f$tmp/files/dir/" nospace
expect "vornel -f+$tmp/files/week\\ t" "-f+$tmp/files/week\\ two.lst"
expect "vornel -@$tmp/files/week." "-@$tmp/files/week.lst"
expect "vornel -f'$tmp/files/week t'" "-f$tmp/files/week\\ two.lst"
expect "vornel -f\$(touch\ $tmp/ran)" ""
[ ! -e "$tmp/ran" ] || fail "the completion ran a command substitution of the line"

# Job names and area tags come from the program. One that does not know
# --jobs or --list-tags (exit 64) gives no words and shows nothing.
sample=$root/usr/share/doc/vornel/examples
export IMAIL=$sample
if setsid -w vornel --jobs </dev/null >/dev/null 2>&1; then
  expect "vornel --job=" $(setsid -w vornel --jobs </dev/null)
else
  expect "vornel --job=" ""
fi
if setsid -w vornel --list-tags </dev/null >/dev/null 2>&1; then
  sorted=1 expect "vornel -bR24" -bR24.OLD -bR24.SYSOP -bR24.TALK
  sorted=1 expect "vornel --history=R24.S" R24.SYSOP
else
  expect "vornel -bR24" ""
fi

# The same words from a program whose --jobs and --list-tags give these
# lines (and which logs its arguments): the listing is taken line by line,
# a tag's pattern characters are escaped for -b, and everything is quoted
# for the shell.
real=$root/usr/bin/vornel
mkdir -p "$tmp/other"
cat >"$tmp/other/vornel" <<EOF
#!/bin/sh
echo "\$*" >>"$tmp/args.log"
for a in "\$@"; do
  case \$a in
  --jobs) printf 'daily\nweekly\nweekly-net\n'; exit 0 ;;
  --list-tags) printf 'R24.SYSOP\nR24.TALK\nA*B\n\303\204RGER\nFIDO.SYSOP\nBAD&TAG\n'; exit 0 ;;
  esac
done
exec "$real" "\$@"
EOF
chmod +x "$tmp/other/vornel"
PATH="$tmp/other:$PATH"
expect "vornel --job=" daily weekly weekly-net
expect "vornel --job=we" weekly weekly-net
expect "vornel -bR24" -bR24.SYSOP -bR24.TALK
expect "vornel -bA" '-bA\\\*B'
expect "vornel -b$(printf '\303\204')" "-b$(printf '\303\204')RGER"
expect "vornel -bBAD" '-bBAD\&TAG'
expect "vornel -pktFI" -pktFIDO.SYSOP
expect "vornel -pktA" '-pktA\*B'
expect "vornel --history=A" 'A\\\*B'
expect "vornel --history=R24.T" R24.TALK
: >"$tmp/args.log"
expect "vornel --config=/etc/other.toml -bF" -bFIDO.SYSOP
grep -qxF -- "--config=/etc/other.toml --list-tags" "$tmp/args.log" ||
  fail "--config not passed on: $(cat "$tmp/args.log")"

[ "$failures" -eq 0 ] || exit 1
echo "completion test: ok"
