#!/bin/bash
# The --stats lines (window moves and BIOS calls per stage) and the transcript
# of every 15/16/24-bit standard mode, at a few window geometries, into one
# file: run it on two builds and diff the files to show that a change moved
# no window and made no BIOS call differently.
#   bench/stats_capture.sh BUILD/dctest OUT.txt
set -euo pipefail
dctest=$1
out=$2
modes=$("$dctest" --list-modes | awk '$3 == 15 || $3 == 16 || $3 == 24 { sub("h", "", $1); print $1 }')
: > "$out"
for geometry in "" "--window-kb 4" "--window-kb 64 --granularity-kb 4" "--window-kb 8 --granularity-kb 1"; do
    for mode in $modes; do
        echo "== $mode $geometry" >> "$out"
        # shellcheck disable=SC2086
        printf '%s\n    ' "$mode" | "$dctest" --headless --fast --stats $geometry >> "$out" 2>&1
    done
done
