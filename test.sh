#!/usr/bin/env bash
# Builds dctest with its tests (installing what they need) and runs them all.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_dctest
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j "$(nproc)"
