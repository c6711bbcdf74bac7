#!/usr/bin/env bash
# Members that Windows would write as something else than their names are skipped like device
# names: the superscript port numbers COM¹ COM² LPT³ (with or without an extension, stored in
# UTF-8), which Windows takes for devices, and names whose part ends in a dot or a blank ("x.",
# "dé /f.txt"), which Windows drops (x. would be written as x). Each is named in a box
# (exclamation icon, OK) and passed over, the others come out, and the unattended run ends with
# exit code 4. mksfx refuses such names, so the archive is built with look-alike names of the
# same length that are renamed in place (local and central names, and the UTF-8 flag, together).
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

mkdir -p "$WORK/tree/dQQQ" "$WORK/tree/sub"
printf 'first\n' >"$WORK/tree/first.txt"
for f in QQQQQ QQQQQ.txt sub/RRRRR.log x_ dQQQ/f.txt; do printf 'lost\n' >"$WORK/tree/$f"; done
printf 'x\n' >"$WORK/tree/x"
printf 'last\n' >"$WORK/tree/last.txt"
(cd "$WORK/tree" && zip -q ../in.zip first.txt QQQQQ QQQQQ.txt sub/RRRRR.log x x_ dQQQ/f.txt last.txt) || fail "zip failed"
make_sfx "$WORK/look-alike.exe" "$WORK/in.zip"
python3 - "$WORK/look-alike.exe" "$WORK/unwritable.exe" <<'PY' || fail "cannot rename the members"
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
renames = [(b"QQQQQ.txt", "COM\u00b2.txt"), (b"QQQQQ", "COM\u00b9"), (b"sub/RRRRR.log", "sub/LPT\u00b3.log"),
           (b"x_", "x."), (b"dQQQ/f.txt", "d\u00e9 /f.txt")]
for signature, name_at in ((b"PK\x03\x04", 30), (b"PK\x01\x02", 46)):
    at = data.find(signature)
    while at >= 0:
        length = struct.unpack_from("<H", data, at + name_at - (4 if signature == b"PK\x03\x04" else 18))[0]
        name = bytes(data[at + name_at:at + name_at + length])
        for old, new in renames:
            if name == old:
                encoded = new.encode("utf-8")
                assert len(encoded) == len(old), new
                data[at + name_at:at + name_at + length] = encoded
                flags_at = at + (6 if signature == b"PK\x03\x04" else 8)
                struct.pack_into("<H", data, flags_at, struct.unpack_from("<H", data, flags_at)[0] | 0x0800)
        at = data.find(signature, at + 4)
open(sys.argv[2], "wb").write(bytes(data))
PY

rm -rf "$WORK/out"
start_sfx "$WORK/unwritable.exe" /auto "$(winpath "$WORK/out")"
for want in device device device dot dot; do
  got=$(wspy box "$CAPTION" $(( E2E_WAIT * 1000 ))) || fail "no box for the next unwritable name ($want)"
  case $want:$got in
    device:*"is the name of a Windows device, not of a file;"*) ;;
    dot:*"has a name part that ends in a dot or a blank, which Windows drops;"*) ;;
    *) fail "wrong box, expected the $want message: ${got#*$'\n'}" ;;
  esac
  log "box: ${got#*$'\n'}"
  wspy click "$CAPTION" 1
done
finish_sfx 30 4
[ "$(cat "$WORK/out/first.txt")" = first ] || fail "first.txt did not come out"
[ "$(cat "$WORK/out/last.txt")" = last ] || fail "last.txt did not come out"
[ "$(cat "$WORK/out/x")" = x ] || fail "x was changed"
left=$(cd "$WORK/out" && find . -mindepth 1 | sort | paste -sd' ')
[ "$left" = "./first.txt ./last.txt ./x" ] || fail "unwritable members were written: $left"
log "PASS"
