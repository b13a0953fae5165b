#!/usr/bin/env bash
# Builds dctest with its tests (installing what they need) and runs them all.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_dctest
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j "$(nproc)"

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer (no
# DOS programs). Leaks inside SDL's system libraries are suppressed; the
# window test's are not even named (SDL has unloaded those libraries by then),
# so it runs without the leak check.
cd "$root"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDCTEST_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$(nproc)"
(
    cd build-asan
    export UBSAN_OPTIONS=print_stacktrace=1
    LSAN_OPTIONS="suppressions=$PWD/../tests/lsan-sdl-system-libs.supp" \
        ctest --output-on-failure -j "$(nproc)" -LE 'dosbox|emulator' -E '^window_xvfb$'
    ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -R '^window_xvfb$'
)

# The fuzz targets, a fixed number of runs each from the committed seeds, when
# clang is there. New inputs go to build-fuzz/, never to the seeds.
if command -v clang++ >/dev/null; then
    cmake -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build-fuzz -j "$(nproc)"
    for target in options:200000 mode_table:100000 hex_reply:300000 png:50000 drawing:3000; do
        name=${target%%:*}
        mkdir -p "build-fuzz/corpus-$name"
        "build-fuzz/${name}_fuzz" "build-fuzz/corpus-$name" "tests/fuzz/corpus/$name" \
            -runs="${target#*:}" -artifact_prefix="build-fuzz/$name-" 2>&1 | tail -n 1
    done
else
    echo "clang++ not found: fuzz targets not built (Debian: apt-get install clang)"
fi
