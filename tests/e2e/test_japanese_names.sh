#!/usr/bin/env bash
# On a Japanese system (ANSI code page 932, which Wine takes from LANG=ja_JP.UTF-8) member names
# whose characters have the byte 0x5C ('\') as their second byte (表 予 十 構 能 ソ) come out
# exactly, as files and as folders, whether the archive stores them in UTF-8 or in code page
# 932 itself: no folder or file is named with half a character, nothing is refused, and the
# unattended run ends with exit code 0. The locale is compiled by the build into E2E_STATE
# (tests/e2e/CMakeLists.txt); Wine sees the names as Unicode and writes them in UTF-8 here.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

locales=$E2E_STATE/locale
[ -f "$locales/ja_JP.UTF-8/LC_CTYPE" ] ||
  { log "SKIP: no compiled ja_JP.UTF-8 locale in $locales (localedef or Debian's locales missing at build time)"; exit 77; }
# (bash itself cannot take that locale and says so: its own complaint goes to the log)
japanese() { LOCPATH=$locales LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 "$@"; } 2>>"$LOG"
# Wine sets the user's locale from LANG at each start: 0411 is Japanese.
japanese "$WINE" reg query 'HKCU\Control Panel\International' /v Locale 2>>"$LOG" | tr -d '\r' |
  grep -aq '00000411' || fail "Wine did not take the Japanese locale (LANG=ja_JP.UTF-8, LOCPATH=$locales)"

# Names in UTF-8, from Python's zipfile (an empty folder too).
mkdir -p "$WORK/tree/予" "$WORK/tree/構/能" "$WORK/tree/表予"
printf 'one\n' >"$WORK/tree/表.txt"
printf 'two\n' >"$WORK/tree/予/十.txt"
printf 'three\n' >"$WORK/tree/構/能/ソ"
TZ=UTC sfxfile pyzip "$WORK/tree" "$WORK/utf8.zip" || fail "zipfile failed"
make_sfx "$WORK/utf8.exe" "$WORK/utf8.zip"

# Names in code page 932: no tool writes them any more, so look-alike ASCII names of the same
# length are renamed in place (the archive part is not self-checked; local and central names
# change together).
mkdir -p "$WORK/plain/KK"
printf 'four\n' >"$WORK/plain/HH.txt"
printf 'five\n' >"$WORK/plain/KK/NN"
(cd "$WORK/plain" && zip -q ../plain.zip HH.txt KK/NN) || fail "zip failed"
make_sfx "$WORK/look-alike.exe" "$WORK/plain.zip"
python3 - "$WORK/look-alike.exe" "$WORK/cp932.exe" <<'PY' || fail "cannot rename the members"
import sys
data = open(sys.argv[1], "rb").read()
for old, new in ((b"HH.txt", "表.txt"), (b"KK/NN", "構/能")):
    assert data.count(old) == 2, old           # the local and the central name
    data = data.replace(old, new.encode("cp932"))
open(sys.argv[2], "wb").write(data)
PY

rm -rf "$WORK/out-utf8" "$WORK/out-cp932"
japanese start_sfx "$WORK/utf8.exe" /auto "$(winpath "$WORK/out-utf8")"
finish_sfx 60
sfxfile checktree "$WORK/utf8.zip" "$WORK/out-utf8" >>"$LOG" || fail "the UTF-8 names came out wrong (see $LOG)"

japanese start_sfx "$WORK/cp932.exe" /auto "$(winpath "$WORK/out-cp932")"
finish_sfx 60
[ "$(cat "$WORK/out-cp932/表.txt")" = four ] || fail "表.txt did not come out"
[ "$(cat "$WORK/out-cp932/構/能")" = five ] || fail "構/能 did not come out"
[ "$(cd "$WORK/out-cp932" && find . | LC_ALL=C sort | tr '\n' ' ')" = ". ./構 ./構/能 ./表.txt " ] ||
  fail "unexpected files: $(cd "$WORK/out-cp932" && find . | tr '\n' ' ')"
log "PASS"
