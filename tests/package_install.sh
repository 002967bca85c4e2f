#!/bin/sh
# The Debian package as a user gets it: CPack builds it from the build
# tree, dpkg installs it into a scratch root that holds a copy of this
# machine's package status (so that its dependencies count as there), and
# the installed programs build the sample kit and install it unattended.
# Then dpkg removes it again. Usage: package_install.sh BUILD SOURCE
set -eu
BUILD=$1
SOURCE=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-package.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/package" >"$WORK/cpack.out" 2>&1 ||
    { cat "$WORK/cpack.out" >&2; fail "cpack could not build the package"; }
deb=$(ls "$WORK"/package/zelvo-installer_*.deb)

# The dependencies: the libraries from dpkg-shlibdeps (libarchive,
# libcrypto and libseccomp by hand or by it), the programs recommended,
# bubblewrap from the first Debian 12 one that binds by handle.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libarchive13 libssl3 libseccomp2 libncursesw6 libc6; do
    echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for program in dosbox mtools 'bubblewrap (>= 0.8.0-2+deb12u1)'; do
    echo "$recommends" | grep -qF "$program" || fail "Recommends lacks $program: $recommends"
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
done
[ -f "$ROOT/usr/share/doc/zelvo-installer/MANIFEST.md" ] || fail "MANIFEST.md is not installed"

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

dpkg_root -r zelvo-installer >"$WORK/dpkg.out" 2>&1 || { cat "$WORK/dpkg.out" >&2; fail "dpkg -r"; }
[ ! -e "$BIN/zelvo-start" ] || fail "dpkg -r left zelvo-start"
echo "package built, installed, run and removed: $(basename "$deb")"
