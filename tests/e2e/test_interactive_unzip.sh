#!/usr/bin/env bash
# An interactive run, driven through the main dialog's controls with real keys: the caption names
# the program file, the folder typed into the folder field (106) is the one used, Return presses
# the default button Unzip (1), the outcome "<n> file(s) unzipped successfully" comes in a box
# and in the status line (109), and Close (2) ends the program with exit code 0.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

sfxfile maketree "$WORK/tree" 200000 || fail "cannot make the test tree"
(cd "$WORK/tree" && TZ=UTC zip -q -r -n .bin ../in.zip .) || fail "zip failed"
files=$(unzip -Z1 "$WORK/in.zip" | grep -vc '/$')
make_sfx "$WORK/My Setup.exe" "$WORK/in.zip" --folder 'C:\proposed'
DIALOG="Parvok Self-Extractor - My Setup.exe"
target=$(winpath "$WORK/typed target")

start_sfx "$WORK/My Setup.exe"
wait_window "$DIALOG"
[ "$(wspy text "$DIALOG" 106)" = 'C:\proposed' ] || fail "the folder field does not hold the stored folder"
[ "$(wspy text "$DIALOG" 1)" = "&Unzip" ] || fail "no Unzip button"
[ "$(wspy text "$DIALOG" 2)" = "&Close" ] || fail "no Close button"
wspy state "$DIALOG" 1 | grep -q 'enabled=1 .*default=1' || fail "Unzip is not the enabled default button"
wspy state "$DIALOG" 201 | grep -q 'visible=0' || fail "the meter shows before any unzip"

keys_to "$DIALOG" ctrl+a
type_to "$DIALOG" "$target"
got=$(wspy text "$DIALOG" 106)
[ "$got" = "$target" ] || fail "typed [$target], the field holds [$got]"
keys_to "$DIALOG" Return

expect_box "$files file(s) unzipped successfully" 0 "1"
[ "$(wspy text "$DIALOG" 109)" = "$files file(s) unzipped successfully" ] || fail "status line: $(wspy text "$DIALOG" 109)"
keys_to "$CAPTION" Return
wait_gone "$CAPTION"
# After an unzip, Close is the default button and Unzip is enabled again.
wspy state "$DIALOG" 2 | grep -q 'default=1' || fail "Close is not the default button after unzipping"
wspy state "$DIALOG" 1 | grep -q 'enabled=1' || fail "Unzip stays disabled"
sfxfile checktree "$WORK/in.zip" "$WORK/typed target" >>"$LOG" || fail "unpacked wrong (see $LOG)"

wspy click "$DIALOG" 2
finish_sfx
log "PASS"
