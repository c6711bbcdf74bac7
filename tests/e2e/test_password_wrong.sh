#!/usr/bin/env bash
# A wrong password: after the password dialog the extraction stops at the first encrypted member
# with "Incorrect password specified" (stop icon, OK); the status line then reads "Unzip Aborted",
# the dialog closes, the plain member before it stays extracted, the encrypted one is not
# written, and the exit code is 0. Without the password prompt (mksfx --no-password-prompt) no
# dialog appears and the same member stops the extraction with "No password specified".
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

PW_DIALOG="Parvok Self-Extractor - Password"
mkdir -p "$WORK/tree"
printf 'plain before\n' >"$WORK/tree/a-plain.txt"
printf 'the secret text\n' >"$WORK/tree/b-secret.txt"
# zip draws the encryption header at random; one in 256 headers would let the wrong password
# pass the check byte (and end in the CRC message instead), so such an archive is made again.
for attempt in 1 2 3 4 5; do
  rm -f "$WORK/in.zip"
  (cd "$WORK/tree" && zip -q ../in.zip a-plain.txt && zip -q -P secret ../in.zip b-secret.txt) ||
    fail "zip failed"
  python3 - "$WORK/in.zip" <<'PY' && break
import sys, zipfile
try:
    zipfile.ZipFile(sys.argv[1]).read("b-secret.txt", pwd=b"not-the-secret")
except RuntimeError:
    sys.exit(0)                         # the check byte refuses it, as wanted
sys.exit(1)
PY
done
make_sfx "$WORK/wrong.exe" "$WORK/in.zip" --folder "$(winpath "$WORK/out")"
make_sfx "$WORK/noprompt.exe" "$WORK/in.zip" --folder "$(winpath "$WORK/out")" --no-password-prompt

# Records every text the program sets: the status line's last text is written just before the
# dialog closes.
export WSPY_HOOK_LOG
WSPY_HOOK_LOG=$(winpath "$WORK/texts.log")
"$WINE" "$WSPY" record "$(winpath "$WSPYHOOK")" 110000 >"$WORK/record.out" 2>>"$LOG" &
until grep -q recording "$WORK/record.out"; do
  kill -0 $! 2>/dev/null || fail "wspy record did not start"
  sleep 0.05
done

# exe  password typed ("-": no dialog expected)  message
cases=(
  "wrong     not-the-secret  Incorrect password specified"
  "noprompt  -               No password specified"
)
for c in "${cases[@]}"; do
  read -r exe typed message <<<"$c"
  log "$exe"
  DIALOG="Parvok Self-Extractor - $exe.exe"
  rm -rf "$WORK/out"
  : >"$WORK/texts.log"
  start_sfx "$WORK/$exe.exe"
  wait_window "$DIALOG"
  wspy click "$DIALOG" 1
  if [ "$typed" != - ]; then
    wait_window "$PW_DIALOG"
    wspy set "$PW_DIALOG" 402 "$typed" || fail "cannot fill the password field"
    wspy click "$PW_DIALOG" 1
  fi
  expect_box "$message" 1 "1"
  wspy click "$CAPTION" 1
  finish_sfx
  grep -q "top=\[$DIALOG\] id=109 text=\[Unzip Aborted\]" "$WORK/texts.log" ||
    { cat "$WORK/texts.log" >>"$LOG"; fail "$exe: the status line never read \"Unzip Aborted\""; }
  # The password goes only into its own field (the recorder sees the test's own WM_SETTEXT there).
  shown=$(grep "not-the-secret" "$WORK/texts.log" | grep -v " id=402 " || true)
  [ -z "$shown" ] || fail "$exe: the password was shown elsewhere: $shown"
  [ "$(cat "$WORK/out/a-plain.txt" 2>/dev/null)" = "plain before" ] || fail "$exe: the plain member is missing"
  [ ! -e "$WORK/out/b-secret.txt" ] || fail "$exe: the encrypted member was written"
done
log "PASS"
