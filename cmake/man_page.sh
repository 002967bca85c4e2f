#!/bin/sh
# Makes the man page of one program from its captured --help and --version
# (NAME.help and NAME.version in DIR): help2man writes the page, the static
# sections come from INCLUDE, and the help's "Exit status:" block becomes
# the page's EXIT STATUS section instead of a paragraph of DESCRIPTION, so
# the page lists exactly the statuses the program says it has.
# Usage: man_page.sh HELP2MAN DIR NAME SUMMARY INCLUDE OUTPUT.1.gz
set -eu
help2man=$1 dir=$2 name=$3 summary=$4 include=$5 output=$6

work=$(mktemp -d "${TMPDIR:-/tmp}/man-page.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The help without its exit-status block, and the block as roff. The block
# is "Exit status:" up to the next blank line: either one line of "N what"
# pairs parted by commas, or a list of "  N  what" lines whose longer
# indents go on the entry above, and lines at the margin that close it.
awk -v rest="$work/help" -v roff="$work/status" '
function esc(t) {
    gsub(/\\/, "\\e", t); gsub(/-/, "\\-", t)
    sub(/^[.'"'"']/, "\\\\&&", t)
    return t
}
function entry(tag, text) { printf ".TP\n.B %s\n%s\n", esc(tag), esc(text) > roff }
BEGIN { state = 0 }
state == 0 && /^Exit status:/ {
    state = 1
    line = $0; sub(/^Exit status: */, "", line)
    if (line != "") {
        sub(/\.$/, "", line)
        n = split(line, parts, /, /)
        for (i = 1; i <= n; i++) {
            tag = parts[i]; sub(/ .*/, "", tag)
            text = parts[i]; sub(/^[^ ]+ /, "", text)
            entry(tag, text)
        }
    }
    next
}
state == 1 && /^$/ { state = 2; print > rest; next }
state == 1 && /^  [0-9]+ +[^ ]/ {
    tag = $1; text = $0; sub(/^  [0-9]+ +/, "", text)
    entry(tag, text); next
}
state == 1 && /^   / { t = $0; sub(/^ +/, "", t); print esc(t) > roff; next }
state == 1 && /^  / { t = $0; sub(/^ +/, "", t); printf ".PP\n%s\n", esc(t) > roff; next }
state == 1 { printf ".PP\n%s\n", esc($0) > roff; next }
{ print > rest }
' "$dir/$name.help"
[ -s "$work/status" ] || { echo "$name --help has no exit-status block" >&2; exit 1; }

# help2man runs the program; here a stand-in that says what it said.
cat >"$work/$name" <<END
#!/bin/sh
case \$1 in --help) cat "$work/help" ;; --version) cat "$dir/$name.version" ;; esac
END
chmod +x "$work/$name"
{ cat "$include"; printf '[EXIT STATUS]\n'; cat "$work/status"; } >"$work/include.h2m"

"$help2man" --no-info --section=1 --source=ZELVO --manual "User Commands" --name="$summary" \
    --include="$work/include.h2m" --output="$work/$name.1" "$work/$name"
gzip -9n <"$work/$name.1" >"$output.new"
mv "$output.new" "$output"
