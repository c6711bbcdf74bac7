#!/usr/bin/env bash
# A click into the main dialog during a long extraction asks "Abort unzip operation?" (Yes and No,
# question icon), and so does a request to close it. No lets the extraction go on; Yes abandons
# it: the status line reads "Unzip Aborted", the dialog closes, the file being written is
# removed, the member finished before it stays, and the exit code is 0.
# Also keeps a screenshot of the main dialog with the meter showing: <build>/e2e/artifacts/main_dialog_meter.png
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

# A long archive (long_zip): where the program runs at full speed (no E2E_TIME_SCALE) two
# members of zeros, since one was nearly done by the last question there (the real program in
# the emulated guest was through 192 MB of one before this test's clicks); then one more
# member, which an abandoned extraction never reaches.
BIG=$((2047 * 1024 * 1024))  # each member of zeros, as long_zip writes it
ZEROS=2
[ "${E2E_TIME_SCALE:-1}" = 1 ] || ZEROS=1
long_zip "$WORK/in.zip" "$ZEROS" after
make_sfx "$WORK/long.exe" "$WORK/in.zip" --folder "$(winpath "$WORK/out")"
DIALOG="Parvok Self-Extractor - long.exe"
# The bytes of zeros written so far, over both members, as a whole number (mawk prints a sum
# past 2^31 in exponent form, which the comparisons below cannot read).
written() { stat -c %s "$WORK"/out/zeros*.dat 2>/dev/null | awk '{ t += $1 } END { printf "%.0f\n", t }'; }
ASK="Abort unzip operation?"

# The status line's last text is written just before the dialog closes: record it.
start_recorder
start_sfx "$WORK/long.exe"
wait_window "$DIALOG"
wspy click "$DIALOG" 1
wspy waitshown "$DIALOG" 201 20000 || fail "the meter did not show during a long extraction"
# Let the meter's bar grow a little (its position query, MTR_GETPOS 0x403) before the picture.
for _ in $(seq 100); do
  pos=$(wspy send "$DIALOG" 201 0x403) || fail "the meter does not answer its position query"
  [ "$pos" -ge 3 ] && break
done
[ "$pos" -ge 3 ] || fail "the meter stays at $pos%"
read -r x y w h <<<"$(wspy rect "$DIALOG")"
import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$E2E_ART/main_dialog_meter.png" ||
  fail "screenshot failed"
log "screenshot of the dialog with its meter: $E2E_ART/main_dialog_meter.png (${w}x${h})"
# The meter's strip is drawn (a fill and a text: several colours), not an empty rectangle.
read -r x y w h <<<"$(wspy rect "$DIALOG" 201)"
colours=$(import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage png:- | identify -format %k -)
[ "$colours" -gt 2 ] || fail "the meter shows only $colours colours"

# The meter is a control of the dialog: a real click on it asks. No goes on.
read -r mx my <<<"$(wspy center "$DIALOG" 201)"
xdotool mousemove "$mx" "$my" click 1
expect_box "$ASK" 1 "6 7"
wspy click "$CAPTION" 7
wait_gone "$CAPTION"
s1=$(written)
xdotool mousemove "$mx" "$my" click 1
expect_box "$ASK" 1 "6 7"
s2=$(written)
[ "$s2" -gt "$s1" ] || fail "the extraction did not go on after No ($s1 -> $s2 bytes)"
wspy click "$CAPTION" 7
wait_gone "$CAPTION"
# Asking to close the dialog asks too, and No keeps it (it once vanished while the extraction
# went on): Alt+F4 in the folder field (WM_SYSKEYDOWN with VK_F4 and the Alt bit), the system
# menu's Close (WM_SYSCOMMAND SC_CLOSE) and WM_CLOSE, each posted as the system posts them.
for request in "106 0x104 0x73 0x20000001" "0 0x112 0xF060 0" "0 0x10 0 0"; do
  read -r id msg wp lp <<<"$request"
  wspy post "$DIALOG" "$id" "$msg" "$wp" "$lp" || fail "cannot post $msg"
  expect_box "$ASK" 1 "6 7"
  wspy click "$CAPTION" 7
  wait_gone "$CAPTION"
  wspy wait "$DIALOG" 1000 >/dev/null || fail "the dialog went away after $msg and No"
done
s3=$(written)
[ "$s3" -gt "$s2" ] || fail "the extraction did not go on after the close requests and No ($s2 -> $s3 bytes)"
xdotool mousemove "$mx" "$my" click 1
expect_box "$ASK" 1 "6 7"
wspy click "$CAPTION" 6
finish_sfx 30
status=$(last_text "$DIALOG" 109)
[ "$status" = "Unzip Aborted" ] || { cat "$WORK/texts.log" >>"$LOG"; fail "the status line ended as [$status]"; }
# A fast machine may have finished zeros.dat by this last click (the question then came in the
# next member): a member of zeros that stays must be whole.
for f in "$WORK"/out/zeros*.dat; do
  [ ! -e "$f" ] || [ "$(stat -c %s "$f")" = "$BIG" ] || fail "a half-written ${f##*/} was left behind"
done
log "abandoned after at least $s3 bytes of zeros; status line: Unzip Aborted"

# Yes at the first question, seconds before the zeros can be done: the half-written member is
# removed (a part under its name would pass for it); the member finished before it stays.
rm -rf "$WORK/out"
start_sfx "$WORK/long.exe"
wait_window "$DIALOG"
wspy click "$DIALOG" 1
wspy waitshown "$DIALOG" 201 20000 || fail "the meter did not show during a long extraction"
xdotool mousemove "$mx" "$my" click 1
expect_box "$ASK" 1 "6 7"
s4=$(stat -c %s "$WORK/out/zeros.dat")
wspy click "$CAPTION" 6
finish_sfx 30
[ ! -e "$WORK/out/zeros.dat" ] || fail "the half-written zeros.dat ($s4 bytes at the question) was left behind"
[ "$(stat -c %s "$WORK/out/a-first.bin")" = $((600 * 1024)) ] || fail "the finished a-first.bin did not stay"
[ ! -e "$WORK/out/z-after.txt" ] && [ ! -e "$WORK/out/zeros2.dat" ] || fail "a member after the abandoned one was written"
log "abandoned at $s4 of $BIG bytes, zeros.dat removed"
rm -rf "$WORK/out"
log "PASS"
