#!/usr/bin/env bash
# A self-extractor started from a folder that also holds DLLs named like system DLLs takes none of
# them. plantdll.dll, which leaves "<name>.loaded" beside itself when a process loads it, lies
# beside the program under the names of DLLs that the program and the system libraries it uses
# load late (the theme and window-manager libraries of the dialogs, CryptoAPI's providers, the
# shell's helpers), and Wine is told to prefer such native DLLs to its own, so that it looks for
# them as Windows does, the program's folder first. Runs of -info, of an AES archive under /auto
# with the password given in its dialog, and of the interactive dialog with the folder browser
# opened and cancelled must leave no marker.
# version.dll is left out: Wine's own user32 imports it before the program's first instruction,
# which Windows' user32 does not.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

PLANTED="uxtheme dwmapi cryptbase cryptsp rsaenh bcrypt propsys userenv profapi winmm comctl32 sspicli apphelp"
PLANT_DLL=$E2E_TOOLS/$E2E_ARCH/plantdll.dll
[ -f "$PLANT_DLL" ] || fail "plantdll.dll was not built ($PLANT_DLL)"
PW_DIALOG="Parvok Self-Extractor - Password"
APP=$WORK/Downloads
mkdir -p "$APP"
for name in $PLANTED; do cp "$PLANT_DLL" "$APP/$name.dll"; done
overrides="$(tr ' ' ',' <<<"$PLANTED")=n,b"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}$overrides"

# no_markers WHAT: no planted DLL has been loaded so far.
no_markers() {
  local loaded
  loaded=$(cd "$APP" && ls -- *.loaded 2>/dev/null | sed 's/\.loaded$//' | paste -sd' ')
  [ -z "$loaded" ] || fail "$1: loaded from the program's folder: $loaded"
  log "$1: nothing loaded from the program's folder"
}

sfxfile maketree "$WORK/tree" 20000 || fail "cannot make the test tree"
(cd "$WORK/tree" && TZ=UTC zip -q -r ../plain.zip .) || fail "zip failed"
make_sfx "$APP/setup.exe" "$WORK/plain.zip" --folder "$(winpath "$WORK/out-dialog")"

log "-info"
start_sfx "$APP/setup.exe" -info
wspy box "$CAPTION" $(( E2E_WAIT * 1000 )) >/dev/null || fail "no info box"
wspy click "$CAPTION" 1
finish_sfx
no_markers "-info"

log "an AES archive under /auto"
# In the 32-bit guest the AES archive is the one the host made (aes_archives.sh says why).
if [ -n "${E2E_IN_GUEST:-}" ]; then
  cp "$E2E_STATE/guest32-aes/libzip.exe" "$APP/aes.exe" || fail "the host made no AES archive for the guest"
  pw=$(cat "$E2E_STATE/guest32-aes/password.txt")
else
  pw='Aes-secret 1'
  TZ=UTC "$MKSFX" -q --stub "$STUB" -P "$pw" -o "$APP/aes.exe" "$WORK/tree" >>"$LOG" 2>&1 || fail "mksfx -P failed"
fi
start_sfx "$APP/aes.exe" /auto "$(winpath "$WORK/out-aes")"
wait_window "$PW_DIALOG"
wspy set "$PW_DIALOG" 402 "$pw" || fail "cannot fill the password field"
wspy click "$PW_DIALOG" 1
finish_sfx 120
[ -n "$(find "$WORK/out-aes" -type f 2>/dev/null)" ] || fail "the AES archive unpacked nothing"
no_markers "AES under /auto"

log "the interactive dialog and the folder browser"
DIALOG="Parvok Self-Extractor - setup.exe"
start_sfx "$APP/setup.exe"
wait_window "$DIALOG"
wspy click "$DIALOG" 115
# The system's folder browser, owned by the main dialog.
browser="Browse for Folder"
wait_window "$browser"
log "folder browser: [$browser]"
wspy click "$browser" 2
wait_gone "$browser"
wspy click "$DIALOG" 2
finish_sfx
no_markers "the dialog and the folder browser"
log "PASS"
