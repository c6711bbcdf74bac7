#!/usr/bin/env bash
# fuzz.sh TARGET [SECONDS] - runs one fuzz target for SECONDS (default 600) in the checked build
# (build-san, made by scripts/sanitize.sh 0 when missing), its corpus kept between runs in
# build-san/fuzz-work/TARGET/. TARGET: one of the fuzz.* test names without "fuzz.", e.g.
# inflate_fuzz; `ctest --test-dir build-san -N -L fuzz` lists them.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS]}
seconds=${2:-600}
SAN_BUILD_DIR=${SAN_BUILD_DIR:-build-san}
[ -d "$SAN_BUILD_DIR" ] || SAN_BUILD_DIR=$SAN_BUILD_DIR scripts/sanitize.sh 0
cmake -S . -B "$SAN_BUILD_DIR" -DPARVOK_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build "$SAN_BUILD_DIR" -j2 --target "$target"
ctest --test-dir "$SAN_BUILD_DIR" -R "^fuzz\.$target\$" --output-on-failure -V | grep -E "^[0-9]+: |tests passed|Failed"
