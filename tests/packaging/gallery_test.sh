#!/usr/bin/env bash
# The gallery (docs/runner.md) is what --reference draws: every pixel of each picture.
# Usage: gallery_test.sh DCTEST GALLERY_DIR SCRATCH_DIR
set -euo pipefail
dctest=$1 gallery=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
failed=0
for mode in 110 111 112; do
    "$dctest" --reference $mode --out "$scratch/$mode"
    for stage in 1 2 3; do
        picture=$gallery/${mode}h-stage-$stage.png
        # 24 bits: the eight bits of every component, unreduced.
        if ! "$dctest" compare "$picture" "$scratch/$mode/stage-$stage.png" --depth 24 >"$scratch/out.txt"; then
            echo "FAILED: $(basename "$picture")"
            cat "$scratch/out.txt"
            failed=$((failed + 1))
        fi
    done
done
if [ "$failed" -ne 0 ]; then
    echo "to draw them anew: $dctest --reference MODE --out DIR, then DIR/stage-N.png as MODEh-stage-N.png"
fi
echo "gallery: $failed failed"
[ "$failed" -eq 0 ]
