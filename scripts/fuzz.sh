#!/bin/sh
# Runs every fuzz_* binary of a fuzz build for SECONDS each. Each keeps its
# corpus in BUILD/corpus/NAME and starts from the committed seeds in
# fuzz/corpus_<NAME without fuzz_> when there are any. Undefined behaviour
# counts as a crash. Exit status 1 when any fuzzer found something.
# Usage: scripts/fuzz.sh BUILD SECONDS
set -u
build=${1:?usage: fuzz.sh BUILD SECONDS}
secs=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
found=0
for f in "$build"/fuzz_*; do
    [ -f "$f" ] && [ -x "$f" ] || continue
    found=1
    name=$(basename "$f")
    corpus="$build/corpus/$name"
    mkdir -p "$corpus" "$build/crashes/$name"
    seeds="$root/fuzz/corpus_${name#fuzz_}"
    [ -d "$seeds" ] || seeds=""
    echo "== $name: $secs s, corpus $corpus"
    # shellcheck disable=SC2086
    "$f" -max_total_time="$secs" -print_final_stats=1 \
        -artifact_prefix="$build/crashes/$name/" "$corpus" $seeds || status=1
done
[ "$found" -eq 1 ] || { echo "fuzz.sh: no fuzz_* programs in $build" >&2; exit 1; }
exit $status
