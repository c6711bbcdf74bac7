#!/usr/bin/env bash
# On a Western system (code page 1252) the overwrite question names a Cyrillic and a Japanese
# file exactly as they are named on disk, read back through the wide call (it once showed
# "????.txt"); No keeps the old file, Yes replaces it.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

tree=$WORK/tree
mkdir -p "$tree/Кириллица" "$tree/表示"
printf 'new cyrillic\n' >"$tree/Кириллица/файл.txt"
printf 'new japanese\n' >"$tree/表示/ソフト.txt"
"$MKSFX" --stub "$STUB" -o "$WORK/names.exe" "$tree" >>"$LOG" 2>&1 || fail "mksfx failed (see $LOG)"

out=$WORK/out
rm -rf "$out"
mkdir -p "$out/Кириллица" "$out/表示"
printf 'old cyrillic\n' >"$out/Кириллица/файл.txt"
printf 'old japanese\n' >"$out/表示/ソフト.txt"
question() { printf 'File %s already exists.  Overwrite file?' "$(winpath "$out/$1")"; }

western() { LANG=C.UTF-8 LC_ALL=C.UTF-8 "$@"; }
SFX_OUT=$WORK/names.out SFX_RC=
western "$WINE" "$WORK/names.exe" /auto "$(winpath "$out")" >"$SFX_OUT" 2>&1 &
SFX_PID=$!

# The members come in the archive's order; answer each by what it names.
for _ in 1 2; do
  wspy box "$CAPTION" $(( E2E_WAIT * 1000 )) >/dev/null || fail "no overwrite question came up"
  text=$(wspy wboxtext "$CAPTION") || fail "cannot read the box"
  case "$text" in
    "$(question 'Кириллица\файл.txt')") answer=7 ;;
    "$(question '表示\ソフト.txt')") answer=6 ;;
    *) log "box text: [$text]"; fail "the question does not name the file as it is on disk" ;;
  esac
  log "box: $text"
  wspy click "$CAPTION" $answer
  wspy gone "$CAPTION" 5000 || wspy wait "$CAPTION" 100 >/dev/null || fail "the box stayed"
done
finish_sfx 30 0
[ "$(cat "$out/Кириллица/файл.txt")" = "old cyrillic" ] || fail "No did not keep the Cyrillic file"
[ "$(cat "$out/表示/ソフト.txt")" = "new japanese" ] || fail "Yes did not replace the Japanese file"
log "PASS"
