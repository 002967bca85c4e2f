#!/bin/sh
# make demo: lays the sample kit onto diskettes with mkkit and runs the
# installer on it, diskettes on A: (F4 changes them) and a fresh drive C:.
# In a terminal the run is interactive; without one (CI) it answers from
# a key script and prints the screens it showed.
set -e
BUILD=$(cd "$1" && pwd)
DEMO=$2
ROOT=$(pwd)

rm -rf "$DEMO"
mkdir -p "$DEMO/c"
DEMO=$(cd "$DEMO" && pwd)
"$BUILD/mkkit" "$ROOT/examples/zelvo/kit.manifest" "$DEMO/kit"

disks=""
for d in "$DEMO"/kit/DISK*; do disks="${disks:+$disks:}$d"; done
set -- --drive "A=$disks" --drive "C=$DEMO/c"

cd "$DEMO/kit/DISK1"
status=0
if [ -t 0 ] && [ -t 1 ]; then
    echo "Enter takes C:\\ZELVO\\ and the single-user version; at the prompt for"
    echo "diskette 2 press F4 (it puts the next diskette in), then any key."
    sleep 2
    ./START.EXE "$@" || status=$?
else
    ./START.EXE "$@" --keys "$ROOT/examples/zelvo/demo.keys" \
        --screen-dump "$DEMO/screens.txt" --clock 2026-12-21T10:30:00 || status=$?
    # The text of every screen the installer waited at, without attributes.
    [ -s "$DEMO/screens.txt" ] && awk '/^=== wait/ { show = 1 } /^--- attributes/ { show = 0 } show' "$DEMO/screens.txt"
fi

echo
echo "The installer ended with status $status. Drive C: ($DEMO/c) now holds:"
(cd "$DEMO/c" && find . -mindepth 1 | sort | sed 's/^\./  C:/')
if [ -f "$DEMO/c/INS_INFO.\$\$\$" ]; then
    echo "The run ended early; its log C:\\INS_INFO.\$\$\$ says:"
    iconv -f CP866 -t UTF-8 "$DEMO/c/INS_INFO.\$\$\$"; echo
fi
