#!/usr/bin/env bash
# Password-protected archives: the password dialog ("Parvok Self-Extractor - Password", edit field
# 402, OK 1, Cancel 2) appears when Unzip starts, the password given through its edit field opens
# every encrypted member, and the files come out byte-identical with their times. Archives from
# Info-ZIP zip -P (deflated, stored, and a member streamed through a pipe, which carries a data
# descriptor) and from 7z with ZipCrypto. Interactively: Cancel in the password dialog extracts
# nothing and leaves Unzip enabled; the next Unzip asks again, and a password typed with real keys
# and Return unzips. Keeps a screenshot of the password dialog: <build>/e2e/artifacts/password_dialog.png
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

PW_DIALOG="Parvok Self-Extractor - Password"
PW=secret

sfxfile maketree "$WORK/tree" 300000 || fail "cannot make the test tree"
# A plain twin of the tree's archive: the reference that checktree reads (it has no password).
(cd "$WORK/tree" && TZ=UTC zip -q -r ../plain.zip .) || fail "zip failed"
(cd "$WORK/tree" && TZ=UTC zip -q -r -P "$PW" ../zip.zip .) || fail "zip -P failed"
(cd "$WORK/tree" && TZ=UTC zip -q -r -0 -P "$PW" ../stored.zip .) || fail "zip -0 -P failed"
(cd "$WORK/tree" && TZ=UTC 7z a -tzip -mem=ZipCrypto "-p$PW" -bd ../7z.zip . >>"$LOG") || fail "7z failed"
# Streamed: zip reads the member from a pipe, so it writes a data descriptor after the data.
TZ=UTC zip -q -fz- -P "$PW" "$WORK/streamed.zip" - <"$WORK/tree/big/several.dat" || fail "streamed zip failed"
python3 - "$WORK/streamed.zip" <<'EOF' || fail "the streamed member carries no data descriptor"
import sys, zipfile
info = zipfile.ZipFile(sys.argv[1]).infolist()[0]
sys.exit(0 if info.flag_bits & 0x9 == 0x9 else 1)
EOF

# give_password EXE-DIALOG: the password dialog shows its controls; the password goes into the
# edit field through the control, and OK confirms it.
give_password() {
  wait_window "$PW_DIALOG"
  wspy controls "$PW_DIALOG" >"$WORK/pwcontrols.txt"
  grep -q 'id=402 ' "$WORK/pwcontrols.txt" || { cat "$WORK/pwcontrols.txt" >>"$LOG"; fail "no password field 402"; }
  grep -q 'id=1 ' "$WORK/pwcontrols.txt" || fail "no OK button in the password dialog"
  wspy set "$PW_DIALOG" 402 "$1" || fail "cannot fill the password field"
  wspy click "$PW_DIALOG" 1
  wait_gone "$PW_DIALOG"
}

# maker  reference (what checktree compares with)
cases=(
  "zip      plain"
  "stored   plain"
  "7z       plain"
  "streamed -"
)
for c in "${cases[@]}"; do
  read -r maker reference <<<"$c"
  log "$maker.zip"
  make_sfx "$WORK/$maker.exe" "$WORK/$maker.zip"
  flags=$(grep -o 'wrote .*flags 0x[0-9a-f]*' "$LOG" | tail -1 | sed 's/.*flags //')
  [ $(( ${flags:-0} & 0x100 )) != 0 ] || fail "mksfx did not set the password prompt (flags ${flags:-none})"
  rm -rf "$WORK/out-$maker"
  start_sfx "$WORK/$maker.exe" /auto "$(winpath "$WORK/out-$maker")"
  give_password "$PW"
  finish_sfx 60
  if [ "$reference" = - ]; then
    cmp "$WORK/tree/big/several.dat" "$WORK/out-$maker/-" >>"$LOG" 2>&1 || fail "streamed member unpacked wrong"
  else
    sfxfile checktree "$WORK/$reference.zip" "$WORK/out-$maker" >>"$LOG" ||
      fail "$maker.zip unpacked wrong (see $LOG)"
  fi
done

log "interactive: Cancel, then a typed password"
make_sfx "$WORK/ask.exe" "$WORK/zip.zip" --folder "$(winpath "$WORK/out-typed")"
DIALOG="Parvok Self-Extractor - ask.exe"
files=$(unzip -Z1 "$WORK/zip.zip" | grep -vc '/$')
rm -rf "$WORK/out-typed"
start_sfx "$WORK/ask.exe"
wait_window "$DIALOG"
wspy click "$DIALOG" 1
wait_window "$PW_DIALOG"
wspy click "$PW_DIALOG" 2
wait_gone "$PW_DIALOG"
wspy waittext "$DIALOG" 109 "" 5000 >/dev/null || fail "status line after Cancel: $(wspy text "$DIALOG" 109)"
wspy state "$DIALOG" 1 | grep -q 'enabled=1' || fail "Unzip stays disabled after Cancel"
[ ! -e "$WORK/out-typed" ] || [ -z "$(ls -A "$WORK/out-typed")" ] || fail "files were written after Cancel"
wspy click "$DIALOG" 1
wait_window "$PW_DIALOG"
type_to "$PW_DIALOG" "$PW"
[ "$(wspy text "$PW_DIALOG" 402)" = "$PW" ] || fail "the typed password did not reach field 402"
read -r x y w h <<<"$(wspy rect "$PW_DIALOG")"
import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$E2E_ART/password_dialog.png" ||
  fail "screenshot failed"
log "screenshot of the password dialog: $E2E_ART/password_dialog.png (${w}x${h})"
keys_to "$PW_DIALOG" Return
expect_box "$files file(s) unzipped successfully" 0 "1"
wspy click "$CAPTION" 1
wait_gone "$CAPTION"
sfxfile checktree "$WORK/plain.zip" "$WORK/out-typed" >>"$LOG" || fail "typed password: unpacked wrong (see $LOG)"
wspy click "$DIALOG" 2
finish_sfx
log "PASS"
