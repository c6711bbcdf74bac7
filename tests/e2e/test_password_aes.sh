#!/usr/bin/env bash
# AES-encrypted archives: archives made by 7z (-mem=AES256 and -mem=AES128, deflated, and
# AES-256 stored) and by mksfx -P itself (libzip's AES-256), all by aes_archives.sh, unpack
# byte-identically with their times once the password is given in the password dialog. A wrong password is refused with
# "Incorrect password specified" before any file is created; one changed byte in a member's data
# is found by the authentication code ("ZIP damaged: ... its data are invalid ...") and the
# damaged file does not stay.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

PW_DIALOG="Parvok Self-Extractor - Password"

# The archives are made on a real processor (aes_archives.sh says why): in the 32-bit guest they
# are the ones guest32/setup.sh made on the host.
if [ -n "${E2E_IN_GUEST:-}" ]; then
  FILES=$E2E_STATE/guest32-aes
  [ -f "$FILES/libzip.exe" ] || fail "the host made no AES archives for the guest ($FILES)"
else
  FILES=$WORK/files
  bash "$E2E_SRC/aes_archives.sh" "$FILES" "$STUB" "$MKSFX" >>"$LOG" 2>&1 || fail "cannot make the AES archives (see $LOG)"
fi
PW=$(cat "$FILES/password.txt")

# give_password TEXT: the password goes into the dialog's field through the control, OK confirms.
give_password() {
  wait_window "$PW_DIALOG"
  wspy set "$PW_DIALOG" 402 "$1" || fail "cannot fill the password field"
  wspy click "$PW_DIALOG" 1
  wait_gone "$PW_DIALOG"
}

# 7z's archives become self-extractors here; mksfx -P made libzip.exe itself.
for maker in aes256 aes128 stored libzip; do
  log "$maker"
  exe=$FILES/libzip.exe
  if [ "$maker" != libzip ]; then
    exe=$WORK/$maker.exe
    make_sfx "$exe" "$FILES/$maker.zip"
  fi
  rm -rf "$WORK/out-$maker"
  start_sfx "$exe" /auto "$(winpath "$WORK/out-$maker")"
  give_password "$PW"
  finish_sfx 120
  sfxfile checktree "$FILES/plain.zip" "$WORK/out-$maker" >>"$LOG" || fail "$maker unpacked wrong (see $LOG)"
done

log "a wrong password"
make_sfx "$WORK/wrong.exe" "$FILES/aes256.zip" --folder "$(winpath "$WORK/out-wrong")"
DIALOG="Parvok Self-Extractor - wrong.exe"
rm -rf "$WORK/out-wrong"
start_sfx "$WORK/wrong.exe"
wait_window "$DIALOG"
wspy click "$DIALOG" 1
give_password "not the password"
expect_box "Incorrect password specified" 1 "1"
wspy click "$CAPTION" 1
finish_sfx 60
files=$(find "$WORK/out-wrong" -type f 2>/dev/null | wc -l)
[ "$files" = 0 ] || fail "a wrong password left $files file(s): $(find "$WORK/out-wrong" -type f)"

log "a changed byte in a member's data"
make_sfx "$WORK/changed.exe" "$FILES/stored.zip" --folder "$(winpath "$WORK/out-changed")"
member=$(python3 - "$WORK/changed.exe" <<'EOF'
import struct, sys, zipfile
path = sys.argv[1]
info = zipfile.ZipFile(path).getinfo("data/blob.bin")
with open(path, "r+b") as f:
    f.seek(info.header_offset + 26)
    name_length, extra_length = struct.unpack("<HH", f.read(4))
    # Past the 16-byte salt and the verifier, in the middle of the cipher text.
    at = info.header_offset + 30 + name_length + extra_length + 18 + 30000
    f.seek(at)
    byte = f.read(1)[0]
    f.seek(at)
    f.write(bytes([byte ^ 0x04]))
print(info.filename)
EOF
) || fail "cannot change a byte of the member"
DIALOG="Parvok Self-Extractor - changed.exe"
rm -rf "$WORK/out-changed"
start_sfx "$WORK/changed.exe"
wait_window "$DIALOG"
wspy click "$DIALOG" 1
give_password "$PW"
expect_box "ZIP damaged: file $(winpath "$WORK/out-changed")\\data\\blob.bin: its data are invalid or end too early.  Possible cause: file transfer error." 1 "1"
wspy click "$CAPTION" 1
finish_sfx 60
[ ! -e "$WORK/out-changed/$member" ] || fail "the damaged member stayed on disk"
log "PASS"
