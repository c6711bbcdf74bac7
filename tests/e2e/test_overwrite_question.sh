#!/usr/bin/env bash
# An existing file makes the extractor ask "File <path> already exists.  Overwrite file?" with
# Yes, No and Cancel and no icon: No keeps the old file and goes on, Yes replaces it, Cancel ends
# the extraction there (later members are not written) and the unattended program ends with exit
# code 1.
# With the overwrite box ticked nothing is asked and every file is replaced.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

mkdir -p "$WORK/tree/sub"
printf 'first new\n' >"$WORK/tree/first.txt"
printf 'second new\n' >"$WORK/tree/sub/second.txt"
printf 'third new\n' >"$WORK/tree/third.txt"
(cd "$WORK/tree" && zip -q ../in.zip first.txt sub/second.txt third.txt) || fail "zip failed"
make_sfx "$WORK/ow.exe" "$WORK/in.zip"
make_sfx "$WORK/ow-ticked.exe" "$WORK/in.zip" --overwrite

# prepare OUT: old versions of sub/second.txt and third.txt
prepare() {
  rm -rf "$WORK/out"
  mkdir -p "$WORK/out/sub"
  printf 'second old\n' >"$WORK/out/sub/second.txt"
  printf 'third old\n' >"$WORK/out/third.txt"
}
question() { printf 'File %s already exists.  Overwrite file?' "$(winpath "$WORK/out/$1")"; }
content() { cat "$WORK/out/$1" 2>/dev/null || echo "(missing)"; }

DIALOG="Parvok Self-Extractor - ow.exe"
start_recorder

# answer  button  second.txt  third.txt  exit code  last status line (afterwards)
cases=(
  "No     7       old         old        0          1 file(s) unzipped successfully"
  "Yes    6       new         new        0          3 file(s) unzipped successfully"
  "Cancel 2       old         old        1          Unzip Aborted"
)
for c in "${cases[@]}"; do
  read -r answer button second third code status <<<"$c"
  log "answer $answer"
  prepare
  start_sfx "$WORK/ow.exe" /auto "$(winpath "$WORK/out")"
  expect_box "$(question 'sub\second.txt')" 0 "6 7 2"
  wspy click "$CAPTION" "$button"
  if [ "$answer" != Cancel ]; then
    expect_box "$(question 'third.txt')" 0 "6 7 2"
    wspy click "$CAPTION" "$button"
  fi
  finish_sfx 20 "$code"
  [ "$(content first.txt)" = "first new" ] || fail "$answer: first.txt is [$(content first.txt)]"
  [ "$(content sub/second.txt)" = "second $second" ] || fail "$answer: second.txt is [$(content sub/second.txt)]"
  [ "$(content third.txt)" = "third $third" ] || fail "$answer: third.txt is [$(content third.txt)]"
  [ "$(last_text "$DIALOG" 109)" = "$status" ] || fail "$answer: the status line ended as [$(last_text "$DIALOG" 109)]"
done

log "overwrite box ticked"
prepare
start_sfx "$WORK/ow-ticked.exe" /auto "$(winpath "$WORK/out")"
finish_sfx
[ "$(content sub/second.txt)$(content third.txt)" = "second newthird new" ] || fail "ticked: files not replaced"
log "PASS"
