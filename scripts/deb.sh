#!/bin/sh
# Builds the Debian package as Debian builds one: a copy of the source tree
# under OUT, and dpkg-buildpackage -b there (debian/ with dh: the flags of
# dpkg-buildflags with every hardening feature, the programs stripped and
# their debugging symbols in a -dbgsym package). The packages land in OUT.
# The files' times are those of the last commit (SOURCE_DATE_EPOCH, unless
# given), so the same commit gives the same bytes. MAINTAINER, when set,
# is the Maintainer field instead of debian/control's.
# Usage: deb.sh OUT
set -eu
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
OUT=$(cd "$1" && pwd)
VERSION=$(dpkg-parsechangelog -l "$SOURCE/debian/changelog" -S Version)
TREE=$OUT/zelvo-installer-$VERSION

if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git -C "$SOURCE" rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git -C "$SOURCE" log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
fi

# The tree as it stands: the files git knows and the new ones it does not
# ignore (everything but the builds, outside a git checkout).
rm -rf "$TREE"
mkdir -p "$TREE"
if git -C "$SOURCE" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$SOURCE" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
        tar --null -T - -cf -) | tar -C "$TREE" -xf -
else
    (cd "$SOURCE" && tar --exclude=./build --exclude='./build-*' --exclude=./.git -cf - .) | tar -C "$TREE" -xf -
fi

rm -f "$OUT"/zelvo-installer*_"$VERSION"_*.deb "$OUT"/zelvo-installer_"$VERSION"_*.buildinfo \
    "$OUT"/zelvo-installer_"$VERSION"_*.changes
status=0
(cd "$TREE" && ZELVO_MAINTAINER=${MAINTAINER:-} \
    DEB_BUILD_OPTIONS="parallel=${JOBS:-$(nproc)} ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -b -us -uc) >"$OUT/deb-build.log" 2>&1 || status=$?
rm -rf "$TREE"
if [ "$status" -ne 0 ]; then
    tail -n 40 "$OUT/build.log" >&2
    echo "deb.sh: dpkg-buildpackage failed (status $status); the whole log is $OUT/deb-build.log" >&2
    exit "$status"
fi
ls "$OUT"/zelvo-installer*_"$VERSION"_*.deb
