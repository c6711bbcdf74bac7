#!/usr/bin/env bash
# An AES member whose local AES field (0x9901) gives another inner method than its directory
# entry (the local field says "stored", the central one Deflate) was read by the local field:
# the raw Deflate stream went into the member's file, caught here only because its size differs
# (with a fitting size it stayed, exit code 0, while 7z wrote the text). Now the directory check
# refuses it with the invalid-header box before anything is written, under /auto with the
# password given (exit code 2). The same file with its byte intact unpacks
# (control case). The archive is 7z's (-mem=AES256), made on the host as test_password_aes.sh's.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

INVALID="Invalid ZIP header.  Possible cause: file transfer error."
PW_DIALOG="Parvok Self-Extractor - Password"
if [ -n "${E2E_IN_GUEST:-}" ]; then
  FILES=$E2E_STATE/guest32-aes
  [ -f "$FILES/aes256.zip" ] || fail "the host made no AES archives for the guest ($FILES)"
else
  FILES=$WORK/files
  bash "$E2E_SRC/aes_archives.sh" "$FILES" "$STUB" "$MKSFX" >>"$LOG" 2>&1 || fail "cannot make the AES archives (see $LOG)"
fi
PW=$(cat "$FILES/password.txt")
make_sfx "$WORK/good.exe" "$FILES/aes256.zip"

# run EXE OUT: unattended, the password typed into its dialog.
run() {
  rm -rf "$2"
  start_sfx "$1" /auto "$(winpath "$2")"
  wait_window "$PW_DIALOG"
  wspy set "$PW_DIALOG" 402 "$PW" || fail "cannot fill the password field"
  wspy click "$PW_DIALOG" 1
}

run "$WORK/good.exe" "$WORK/good"
finish_sfx 120
sfxfile checktree "$FILES/plain.zip" "$WORK/good" >>"$LOG" || fail "the intact file unpacked wrong (see $LOG)"

sfxfile mismatch "$WORK/good.exe" "$WORK/bad.exe" localaes >>"$LOG" || fail "cannot change the local AES field"
run "$WORK/bad.exe" "$WORK/out"
expect_box "$INVALID" 1 "1"
keys_to "$CAPTION" Return
finish_sfx 60 2
[ -z "$(find "$WORK/out" -type f 2>/dev/null)" ] || fail "something was unpacked: $(cd "$WORK/out" && find . -type f | tr '\n' ' ')"
log "PASS"
