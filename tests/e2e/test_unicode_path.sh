#!/usr/bin/env bash
# A member whose name Info-ZIP or a Windows archiver stored in a Unicode Path extra field
# (0x7075: version 1, the CRC-32 of the header's name, the name in UTF-8) instead of setting
# bit 11 comes out under that name, as unzip, 7z and bsdtar write it: header "payload.dll" with a
# field naming "readme.txt" gives readme.txt, "resume.txt" with one naming "résumé.txt" gives
# résumé.txt; a stale field (its CRC-32 is another name's) leaves the header's name. The archive
# is made by Python's zipfile with the fields given by hand (the Info-ZIP zip here writes none
# on a UTF-8 system).
#   1. mksfx moves the names into the headers (UTF-8, bit 11) and drops the fields: the program
#      writes the names, and Python's zipfile, which does not read the field, lists them too.
#   2. The program reads the field itself: the same archive built with the fields under an ID
#      that mksfx passes through unread (0xCAFE), which this test then turns into 0x7075 in the
#      finished file (outside the self-checked stretch). mksfx verify lists the names written.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

# make_zip OUT.zip ID: the archive, its name fields under extra field ID.
make_zip() {
  python3 - "$1" "$2" <<'EOF' || fail "cannot make $1"
import struct, sys, zipfile, zlib
out, field_id = sys.argv[1], int(sys.argv[2], 0)
members = [  # header name, name in the field (None: no field), CRC-32 taken of, content
    ("payload.dll", "readme.txt", "payload.dll", b"read me\n"),
    ("resume.txt", "r\u00e9sum\u00e9.txt", "resume.txt", b"cv\n" * 500),
    ("stale.txt", "other.txt", "not stale.txt", b"stale\n"),
    ("plain.txt", None, None, b"plain\n"),
]
with zipfile.ZipFile(out, "w") as z:
    for header, name, crc_of, data in members:
        info = zipfile.ZipInfo(header, date_time=(2024, 7, 14, 13, 45, 30))
        info.compress_type = zipfile.ZIP_DEFLATED
        if name is not None:
            body = b"\x01" + struct.pack("<I", zlib.crc32(crc_of.encode())) + name.encode("utf-8")
            info.extra = struct.pack("<HH", field_id, len(body)) + body
        z.writestr(info, data)
EOF
}

# check_tree DIR: the names the program must write, with their contents.
check_tree() {
  local out=$1
  [ "$(cat "$out/readme.txt" 2>/dev/null)" = "read me" ] || fail "readme.txt missing in $out: $(ls "$out" | tr '\n' ' ')"
  [ -f "$out/résumé.txt" ] && [ "$(wc -l <"$out/résumé.txt")" = 500 ] || fail "résumé.txt missing in $out"
  [ "$(cat "$out/stale.txt" 2>/dev/null)" = "stale" ] || fail "stale.txt missing in $out"
  [ "$(cat "$out/plain.txt" 2>/dev/null)" = "plain" ] || fail "plain.txt missing in $out"
  [ "$(ls "$out" | wc -l)" = 4 ] || fail "other names than expected in $out: $(ls "$out" | tr '\n' ' ')"
}

log "case: mksfx converts the fields"
make_zip "$WORK/fields.zip" 0x7075
make_sfx "$WORK/converted.exe" "$WORK/fields.zip"
grep -q "2 name(s) taken from a Unicode Path field" "$LOG" || fail "mksfx did not report the names it took"
python3 - "$WORK/converted.exe" <<'EOF' >>"$LOG" || fail "Python's zipfile lists other names than the program writes"
import sys, zipfile
names = sorted(zipfile.ZipFile(sys.argv[1]).namelist())
print(names)
assert names == sorted(["readme.txt", "r\u00e9sum\u00e9.txt", "stale.txt", "plain.txt"]), names
EOF
start_sfx "$WORK/converted.exe" /auto "$(winpath "$WORK/out1")"
finish_sfx
check_tree "$WORK/out1"

log "case: the program reads the fields"
make_zip "$WORK/hidden.zip" 0xCAFE
make_sfx "$WORK/kept.exe" "$WORK/hidden.zip"
python3 - "$WORK/kept.exe" <<'EOF' >>"$LOG" || fail "cannot turn the fields into Unicode Path fields"
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
count = 0
at = data.find(b"\xfe\xca")
while at >= 0:
    # a field of ours: its size, then version 1 (the names are short)
    if data[at + 3] == 0 and data[at + 4] == 1:
        data[at:at + 2] = b"\x75\x70"
        count += 1
    at = data.find(b"\xfe\xca", at + 2)
assert count == 6, count  # three members, local and central
open(path, "wb").write(data)
print("fields turned:", count)
EOF
"$MKSFX" verify "$WORK/kept.exe" >"$WORK/verify.txt" 2>&1 || fail "mksfx verify failed: $(cat "$WORK/verify.txt")"
grep -q '"readme.txt"' "$WORK/verify.txt" && ! grep -q 'payload.dll' "$WORK/verify.txt" ||
  fail "verify does not list the name written: $(cat "$WORK/verify.txt")"
start_sfx "$WORK/kept.exe" /auto "$(winpath "$WORK/out2")"
finish_sfx
check_tree "$WORK/out2"

log "PASS"
