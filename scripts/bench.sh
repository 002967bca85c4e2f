#!/bin/sh
# make bench: the benchmarks of bench/, each against a peer doing the same
# work in the same run, in turn (A B A B), with the median and range of
# each side and of their ratio, and each side's peak memory:
#   - the installer waiting at the sample kit's target dialog in tmux, and
#     its start to that first key wait, against a small ncurses program
#     drawing the same screen (and dialog --inputbox);
#   - 2,000 small plain files against cp -r, archives of 500, 2,000 and
#     8,000 files in one directory and a 100 MB ZIP against bsdtar -xf, a
#     200 MB plain file against cp, a whole installation against cp and
#     bsdtar doing the same (and then sync -f, as the installer flushes
#     before it commits), and against the installer as it was built from
#     the commit before its journal (built here from git into the temporary
#     folder, when this is a git checkout);
#   - programs started in the sandbox and in DOSBox against the same
#     programs unconfined.
# The steps the copy benchmarks run flush nothing, as their peers; with
# SYNC_PEER=1 each peer's run ends with sync -f on the same drive all the
# same. ROUNDS=N sets the rounds of the copy benchmarks.
set -e
BUILD=$(cd "$1" && pwd)
ROOT=$(pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

OPTIONS="--rounds ${ROUNDS:-7}"
[ -n "$SYNC_PEER" ] && [ "$SYNC_PEER" != 0 ] && OPTIONS="$OPTIONS --sync-peer"
echo "machine: $(nproc) cores, $(uname -r); load average $(cut -d' ' -f1-3 /proc/loadavg)"

"$BUILD/mkkit" "$ROOT/examples/zelvo/kit.manifest" "$WORK/kit" >/dev/null
mkdir "$WORK/c"
disks=""
for d in "$WORK"/kit/DISK*; do disks="${disks:+$disks:}$d"; done
# The screen of the first key wait, for the ncurses peer to draw.
: > "$WORK/no-keys"
(cd "$WORK/kit/DISK1" && ./START.EXE --drive "A=$disks" --drive "C=$WORK/c" --keys "$WORK/no-keys" \
    --screen-dump "$WORK/screen" --clock 2026-12-21T10:30:00 2>/dev/null) || [ $? -eq 3 ]
rm -rf "$WORK/c" && mkdir "$WORK/c"

echo
(cd "$WORK/kit/DISK1" && "$BUILD/bench_key_wait" --rounds 5 4 "$WORK/screen" -- \
    "$WORK/kit/DISK1/START.EXE" --drive "A=$disks" --drive "C=$WORK/c")
echo
"$BUILD/bench_first_wait" --rounds 40 "$WORK/screen" "$WORK/kit/DISK1" -- \
    "$WORK/kit/DISK1/START.EXE" --drive "A=$disks" --drive "C=$WORK/c"
echo
"$BUILD/bench_small_files" $OPTIONS 2000 4
echo
"$BUILD/bench_extract" $OPTIONS 100 500 2000 8000
echo
"$BUILD/bench_file_copy" $OPTIONS 200
echo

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
"$BUILD/bench_install" --rounds "${ROUNDS:-7}" $against
echo
echo "== started programs: the sandbox and DOSBox against running unconfined"
"$BUILD/bench_sandbox" 11
