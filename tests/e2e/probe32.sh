# probe32.sh - sourced by winenv.sh, lib.sh and scripts/*.sh: can this machine run 32-bit x86
# code? Some machines cannot at all: the kernel refuses a 32-bit program (ENOEXEC, "Exec
# format error"), so wine32 cannot start and sfx.exe cannot be run; wine64 and sfx64.exe can.
#
# probe_32bit: returns 0 when wine32's loader starts, 1 when it cannot run here, 2 when wine32 is
# not installed at all. Sets PROBE32_VERDICT to one line that says which and why.
# PARVOK_NO_32BIT=1 forces the "cannot run" answer, so that path can be tested on any machine.
WINE32_LOADER=${WINE32_LOADER:-/usr/lib/wine/wine}
WINE64_LOADER=${WINE64_LOADER:-/usr/lib/wine/wine64}

probe_32bit() {
  local out rc
  if [ -n "${PARVOK_NO_32BIT:-}" ] && [ "${PARVOK_NO_32BIT}" != 0 ]; then
    PROBE32_VERDICT="32-bit x86 code: treated as unable to run here (PARVOK_NO_32BIT=$PARVOK_NO_32BIT)"
    return 1
  fi
  if [ ! -e "$WINE32_LOADER" ]; then
    PROBE32_VERDICT="32-bit x86 code: not probed, wine32 is not installed ($WINE32_LOADER is missing)"
    return 2
  fi
  out=$("$WINE32_LOADER" --version 2>&1 </dev/null)
  rc=$?
  if [ "$rc" = 0 ]; then
    PROBE32_VERDICT="32-bit x86 code: runs here ($WINE32_LOADER --version: $out)"
    return 0
  fi
  # 126: the kernel would not execute it (ENOEXEC); anything else is a broken install, which
  # must not pass for an incapable processor.
  if [ "$rc" = 126 ] || grep -q "Exec format error" <<<"$out"; then
    PROBE32_VERDICT="32-bit x86 code: cannot run here ($WINE32_LOADER: Exec format error)"
    return 1
  fi
  PROBE32_VERDICT="32-bit x86 code: wine32 is installed but does not start (exit $rc: ${out%%$'\n'*})"
  return 3
}
