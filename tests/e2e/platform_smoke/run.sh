#!/usr/bin/env bash
# run.sh OUT_DIR: builds platform_smoke.exe (the Win32 backend without the engine) into OUT_DIR
# and runs it under Wine, answering its dialogs with real keystrokes through xdotool.
# Needs WINEPREFIX (a prefix whose X11 Driver has Managed=N), DISPLAY (an X server such as
# Xvfb), WINE (the loader: wine for win32, wine64 for win64) and E2E_MINGW (the cross compiler
# prefix of the same kind; not needed when PLATFORM_SMOKE_EXE names the program built already);
# tests/e2e/winenv.sh prepares them all in its env.sh. Run it under
# a watchdog, e.g. timeout 60.
# Exit code 0 when every check of the program passed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=${1:?usage: run.sh OUT_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}" "${DISPLAY:?DISPLAY must name the test display}"
WINE=${WINE:-wine}
E2E_MINGW=${E2E_MINGW:-i686-w64-mingw32}

# The build makes the program beside the other test tools (PLATFORM_SMOKE_EXE); without it, this
# script compiles it itself.
if [ -n "${PLATFORM_SMOKE_EXE:-}" ]; then
  cp "$PLATFORM_SMOKE_EXE" "$out/platform_smoke.exe" || exit 1
else
  "$E2E_MINGW-g++" -std=c++17 -Os -Wall -Wextra -Wno-unused-parameter -fno-exceptions -fno-rtti \
    -static -mwindows -s -I"$root" -o "$out/platform_smoke.exe" \
    "$here/platform_smoke.cpp" "$root"/platform/win32/*.cpp || exit 1
fi

# wait_win TITLE: the X id of the top-level window with exactly this title, within 20 s.
wait_win() {
  local end=$(( $(date +%s) + 20 * ${E2E_TIME_SCALE:-1} )) w
  while [ "$(date +%s)" -lt "$end" ]; do
    w=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.05
  done
  echo "run.sh: window '$1' did not appear" >&2
  return 1
}
# keys_to WINDOW KEY...: keys are lost unless X focus is on the window first.
keys_to() {
  local w=$1 end=$(( $(date +%s) + 5 * ${E2E_TIME_SCALE:-1} ))
  shift
  while [ "$(xdotool getwindowfocus 2>/dev/null)" != "$w" ] && [ "$(date +%s)" -lt "$end" ]; do
    sleep 0.05
  done
  xdotool key --clearmodifiers "$@"
}
type_to() {
  local w=$1
  shift
  keys_to "$w" ctrl+a
  xdotool type --delay 10 --clearmodifiers "$*"
}

"$WINE" reg add 'HKCR\parvok\shell\open\command' /ve /d 'unpack "%1"' /f >/dev/null 2>&1
cd "$out" && rm -rf smoke_file.bin smoke_dir
"$WINE" platform_smoke.exe >run.out 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; exit 3' TERM INT
fail() { echo "run.sh: $*" >&2; import -display "$DISPLAY" -window root "$out/failure.png" 2>/dev/null; kill $pid 2>/dev/null; cat run.out; exit 1; }

w=$(wait_win "Parvok Smoke Dialog") || fail "no dialog"
type_to "$w" 'C:\dest dir'
keys_to "$w" Return
n=$(wait_win "Parvok Nested") || fail "no nested dialog"
keys_to "$n" Return
m=$(wait_win "Parvok Question") || fail "no message box"
import -display "$DISPLAY" -window root "$out/platform_smoke.png" 2>/dev/null
keys_to "$m" y
wait $pid
rc=$?
"$WINE" reg delete 'HKCR\parvok' /f >/dev/null 2>&1
cat run.out
echo "platform_smoke.exe exit code: $rc"
exit $rc
