#!/usr/bin/env bash
# Names stored in the code page (plain ASCII) go through the wide calls in the \\?\ form on NT,
# beyond the 260 characters of the code-page calls: a name of 200 characters and a deep tree,
# under a target folder as long as a user's temporary folder, come out byte-identically
# (before, the run stopped with "The output path for ... is too long").
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

mkdir -p "$WORK/tree"
long=$(printf 'n%.0s' $(seq 1 196)).txt
printf 'two hundred\n' >"$WORK/tree/$long"
deep=$WORK/tree
for i in $(seq 1 10); do deep=$deep/folder-of-level-$i; done
mkdir -p "$deep"
printf 'deep\n' >"$deep/leaf.txt"
(cd "$WORK/tree" && zip -q -r ../in.zip .) || fail "zip failed"
make_sfx "$WORK/long.exe" "$WORK/in.zip"

# A folder like C:\Users\<name>\AppData\Local\Temp\<program's folder>: some 90 characters.
target=$WORK/Users/Somebody-With-A-Long-Name/AppData/Local/Temp/Setup-of-a-program-1.2.3
rm -rf "$WORK/Users"
start_sfx "$WORK/long.exe" /auto "$(winpath "$target")"
finish_sfx 60
log "longest path: $(( $(winpath "$target" | wc -c) + ${#deep} - ${#WORK} - 5 )) characters"
sfxfile checktree "$WORK/in.zip" "$target" >>"$LOG" || fail "the tree did not come out as stored (see $LOG)"
log "PASS"
