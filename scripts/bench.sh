#!/bin/sh
# make bench: the benchmarks of bench/, each against its peer in the same
# run. The key-wait benchmark measures the installer itself, stopped at a
# message box (a kit whose diskette 1 lacks START.EXE).
set -e
BUILD=$(cd "$1" && pwd)
ROOT=$(pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$BUILD/mkkit" "$ROOT/examples/zelvo/kit.manifest" "$WORK/kit" >/dev/null
rm "$WORK/kit/DISK1/START.EXE"
mkdir "$WORK/c"
disks=""
for d in "$WORK"/kit/DISK*; do disks="${disks:+$disks:}$d"; done

echo "== installer waiting at a message box"
"$BUILD/bench_key_wait" 10 -- "$BUILD/start" --drive "A=$disks" --drive "C=$WORK/c"

echo "== copy_distribution_file of a 200 MB file, against cp"
"$BUILD/bench_file_copy" 200
echo "== in-process extraction of a 100 MB ZIP, against bsdtar -xf"
"$BUILD/bench_extract" 100
