#!/usr/bin/env bash
# Texts of the builder beyond ASCII (Greek and Cyrillic, which no single code page holds) show
# and work exactly on a Western system (code page 1252): the title as the dialog's caption and
# as the start-up question's caption, the question itself, the -info text, and the default
# folder, into which an unattended run unpacks. The window manager's own texts are read back
# in UTF-16 (wspy wlist), so that a text replaced by question marks on the way cannot pass.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

mkdir -p "$WORK/tree"
printf 'hello\n' >"$WORK/tree/hello.txt"
(cd "$WORK/tree" && zip -q -r ../in.zip .) || fail "zip failed"
title='Ωmega Приложение'
prompt='Установить Ωmega? Εγκατάσταση;'
info='Ωmega — информация'
western() { LANG=C.UTF-8 LC_ALL=C.UTF-8 "$@"; }

# wait_wide TEXT: until some window or control of the desktop holds exactly TEXT.
wait_wide() {
  local end
  end=$(( $(date +%s%N) + E2E_WAIT * E2E_TIME_SCALE * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$end" ]; do
    wspy wlist | grep -qF -- "[$1]" && { log "shown: $1"; return 0; }
    sleep 0.2
  done
  wspy wlist >>"$LOG"
  fail "no window or control shows [$1]"
}

# stop_sfx: the run is not needed further; end it.
stop_sfx() {
  kill "$SFX_PID" 2>/dev/null
  wait "$SFX_PID" 2>/dev/null
}

# The start-up question, captioned with the title.
make_sfx "$WORK/ask.exe" "$WORK/in.zip" --title "$title" --title-caption --prompt "$prompt" --prompt-buttons yesno
western start_sfx "$WORK/ask.exe"
wait_wide "$prompt"
wspy wlist | grep -qxF "title=[$title]" || fail "the question's caption is not [$title]"
stop_sfx

# The main dialog's caption.
make_sfx "$WORK/title.exe" "$WORK/in.zip" --title "$title" --title-caption
western start_sfx "$WORK/title.exe"
wait_wide "$title"
wspy wlist | grep -qxF "title=[$title]" || fail "the dialog's caption is not [$title]"
stop_sfx

# The -info box.
make_sfx "$WORK/info.exe" "$WORK/in.zip" --info "$info"
western start_sfx "$WORK/info.exe" -info
wait_wide "$info"
stop_sfx

# The default folder, unattended: the files land under its exact name.
out="$WORK/out/$title"
make_sfx "$WORK/auto.exe" "$WORK/in.zip" --folder "$(winpath "$out")"
western start_sfx "$WORK/auto.exe" /auto
finish_sfx 60
cmp -s "$WORK/tree/hello.txt" "$out/hello.txt" || {
  find "$WORK/out" >>"$LOG"
  fail "hello.txt did not come out under $out"
}
log "PASS"
