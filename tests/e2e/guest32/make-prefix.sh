#!/bin/bash
# make-prefix.sh - runs once inside the guest while its image is being built: makes the win32
# Wine prefix on the guest's own disk with the same steps as the tests' winenv.sh (copied into
# the image beside this file), given room for the emulated processor (wineboot alone takes
# 5-7 minutes there). Every later boot of the image finds the prefix ready and only starts it.
set -u
export E2E_TIME_SCALE=10
t0=$SECONDS
bash /parvok/winenv.sh up /var/lib/parvok-e2e win32 || exit 1
bash /parvok/winenv.sh down /var/lib/parvok-e2e win32
[ -f /var/lib/parvok-e2e/win32/prefix/.parvok-ready ] || { echo "make-prefix: no prefix"; exit 1; }
echo "make-prefix: prefix ready in $((SECONDS - t0)) s ($(du -sh /var/lib/parvok-e2e/win32/prefix | cut -f1))"
