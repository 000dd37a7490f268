# bash completion for vornel                               -*- shell-script -*-
#
# Every word comes from the program being completed, so that it cannot
# fall behind it: the long options and their values from "vornel --help"
# (a line that begins with --name, or --name=VALUE where VALUE is a|b|c
# for a choice), job names from "vornel --jobs" and area tags from
# "vornel --list-tags" (one a line, UTF-8). A program that lacks one of
# these gives no words for it. --config=PATH on the line is passed on.

# Standard output of `vornel ARGS...`, run without the terminal (where its
# console messages would go) and with its errors dropped.
_vornel_run()
{
    if command -v setsid >/dev/null; then
        setsid -w "$@" 2>/dev/null </dev/null || true
    else
        "$@" 2>/dev/null </dev/null || true
    fi
}

# The lines of `vornel [--config=PATH] ARGS...` in UTF-8.
_vornel_ask()
{
    local prog=$1
    shift
    LC_ALL=C.UTF-8 _vornel_run "$prog" "${_vornel_config[@]}" "$@"
}

# The first field of every line of --help that begins with "-" (DOS
# keywords and long options alike, as the help shows them).
_vornel_help_fields()
{
    local line
    while IFS= read -r line; do
        [[ $line == -* ]] && printf '%s\n' "${line%%[[:space:]]*}"
    done < <(LC_ALL=C _vornel_run "$1" --help)
}

# The word $1 as typed, its quoting taken off (backslashes, '...' and
# "..."), without running anything in it: printed.
_vornel_unquote()
{
    local in=$1 out= c q= i
    for ((i = 0; i < ${#in}; i++)); do
        c=${in:i:1}
        if [[ -n $q ]]; then
            if [[ $c == "$q" ]]; then
                q=
            elif [[ $q == '"' && $c == \\ && $((i + 1)) -lt ${#in} ]]; then
                out+=${in:i+1:1}
                i=$((i + 1))
            else
                out+=$c
            fi
        elif [[ $c == [\"\'] ]]; then
            q=$c
        elif [[ $c == \\ ]]; then
            out+=${in:i+1:1}
            i=$((i + 1))
        else
            out+=$c
        fi
    done
    printf '%s' "$out"
}

# COMPREPLY gets every line of $2 that begins with $1, each put after the
# prefix $3 and quoted for the shell.
_vornel_reply()
{
    local want=$1 list=$2 prefix=$3 word
    COMPREPLY=()
    while IFS= read -r word; do
        [[ -n $word && $word == "$want"* ]] || continue
        COMPREPLY+=("$(printf '%q' "$prefix$word")")
    done <<<"$list"
}

# The area tags of the configured imail.ar; with "pattern", as patterns of
# -b and --history, whose pattern characters are taken as themselves.
_vornel_tags()
{
    local tag
    while IFS= read -r tag; do
        [[ -n $tag ]] || continue
        if [[ ${2-} == pattern ]]; then
            tag=${tag//\\/\\\\}
            tag=${tag//\*/\\*}
            tag=${tag//\?/\\?}
            tag=${tag//\[/\\[}
        fi
        printf '%s\n' "$tag"
    done < <(_vornel_ask "$1" --list-tags)
}

# Files (and directories, with a slash and no space after them) whose
# names begin with $1, after the prefix $2.
_vornel_files()
{
    local path=$1 prefix=$2 name
    COMPREPLY=()
    while IFS= read -r name; do
        [[ -n $name ]] || continue
        if [[ -d $name ]]; then
            COMPREPLY+=("$(printf '%q' "$prefix$name")/")
            compopt -o nospace
        else
            COMPREPLY+=("$(printf '%q' "$prefix$name")")
        fi
    done < <(compgen -f -- "$path")
}

_vornel()
{
    local cur prev words cword split
    _init_completion -s -n : || return

    local prog=${words[0]} w
    [[ $prog == \~/* ]] && prog=$HOME/${prog#\~/}
    local -a _vornel_config=()
    for w in "${words[@]:1}"; do
        [[ $w == --config=* ]] && _vornel_config=("$w")
    done

    if [[ $split == true && $prev == --* ]]; then
        local entry value
        entry=$(_vornel_help_fields "$prog" | grep -m1 -e "^$prev=")
        value=${entry#*=}
        case $prev in
            --job) _vornel_reply "$cur" "$(_vornel_ask "$prog" --jobs)" "" ;;
            --history)
                _vornel_reply "$cur" "$(_vornel_tags "$prog" pattern)" ""
                ;;
            *)
                if [[ $value == *'|'* ]]; then
                    _vornel_reply "$cur" "$(tr '|' '\n' <<<"$value")" ""
                elif [[ $value == *DIR* ]]; then
                    _filedir -d
                elif [[ $value == *PATH* || $value == *FILE* ]]; then
                    _filedir
                fi
                ;;
        esac
        __ltrim_colon_completions "$cur"
        return
    fi

    case $cur in
        --*)
            local entry
            COMPREPLY=()
            while IFS= read -r entry; do
                [[ $entry == --[a-z]* && ${entry%%=*} == "$cur"* ]] || continue
                if [[ $entry == *=* ]]; then
                    COMPREPLY+=("${entry%%=*}=")
                else
                    COMPREPLY+=("$entry")
                fi
            done < <(_vornel_help_fields "$prog")
            [[ " ${COMPREPLY[*]} " == *"= "* ]] && compopt -o nospace
            ;;
        -b*)
            _vornel_reply "$(_vornel_unquote "${cur#-b}")" \
                "$(_vornel_tags "$prog" pattern)" -b
            ;;
        -pkt*)
            _vornel_reply "$(_vornel_unquote "${cur#-pkt}")" \
                "$(_vornel_tags "$prog")" -pkt
            ;;
        -f+* | -f* | -@*)
            local key=${cur:0:2}
            [[ $cur == -f+* ]] && key=-f+
            _vornel_files "$(_vornel_unquote "${cur#"$key"}")" "$key"
            ;;
        -*)
            # The DOS keywords: what the help shows before <value> or
            # [value]; one that needs a value gets no space after it.
            local entry word glued=
            COMPREPLY=()
            while IFS= read -r entry; do
                [[ $entry == -[a-z@]* ]] || continue
                word=${entry%%[<[]*}
                [[ $word == "$cur"* ]] || continue
                COMPREPLY+=("$word")
                [[ $entry == "$word<"* ]] && glued=$word
            done < <(_vornel_help_fields "$prog")
            [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == "$glued" ]] &&
                compopt -o nospace
            ;;
    esac
    __ltrim_colon_completions "$cur"
} &&
    complete -F _vornel vornel

# ex: filetype=sh
