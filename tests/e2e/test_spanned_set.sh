#!/usr/bin/env bash
# A self-extractor spanned over three disks, made by mksfx --span from an Info-ZIP archive
# (a stored member that runs across the disks, a deflated one and an encrypted one), started
# from removable drive A: whose disk the test swaps (wdrive.exe) while the prompt box is up.
# For both kinds of volume (.EXE: the program itself is disk 1's volume; .ZIP: SETUP.ZIP beside
# it): the files come out byte-identical with their times; "Please insert disk 2 in drive A:."
# (OK and Cancel, no icon) asks for each disk; a disk that is not of the set gets the
# missing-disk question (Abort, Retry, Ignore, question icon) and Retry goes on with the right
# one; a wrong disk of the set is asked for again; Cancel at a prompt ends the run with "Unzip
# Aborted" in the status line and no success reported: the member that ran across the disks is
# removed rather than left half-written, and the members after it are not written. A damaged
# local header signature on disk 3 stops the run with the invalid-header message (exit code 2).
. "$(dirname "$0")/lib.sh"
need_wine
need_stub
[ -f "$WDRIVE" ] || fail "wdrive.exe was not built ($WDRIVE)"

PW=secret
PW_DIALOG="Parvok Self-Extractor - Password"
DIALOG="Parvok Self-Extractor - SETUP.EXE"
mkdir -p "$WORK/tree/docs"
python3 -c "import random, sys; sys.stdout.buffer.write(random.Random(11).randbytes(140000))" >"$WORK/tree/big.bin"
seq 1 3000 >"$WORK/tree/docs/notes.txt"
printf 'the secret member\n' >"$WORK/tree/secret.txt"
touch -d '2024-05-06 07:08:10 UTC' "$WORK/tree/big.bin" "$WORK/tree/docs/notes.txt" "$WORK/tree/secret.txt"
( cd "$WORK/tree" &&
  TZ=UTC zip -q -0 ../in.zip big.bin && TZ=UTC zip -q ../in.zip docs/notes.txt &&
  TZ=UTC zip -q -P "$PW" ../in.zip secret.txt &&
  TZ=UTC zip -q ../plain.zip big.bin docs/notes.txt secret.txt ) || fail "zip failed"

# A disk that is not of the set.
mkdir -p "$WORK/data-disk"
printf 'DATA' >"$WORK/data-disk/.windows-label"

insert() { "$WINE" "$WDRIVE" a: "$1" removable >>"$LOG" 2>&1 || fail "wdrive could not insert $1"; }
cleanup_drive() { "$WINE" "$WDRIVE" a: x remove >>"$LOG" 2>&1; }
trap 'cleanup_drive; e2e_exit' EXIT

give_password() {
  wait_window "$PW_DIALOG"
  wspy set "$PW_DIALOG" 402 "$PW" || fail "cannot fill the password field"
  wspy click "$PW_DIALOG" 1
  wait_gone "$PW_DIALOG"
}
ask_disk() { printf 'Please insert disk %s in drive A:.' "$1"; }
missing_disk() {
  printf 'The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number %s.' "$1"
}

start_recorder
for variant in exe zip; do
  log "$variant volumes"
  SET=$WORK/set-$variant
  rm -rf "$SET" && mkdir -p "$SET"
  opt=
  [ $variant = zip ] && opt=--span-zip
  "$MKSFX" --stub "$STUB" --span 80k $opt -o "$SET/SETUP.EXE" "$WORK/in.zip" >>"$LOG" 2>&1 ||
    fail "mksfx --span failed (see $LOG)"
  [ -d "$SET/disk3" ] && [ ! -d "$SET/disk4" ] || fail "the set does not take three disks"
  [ "$(cat "$SET/disk2/.windows-label")" = "PKBACK# 002" ] || fail "disk 2's label"

  # The whole set, with a disk that is not of the set and a wrong disk of it on the way.
  rm -rf "$WORK/out"
  insert "$SET/disk1"
  start_sfx 'A:\SETUP.EXE' /auto "$(winpath "$WORK/out")"
  give_password
  expect_box "$(ask_disk 2)" 0 "1 2"
  insert "$WORK/data-disk"
  wspy click "$CAPTION" 1
  expect_box "$(missing_disk 2)" 1 "3 4 5"
  insert "$SET/disk2"
  wspy click "$CAPTION" 4
  expect_box "$(ask_disk 3)" 0 "1 2"
  insert "$SET/disk1"
  wspy click "$CAPTION" 1
  expect_box "$(ask_disk 3)" 0 "1 2"
  insert "$SET/disk3"
  wspy click "$CAPTION" 1
  finish_sfx 60
  sfxfile checktree "$WORK/plain.zip" "$WORK/out" >>"$LOG" || fail "$variant: the set unpacked wrong (see $LOG)"
  [ "$(last_text "$DIALOG" 109)" = "3 file(s) unzipped successfully" ] ||
    fail "$variant: the status line ended as [$(last_text "$DIALOG" 109)]"

  # Cancel at the request for disk 2: the member that runs across the disks cannot be
  # finished and is removed, the run says it was aborted, and nothing after it is written.
  rm -rf "$WORK/out"
  insert "$SET/disk1"
  start_sfx 'A:\SETUP.EXE' /auto "$(winpath "$WORK/out")"
  give_password
  expect_box "$(ask_disk 2)" 0 "1 2"
  wspy click "$CAPTION" 2
  finish_sfx 30 2
  [ "$(last_text "$DIALOG" 109)" = "Unzip Aborted" ] ||
    fail "$variant: after Cancel the status line ended as [$(last_text "$DIALOG" 109)]"
  grep -qF "unzipped successfully" <(grep -F "top=[$DIALOG] id=109" "$WORK/texts.log" | tail -1) &&
    fail "$variant: Cancel was reported as success"
  [ ! -e "$WORK/out/docs/notes.txt" ] && [ ! -e "$WORK/out/secret.txt" ] ||
    fail "$variant: members after the abandoned one were written"
  [ ! -e "$WORK/out/big.bin" ] || fail "$variant: the half-written big.bin was left behind"
  log "$variant: Cancel removed the half-written big.bin; status Unzip Aborted"

  # A local header signature damaged on disk 3 (PK 03 04 becomes PK 03 05): the invalid-header
  # message, exit code 2, big.bin (finished before it) stays, and nothing is reported as success.
  rm -rf "$SET-bad" "$WORK/out" && cp -r "$SET/disk3" "$SET-bad"
  python3 - "$SET-bad"/SETUP.* <<'PY' || fail "$variant: no local header on disk 3 to damage"
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(b"PK\x03\x04")
assert at >= 0
data[at + 3] = 0x05
open(sys.argv[1], "wb").write(data)
PY
  insert "$SET/disk1"
  start_sfx 'A:\SETUP.EXE' /auto "$(winpath "$WORK/out")"
  give_password
  expect_box "$(ask_disk 2)" 0 "1 2"
  insert "$SET/disk2"
  wspy click "$CAPTION" 1
  expect_box "$(ask_disk 3)" 0 "1 2"
  insert "$SET-bad"
  wspy click "$CAPTION" 1
  expect_box "Invalid ZIP header.  Possible cause: file transfer error." 1 "1"
  wspy click "$CAPTION" 1
  finish_sfx 30 2
  cmp -s "$WORK/tree/big.bin" "$WORK/out/big.bin" || fail "$variant: big.bin, finished before the damage, did not stay"
  [ ! -e "$WORK/out/docs/notes.txt" ] && [ ! -e "$WORK/out/secret.txt" ] ||
    fail "$variant: a member after the damage was written"
  log "$variant: a damaged signature on disk 3 is an invalid header"
done

# The hard cases mksfx makes only when told to: a volume that ends exactly on a refill boundary
# followed by an empty volume unpacks all the same; an encryption header cut by a volume's end
# is reported with its location code 14.
SET=$WORK/set-hard
rm -rf "$SET" && mkdir -p "$SET"
"$MKSFX" --stub "$STUB" --span 80k --span-zip --test-split-on-refill --test-empty-volume 3 \
  -o "$SET/SETUP.EXE" "$WORK/in.zip" >>"$LOG" 2>&1 || fail "mksfx --test-split-on-refill failed (see $LOG)"
[ -s "$SET/disk3/SETUP.ZIP" ] && fail "disk 3's volume is not empty"
rm -rf "$WORK/out"
insert "$SET/disk1"
start_sfx 'A:\SETUP.EXE' /auto "$(winpath "$WORK/out")"
give_password
for k in 2 3 4; do
  [ -d "$SET/disk$k" ] || break
  expect_box "$(ask_disk $k)" 0 "1 2"
  insert "$SET/disk$k"
  wspy click "$CAPTION" 1
done
finish_sfx 60
sfxfile checktree "$WORK/plain.zip" "$WORK/out" >>"$LOG" || fail "refill boundary and empty volume: unpacked wrong"

rm -rf "$SET" && mkdir -p "$SET"
"$MKSFX" --stub "$STUB" --span 80k --test-split-in-encryption-header \
  -o "$SET/SETUP.EXE" "$WORK/in.zip" >>"$LOG" 2>&1 || fail "mksfx --test-split-in-encryption-header failed"
rm -rf "$WORK/out"
insert "$SET/disk1"
start_sfx 'A:\SETUP.EXE' /auto "$(winpath "$WORK/out")"
give_password
k=2
while :; do
  got=$(wspy box "$CAPTION" 20000) || fail "no message box after disk $((k - 1))"
  case $got in
    *"$(ask_disk $k)"*) insert "$SET/disk$k"; wspy click "$CAPTION" 1; k=$((k + 1)) ;;
    *) break ;;
  esac
done
expect_box 'Error reading A:\SETUP.EXE.  Possible cause: bad disk or file transfer error. <14>' 1 "1"
wspy click "$CAPTION" 1
finish_sfx 30 2
log "PASS"
