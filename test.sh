#!/usr/bin/env bash
# Builds dctest with its tests (installing what they need) and runs them all:
# the tests, a Release and a Debug build, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, and each fuzz target for a fixed number of
# runs. Every stage runs even when one before it failed (unless it needs
# what that one built); the last line is the verdict, naming every stage
# that failed or could not run.
set -uo pipefail
case "${1:-}" in
    -h | --help)
        sed -n '2,8s/^# //p' "$0"
        echo "Usage: ./test.sh (no arguments); JOBS=N runs N jobs side by side, BUILD_DIR=DIR builds in DIR."
        exit 0
        ;;
    "") ;;
    *)
        echo "test.sh: takes no arguments, not '$1' (./test.sh --help)" >&2
        exit 2
        ;;
esac
cd "$(dirname "$0")"
root=$PWD
started=$SECONDS
. scripts/packages.sh
if ! (ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"); then
    echo "test.sh: FAILED: the Debian packages above are missing; nothing was built or run"
    exit 1
fi
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}  # builds and tests side by side

failed=()   # what failed or could not run, for the verdict
passed=0
declare -A done_ok  # the stages that passed
detail=     # set by a stage to say more than its name in the verdict

# stage NAME [--after STAGE] COMMAND...: runs the command as the stage NAME;
# with --after, only if STAGE passed.
stage() {
    local name=$1
    shift
    if [ "$1" = --after ]; then
        if [ -z "${done_ok[$2]:-}" ]; then
            failed+=("$name (not run: $2 failed)")
            echo "=== $name: not run: $2 failed"
            return
        fi
        shift 2
    fi
    echo "=== $name"
    detail=
    if "$@"; then
        passed=$((passed + 1))
        done_ok[$name]=1
    else
        failed+=("$name${detail:+ ($detail)}")
        echo "=== $name: FAILED${detail:+: $detail}"
    fi
}

# ctest in the current folder, and the names of the tests it failed.
run_ctest() {
    rm -f Testing/Temporary/LastTestsFailed.log
    ctest --output-on-failure "$@"
}
failed_tests() {
    local log=Testing/Temporary/LastTestsFailed.log
    [ -f "$log" ] || { echo "ctest failed before any test"; return 0; }
    cut -d: -f2- "$log" | head -n 10 | paste -sd, - | sed 's/,/, /g'
}

run_tests() {
    (cd "$build" && run_ctest -j "$jobs") && return 0
    detail=$(cd "$build" && failed_tests)
    return 1
}

# build_type TYPE: the tree in another build type beside the tests' own
# (RelWithDebInfo): Release, the one a packager picks, and Debug, where
# nothing is inlined; every build type must compile and link.
build_type() {
    local dir="build-${1,,}"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$1" >/dev/null &&
        cmake --build "$dir" -j "$jobs"
}

build_sanitized() {
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDCTEST_SANITIZE=ON >/dev/null &&
        cmake --build build-asan -j "$jobs"
}

# Leaks inside SDL's system libraries are suppressed; the window test's are
# not even named (SDL has unloaded those libraries by then), so it runs
# without the leak check. No DOS programs or emulators here.
run_sanitized_tests() {
    local names=()
    cd build-asan
    export UBSAN_OPTIONS=print_stacktrace=1
    LSAN_OPTIONS="suppressions=$root/tests/lsan-sdl-system-libs.supp" \
        run_ctest -j "$jobs" -LE 'dosbox|emulator' -E '^window_xvfb$' || names+=("$(failed_tests)")
    ASAN_OPTIONS=detect_leaks=0 run_ctest -R '^window_xvfb$' || names+=("$(failed_tests)")
    cd "$root"
    [ ${#names[@]} = 0 ] && return 0
    detail=$(printf '%s, ' "${names[@]}")
    detail=${detail%, }
    return 1
}

build_fuzz_targets() {
    if ! command -v clang++ >/dev/null; then
        echo "clang++ is missing although the clang package is installed"
        return 1
    fi
    cmake -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
        cmake --build build-fuzz -j "$jobs"
}

# fuzz NAME RUNS: the target from its committed seeds; new inputs go to
# build-fuzz/, never to the seeds. A crash shows its report, the input that
# caused it and the command that replays it.
fuzz() {
    local name=$1 runs=$2
    local log=build-fuzz/$name.log
    mkdir -p "build-fuzz/corpus-$name"
    rm -f "build-fuzz/$name"-crash-* "build-fuzz/$name"-leak-* "build-fuzz/$name"-timeout-* "build-fuzz/$name"-oom-*
    if "build-fuzz/${name}_fuzz" "build-fuzz/corpus-$name" "tests/fuzz/corpus/$name" \
        -runs="$runs" -artifact_prefix="build-fuzz/$name-" >"$log" 2>&1; then
        grep -E '^Done [0-9]+ runs' "$log" || tail -n 1 "$log"
        # The drawing target says how often it stored through each primitive.
        if grep -q '^window stores:' "$log"; then
            grep '^window stores:' "$log"
            if grep '^window stores:' "$log" | grep -qw 0; then
                detail="a window store primitive was never reached"
                return 1
            fi
        fi
        return 0
    fi
    local input
    input=$(grep -o "Test unit written to [^ ]*" "$log" | tail -n 1 | cut -d' ' -f5)
    # The report: the sanitizer's or libFuzzer's own, without the input's bytes.
    sed -n '/^==[0-9]*==\|runtime error\|^INFO: .* deadly signal\|ERROR: libFuzzer/,$p' "$log" |
        grep -v '^0x\|^\\x\|^Base64:\|^MS: ' | head -n 40
    echo "full output: $log"
    if [ -n "$input" ]; then
        echo "reproducer: $input"
        echo "replay: build-fuzz/${name}_fuzz $input"
        detail="reproducer $input"
    else
        detail="see $log"
    fi
    return 1
}

stage build build_dctest
stage tests --after build run_tests
stage "release build" build_type Release
stage "debug build" build_type Debug
stage "sanitizer build" build_sanitized
stage "sanitizer tests" --after "sanitizer build" run_sanitized_tests
stage "fuzz build" build_fuzz_targets
for target in options:200000 mode_table:100000 hex_reply:300000 png:50000 drawing:3000; do
    stage "fuzz ${target%%:*}" --after "fuzz build" fuzz "${target%%:*}" "${target#*:}"
done

elapsed=$((SECONDS - started))
took="$((elapsed / 60)) min $((elapsed % 60)) s"
if [ ${#failed[@]} -eq 0 ]; then
    echo "test.sh: PASSED: all $passed stages, in $took"
    exit 0
fi
verdict=$(printf '%s; ' "${failed[@]}")
echo "test.sh: FAILED ${#failed[@]} of $((passed + ${#failed[@]})) stages, in $took: ${verdict%; }"
exit 1
