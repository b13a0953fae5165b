#!/usr/bin/env bash
# The DOS zip and floppy hold the same files, the build's own, under 8.3
# names; README.TXT is plain ASCII with CR LF line ends; the floppy is a
# 1.44 MB FAT12 image.
# Usage: dos_distribution_test.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$1 scratch=$2
export MTOOLS_SKIP_CHECK=1
rm -rf "$scratch"
mkdir -p "$scratch/zip" "$scratch/floppy"
failed=0
fail() { echo "FAILED: $*"; failed=$((failed + 1)); }

zip=$build/dctest-dos.zip floppy=$build/dctest-dos.img
[ "$(stat -c %s "$floppy")" -eq 1474560 ] || fail "the floppy is $(stat -c %s "$floppy") bytes"
[ "$(dd if="$floppy" bs=1 skip=54 count=8 status=none)" = "FAT12   " ] || fail "the floppy is not FAT12"

unzip -q "$zip" -d "$scratch/zip"
mcopy -i "$floppy" -n '::/*' "$scratch/floppy/"
zip_names=$(ls "$scratch/zip") floppy_names=$(ls "$scratch/floppy")
echo "zip: $(echo $zip_names)"
echo "floppy: $(echo $floppy_names)"
[ "$zip_names" = "$floppy_names" ] || fail "the zip and the floppy hold different files"
for name in DCTEST.COM README.TXT; do
    [ -f "$scratch/zip/$name" ] || fail "no $name"
done
for name in $zip_names; do
    [[ $name =~ ^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$ ]] || fail "$name is not an 8.3 name"
    cmp -s "$scratch/zip/$name" "$scratch/floppy/$name" || fail "$name differs between zip and floppy"
    [ "$name" = README.TXT ] || cmp -s "$scratch/zip/$name" "$build/$name" || fail "$name differs from the build's"
done

readme=$scratch/zip/README.TXT
LC_ALL=C grep -q -P '[^\x09\x0d\x0a\x20-\x7e]' "$readme" && fail "README.TXT is not plain ASCII"
[ "$(grep -c $'\r$' "$readme")" -eq "$(wc -l <"$readme")" ] || fail "README.TXT has a line end without CR"
grep -q $'\r\r' "$readme" && fail "README.TXT has a doubled CR"
grep -q '@' "$readme" && fail "README.TXT has an unfilled @VARIABLE@"
awk 'length > 79 { exit 1 }' "$readme" || fail "README.TXT has a line wider than 78 columns"
for name in $zip_names; do
    [ "$name" = README.TXT ] || grep -q "^  $name " "$readme" || fail "README.TXT does not describe $name"
done

echo "dos distribution: $failed failed"
[ "$failed" -eq 0 ]
