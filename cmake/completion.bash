# bash completion of zelvo-start, zelvo-mkkit and zelvo-kitdump (the same
# file under each name). The options and the kind of value each takes are
# read from the program's own --help, so that the completion offers what
# the program takes: a FILE or PATH value completes file names, DIR and
# DISTR folders, L=DIR a drive letter and then a folder; other values
# (SECONDS, KB, KEY...) are typed.

_zelvo_options()
{
    # Each option of --help once (the lines that start with it, indented
    # by two), with the name of its value when it takes one.
    LC_ALL=C "$1" --help 2>/dev/null |
        sed -n 's/^  \(-[a-zA-Z], \)\{0,1\}\(--[a-z][a-z-]*\)\( \([A-Z][A-Z0-9.=:]*\)\)\{0,1\}.*/\2 \4/p' |
        awk '!seen[$1]++'
}

_zelvo()
{
    local cur prev words cword
    _init_completion -n = || return

    local options kind
    options=$(_zelvo_options "$1")

    # The value of the option before, or after its "=".
    local option=$prev value=$cur
    if [[ $cur == --*=* ]]; then
        option=${cur%%=*}
        value=${cur#*=}
    fi
    kind=$(awk -v o="$option" '$1 == o { print $2; exit }' <<<"$options")
    if [[ -n $kind && ( $option == "$prev" || $cur == --*=* ) ]]; then
        case $kind in
        L=DIR | L=KB)
            if [[ $value == ?=* ]]; then
                local letter=${value%%=*}
                cur=${value#*=}
                [[ $kind == L=DIR ]] && _filedir -d
                COMPREPLY=("${COMPREPLY[@]/#/$letter=}")
            fi
            ;;
        *FILE* | PATH | MANIFEST) cur=$value; _filedir ;;
        DIR | DISTR) cur=$value; _filedir -d ;;
        esac
        return
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(awk '{ print $1 }' <<<"$options")" -- "$cur"))
        return
    fi
    _filedir
}
complete -F _zelvo zelvo-start zelvo-mkkit zelvo-kitdump
