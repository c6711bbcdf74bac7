#!/usr/bin/env bash
# sanitize.sh [SECONDS] - the checked build: host engine, unit tests and mksfx with ASan + UBSan
# (clang), their tests, then every fuzz target for SECONDS each (default 60; 0 skips fuzzing).
# Its own build folder (SAN_BUILD_DIR, default build-san) makes no stub and no benchmarks; the
# image seeds come from the main build (BUILD_DIR, default build) when it has made a stub.
# scripts/test.sh runs it after the main tests. Exits non-zero on any failure or finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
SAN_BUILD_DIR=${SAN_BUILD_DIR:-build-san}
main_build=$(readlink -m "${BUILD_DIR:-build}")
CC=clang CXX=clang++ cmake -S . -B "$SAN_BUILD_DIR" -DPARVOK_FUZZ=ON -DPARVOK_BUILD_STUB=OFF \
  -DPARVOK_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARVOK_FUZZ_SECONDS="$seconds" \
  -DPARVOK_MAIN_BUILD="$main_build" >/dev/null
cmake --build "$SAN_BUILD_DIR" -j2
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
exclude=()
[ "$seconds" = 0 ] && exclude=(-LE fuzz)
ctest --test-dir "$SAN_BUILD_DIR" --output-on-failure "${exclude[@]}"
