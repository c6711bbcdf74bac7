# replay.sh - sourced by lib.sh's need_wine for a win32 test on a machine whose win32 suite ran
# in the 32-bit guest (setup.sh): reports this test's own result from there, as if it had run
# here. Never returns. A test the guest was asked to leave out (E2E_GUEST_ONLY), or had no time
# left for, skips and says so; one the guest should have run but did not fails.
replay_guest_result() {
  local results=$E2E_STATE/guest32 name=${E2E_NAME#test_} rc only
  if [ -f "$results/skip" ]; then
    log "SKIP: $(cat "$results/skip")"
    exit 77
  fi
  if [ -f "$results/$name.rc" ]; then
    cat "$results/$name.log"
    rc=$(cat "$results/$name.rc")
    log "ran the real sfx.exe in the 32-bit guest: exit $rc after $(cat "$results/$name.seconds") s there"
    exit "$rc"
  fi
  if [ -f "$results/$name.skip" ]; then
    log "SKIP: $(cat "$results/$name.skip")"
    exit 77
  fi
  only=$( . "$results/env.sh" 2>/dev/null && echo "${E2E_GUEST_ONLY:-}")
  if [ -n "$only" ] && ! grep -qw -- "$name" <<<"$only"; then
    log "SKIP: not among the tests the 32-bit guest was asked to run ($only)"
    exit 77
  fi
  log "FAIL: the 32-bit guest did not run this test (see $results/console.log)"
  exit 1
}
replay_guest_result
