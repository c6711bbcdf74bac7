#!/usr/bin/env bash
# The folder browser opens at the folder in the field, or at its nearest parent that exists (it
# once opened at the Desktop, so that an immediate OK set the target to the Desktop): once the
# browser is up, the program sends it BFFM_SETSELECTIONW (0x467) with that folder. Wine's
# browser takes the message (its shell trace shows it parse exactly that path) but, in the Wine
# this was measured with, leaves its tree on the Desktop; so the test reads what the browser was
# sent from the trace, and does not rely on what OK gives back.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

printf 'x\n' >"$WORK/x.txt"
(cd "$WORK" && zip -q in.zip x.txt) || fail "zip failed"
base=$WINEPREFIX/drive_c/browse-start
rm -rf "$base"
mkdir -p "$base/exists/other"
make_sfx "$WORK/browse.exe" "$WORK/in.zip"
DIALOG="Parvok Self-Extractor - browse.exe"
BROWSER="Browse for Folder"

# browse_from FIELD EXPECTED: the browser opened from a field holding FIELD is sent EXPECTED.
browse_from() {
  local sent
  wspy set "$DIALOG" 106 "$1" || fail "cannot fill the field"
  : >"$SFX_OUT"
  wspy click "$DIALOG" 115
  wait_window "$BROWSER"
  wspy click "$BROWSER" 2
  wait_gone "$BROWSER"
  # The first path the desktop folder parses after the message is the one it carried.
  sent=$(grep -a -A60 'BrsFolderDlgProc .* msg=0467 0x00000001' "$SFX_OUT" |
    grep -a -m1 'ISF_Desktop_fnParseDisplayName' | sed 's/.*=L"\([^"]*\)".*/\1/; s/\\\\/\\/g')
  [ "$sent" = "$2" ] || fail "field [$1]: the browser was sent [$sent], expected [$2]"
  log "field [$1]: the browser opens at [$sent]"
}

WINEDEBUG=trace+shell start_sfx "$WORK/browse.exe"
wait_window "$DIALOG"
browse_from 'C:\browse-start\exists\other' 'C:\browse-start\exists\other'
browse_from 'C:\browse-start\exists\new\deeper\' 'C:\browse-start\exists'
browse_from 'C:\no-such-folder\x' 'C:\'
wspy click "$DIALOG" 2
finish_sfx 10
log "PASS"
