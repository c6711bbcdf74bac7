#!/usr/bin/env bash
# What every other zip tool lists is what the self-extractor unpacks: a file whose local header
# and central directory entry disagree (another name, another time) is refused before anything
# is written, with the invalid-header box; under /auto the program then ends with exit code 2.
# The same file with its byte intact unpacks (control case).
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

INVALID="Invalid ZIP header.  Possible cause: file transfer error."
mkdir -p "$WORK/tree/docs"
printf 'alpha\n' >"$WORK/tree/a.txt"
printf 'beta\n' >"$WORK/tree/docs/b.txt"
(cd "$WORK/tree" && zip -q -r ../in.zip a.txt docs) || fail "zip failed"
make_sfx "$WORK/good.exe" "$WORK/in.zip"

start_sfx "$WORK/good.exe" /auto "$(winpath "$WORK/good")"
finish_sfx
cmp -s "$WORK/tree/docs/b.txt" "$WORK/good/docs/b.txt" || fail "the intact file did not unpack"

for place in localname localtime centralname; do
  log "case: $place"
  sfxfile mismatch "$WORK/good.exe" "$WORK/bad.exe" "$place" >>"$LOG" || fail "cannot change $place"
  rm -rf "$WORK/out"
  start_sfx "$WORK/bad.exe" /auto "$(winpath "$WORK/out")"
  expect_box "$INVALID" 1 "1"
  keys_to "$CAPTION" Return
  finish_sfx 20 2
  [ ! -e "$WORK/out" ] || fail "$place: something was unpacked: $(cd "$WORK/out" && find . | tr '\n' ' ')"
done
log "PASS"
