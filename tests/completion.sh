#!/bin/bash
# The bash completion of the three programs, as bash-completion loads it
# for a command of that name: "--" offers every option that the program's
# --help lists (read here on its own, from the option lines), and an
# option's value completes as its kind asks (files, folders, a drive's
# folder, nothing). Usage: completion.sh BUILD SOURCE
set -u
BUILD=$1
SOURCE=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-completion.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The programs under their installed names, and a folder to complete in.
mkdir -p "$WORK/bin" "$WORK/share/bash-completion/completions" "$WORK/here/kitdir" "$WORK/here/srv"
for p in start mkkit kitdump; do
    ln -s "$BUILD/$p" "$WORK/bin/zelvo-$p"
    cp "$SOURCE/cmake/completion.bash" "$WORK/share/bash-completion/completions/zelvo-$p"
done
: >"$WORK/here/kit.manifest"
: >"$WORK/here/answers.ans"

# The completions bash offers for the words given (the last is completed),
# with the completion loaded on demand from XDG_DATA_DIRS, as bash-completion
# finds an installed package's.
complete_words() {
    (
        cd "$WORK/here" || exit 1
        PATH=$WORK/bin:$PATH XDG_DATA_DIRS=$WORK/share ASAN_OPTIONS=detect_leaks=0 bash --norc --noprofile -c '
            . /usr/share/bash-completion/bash_completion
            _completion_loader "$1"
            COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
            $(complete -p "$1" | sed "s/.*-F \([^ ]*\) .*/\1/") "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
            printf "%s\n" "${COMPREPLY[@]}" | sort' bash "$@"
    )
}

for program in zelvo-start zelvo-mkkit zelvo-kitdump; do
    # The first option of each option line: "  -h, --help" gives --help.
    expected=$(ASAN_OPTIONS=detect_leaks=0 "$WORK/bin/$program" --help |
        sed -n 's/^  \(-[a-zA-Z], \)\{0,1\}\(--[a-z][a-z-]*\).*/\2/p' | sort -u)
    [ -n "$expected" ] || fail "$program --help lists no option"
    offered=$(complete_words "$program" --)
    missing=$(comm -23 <(echo "$expected") <(echo "$offered"))
    extra=$(comm -13 <(echo "$expected") <(echo "$offered"))
    [ -z "$missing" ] || fail "$program: the completion does not offer" $missing
    [ -z "$extra" ] || fail "$program: the completion offers what --help does not list:" $extra
    one=$(complete_words "$program" --he)
    [ "$one" = "--help" ] || fail "$program --he completes to '$one', not --help"
done

# Values, as each option's kind asks.
while IFS='|' read -r words want; do
    read -r -a argv <<<"$words"
    [ "${words: -1}" = " " ] && argv+=("")
    got=$(complete_words "${argv[@]}" | tr '\n' ' ' | sed 's/ $//')
    [ "$got" = "$want" ] || fail "'$words' completes to '$got', not '$want'"
done <<'CASES'
zelvo-start --answers ans|answers.ans
zelvo-start --log=ans|answers.ans
zelvo-start --drive C=s|C=srv
zelvo-start --drive C=|C=kitdir C=srv
zelvo-start --drive-free C=|
zelvo-start --kit-key |
zelvo-mkkit --installer kit.|kit.manifest
zelvo-mkkit kit.|kit.manifest
zelvo-kitdump --check k|kitdir
zelvo-kitdump --table an|answers.ans
CASES

[ "$failures" -eq 0 ] || exit 1
echo "the completion offers every option of the three programs' --help, and their values"
