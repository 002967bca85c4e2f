#!/bin/sh
# make bench: the benchmarks of bench/, each against its peer in the same
# run. The key-wait benchmark measures the installer itself, waiting at the
# target dialog of the sample kit (the path field, the clock running); the
# first-wait benchmark times its start up to that dialog; the installation
# benchmark installs a large kit of its own against cp and bsdtar, and
# against the installer as it was built from the commit before its journal
# (built here from git into the temporary folder, when this is a git
# checkout); the sandbox benchmark starts programs in the sandbox and
# unconfined.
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

# The commit that brought the journal in along this branch (on main, the
# merge of it), and the installer of its first parent.
against=""
first=$(git log --first-parent --diff-filter=A --format=%H -- platform/dos_journal.cpp 2>/dev/null | tail -1)
if [ -n "$first" ]; then
    mkdir -p "$WORK/before-journal/src"
    git archive "$first^" | tar -x -C "$WORK/before-journal/src"
    cmake -S "$WORK/before-journal/src" -B "$WORK/before-journal/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$WORK/before-journal/build" -j "${JOBS:-8}" --target start >/dev/null
    against="--against $WORK/before-journal/build/start"
else
    echo "(not a git checkout: the installer before the journal is left out)"
fi

echo "== a whole installation of a large kit against cp and bsdtar, and against the installer before its journal"
"$BUILD/bench_install" 5 $against

echo "== copy_distribution_file of a 200 MB file, against cp"
"$BUILD/bench_file_copy" 200
echo "== in-process extraction of a 100 MB ZIP, against bsdtar -xf"
"$BUILD/bench_extract" 100

echo "== started programs: the sandbox and DOSBox against running unconfined"
"$BUILD/bench_sandbox" 11
