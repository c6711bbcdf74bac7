#!/usr/bin/env bash
# Every self-extractor mksfx writes with the real stub is still a ZIP archive to other tools:
# Info-ZIP unzip -t, 7z t and Python's zipfile all test it clean, for archives made by zip,
# 7z and Python's zipfile, with and without texts. No Wine needed.
. "$(dirname "$0")/lib.sh"
need_stub

sfxfile maketree "$WORK/tree" 1000000 || fail "cannot make the test tree"
(cd "$WORK/tree" && TZ=UTC zip -q -r -n .bin ../zip.zip .) || fail "zip failed"
(cd "$WORK/tree" && TZ=UTC 7z a -tzip -bd ../7z.zip . >>"$LOG") || fail "7z failed"
TZ=UTC sfxfile pyzip "$WORK/tree" "$WORK/py.zip" || fail "zipfile failed"

for maker in zip 7z py; do
  for opts in "" "--info=info --folder=C:\\target --title=Title"; do
    exe=$WORK/$maker.exe
    # shellcheck disable=SC2086
    make_sfx "$exe" "$WORK/$maker.zip" $opts
    unzip -tq "$exe" >>"$LOG" 2>&1 || fail "unzip -t rejects the sfx of $maker.zip [$opts]"
    # 7z takes the file for a PE image unless told to read it as ZIP.
    7z t -tzip "$exe" >"$WORK/7z.out" 2>&1 || fail "7z t rejects the sfx of $maker.zip [$opts]"
    cat "$WORK/7z.out" >>"$LOG"
    grep -q '^Everything is Ok' "$WORK/7z.out" || fail "7z t finds errors in the sfx of $maker.zip [$opts]"
    [ "$(sed -n 's/^Files: //p' "$WORK/7z.out")" = "$(unzip -Z1 "$WORK/$maker.zip" | grep -vc '/$')" ] ||
      fail "7z t tested another number of files in the sfx of $maker.zip"
    sfxfile testzip "$exe" >>"$LOG" 2>&1 || fail "zipfile rejects the sfx of $maker.zip [$opts]"
    # The members listed are the archive's own, in the same order.
    diff <(unzip -Z1 "$WORK/$maker.zip") <(unzip -Z1 "$exe") >>"$LOG" || fail "member list differs for $maker.zip"
    log "$maker.zip [$opts]: unzip, 7z and zipfile accept it"
  done
done
log "PASS"
