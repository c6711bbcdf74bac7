#!/usr/bin/env bash
# Real keys during a long extraction, as the user types them: Alt alone asks nothing; Alt+F4
# asks "Abort unzip operation?" once, and No leaves the dialog running; Alt+Space asks once, and
# after No no system menu opens and the extraction goes on at once (it once stalled until two
# Escapes); Yes at Alt+Space abandons the run ("Unzip Aborted"). The caption shows the percentage
# done during the run and is the dialog's own again after it.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

# Two members of zeros (long_zip): long enough to act in.
long_zip "$WORK/in.zip" 2
make_sfx "$WORK/keys.exe" "$WORK/in.zip" --folder "$(winpath "$WORK/out")"
DIALOG="Parvok Self-Extractor - keys.exe"
ASK="Abort unzip operation?"
written() { stat -c %s "$WORK"/out/zeros*.dat 2>/dev/null | awk '{ t += $1 } END { printf "%.0f\n", t }'; }
# no_box MS: no question comes up within that time (and the run has not ended). The waits are
# short: a fast machine writes the zeros out in under half a minute.
no_box() {
  local got
  got=$(wspy box "$CAPTION" "$1") || return 0
  [[ "$got" == *"$ASK"* ]] && return 1
  fail "the run ended before the keys were done: [$got]"
}
# going: the extraction writes on (it is not held up by a menu or a box).
going() {
  local before after
  before=$(written)
  sleep 0.5
  after=$(written)
  [ "$after" -gt "$before" ] || fail "the extraction stands still after $1 ($before -> $after bytes)"
}
# No menu window (class #32768) is open.
no_menu() { ! wspy list | grep -q 'class=#32768' || fail "a menu opened after $1"; }

start_recorder
start_sfx "$WORK/keys.exe"
wait_window "$DIALOG"
wspy click "$DIALOG" 1
wspy waitshown "$DIALOG" 201 20000 || fail "the meter did not show"
for _ in $(seq 100); do
  [ "$(written)" -gt 0 ] && break
  sleep 0.1
done

# The caption shows the percentage before the dialog's own.
caption=
for _ in $(seq 50); do
  caption=$(wspy caption "$DIALOG")
  [[ "$caption" =~ ^[0-9]+%\ -\ "$DIALOG"$ ]] && break
  sleep 0.1
done
[[ "$caption" =~ ^[0-9]+%\ -\ "$DIALOG"$ ]] || fail "the caption during the run is [$caption]"
log "caption during the run: $caption"

keys_to "$DIALOG" alt
no_box 700 || fail "Alt alone asked"
no_menu "Alt alone"
going "Alt alone"

keys_to "$DIALOG" alt+F4
expect_box "$ASK" 1 "6 7"
wspy click "$CAPTION" 7
wait_gone "$CAPTION"
no_box 700 || fail "Alt+F4 asked twice"
wspy wait "$DIALOG" 1000 >/dev/null || fail "the dialog went away after Alt+F4 and No"
going "Alt+F4 and No"

keys_to "$DIALOG" alt+space
expect_box "$ASK" 1 "6 7"
wspy click "$CAPTION" 7
wait_gone "$CAPTION"
no_box 700 || fail "Alt+Space asked twice"
no_menu "Alt+Space and No"
going "Alt+Space and No"

keys_to "$DIALOG" alt+space
expect_box "$ASK" 1 "6 7"
wspy click "$CAPTION" 6
finish_sfx 30
# The recorder files each text under the caption its dialog had then: the outcome written
# after the run under the dialog's own caption shows that the caption was put back.
status=$(last_text "$DIALOG" 109)
[ "$status" = "Unzip Aborted" ] || { cat "$WORK/texts.log" >>"$LOG"; fail "the status line ended as [$status]"; }
log "PASS"
