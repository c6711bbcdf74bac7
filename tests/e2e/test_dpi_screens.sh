#!/usr/bin/env bash
# The windows at 96, 144 and 192 pixels per inch (the prefix's LogPixels): the main dialog, its
# meter during a run, the help box, the question box, the folder browser and the password dialog;
# each kept as a picture in the artifacts
# (dpi<N>_<window>.png) to be looked at. The main dialog grows with the display: its size in
# dialog units follows the font, whose glyphs do not grow quite in proportion (Wine: 409, 581
# and 754 pixels wide), so at least 1.3 and 1.7 times its width at 96. LogPixels is put back
# to 96.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

long_zip "$WORK/in.zip" 1
make_sfx "$WORK/dpi.exe" "$WORK/in.zip" --folder "$(winpath "$WORK/out")"
DIALOG="Parvok Self-Extractor - dpi.exe"
# A second self-extractor with a traditionally encrypted member, for the password dialog.
mkdir -p "$WORK/pwtree" && printf 'secret\n' >"$WORK/pwtree/s.txt"
(cd "$WORK/pwtree" && zip -q -P dpi ../pw.zip s.txt) || fail "zip -P failed"
make_sfx "$WORK/pw.exe" "$WORK/pw.zip" --folder "$(winpath "$WORK/pwout")"
PW_MAIN="Parvok Self-Extractor - pw.exe"
PW_DIALOG="Parvok Self-Extractor - Password"
BROWSER="Browse for Folder"

set_dpi() {
  "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >>"$LOG" 2>&1 &&
    "$WINE" reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >>"$LOG" 2>&1 ||
    fail "cannot set LogPixels to $1"
}
trap 'rc=$?; set_dpi 96; (exit $rc); e2e_exit' EXIT
shot() {
  local x y w h
  read -r x y w h <<<"$(wspy rect "$1")"
  import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$E2E_ART/dpi$2_$3.png" ||
    fail "screenshot failed"
  echo "$w $h"
}

declare -A width height
for dpi in 96 144 192; do
  set_dpi "$dpi"
  "$WINE" wineboot -r >>"$LOG" 2>&1 || true
  rm -rf "$WORK/out"
  start_sfx "$WORK/dpi.exe"
  wait_window "$DIALOG"
  read -r w h <<<"$(shot "$DIALOG" "$dpi" main_dialog)"
  width[$dpi]=$w height[$dpi]=$h
  wspy click "$DIALOG" 104
  wspy box "$CAPTION" 10000 >/dev/null || fail "no help box at $dpi"
  shot "$CAPTION" "$dpi" help_box >/dev/null
  wspy click "$CAPTION" 1
  wait_gone "$CAPTION"
  wspy click "$DIALOG" 1
  wspy waitshown "$DIALOG" 201 20000 || fail "the meter did not show at $dpi"
  sleep 1
  shot "$DIALOG" "$dpi" meter >/dev/null
  wspy post "$DIALOG" 106 0x100 0x41 0x1e0001 || fail "cannot post a key"
  wspy box "$CAPTION" 10000 >/dev/null || fail "no question at $dpi"
  shot "$CAPTION" "$dpi" question_box >/dev/null
  wspy click "$CAPTION" 6
  finish_sfx 30
  start_sfx "$WORK/pw.exe"
  wait_window "$PW_MAIN"
  wspy click "$PW_MAIN" 115
  wait_window "$BROWSER"
  shot "$BROWSER" "$dpi" folder_browser >/dev/null
  wspy click "$BROWSER" 2
  wait_gone "$BROWSER"
  wspy click "$PW_MAIN" 1
  wait_window "$PW_DIALOG"
  shot "$PW_DIALOG" "$dpi" password_dialog >/dev/null
  wspy click "$PW_DIALOG" 2
  wait_gone "$PW_DIALOG"
  wspy click "$PW_MAIN" 2
  finish_sfx 30
  log "$dpi DPI: main dialog ${w}x${h}"
done
for c in "144 13" "192 17"; do
  read -r dpi tenths <<<"$c"
  [ $(( width[$dpi] * 10 )) -ge $(( width[96] * tenths )) ] ||
    fail "at $dpi DPI the dialog is ${width[$dpi]} wide, at 96 ${width[96]}"
done
log "PASS"
