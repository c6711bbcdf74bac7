#!/usr/bin/env bash
# test.sh - the one test command: installs what is missing (scripts/setup.sh), builds everything
# with the top-level CMake build (host engine, unit tests, mksfx, the stub sfx.exe, the e2e test
# tools) and runs every test through CTest: the host tests first, then the checked build, then the
# end-to-end tests under Wine, each once for the product sfx.exe (wine32) and once for its 64-bit
# twin sfx64.exe (wine64); the sfx.exe runs (CTest label win32) come last.
# On a machine that cannot run 32-bit code the sfx.exe runs happen in an emulated 32-bit guest
# (tests/e2e/guest32/: built once, about 20 minutes, and cached outside the clone), and this script
# says so. Exits non-zero when anything fails. BUILD_DIR overrides the build folder (default:
# build); PARVOK_NO_32BIT=1 takes the machine for one that cannot run 32-bit code;
# PARVOK_NO_GUEST=1 turns the guest off (the sfx.exe runs are then skipped, saying why). The
# checked build (scripts/sanitize.sh): the host tests under ASan + UBSan and every fuzz target
# for FUZZ_SECONDS each (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
t0=$SECONDS
# CI stops a run after 90 minutes: where the win32 tests run in the slow emulated guest, only its
# core tests start after the 78th (tests/e2e/guest32/setup.sh); the others then skip, saying so.
if [ "${CI:-}" = true ] && [ -z "${E2E_GUEST_DEADLINE:-}" ]; then
  export E2E_GUEST_DEADLINE=$(( $(date +%s) + 78 * 60 ))
fi

scripts/setup.sh
t1=$SECONDS
# shellcheck source=../tests/e2e/probe32.sh
. tests/e2e/probe32.sh
probe_32bit && can32=1 || can32=0
echo "test.sh: $PROBE32_VERDICT"
# Where the win32 tests will run in the emulated guest, its root file system is built (or found)
# in the background meanwhile: mostly downloads and unpacking, beside a compile. The
# e2e.win32.setup fixture waits for it (guest.sh takes a lock) and boots the guest.
guest_pid=
if [ "$can32" = 0 ] && [ "${PARVOK_NO_GUEST:-0}" = 0 ]; then
  mkdir -p "$BUILD_DIR"
  bash tests/e2e/guest32/guest.sh image disk >/dev/null 2>"$BUILD_DIR/guest32-image.log" &
  guest_pid=$!
  echo "test.sh: building the 32-bit guest's image in the background (log: $BUILD_DIR/guest32-image.log)"
fi
cmake -S . -B "$BUILD_DIR" && cmake --build "$BUILD_DIR" -j2
t2=$SECONDS
status=0
# The host tests first, then the checked build, while the guest's image may still be being
# built. The programs under Wine come after that build has ended: it unpacks a whole system,
# and a disk that busy can hold a Windows program's start for longer than a test waits for its
# window. The sfx.exe runs come last, with the processor to themselves where they are emulated.
ctest --test-dir "$BUILD_DIR" --output-on-failure -LE e2e || status=$?
t3=$SECONDS
# The checked build: the host tests again under ASan + UBSan, and each fuzz target for a while.
scripts/sanitize.sh "${FUZZ_SECONDS:-60}" || status=$?
t4=$SECONDS
[ -z "$guest_pid" ] || wait "$guest_pid" || true
ctest --test-dir "$BUILD_DIR" --output-on-failure -L win64 || status=$?
t5=$SECONDS
ctest --test-dir "$BUILD_DIR" --output-on-failure -L win32 || status=$?
t6=$SECONDS
if [ "$can32" = 0 ]; then
  if [ -f "$BUILD_DIR/e2e/guest32/done" ]; then
    echo "test.sh: $PROBE32_VERDICT: the e2e.win32.* tests ran the real sfx.exe in the emulated" \
         "32-bit guest (tests/e2e/guest32/); the e2e.win64.* tests ran its twin sfx64.exe under wine64"
  else
    echo "test.sh: the e2e.win32.* tests (sfx.exe under wine32) did not run: $PROBE32_VERDICT," \
         "and the 32-bit guest did not run them (see e2e.win32.setup above)"
  fi
fi
echo "test.sh: setup $((t1 - t0)) s, build $((t2 - t1)) s, host tests $((t3 - t2)) s," \
     "checked build and fuzzing $((t4 - t3)) s, sfx64.exe tests $((t5 - t4)) s," \
     "sfx.exe tests $((t6 - t5)) s, total $((t6 - t0)) s"
exit $status
