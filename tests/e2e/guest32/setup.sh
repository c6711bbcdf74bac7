#!/bin/bash
# setup.sh STATE - the e2e.win32.setup fixture: where this machine runs 32-bit code, the Wine
# environment as for any kind (winenv.sh up); where it cannot, the whole win32 suite in one boot
# of the emulated 32-bit guest (guest.sh, suite.sh), whose results each e2e.win32.NAME test then
# reports as its own (lib.sh, replay.sh).
#
# Guest mode writes STATE/guest32/: env.sh (the variables the tests run with), console.log (the
# guest's serial console), and per test NAME.log, NAME.rc, NAME.seconds; or `skip` with the
# reason when the guest is turned off (PARVOK_NO_GUEST=1), which every win32 test then reports.
# E2E_GUEST_ONLY="name name ..." runs only those tests in the guest (the others skip, saying so).
# E2E_GUEST_DEADLINE (seconds since the epoch): after it, only the core tests are started
# (suite.sh names them); the others skip, saying so. test.sh sets it under CI.
#
# Exit codes: 0 ready (native) or the guest ran the suite, whatever its tests' results; 77 skip;
# 1 the guest could not be built or booted, or did not finish.
set -u
here=$(cd "$(dirname "$0")" && pwd)
e2e=$(cd "$here/.." && pwd)
state=${1:?usage: setup.sh STATE}
mkdir -p "$state"
state=$(cd "$state" && pwd)
results=$state/guest32
# shellcheck source=../probe32.sh
. "$e2e/probe32.sh"

rm -rf "$results"
probe_32bit
[ $? = 1 ] || exec bash "$e2e/winenv.sh" up "$state" win32

say() { echo "e2e.win32 ($1): $2"; }
mkdir -p "$results"
if [ -n "${PARVOK_NO_GUEST:-}" ] && [ "$PARVOK_NO_GUEST" != 0 ]; then
  echo "$PROBE32_VERDICT, and the 32-bit guest is turned off (PARVOK_NO_GUEST=$PARVOK_NO_GUEST)" >"$results/skip"
  say guest "SKIP: $(cat "$results/skip")"
  exit 77
fi

: "${E2E_TOOLS:?}" "${PARVOK_BUILD:?}" "${MKSFX:?}"
{
  echo "# The variables CTest gives the win32 e2e tests, for the guest (written by setup.sh)."
  printf 'export %s=%q\n' E2E_STATE "$state" E2E_ARCH win32 E2E_TOOLS "$E2E_TOOLS" E2E_SRC "$e2e" \
    PARVOK_BUILD "$PARVOK_BUILD" MKSFX "$MKSFX" CI "${CI:-}" E2E_TIMEOUT "${E2E_TIMEOUT:-120}" \
    E2E_TIME_SCALE "${E2E_GUEST_TIME_SCALE:-10}" E2E_GUEST_ONLY "${E2E_GUEST_ONLY:-}"
} >"$results/env.sh"

say guest "$PROBE32_VERDICT: the win32 tests run in the emulated 32-bit guest${E2E_GUEST_ONLY:+ (only: $E2E_GUEST_ONLY)}"
# The guest has no osslsigncode: the signed files of test_signed.sh are made here, on the host,
# with the real sfx.exe and this build's mksfx, into the state folder the guest sees at its path.
if [ -z "${E2E_GUEST_ONLY:-}" ] || grep -qw signed <<<"$E2E_GUEST_ONLY"; then
  bash "$e2e/signed_files.sh" "$state/guest32-signed" "$(cat "$PARVOK_BUILD/stub_path.txt")" "$MKSFX" \
    >"$results/signed-files.log" 2>&1 ||
    say guest "the signed files could not be made here, so e2e.win32.signed fails: $(tail -n 1 "$results/signed-files.log")"
fi
# The guest's emulated processor gives 7-Zip's AES wrong results (aes_archives.sh): the AES
# archives of test_password_aes.sh are made here too.
if [ -z "${E2E_GUEST_ONLY:-}" ] || grep -qw password_aes <<<"$E2E_GUEST_ONLY"; then
  bash "$e2e/aes_archives.sh" "$state/guest32-aes" "$(cat "$PARVOK_BUILD/stub_path.txt")" "$MKSFX" \
    >"$results/aes-archives.log" 2>&1 ||
    say guest "the AES archives could not be made here, so e2e.win32.password_aes fails: $(tail -n 1 "$results/aes-archives.log")"
fi
t0=$SECONDS
bash "$here/guest.sh" image >/dev/null 2>"$results/image.log" ||
  { tail -n 40 "$results/image.log"; say guest "the guest's image could not be built (see $results/image.log)"; exit 1; }
say guest "image ready after $((SECONDS - t0)) s"
# A deadline (seconds since the epoch) becomes the suite's budget, less the boot and Wine's start.
if [ -n "${E2E_GUEST_DEADLINE:-}" ]; then
  budget=$(( E2E_GUEST_DEADLINE - $(date +%s) - 120 ))
  [ "$budget" -gt 0 ] || budget=0
  printf 'export E2E_GUEST_BUDGET=%s\n' "$budget" >>"$results/env.sh"
  say guest "tests outside the core start during the first $budget s of the suite (E2E_GUEST_DEADLINE)"
fi
t1=$SECONDS
GUEST_SRC=$(cd "$e2e/../.." && pwd) GUEST_BUILD=$PARVOK_BUILD \
  bash "$here/guest.sh" run "$here/suite.sh" "$results" 2>"$results/console.log"
rc=$?
grep -E '^  \| (suite|runner):' "$results/console.log" | sed 's/^  | //'
say guest "the guest ran $((SECONDS - t1)) s (exit $rc); its console: $results/console.log"
[ "$rc" = 0 ] || { tail -n 40 "$results/console.log"; exit 1; }
touch "$results/done"
