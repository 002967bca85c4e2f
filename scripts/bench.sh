#!/bin/sh
# make bench: the benchmarks of bench/, each against a peer doing the same
# work in the same run, in turn (A B A B), with the median and range of
# each side and of their ratio, and each side's peak memory:
#   - the installer waiting at the sample kit's target dialog in tmux, and
#     its start to that first key wait, against a small ncurses program
#     drawing the same screen (and dialog --inputbox);
#   - 2,000 small plain files against cp -r, journaled and committed as a
#     run does; a 200 MB plain file against cp;
#   - whole runs of kits of one archive (one 1 KB file; a stored ZIP of one
#     100 MB and one 1 GB file; 1,000, 16,000 and 64,000 files of 4 KB in
#     one directory) against bsdtar -xf straight from the kit, and a dry
#     run's peak memory against the real run's; a whole installation of a
#     large kit against cp and one bsdtar -xf per archive, and the same kit
#     signed and checked against it unsigned, and with its receipt against
#     a build without it; --verify of that
#     installation against sha256sum -c of the same files;
#   - an update of 16,000 installed files against rsync -a -I --delete,
#     and against the same step built without the journal (its cost);
#   - the office rollout of examples/ansible on 20 local hosts against the
#     same playbook with "serial: 1", and its second run over the
#     installed office (ROLLOUT_ROUNDS=N, 3 by default);
#   - programs started in the sandbox and in DOSBox against the same
#     programs unconfined.
# Every copy benchmark's peer ends with sync -f on the same drive, as the
# installer's side ends with the journal's commit, which flushes it.
# ROUNDS=N sets the rounds of the copy benchmarks.
set -e
BUILD=$(cd "$1" && pwd)
ROOT=$(pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The installations keep their receipts' host copies here, not in the
# machine's own state folder.
export ZELVO_STATE_DIR="$WORK/state"

OPTIONS="--rounds ${ROUNDS:-7}"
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
"$BUILD/bench_file_copy" $OPTIONS 200
echo
"$BUILD/bench_extract" $OPTIONS --stored 100,1024 --files 1000,16000,64000
echo
"$BUILD/bench_install" $OPTIONS
echo
"$BUILD/bench_signed_install" $OPTIONS
"$BUILD/bench_receipt" $OPTIONS
"$BUILD/bench_verify" $OPTIONS
echo
"$BUILD/bench_update" $OPTIONS 16000
echo
"$BUILD/bench_rollout" --rounds "${ROLLOUT_ROUNDS:-3}" "$ROOT" 20 10
echo
echo "== started programs: the sandbox and DOSBox against running unconfined"
"$BUILD/bench_sandbox" 11
