#!/usr/bin/env bash
# Builds dctest (installing what it and its window need) and runs it;
# arguments go to the program, e.g. ./run.sh --headless --snapshots out
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
echo "Building dctest in ${BUILD_DIR:-build}/ ..." >&2
build_program
exec "${BUILD_DIR:-build}/dctest" "$@"
