#!/usr/bin/env bash
# AES-encrypted archives: archives made now by 7z (-mem=AES256 and -mem=AES128, deflated, and
# AES-256 stored) and by mksfx -P itself (libzip's AES-256) unpack byte-identically with their
# times once the password is given in the password dialog. A wrong password is refused with
# "Incorrect password specified" before any file is created; one changed byte in a member's data
# is found by the authentication code ("ZIP damaged: ... its data are invalid ...") and the
# damaged file does not stay.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

PW_DIALOG="Parvok Self-Extractor - Password"
PW='Aes-secret 1'

sfxfile maketree "$WORK/tree" 300000 || fail "cannot make the test tree"
(cd "$WORK/tree" && TZ=UTC zip -q -r ../plain.zip .) || fail "zip failed"
(cd "$WORK/tree" && TZ=UTC 7z a -tzip -mem=AES256 "-p$PW" -bd ../aes256.zip . >>"$LOG") || fail "7z AES256 failed"
(cd "$WORK/tree" && TZ=UTC 7z a -tzip -mem=AES128 "-p$PW" -bd ../aes128.zip . >>"$LOG") || fail "7z AES128 failed"
(cd "$WORK/tree" && TZ=UTC 7z a -tzip -mx0 -mem=AES256 "-p$PW" -bd ../stored.zip . >>"$LOG") || fail "7z stored failed"
python3 - "$WORK/aes256.zip" "$WORK/aes128.zip" <<'EOF' || fail "7z did not write AES members of the strength asked"
import struct, sys, zipfile
for path, strength in zip(sys.argv[1:], (3, 1)):
    for info in zipfile.ZipFile(path).infolist():
        if info.is_dir() or info.compress_type != 99:
            continue
        extra = info.extra
        at = extra.find(b"\x01\x99\x07\x00")
        assert at >= 0 and extra[at + 8] == strength, (path, info.filename)
EOF

# give_password TEXT: the password goes into the dialog's field through the control, OK confirms.
give_password() {
  wait_window "$PW_DIALOG"
  wspy set "$PW_DIALOG" 402 "$1" || fail "cannot fill the password field"
  wspy click "$PW_DIALOG" 1
  wait_gone "$PW_DIALOG"
}

# maker  how the self-extractor is made
cases=(
  "aes256  zip"
  "aes128  zip"
  "stored  zip"
  "libzip  folder"
)
for c in "${cases[@]}"; do
  read -r maker how <<<"$c"
  log "$maker"
  if [ "$how" = folder ]; then
    TZ=UTC make_sfx "$WORK/$maker.exe" "$WORK/tree" -P "$PW"
    python3 - "$WORK/$maker.exe" <<'EOF' || fail "mksfx -P did not write AES-256 members"
import sys, zipfile
infos = [i for i in zipfile.ZipFile(sys.argv[1]).infolist() if not i.is_dir()]
assert infos and all(i.compress_type == 99 and b"\x01\x99\x07\x00" in i.extra for i in infos)
EOF
  else
    make_sfx "$WORK/$maker.exe" "$WORK/$maker.zip"
  fi
  rm -rf "$WORK/out-$maker"
  start_sfx "$WORK/$maker.exe" /auto "$(winpath "$WORK/out-$maker")"
  give_password "$PW"
  finish_sfx 120
  sfxfile checktree "$WORK/plain.zip" "$WORK/out-$maker" >>"$LOG" || fail "$maker unpacked wrong (see $LOG)"
done

log "a wrong password"
make_sfx "$WORK/wrong.exe" "$WORK/aes256.zip" --folder "$(winpath "$WORK/out-wrong")"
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
make_sfx "$WORK/changed.exe" "$WORK/stored.zip" --folder "$(winpath "$WORK/out-changed")"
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
