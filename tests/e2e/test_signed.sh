#!/usr/bin/env bash
# A signed self-extractor works: signed by mksfx --sign-* and signed afterwards with
# osslsigncode, both unpack byte-identically with /auto (the signature changes the optional
# header's checksum and certificate entry, which the self-check does not cover, and appends the
# certificate table behind the archive's end record, which the end-record check does not mind).
# Changed after signing, a file is refused: a byte of a member's data by that member's CRC-32
# (exit code 2, the member removed), a byte of the program by the self-check (exit code 3,
# nothing unpacked), and so is one with another archive behind its end record, appended or in a
# grown certificate table. The certificate is a throw-away one made by signed_files.sh; in the 32-bit
# guest, which has no osslsigncode, the files are the ones guest32/setup.sh made on the host.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

if [ -n "${E2E_IN_GUEST:-}" ]; then
  FILES=$E2E_STATE/guest32-signed
  [ -f "$FILES/byopt.exe" ] || fail "the host made no signed files for the guest ($FILES)"
else
  if ! command -v osslsigncode >/dev/null || ! command -v openssl >/dev/null; then
    [ "${CI:-}" = true ] && fail "osslsigncode or openssl is not installed (scripts/setup.sh installs them)"
    log "SKIP: osslsigncode or openssl is not installed (scripts/setup.sh installs them)"
    exit 77
  fi
  FILES=$WORK/files
  bash "$E2E_SRC/signed_files.sh" "$FILES" "$STUB" "$MKSFX" >>"$LOG" 2>&1 || fail "cannot make the signed files (see $LOG)"
fi
log "other ZIP tools on a signed file: $(paste -sd';' "$FILES/tools.txt")"

for f in byopt after; do
  rm -rf "$WORK/out-$f"
  start_sfx "$FILES/$f.exe" /auto "$(winpath "$WORK/out-$f")"
  finish_sfx 60
  sfxfile checktree "$FILES/tree.zip" "$WORK/out-$f" >>"$LOG" || fail "$f.exe unpacked wrong (see $LOG)"
  log "$f.exe: unpacked byte-identically"
done

# A member's byte changed after signing: its CRC-32 stops the run; the member is removed.
rm -rf "$WORK/out-data"
start_sfx "$FILES/data-changed.exe" /auto "$(winpath "$WORK/out-data")"
got=$(wspy box "$CAPTION" 20000) || fail "no message box for the changed member"
case $got in
  *"ZIP damaged: file "*"random.bin: Bad CRC "*) log "box: ${got#*$'\n'}" ;;
  *) fail "wrong box for the changed member: $got" ;;
esac
wspy click "$CAPTION" 1
finish_sfx 20 2
[ ! -e "$WORK/out-data/random.bin" ] || fail "the damaged member was left on disk"

# A byte of the program changed after signing: the self-check refuses the file.
rm -rf "$WORK/out-stub"
start_sfx "$FILES/stub-changed.exe" /auto "$(winpath "$WORK/out-stub")"
expect_box "Parvok Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error" 1 "1"
wspy click "$CAPTION" 1
finish_sfx 20 3
[ ! -e "$WORK/out-stub" ] || fail "a changed program unpacked something"
# Another archive behind the end record, appended or hidden in a certificate table grown to
# hold it (which the signature does not cover), is what other zip tools list: refused at start
# as damage (exit code 3), nothing unpacked.
log "$(cat "$FILES/grown.txt" 2>/dev/null)"
for f in appended grown; do
  grep -q other.txt "$FILES/$f.unzip.log" && log "unzip -l $f.exe lists the hidden other.txt"
  rm -rf "$WORK/out-$f"
  start_sfx "$FILES/$f.exe" /auto "$(winpath "$WORK/out-$f")"
  expect_box "Zip file is damaged, truncated, or has been changed since it was created.   If you downloaded this file, try downloading again." 1 "1"
  wspy click "$CAPTION" 1
  finish_sfx 20 3
  [ ! -e "$WORK/out-$f" ] || fail "$f.exe unpacked something"
done
log "PASS"
