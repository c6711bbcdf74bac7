#!/usr/bin/env bash
# One changed byte inside the self-checked stretch (stub and text block) is reported at start as
# a corrupt header, in a box with the stop icon and OK alone; OK ends the unattended program with exit code 3
# and nothing is unpacked. The same file with its byte intact starts normally (control case).
# mksfx's default (--crc-after-headers) starts the check behind the headers, where the file's own
# optional header ends (PE32 and PE32+ differ by 16 bytes): its first byte counts, the byte before
# does not; --crc-from-start checks from the file's first byte.
# The resource section (manifest, version information, icon) lies inside the stretch, whether
# it is the stub's own or one mksfx rebuilt for a version or an icon.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

HEADER_CORRUPT="Parvok Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
mkdir -p "$WORK/tree"
printf 'content\n' >"$WORK/tree/a.txt"
(cd "$WORK/tree" && zip -q -r ../in.zip .) || fail "zip failed"
sfxfile makeicon "$WORK/icon.ico" || fail "cannot write an icon"

# flags                   place         where the changed byte lies
cases=(
  "--crc-from-start       dosstub"      # the DOS program, checked from offset 0
  "--info=x               padding"      # the zero fill at the end of the code section
  "--info=some-info-text  textblock"    # the information text in the text block
  "--crc-after-headers    padding"      # the check that starts behind the optional header
  "--crc-after-headers    headersend"   # its first byte
  "--crc-after-headers    headerstail"  # the byte before it: not checked, the file unpacks
  "--crc-after-headers    resources"    # the stub's own version information
  "--version=2.5          resources"    # the version information mksfx rebuilt
  "--icon=$WORK/icon.ico  resources"    # the resources rebuilt for another icon
)
for c in "${cases[@]}"; do
  read -r flags place <<<"$c"
  log "case: $flags, byte in $place"
  make_sfx "$WORK/good.exe" "$WORK/in.zip" "$flags"
  sfxfile corrupt "$WORK/good.exe" "$WORK/bad.exe" "$place" >>"$LOG" || fail "cannot corrupt $place"
  rm -rf "$WORK/out"
  start_sfx "$WORK/bad.exe" /auto "$(winpath "$WORK/out")"
  if [ "$place" = headerstail ]; then
    finish_sfx
    cmp -s "$WORK/tree/a.txt" "$WORK/out/a.txt" || fail "a byte before the checked stretch stopped the unpack"
    continue
  fi
  expect_box "$HEADER_CORRUPT" 1 "1"
  wspy click "$CAPTION" 1
  finish_sfx 20 3                       # unattended, and nothing unpacked
  [ ! -e "$WORK/out" ] || fail "a corrupt file unpacked something"
done

# Control: the intact file unpacks unattended.
rm -rf "$WORK/out"
start_sfx "$WORK/good.exe" /auto "$(winpath "$WORK/out")"
finish_sfx
cmp -s "$WORK/tree/a.txt" "$WORK/out/a.txt" || fail "the intact file did not unpack"
log "PASS"
