#!/usr/bin/env bash
# The Win32 backend alone, without the engine: run.sh builds platform_smoke.exe for this kind
# and drives it. lib.sh brings the watchdog, the skips and the environment.
E2E_NAME=platform_smoke
. "$(dirname "$0")/../lib.sh"
need_wine
PLATFORM_SMOKE_EXE=$E2E_TOOLS/$E2E_ARCH/platform_smoke.exe bash "$E2E_SRC/platform_smoke/run.sh" "$WORK" >>"$LOG" 2>&1 || { cat "$LOG"; fail "platform_smoke.exe failed"; }
log "PASS"
