# lib.sh - sourced by every end-to-end test script (tests/e2e/test_*.sh).
#
# Each test runs the real stub under Wine in the shared prefix and Xvfb display that the
# e2e.<kind>.setup fixture brought up (winenv.sh), drives it through wspy.exe (window texts,
# buttons, control states) and xdotool (real keys and clicks), and checks what it left on disk.
# Every test runs once for each kind (E2E_ARCH): win32, the product sfx.exe under wine32, and
# win64, its 64-bit twin sfx64.exe under wine64. On a machine that cannot run 32-bit code the
# win32 runs skip (77) with the reason; they never pass without running.
#
# What every test gets from here:
#   - a watchdog: the script re-runs itself under `timeout`; on expiry the TERM trap ends the test
#     (exit 124), so a lost keystroke never leaves a modal box waiting forever;
#   - cleanup: every background process the test started is ended by its pid at exit;
#   - on failure a screenshot of the whole display, E2E_ART/<test>.png, and a window listing;
#   - WORK, a fresh scratch folder of its own inside the build tree (per kind);
#   - WINE, the loader for this kind's programs (never the plain `wine` wrapper, which starts
#     wine32 first).
# Every wait polls with a timeout; nothing sleeps for a fixed time.
#
# Environment (set by tests/e2e/CMakeLists.txt): E2E_STATE (winenv state dir), E2E_ARCH (win32
# or win64), E2E_TOOLS (where <kind>/wspy.exe lives), E2E_SRC (this folder), PARVOK_BUILD (top
# build dir), MKSFX (the builder).

set -u
E2E_ARCH=${E2E_ARCH:-win32}
E2E_NAME=${E2E_NAME:-$(basename "$0" .sh)}
E2E_TIMEOUT=${E2E_TIMEOUT:-90}
# E2E_TIME_SCALE multiplies every time limit (the watchdog, the waits here and wspy's): the
# emulated 32-bit guest is many times slower than a real processor, and slowness is not failure.
export E2E_TIME_SCALE=${E2E_TIME_SCALE:-1}
# E2E_WAIT, in seconds, is how long a wait for a window, a box or the program's end lasts by
# default (before the scale): a machine busy with other work can hold a program's start for many
# seconds, and every wait returns as soon as what it waits for is there. Where the scale is
# already large, 20 seconds times it is plenty, and a failing test should not hold the guest.
E2E_WAIT=${E2E_WAIT:-$(( E2E_TIME_SCALE > 1 ? 20 : 60 ))}
if [ -z "${E2E_UNDER_WATCHDOG:-}" ]; then
  export E2E_UNDER_WATCHDOG=1 E2E_TIMEOUT=$(( E2E_TIMEOUT * E2E_TIME_SCALE ))
  exec timeout --foreground -k 10 "$E2E_TIMEOUT" bash "$0" "$@"
fi

: "${E2E_STATE:?}" "${E2E_TOOLS:?}" "${E2E_SRC:?}" "${PARVOK_BUILD:?}" "${MKSFX:?}"
case $E2E_ARCH in
  win32|win64) ;;
  *) echo "[$E2E_NAME] E2E_ARCH must be win32 or win64, not $E2E_ARCH" >&2; exit 2 ;;
esac
# shellcheck source=probe32.sh
. "$E2E_SRC/probe32.sh"
E2E_ART=$E2E_STATE/artifacts/$E2E_ARCH
WORK=$E2E_STATE/$E2E_ARCH/work/$E2E_NAME
WSPY=$E2E_TOOLS/$E2E_ARCH/wspy.exe
WSPYHOOK=$E2E_TOOLS/$E2E_ARCH/wspyhook.dll
WDRIVE=$E2E_TOOLS/$E2E_ARCH/wdrive.exe
CAPTION="Parvok Self-Extractor"          # caption of every message box of the product
mkdir -p "$E2E_ART"
rm -rf "$WORK" "$E2E_ART/$E2E_NAME.png" "$E2E_ART/$E2E_NAME.windows.txt"
mkdir -p "$WORK"
LOG=$WORK/test.log

log() { echo "[$E2E_ARCH/$E2E_NAME] $*"; }
fail() { log "FAIL: $*"; exit 1; }

# need_wine: Wine of this kind and the fixture's environment, or skip (77): when Wine is not
# installed (never under CI, where a missing Wine is a broken machine, not a reason to skip),
# or for win32 when this machine cannot run 32-bit code at all and the guest did not run it.
need_wine() {
  local missing=
  # Where this machine cannot run 32-bit code, the win32 tests ran in the 32-bit guest
  # (guest32/setup.sh, the e2e.win32.setup fixture): report what this test did there.
  if [ "$E2E_ARCH" = win32 ] && [ -z "${E2E_IN_GUEST:-}" ] && [ -d "$E2E_STATE/guest32" ]; then
    # shellcheck source=guest32/replay.sh
    . "$E2E_SRC/guest32/replay.sh"
  fi
  if [ "$E2E_ARCH" = win32 ]; then
    probe_32bit
    case $? in
      0) ;;
      1) log "SKIP: $PROBE32_VERDICT; sfx.exe cannot be run, its twin sfx64.exe is tested under wine64 instead"
         exit 77 ;;
      2) missing=wine32 ;;
      *) fail "$PROBE32_VERDICT" ;;
    esac
  else
    [ -x "$WINE64_LOADER" ] || missing=wine64
  fi
  if [ -n "$missing" ]; then
    [ "${CI:-}" = true ] && fail "$missing is not installed (required under CI)"
    log "SKIP: $missing is not installed"
    exit 77
  fi
  [ -f "$E2E_STATE/$E2E_ARCH/env.sh" ] ||
    fail "no Wine environment: run the whole suite, or: bash $E2E_SRC/winenv.sh up $E2E_STATE $E2E_ARCH"
  # shellcheck disable=SC1091
  . "$E2E_STATE/$E2E_ARCH/env.sh"
  [ -f "$WSPY" ] || fail "wspy.exe was not built ($WSPY)"
}

# need_stub: the stub of this kind (sfx.exe or sfx64.exe) and the builder must exist; the
# top-level build makes them.
need_stub() {
  local recorded=$PARVOK_BUILD/stub_path.txt
  [ "$E2E_ARCH" = win64 ] && recorded=$PARVOK_BUILD/stub64_path.txt
  [ -f "$recorded" ] || fail "no stub: $recorded is missing"
  STUB=$(cat "$recorded")
  [ -f "$STUB" ] || fail "stub $STUB does not exist"
  [ -x "$MKSFX" ] || fail "mksfx $MKSFX does not exist"
}

e2e_exit() {
  local rc=$?
  trap - EXIT TERM INT
  if [ "$rc" != 0 ] && [ "$rc" != 77 ] && [ -n "${DISPLAY:-}" ]; then
    import -display "$DISPLAY" -window root "$E2E_ART/$E2E_NAME.png" 2>/dev/null &&
      log "screenshot: $E2E_ART/$E2E_NAME.png"
    timeout 10 "$WINE" "$WSPY" list >"$E2E_ART/$E2E_NAME.windows.txt" 2>/dev/null
    log "windows on the display:"; sed 's/^/  /' "$E2E_ART/$E2E_NAME.windows.txt"
    [ -s "$LOG" ] && { log "test log $LOG:"; tail -n 30 "$LOG" | sed 's/^/  /'; }
    # Whether the self-extractor was still running tells a slow start from one that ended early.
    if [ -n "${SFX_PID:-}" ]; then
      local sfx_rc=${SFX_RC:-}
      if [ -z "$sfx_rc" ] && kill -0 "$SFX_PID" 2>/dev/null; then
        log "the self-extractor (pid $SFX_PID) was still running"
      else
        [ -n "$sfx_rc" ] || { sfx_rc=0; wait "$SFX_PID" 2>/dev/null || sfx_rc=$?; }
        log "the self-extractor (pid $SFX_PID) had ended with exit code $sfx_rc"
      fi
      [ -s "${SFX_OUT:-}" ] && { log "its output ($SFX_OUT):"; tail -n 20 "$SFX_OUT" | sed 's/^/  /'; }
    fi
  fi
  local pid
  for pid in $(jobs -p); do kill "$pid" 2>/dev/null; done
  for pid in $(jobs -p); do wait "$pid" 2>/dev/null; done
  exit "$rc"
}
trap e2e_exit EXIT
trap 'log "FAIL: watchdog: no result after ${E2E_TIMEOUT}s"; exit 124' TERM
trap 'exit 130' INT

# winpath UNIX-PATH: the same place as Wine sees it through drive Z:.
winpath() {
  local p
  p=$(readlink -m "$1")
  printf 'Z:%s' "${p//\//\\}"
}

# wspy ARGS...: run the inspector; its stderr goes to the test log.
wspy() { "$WINE" "$WSPY" "$@" 2>>"$LOG"; }

# xtitle TITLE: the X window id of the top-level window with exactly this caption.
xtitle() {
  local re
  re=$(printf '%s' "$1" | sed 's/[][\.*^$(){}?+|/]/\\&/g')
  # The main dialog shows a percentage before its caption during a run.
  xdotool search --name "^([0-9]+% - )?$re\$" 2>/dev/null | head -1
}

# wait_focus XID [seconds]: wait until the X input focus is on that window (Wine gives it to a
# window it activates); keys sent earlier get lost. Forces the focus as a last resort.
wait_focus() {
  local w=$1 end
  end=$(( $(date +%s%N) + ${2:-5} * E2E_TIME_SCALE * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$end" ]; do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$w" ] && return 0
    sleep 0.05
  done
  xdotool windowfocus --sync "$w" 2>/dev/null
}

# keys_to TITLE KEY...: real key presses into the window with that caption.
keys_to() {
  local w
  w=$(xtitle "$1") && [ -n "$w" ] || fail "no X window [$1] for keys"
  shift
  wait_focus "$w"
  xdotool key --clearmodifiers "$@"
}

# type_to TITLE TEXT: type text into the focused control of that window.
type_to() {
  local w
  w=$(xtitle "$1") && [ -n "$w" ] || fail "no X window [$1] for typing"
  wait_focus "$w"
  xdotool type --delay 10 --clearmodifiers "$2"
}

# wait_window TITLE [seconds]: until a visible window has this caption.
# The waiter's exit code goes into the failure: 1 is a wait that ran out, anything else a wspy
# that did not run.
wait_window() {
  local rc=0
  wspy wait "$1" $(( ${2:-$E2E_WAIT} * 1000 )) >/dev/null || rc=$?
  [ "$rc" = 0 ] || fail "window [$1] did not appear (wspy wait ended with $rc)"
}
wait_gone() { wspy gone "$1" $(( ${2:-$E2E_WAIT} * 1000 )) || fail "window [$1] did not go away"; }

# expect_box TEXT [ICON 0|1] [BUTTONS]: a message box with the product's caption shows exactly
# TEXT, with or without an icon, and exactly these buttons ("1" = OK, "6 7 2" = Yes No Cancel...).
expect_box() {
  local got head text want_buttons
  got=$(wspy box "$CAPTION" $(( E2E_WAIT * 1000 )) && echo .) || fail "no message box [$CAPTION] appeared"
  got=${got%.}                  # the dot keeps the text's own trailing line breaks
  got=${got%$'\n'}
  head=${got%%$'\n'*}
  text=${got#*$'\n'}
  if [ "$text" != "$1" ]; then
    log "box text:     [$text]"
    log "expected:     [$1]"
    fail "wrong message box text"
  fi
  if [ -n "${2:-}" ]; then
    [ "${head%% *}" = "icon=$2" ] || fail "message box [$1]: ${head%% *}, expected icon=$2"
  fi
  if [ -n "${3:-}" ]; then
    want_buttons=$(tr ' ' '\n' <<<"$3" | sort -n | paste -sd' ')
    [ "${head#* buttons=}" = "$want_buttons" ] ||
      fail "message box [$1]: buttons ${head#* buttons=}, expected $want_buttons"
  fi
  log "box: $1"
}

# long_zip OUT.zip COUNT [after]: an archive that takes long to unpack, for acting during a run:
# 600 KB of noise first (the end record lies beyond 512 KB, so the meter shows at once), then
# COUNT members of 2,047 MB of zeros (zipfile's limit without ZIP64), which deflate to a
# thousandth but take seconds to write out; with "after", one more small member behind them,
# which an abandoned extraction never reaches.
long_zip() {
  python3 - "$1" "$2" "${3:-}" <<'PY' || fail "cannot write the archive"
import random, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("a-first.bin", random.Random(5).randbytes(600 * 1024), zipfile.ZIP_STORED)
    for name in ["zeros.dat", "zeros2.dat"][:int(sys.argv[2])]:
        info = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))
        info.compress_type = zipfile.ZIP_DEFLATED
        with z.open(info, "w") as f:
            zeros = bytes(1 << 20)
            for _ in range(2047):
                f.write(zeros)
    if sys.argv[3] == "after":
        z.writestr("z-after.txt", "after\n", zipfile.ZIP_DEFLATED)
PY
}

# make_sfx OUT.exe IN.zip [mksfx options...]: build a self-extractor from the real stub.
make_sfx() {
  local out=$1 zip=$2
  shift 2
  "$MKSFX" --stub "$STUB" "$@" -o "$out" "$zip" >>"$LOG" 2>&1 || fail "mksfx failed for $zip (see $LOG)"
}

# start_sfx EXE [ARGS...]: start the self-extractor in the background (SFX_PID).
start_sfx() {
  local exe=$1
  shift
  SFX_OUT=$WORK/$(basename "$exe" .exe).out
  SFX_RC=
  "$WINE" "$exe" "$@" >"$SFX_OUT" 2>&1 &
  SFX_PID=$!
}

# finish_sfx [seconds] [code]: wait for the self-extractor to end by itself; its exit code must
# be code (default 0). An unattended run that did not unpack everything ends with 1 (cancelled),
# 2 (stopped) or 3 (no extraction ran to its end); README.md lists them.
finish_sfx() {
  local end rc
  end=$(( $(date +%s%N) + ${1:-$E2E_WAIT} * E2E_TIME_SCALE * 1000000000 ))
  while kill -0 "$SFX_PID" 2>/dev/null; do
    [ "$(date +%s%N)" -lt "$end" ] || fail "the self-extractor did not end within ${1:-$E2E_WAIT}s"
    sleep 0.05
  done
  wait "$SFX_PID"
  rc=$?
  SFX_RC=$rc
  [ "$rc" = "${2:-0}" ] || fail "exit code $rc, expected ${2:-0}"
}

# start_recorder: from now on every text any program sets (captions, control texts) is logged
# to $WORK/texts.log by wspy's global hook, so texts that stand only for a moment (a status line
# written just before its dialog closes) can be checked afterwards. Programs started after this
# inherit WSPY_HOOK_LOG, which tells the hook where to write.
start_recorder() {
  export WSPY_HOOK_LOG
  WSPY_HOOK_LOG=$(winpath "$WORK/texts.log")
  : >"$WORK/texts.log"
  : >"$WORK/record.out"
  "$WINE" "$WSPY" record "$(winpath "$WSPYHOOK")" $(( E2E_TIMEOUT * 1000 )) >"$WORK/record.out" 2>>"$LOG" &
  local pid=$!
  until grep -q recording "$WORK/record.out"; do
    kill -0 "$pid" 2>/dev/null || fail "wspy record did not start"
    sleep 0.05
  done
}

# last_text CAPTION ID: the last text recorded for control ID of the window with that caption.
last_text() {
  grep -F "top=[$1] id=$2 text=[" "$WORK/texts.log" | tail -1 | sed 's/^.* text=\[\(.*\)\]$/\1/'
}

# sfxfile ARGS...: the layout helper (config fields, corrupting, truncating, tree checks).
sfxfile() { python3 "$E2E_SRC/sfxfile.py" "$@"; }
