#!/usr/bin/env bash
# A self-extractor that mksfx made from a folder of names in many scripts (Japanese with 表 and
# ソ, Chinese, Greek, Cyrillic, Hebrew, an emoji, "Übersicht.txt") and a path of more than 300
# characters unpacks every file byte-identically under its exact name, on a Western system
# (code page 1252) and on a Japanese one (code page 932): the names are UTF-8 in the archive and
# the program writes them with the wide file calls, in the \\?\ form beyond MAX_PATH. The
# target folder on the command line holds characters that neither code page has (an emoji) and
# 表, whose second byte on code page 932 is '\': the program reads it in UTF-16, and the names
# stored in the code page (plain ASCII here) go under it through the wide calls as well. The
# Japanese locale is the one test_japanese_names.sh uses, compiled by the build.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

tree=$WORK/tree
mkdir -p "$tree/表示" "$tree/中文" "$tree/Кириллица"
printf 'hyouji\n' >"$tree/表示/ソフト.txt"
printf 'zhongwen\n' >"$tree/中文/简体字.txt"
printf 'ellinika\n' >"$tree/Ελληνικά.txt"
printf 'kirillica\n' >"$tree/Кириллица/файл.txt"
mkdir -p "$tree/plain"
printf 'ascii\n' >"$tree/plain/ascii.txt"
printf 'ivrit\n' >"$tree/עברית.txt"
printf 'smile\n' >"$tree/😀.txt"
head -c 70000 /dev/urandom >"$tree/Übersicht.txt"
# The long path: 196 bytes stored (mksfx's limit is 200), joined to a target folder of more
# than 100 characters.
long="Μακρύ/$(printf 'a%.0s' {1..45})/$(printf 'b%.0s' {1..45})/$(printf 'c%.0s' {1..45})/$(printf 'd%.0s' {1..40})"
mkdir -p "$tree/$long"
printf 'long\n' >"$tree/$long/end.txt"

"$MKSFX" --stub "$STUB" -o "$WORK/names.exe" "$tree" >>"$LOG" 2>&1 || fail "mksfx failed (see $LOG)"
! grep -q warning "$LOG" || fail "mksfx warned: $(grep warning "$LOG")"

# unpack NAME [env...]: unpacks unattended into a target folder whose own path is long, and
# compares the tree with the source: every name, every byte.
unpack() {
  local name=$1 out
  shift
  out="$WORK/out-$name/Ελλ 表 😀 $(printf 't%.0s' {1..90})"
  rm -rf "$WORK/out-$name"
  SFX_OUT=$WORK/$name.out SFX_RC=
  "$@" "$WINE" "$WORK/names.exe" /auto "$(winpath "$out")" >"$SFX_OUT" 2>&1 &
  SFX_PID=$!
  finish_sfx 90
  local path
  path=$(winpath "$out/$long/end.txt")
  [ "${#path}" -gt 300 ] || fail "the long path has only ${#path} characters: $path"
  diff -r "$tree" "$out" >>"$LOG" 2>&1 || fail "$name: the unpacked tree differs from the source (see $LOG)"
  [ "$(cd "$tree" && find . | LC_ALL=C sort)" = "$(cd "$out" && find . | LC_ALL=C sort)" ] ||
    fail "$name: other names than the source's"
  log "$name: every name exact, ${#path} characters for the longest path"
}

western() { LANG=C.UTF-8 LC_ALL=C.UTF-8 "$@"; }
# Wine sets the user's locale from LANG at each start: 0409 is US English, code page 1252.
western "$WINE" reg query 'HKCU\Control Panel\International' /v Locale 2>>"$LOG" | tr -d '\r' |
  grep -aq '00000409' || fail "Wine did not take a Western locale (LANG=C.UTF-8)"
unpack western western

locales=$E2E_STATE/locale
if [ -f "$locales/ja_JP.UTF-8/LC_CTYPE" ]; then
  japanese() { LOCPATH=$locales LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 "$@"; } 2>>"$LOG"
  japanese "$WINE" reg query 'HKCU\Control Panel\International' /v Locale 2>>"$LOG" | tr -d '\r' |
    grep -aq '00000411' || fail "Wine did not take the Japanese locale (LANG=ja_JP.UTF-8, LOCPATH=$locales)"
  unpack japanese japanese
else
  log "SKIP: no compiled ja_JP.UTF-8 locale in $locales: the Japanese run did not take place"
  exit 77
fi
log "PASS"
