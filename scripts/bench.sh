#!/bin/sh
# make bench: the benchmarks of bench/, each against its peer in the same
# run. The key-wait benchmark measures the installer itself, waiting at the
# target dialog of the sample kit (the path field, the clock running); the
# first-wait benchmark times its start up to that dialog; the installation
# benchmark installs a large kit of its own against cp and bsdtar; the
# sandbox benchmark starts programs in the sandbox and unconfined.
set -e
BUILD=$(cd "$1" && pwd)
ROOT=$(pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$BUILD/mkkit" "$ROOT/examples/zelvo/kit.manifest" "$WORK/kit" >/dev/null
mkdir "$WORK/c"
disks=""
for d in "$WORK"/kit/DISK*; do disks="${disks:+$disks:}$d"; done

echo "== installer waiting at the target dialog"
"$BUILD/bench_key_wait" 10 -- "$BUILD/start" --drive "A=$disks" --drive "C=$WORK/c"

echo "== start to the first key wait"
"$BUILD/bench_first_wait" 40 "$WORK/kit/DISK1" --drive "A=$disks" --drive "C=$WORK/c"

echo "== a whole installation of a large kit against cp and bsdtar"
"$BUILD/bench_install" 3

echo "== copy_distribution_file of a 200 MB file, against cp"
"$BUILD/bench_file_copy" 200
echo "== in-process extraction of a 100 MB ZIP, against bsdtar -xf"
"$BUILD/bench_extract" 100

echo "== started programs: the sandbox and DOSBox against running unconfined"
"$BUILD/bench_sandbox" 11
