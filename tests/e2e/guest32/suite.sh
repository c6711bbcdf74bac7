#!/bin/bash
# suite.sh RESULTS - the guest's job for e2e.win32.setup: every win32 e2e test, one after another,
# in one boot of the 32-bit guest, against the host's build tree (shared at the same path).
#
# RESULTS (on the share) holds env.sh, written by the host with the variables CTest gives each
# test; this job writes there, for each test NAME: NAME.log (all it printed), NAME.rc (its exit
# status) and NAME.seconds. The host's e2e.win32.NAME then reports exactly that (host_setup.sh,
# lib.sh). E2E_GUEST_ONLY in env.sh, a list of names, runs those alone. E2E_GUEST_BUDGET, in
# seconds, stops starting tests outside the core once the suite has run that long.
#
# The Wine prefix lives on the guest's own disk, made when the image was built; it is bound over
# the build tree's win32 state folder, so Wine never works through the share and nothing the
# tests do there outlives the boot.
set -u
results=${1:?usage: suite.sh RESULTS}
# shellcheck disable=SC1091
. "$results/env.sh"
export E2E_IN_GUEST=1
state=$E2E_STATE/$E2E_ARCH
mkdir -p "$state" /var/lib/parvok-e2e/win32
mount --bind /var/lib/parvok-e2e/win32 "$state" || { echo "suite: cannot bind the prefix"; exit 1; }

t0=$SECONDS
echo "suite: bringing up Wine"
if ! bash "$E2E_SRC/winenv.sh" up "$E2E_STATE" "$E2E_ARCH" >"$results/setup.log" 2>&1; then
  cat "$results/setup.log"
  exit 1
fi
echo "suite: Wine up in $((SECONDS - t0)) s"

# run NAME SCRIPT [core]: one test, its output, status and time into RESULTS. Past the time
# budget only the core still runs; any other test records why it did not.
run() {
  local name=$1 script=$2 core=${3:-} rc start=$SECONDS
  if [ -n "${E2E_GUEST_ONLY:-}" ] && ! grep -qw -- "$name" <<<"$E2E_GUEST_ONLY"; then return 0; fi
  if [ -z "$core" ] && [ -n "${E2E_GUEST_BUDGET:-}" ] && [ $((SECONDS - t0)) -ge "$E2E_GUEST_BUDGET" ]; then
    echo "the 32-bit guest's time was used up (E2E_GUEST_BUDGET=$E2E_GUEST_BUDGET s) before this test; only the core tests ($core_tests) start after it" >"$results/$name.skip"
    printf 'suite: %-24s not run: out of time\n' "$name"
    return 0
  fi
  bash "$script" </dev/null >"$results/$name.log" 2>&1
  rc=$?
  echo "$rc" >"$results/$name.rc"
  echo "$((SECONDS - start))" >"$results/$name.seconds"
  printf 'suite: %-24s exit %3d  %4d s\n' "$name" "$rc" "$((SECONDS - start))"
}

# The core first: start-up and the self-check, /auto, the dialog, the password and a spanned set.
# They always run; the others follow while the time budget lasts.
core_tests="info_box header_corrupt truncated auto_unzip interactive_unzip password_unzip spanned_set"
for name in $core_tests; do
  run "$name" "$E2E_SRC/test_$name.sh" core
done
for script in "$E2E_SRC"/test_*.sh; do
  name=$(basename "$script" .sh)
  name=${name#test_}
  # Checks of files only, no Wine: those run on the host.
  [ "$name" = zip_tools_accept_sfx ] && continue
  grep -qw -- "$name" <<<"$core_tests" && continue
  run "$name" "$script"
done
run platform_smoke "$E2E_SRC/platform_smoke/test.sh"

bash "$E2E_SRC/winenv.sh" down "$E2E_STATE" "$E2E_ARCH" >/dev/null 2>&1
echo "suite: done in $((SECONDS - t0)) s"
