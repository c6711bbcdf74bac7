# replay.sh - sourced by lib.sh for a win32 test on a machine whose win32 suite ran in the 32-bit
# guest (setup.sh): reports this test's own result from there, as if it had run here. Never
# returns. A test the guest was asked to leave out (E2E_GUEST_ONLY) skips and says so; one the
# guest should have run but did not fails.
replay_guest_result() {
  local results=$E2E_STATE/guest32 rc
  if [ -f "$results/skip" ]; then
    echo "[win32/$E2E_NAME] SKIP: $(cat "$results/skip")"
    exit 77
  fi
  if [ -f "$results/$E2E_NAME.rc" ]; then
    cat "$results/$E2E_NAME.log"
    rc=$(cat "$results/$E2E_NAME.rc")
    echo "[win32/$E2E_NAME] ran the real sfx.exe in the 32-bit guest: exit $rc after $(cat "$results/$E2E_NAME.seconds" 2>/dev/null) s there"
    exit "$rc"
  fi
  if [ -f "$results/env.sh" ] && grep -q '^export E2E_GUEST_ONLY=.' "$results/env.sh" &&
     ! (. "$results/env.sh" && grep -qw -- "$E2E_NAME" <<<"$E2E_GUEST_ONLY"); then
    echo "[win32/$E2E_NAME] SKIP: not among the tests the 32-bit guest was asked to run ($(. "$results/env.sh" && echo "$E2E_GUEST_ONLY"))"
    exit 77
  fi
  echo "[win32/$E2E_NAME] FAIL: the 32-bit guest did not run this test (see $results/console.log)"
  exit 1
}
replay_guest_result
