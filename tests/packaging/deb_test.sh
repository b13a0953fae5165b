#!/usr/bin/env bash
# The .deb as a user gets it: built by CPack, unpacked into a scratch root,
# and its dctest, DOS files and man page used from there.
# Usage: deb_test.sh BUILD_DIR SCRATCH_DIR VERSION
set -euo pipefail
build=$1 scratch=$2 version=$3
rm -rf "$scratch"
mkdir -p "$scratch"
failed=0
fail() { echo "FAILED: $*"; failed=$((failed + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; echo "FAILED: cpack"; exit 1; }
deb=$(ls "$scratch"/cpack/dctest_"$version"_*.deb)
echo "built $(basename "$deb")"
root=$scratch/root
dpkg-deb -x "$deb" "$root"

# What is in it, and what it asks to be installed with.
for file in usr/bin/dctest usr/share/dctest/DCTEST.COM usr/share/dctest/README.TXT \
            usr/share/dctest/dctest-dos.img usr/share/dctest/dctest.img \
            usr/share/dctest/DCCHECK.COM usr/share/dctest/DISPLAY.COM usr/share/dctest/display.img \
            usr/share/dctest/GOPCHECK.EFI usr/share/dctest/gopcheck-esp.img \
            usr/share/dctest/dccheck-usb.img usr/share/dctest/dccheck.iso \
            usr/share/man/man1/dctest.1.gz \
            usr/share/doc/dctest/README.md usr/share/doc/dctest/LICENSE usr/share/doc/dctest/copyright; do
    [ -f "$root/$file" ] || fail "no /$file in the package"
done
cmp -s "$root/usr/share/dctest/DCTEST.COM" "$build/DCTEST.COM" || fail "DCTEST.COM differs from the build's"
# DCCHECK's stick is the one for both worlds: GOPCHECK's ESP beside DCCHECK.
/usr/sbin/sfdisk -d "$root/usr/share/dctest/dccheck-usb.img" 2>/dev/null | grep -q "type=ef" ||
    fail "dccheck-usb.img has no EFI System Partition"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libsdl2-2.0-0 libpng16-16 zlib1g console-setup-linux; do
    [[ ",$depends," =~ [\ ,]$package[\ ,\(] ]] || fail "Depends lacks $package"
done

# The copyright file as Debian's parser of the machine-readable format reads
# it: every file under the licence of LICENSE, word for word.
/usr/bin/python3 - "$root/usr/share/doc/dctest/copyright" "$(dirname "$0")/../../LICENSE" <<'EOF' ||
import sys
from debian.copyright import Copyright
with open(sys.argv[1]) as text:
    copyright = Copyright(text, strict=True)
files = copyright.find_files_paragraph("usr/bin/dctest")
assert files is not None and files.files == ("*",), "no Files: * paragraph"
with open(sys.argv[2]) as text:
    license_lines = text.read().split("\n")
holder = next(line for line in license_lines if line.startswith("Copyright (c) "))[len("Copyright (c) "):]
assert files.copyright == holder, f"Copyright: {files.copyright!r}, LICENSE has {holder!r}"
assert files.license.synopsis == "Expat", f"License: {files.license.synopsis}"
body = "\n".join(license_lines[license_lines.index("Copyright (c) " + holder) + 2:]).strip()
assert files.license.text == body, "the licence text differs from LICENSE's"
EOF
    fail "the copyright file is not Debian's machine-readable format with LICENSE's terms"
# The README's pages and pictures beside it.
for page in self-check runner virtual-pc dos development; do
    [ -f "$root/usr/share/doc/dctest/docs/$page.md" ] || fail "no docs/$page.md beside the README"
done
[ -f "$root/usr/share/doc/dctest/docs/gallery/111h-stage-1.png" ] || fail "no gallery beside the README"

dctest=$root/usr/bin/dctest
[ "$("$dctest" --version)" = "dctest $version" ] || fail "--version says '$("$dctest" --version)'"

# A headless run of mode 111h, its pictures checked against --reference.
cd "$scratch"
printf '111\n    ' | "$dctest" --headless --fast --snapshots run >run.txt || fail "the run ended with $?"
grep -q "Hit any key" run.txt || fail "the run did not show its dialogue"
"$dctest" --reference 111 --out ref || fail "--reference 111 ended with $?"
for stage in 1 2 3; do
    "$dctest" compare run/stage-$stage.png ref/stage-$stage.png --depth 16 >compare.txt ||
        { cat compare.txt; fail "compare of stage $stage ended with $?"; }
done
# And compare finds a difference: stage 2 is not stage 3.
if "$dctest" compare run/stage-2.png ref/stage-3.png --depth 16 >compare.txt; then
    fail "compare found stage 2 equal to stage 3"
fi

# The man page renders without a warning and names every option of --help.
MANWIDTH=80 man --warnings -l -P cat "$root/usr/share/man/man1/dctest.1.gz" >man.txt 2>man.err ||
    fail "man ended with $?"
[ -s man.err ] && { cat man.err; fail "man warned"; }
grep -q "^DCTEST(1)" man.txt || fail "man page has no DCTEST(1) header"
grep -q "dctest $version" man.txt || fail "man page does not carry version $version"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMPARE "EXIT STATUS" FILES EXAMPLES; do
    grep -q "^$section" man.txt || fail "man page has no $section section"
done
# The options are the ones the lines of --help begin with.
for option in $("$dctest" --help | grep -E '^ +--' | grep -oE -- '--[a-z-]+' | sort -u); do
    grep -q -- "$option" man.txt || fail "man page does not give $option"
done

# The conformance runner from the package alone: no source tree on its
# paths, its own dctest, DOS programs and disks; one mode of QEMU's LGPL
# Cirrus BIOS, every kind of cell.
conform=$root/usr/bin/dctest-conform
for file in usr/bin/dctest-conform usr/lib/dctest/conform/conform usr/lib/dctest/conform/conform_lib/cli.py \
            usr/lib/dctest/conform/conform_lib/drivers/qemu.py usr/lib/dctest/conform/conform_lib/drivers/bochs.py \
            usr/lib/dctest/conform/conform_lib/drivers/dosbox_machine.py usr/share/dctest/PROBE.COM; do
    [ -f "$root/$file" ] || fail "no /$file in the package"
done
[[ "$(dpkg-deb -f "$deb" Recommends)" == *qemu-system-x86* ]] || fail "Recommends lacks qemu-system-x86"
"$conform" --help >conform-help.txt || fail "dctest-conform --help ended with $?"
grep -q "conform merge DIR" conform-help.txt || fail "dctest-conform --help does not name merge"
if command -v qemu-system-i386 >/dev/null; then
    # What the BIOS is known to fail (tests/emulators/dccheck_known.txt): expected, so status 0.
    printf '%s\n' qemu-lgpl-cirrus/111h.scan-line,Fail >known-fails.txt
    TMPDIR=$scratch "$conform" --machines qemu-lgpl-cirrus --modes 111 -j 2 --baseline known-fails.txt \
        --out conform >conform.txt 2>&1 || { cat conform.txt; fail "dctest-conform ended with $?"; }
    grep -Eq "^3 cells: .*; cases: 1 ExpectedFail, [0-9]+ Pass(, [0-9]+ Skip)?;" conform.txt ||
        { cat conform.txt; fail "dctest-conform did not run 3 cells with only the known failures"; }
    grep -rq "$(dirname "$build")" conform/results.json && fail "dctest-conform used the source tree"
fi

echo "deb: $failed failed"
[ "$failed" -eq 0 ]
