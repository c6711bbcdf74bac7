#!/usr/bin/env bash
# Members named like Windows devices (NUL, a nul.txt in a folder, COM1.log, CON) are not written:
# each is named in a box (exclamation icon, OK) and passed over, the other members come out, and
# the unattended run ends with exit code 4 (members skipped for their names). mksfx refuses such
# names, so the archive is built with look-alike names that are then renamed in place (the
# archive part is not self-checked; local and central names change together).
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

mkdir -p "$WORK/tree/sub"
printf 'first\n' >"$WORK/tree/first.txt"
printf 'lost\n' >"$WORK/tree/sub/qqq.txt"
printf 'lost\n' >"$WORK/tree/QQQ9.log"
printf 'lost\n' >"$WORK/tree/QQQ"
printf 'last\n' >"$WORK/tree/last.txt"
(cd "$WORK/tree" && zip -q -r ../in.zip first.txt sub/qqq.txt QQQ9.log QQQ last.txt) || fail "zip failed"
make_sfx "$WORK/look-alike.exe" "$WORK/in.zip"
python3 - "$WORK/look-alike.exe" "$WORK/devices.exe" <<'PY' || fail "cannot rename the members"
import sys
data = open(sys.argv[1], "rb").read()
for old, new in ((b"sub/qqq.txt", b"sub/nul.txt"), (b"QQQ9.log", b"COM1.log"), (b"QQQ", b"CON")):
    assert data.count(old) == 2, old           # the local and the central name
    data = data.replace(old, new)
open(sys.argv[2], "wb").write(data)
PY

rm -rf "$WORK/out"
start_sfx "$WORK/devices.exe" /auto "$(winpath "$WORK/out")"
for name in 'sub/nul.txt' 'COM1.log' 'CON'; do
  expect_box "$name is the name of a Windows device, not of a file;"$'\n'"the member is skipped." 1 "1"
  wspy click "$CAPTION" 1
done
finish_sfx 30 4
[ "$(cat "$WORK/out/first.txt")" = first ] || fail "first.txt did not come out"
[ "$(cat "$WORK/out/last.txt")" = last ] || fail "last.txt did not come out"
[ ! -e "$WORK/out/sub" ] && [ ! -e "$WORK/out/COM1.log" ] && [ ! -e "$WORK/out/CON" ] ||
  fail "a device-named member was written as a file"
log "PASS"
