#!/usr/bin/env bash
# test.sh - the one test command: installs what is missing (scripts/setup.sh), builds everything
# with the top-level CMake build (host engine, unit tests, mksfx, the stub sfx.exe, the e2e test
# tools) and runs every test through CTest: unit tests first, then the end-to-end tests under Wine,
# each once for the product sfx.exe (wine32) and once for its 64-bit twin sfx64.exe (wine64).
# On a machine that cannot run 32-bit code the sfx.exe runs are skipped, and this script says so
# and why. Exits non-zero when anything fails. BUILD_DIR overrides the build folder (default:
# build); PARVOK_NO_32BIT=1 takes the machine for one that cannot run 32-bit code. Then the
# checked build (scripts/sanitize.sh): the host tests under ASan + UBSan and every fuzz target
# for FUZZ_SECONDS each (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
t0=$SECONDS

scripts/setup.sh
t1=$SECONDS
cmake -S . -B "$BUILD_DIR" && cmake --build "$BUILD_DIR" -j2
t2=$SECONDS
# shellcheck source=../tests/e2e/probe32.sh
. tests/e2e/probe32.sh
probe_32bit && can32=1 || can32=0
echo "test.sh: $PROBE32_VERDICT"
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure || status=$?
t3=$SECONDS
# The checked build: the host tests again under ASan + UBSan, and each fuzz target for a while.
scripts/sanitize.sh "${FUZZ_SECONDS:-60}" || status=$?
t4=$SECONDS
if [ "$can32" = 0 ]; then
  echo "test.sh: the e2e.win32.* tests (sfx.exe under wine32) were skipped: $PROBE32_VERDICT;" \
       "the e2e.win64.* tests ran the 64-bit twin sfx64.exe under wine64"
fi
echo "test.sh: setup $((t1 - t0)) s, build $((t2 - t1)) s, tests $((t3 - t2)) s," \
     "checked build and fuzzing $((t4 - t3)) s, total $((t4 - t0)) s"
exit $status
