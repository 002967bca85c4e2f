#!/bin/sh
# The Debian package as a user gets it: scripts/deb.sh builds it with
# dpkg-buildpackage from this tree, twice in two folders (the same bytes
# both times) and once with another Maintainer; lintian --pedantic finds no
# error and no warning; the programs carry the hardening and are stripped,
# their symbols in the -dbgsym package. dpkg installs it into a scratch root
# that holds a copy of this machine's package status (so that its
# dependencies count as there), the installed programs build the sample kit
# and install it unattended, bash-completion finds the completion, and a
# purge leaves nothing of the package. Usage: package_install.sh BUILD SOURCE
set -eu
BUILD=$1
SOURCE=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-package.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# The installer keeps the host's state (its receipts) in a folder of the
# test's own, never in the machine's /var/lib/zelvo.
export ZELVO_STATE_DIR="$WORK/state"

fail() { echo "FAIL: $*" >&2; exit 1; }

for build in one two; do
    JOBS=4 MAINTAINER="" "$SOURCE/scripts/deb.sh" "$WORK/$build" >"$WORK/deb.out" 2>&1 ||
        { cat "$WORK/deb.out" >&2; fail "scripts/deb.sh could not build the package"; }
done
deb=$(ls "$WORK"/one/zelvo-installer_*.deb)
dbgsym=$(ls "$WORK"/one/zelvo-installer-dbgsym_*.deb)
for package in "$deb" "$dbgsym"; do
    name=$(basename "$package")
    [ "$(sha256sum <"$package")" = "$(sha256sum <"$WORK/two/$name")" ] ||
        fail "two builds of one tree give two $name"
done

JOBS=4 MAINTAINER="Somebody Else <somebody@example.org>" "$SOURCE/scripts/deb.sh" "$WORK/three" >"$WORK/deb.out" 2>&1 ||
    { cat "$WORK/deb.out" >&2; fail "scripts/deb.sh with MAINTAINER"; }
[ "$(dpkg-deb -f "$WORK"/three/zelvo-installer_*.deb Maintainer)" = "Somebody Else <somebody@example.org>" ] ||
    fail "MAINTAINER does not set the Maintainer field"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$(sed -n 's/^Maintainer: //p' "$SOURCE/debian/control")" ] ||
    fail "the Maintainer field is not debian/control's"

lintian --pedantic --allow-root "$deb" "$dbgsym" >"$WORK/lintian.out" 2>&1 || true
if grep -E '^[EW]: ' "$WORK/lintian.out" >&2; then fail "lintian finds the errors and warnings above"; fi

# The version the programs say is the package's.
version=$(dpkg-deb -f "$deb" Version)
[ "$version" = "$(dpkg-parsechangelog -l "$SOURCE/debian/changelog" -S Version)" ] || fail "version $version"

# The dependencies: the libraries from dpkg-shlibdeps (libarchive,
# libcrypto and libseccomp by hand, as they are opened on first use), the
# programs recommended.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libarchive13 libssl3 libseccomp2 libncursesw6 libc6; do
    echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for program in dosbox mtools "bubblewrap (>= 0.8.0-2+deb12u1)"; do
    echo "$recommends" | grep -qF "$program" || fail "Recommends lacks $program: $recommends"
done

# Hardened and stripped; each program's symbols in the -dbgsym package
# under its build ID.
mkdir "$WORK/files" "$WORK/symbols"
dpkg-deb -x "$deb" "$WORK/files"
dpkg-deb -x "$dbgsym" "$WORK/symbols"
for name in zelvo-start zelvo-mkkit zelvo-kitdump; do
    bin=$WORK/files/usr/bin/$name
    hardening-check --nocfprotection "$bin" >"$WORK/hardening.out" 2>&1 ||
        { cat "$WORK/hardening.out" >&2; fail "$name lacks a hardening feature"; }
    sections=$(readelf -S -W "$bin")
    for section in .symtab .debug_info .comment; do
        echo "$sections" | grep -qF " $section " && fail "$name keeps its $section section"
    done
    id=$(readelf -n "$bin" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
    debug=$WORK/symbols/usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug
    readelf -S -W "$debug" 2>/dev/null | grep -qF " .debug_info " || fail "no debugging symbols of $name ($debug)"
done

ROOT=$WORK/root
mkdir -p "$ROOT/var/lib/dpkg/info" "$ROOT/var/lib/dpkg/updates" "$ROOT/var/lib/dpkg/triggers"
cp /var/lib/dpkg/status "$ROOT/var/lib/dpkg/status"
: >"$ROOT/var/lib/dpkg/available"
dpkg_root() { dpkg --root="$ROOT" --force-not-root --force-script-chrootless --log=/dev/null "$@"; }
dpkg_root -i "$deb" >"$WORK/dpkg.out" 2>&1 || { cat "$WORK/dpkg.out" >&2; fail "dpkg -i"; }

BIN=$ROOT/usr/bin
for name in zelvo-start zelvo-mkkit zelvo-kitdump; do
    [ -x "$BIN/$name" ] || fail "$name is not installed"
    version=$("$BIN/$name" --version)
    case $version in "$name "[0-9]*) ;; *) fail "$name --version says: $version" ;; esac
    page=$ROOT/usr/share/man/man1/$name.1.gz
    zcat "$page" | grep -q "^\.TH $(echo "$name" | tr a-z A-Z) \"1\"" || fail "no man page $page"
    zcat "$page" | grep -q "$name" || fail "the man page of $name does not name it"
    # Its exit statuses are a section of their own, each status of --help's
    # list once, none left in DESCRIPTION.
    zcat "$page" | sed -n '/^\.SH DESCRIPTION/,/^\.SH /p' | grep -q 'Exit status' &&
        fail "the exit statuses of $name are still in DESCRIPTION"
    listed=$(zcat "$page" | sed -n '/^\.SH "EXIT STATUS"/,/^\.SH /p' | sed -n 's/^\.B \([0-9]*\)$/\1/p' | tr '\n' ' ')
    # --help's: "Exit status: 0 built, 1 ..." or a list of "  0  installed".
    said=$("$BIN/$name" --help | sed -n '/^Exit status:/,/^$/p' |
        sed -n -e '1s/^Exit status://p' -e '/^  [0-9]/s/^  \([0-9]*\) .*/\1/p' | grep -oE '(^| )[0-9]+( |$)' |
        grep -oE '[0-9]+' | tr '\n' ' ')
    [ -n "$listed" ] && [ "$listed" = "$said" ] || fail "the man page of $name lists the statuses '$listed', --help '$said'"
done
for section in '"EXIT STATUS"' ENVIRONMENT FILES; do
    zcat "$ROOT/usr/share/man/man1/zelvo-start.1.gz" | grep -qx "\.SH $section" || fail "zelvo-start(1) has no $section"
done
[ -f "$ROOT/usr/share/doc/zelvo-installer/MANIFEST.md.gz" ] || fail "MANIFEST.md is not installed"
[ -f "$ROOT/usr/share/doc/zelvo-installer/copyright" ] || fail "no copyright file"

# The installed mkkit finds the installed installer beside it.
"$BIN/zelvo-mkkit" "$SOURCE/examples/zelvo/kit.manifest" "$WORK/kit" >"$WORK/mkkit.out" 2>&1 ||
    { cat "$WORK/mkkit.out" >&2; fail "zelvo-mkkit could not build the sample kit"; }
cmp -s "$BIN/zelvo-start" "$WORK/kit/DISK1/START.EXE" || fail "START.EXE is not the installed installer"

disks=""
for d in "$WORK"/kit/DISK*; do disks="${disks:+$disks:}$d"; done
mkdir "$WORK/c"
cat >"$WORK/zelvo.ans" <<'END'
target  = C:\ZELVO
network = no
END
"$BIN/zelvo-start" --drive "A=$disks" --drive "C=$WORK/c" --answers "$WORK/zelvo.ans" \
    >"$WORK/run.out" 2>"$WORK/run.err" || { cat "$WORK/run.err" >&2; fail "the unattended installation failed"; }
for file in ZELVO/ZELVO.EXE ZELVO/ZELVO.BAT ZELVO/FIRST.INS; do
    [ -f "$WORK/c/$file" ] || fail "C:\\$file was not installed"
done
grep -q '^zelvo-start: installed in C:\\ZELVO\\$' "$WORK/run.err" || { cat "$WORK/run.err" >&2; fail "no end line"; }

# bash-completion finds the completion where the package put it.
for name in zelvo-start zelvo-mkkit zelvo-kitdump; do
    XDG_DATA_DIRS=$ROOT/usr/share bash --norc --noprofile -c \
        '. /usr/share/bash-completion/bash_completion; _completion_loader "$1"; complete -p "$1"' bash "$name" \
        >/dev/null 2>&1 || fail "bash-completion does not find the completion of $name"
done

dpkg_root --purge zelvo-installer >"$WORK/dpkg.out" 2>&1 || { cat "$WORK/dpkg.out" >&2; fail "dpkg --purge"; }
for file in $(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||'); do
    case $file in usr/ | usr/bin/ | usr/share/ | usr/share/man/ | usr/share/man/man1/ | usr/share/doc/ | \
        usr/share/bash-completion/ | usr/share/bash-completion/completions/ | "") continue ;; esac
    [ ! -e "$ROOT/$file" ] || fail "the purge left $file"
done
echo "package built twice alike, lint-free, hardened, installed, run and purged: $(basename "$deb")"
