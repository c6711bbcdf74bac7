#!/usr/bin/env bash
# A self-extractor cut short inside its archive is refused at start: the end record is not where
# the configuration says. The box has the stop icon and OK alone; OK ends the program, with exit
# code 0 when it was started interactively and 3 under /auto, and nothing is unpacked.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

DAMAGED="Zip file is damaged, truncated, or has been changed since it was created.   If you downloaded this file, try downloading again."
mkdir -p "$WORK/tree"
# Enough incompressible data that the cut lies well behind the first page of the payload.
python3 -c 'import random,sys; sys.stdout.buffer.write(random.Random(7).randbytes(200000))' >"$WORK/tree/noise.bin"
printf 'text\n' >"$WORK/tree/a.txt"
(cd "$WORK/tree" && zip -q -r ../in.zip .) || fail "zip failed"
make_sfx "$WORK/full.exe" "$WORK/in.zip"
len=$(sfxfile truncate "$WORK/full.exe" "$WORK/cut.exe") || fail "cannot truncate"
log "cut $(stat -c %s "$WORK/full.exe") bytes to $len"

for args in "" "/auto $(winpath "$WORK/out")"; do
  log "arguments: [$args]"
  code=0
  [ -n "$args" ] && code=3
  # shellcheck disable=SC2086
  start_sfx "$WORK/cut.exe" $args
  expect_box "$DAMAGED" 1 "1"
  keys_to "$CAPTION" Return
  finish_sfx 20 "$code"
  [ ! -e "$WORK/out" ] || fail "a truncated file unpacked something"
done
log "PASS"
