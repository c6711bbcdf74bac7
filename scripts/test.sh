#!/usr/bin/env bash
# test.sh - the one test command: installs what is missing (scripts/setup.sh), builds everything
# with the top-level CMake build (host engine, unit tests, mksfx, the stub sfx.exe, the e2e test
# tools) and runs every test through CTest: unit tests first, then the end-to-end tests under Wine.
# Exits non-zero when anything fails. BUILD_DIR overrides the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
t0=$SECONDS

scripts/setup.sh
t1=$SECONDS
cmake -S . -B "$BUILD_DIR" && cmake --build "$BUILD_DIR" -j2
t2=$SECONDS
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure || status=$?
t3=$SECONDS
echo "test.sh: setup $((t1 - t0)) s, build $((t2 - t1)) s, tests $((t3 - t2)) s, total $((t3 - t0)) s"
exit $status
