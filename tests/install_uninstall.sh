#!/bin/sh
# "make install" into a stage, twice, then "make uninstall" with the same
# DESTDIR: the programs are installed stripped, with their man pages and
# completion, and the uninstall leaves the stage exactly as it was before,
# the folders that were there already (an empty one too) included. The
# build's own install lists are kept aside and put back, so a user's last
# "make install" is still the one "make uninstall" removes.
# Usage: install_uninstall.sh BUILD
set -eu
BUILD=$1
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-install.XXXXXX")
fail() { echo "FAIL: $*" >&2; exit 1; }
for f in install_manifest.txt install_made_dirs.txt; do
    [ -e "$BUILD/$f" ] && cp -p "$BUILD/$f" "$WORK/$f.saved"
done
restore() {
    for f in install_manifest.txt install_made_dirs.txt; do
        rm -f "$BUILD/$f"
        [ -e "$WORK/$f.saved" ] && cp -p "$WORK/$f.saved" "$BUILD/$f"
    done
    rm -rf "$WORK"
}
trap restore EXIT

STAGE=$WORK/stage
mkdir -p "$STAGE/usr/local/share/man" "$STAGE/usr/local/bin"
echo mine >"$STAGE/usr/local/bin/other-program"
listing() { (cd "$STAGE" && find . -printf '%p %y %m %s\n' | sort); }
before=$(listing)

for round in 1 2; do
    DESTDIR=$STAGE cmake --install "$BUILD" --prefix /usr/local --strip >"$WORK/install.out" 2>&1 ||
        { cat "$WORK/install.out" >&2; fail "install (round $round)"; }
done
for name in zelvo-start zelvo-mkkit zelvo-kitdump; do
    bin=$STAGE/usr/local/bin/$name
    [ -x "$bin" ] || fail "$name is not installed"
    sections=$(readelf -S -W "$bin")
    for section in .symtab .debug_info .comment; do
        echo "$sections" | grep -qF " $section " && fail "$name keeps its $section section: not stripped"
    done
    [ -f "$STAGE/usr/local/share/man/man1/$name.1.gz" ] || fail "no man page of $name"
    [ -f "$STAGE/usr/local/share/bash-completion/completions/$name" ] || fail "no completion of $name"
done
[ -f "$STAGE/usr/local/share/doc/zelvo-installer/README.md" ] || fail "README.md is not installed"

DESTDIR=$STAGE cmake --build "$BUILD" --target uninstall >"$WORK/uninstall.out" 2>&1 ||
    { cat "$WORK/uninstall.out" >&2; fail "uninstall"; }
after=$(listing)
[ "$before" = "$after" ] || {
    echo "$before" >"$WORK/before"
    echo "$after" >"$WORK/after"
    diff "$WORK/before" "$WORK/after" >&2
    fail "the stage is not as it was before the install"
}
echo "installed stripped twice, and uninstalled: the stage is as it was"
