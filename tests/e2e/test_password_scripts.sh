#!/usr/bin/env bash
# Passwords in any script, typed into the password dialog of the real program: archives made
# at test time by bsdtar (libarchive) with Latin-1, Cyrillic and CJK passwords unpack when
# exactly that password is given, whatever the system's code page lacks. AES members take the
# password's UTF-8 bytes (what bsdtar writes) or its code-page bytes; traditional members take
# the code page's bytes only, so a traditional archive made with the UTF-8 bytes of a non-ASCII
# password is refused with "Incorrect password specified" before any file is created.
# The program runs on a Western system (code page 1252, no Cyrillic or CJK letter). The text
# goes into the field in UTF-16 (wspy sethex), as a keyboard of that script would type it.
# 7-Zip is not in the table: it refuses a non-ASCII password for ZIP archives (E_INVALIDARG);
# test_password_aes.sh covers its ASCII ones.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub
command -v bsdtar >/dev/null || fail "bsdtar is not installed (scripts/setup.sh installs libarchive-tools)"
# AES archives are made on a real processor (aes_archives.sh says why); the 32-bit guest has none.
if [ -n "${E2E_IN_GUEST:-}" ]; then
  log "SKIP: the guest cannot make these AES archives"
  exit 77
fi

PW_DIALOG="Parvok Self-Extractor - Password"
western() { LANG=C.UTF-8 LC_ALL=C.UTF-8 "$@"; }

sfxfile maketree "$WORK/tree" 30000 || fail "cannot make the test tree"
(cd "$WORK/tree" && TZ=UTC zip -q -r ../plain.zip .) || fail "zip failed"

latin='pässwörd'
cyrillic='пароль'
cjk='パスワード'
latin_cp1252=$(printf 'p\xe4ssw\xf6rd')
# name | encryption | passphrase given to bsdtar | password typed | outcome
cases=(
  "aes-latin|aes256|$latin|$latin|unpacks"
  "aes-cyrillic|aes256|$cyrillic|$cyrillic|unpacks"
  "aes-cjk|aes128|$cjk|$cjk|unpacks"
  "traditional-cp1252|traditional|$latin_cp1252|$latin|unpacks"
  "traditional-utf8|traditional|$latin|$latin|refused"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name encryption given typed outcome <<<"$c"
  log "$name"
  (cd "$WORK/tree" && TZ=UTC bsdtar --format zip --options "zip:encryption=$encryption" --passphrase "$given" \
    -cf "../$name.zip" .) >>"$LOG" 2>&1 || fail "bsdtar failed for $name"
  make_sfx "$WORK/$name.exe" "$WORK/$name.zip"
  out=$WORK/out-$name
  rm -rf "$out"
  western start_sfx "$WORK/$name.exe" /auto "$(winpath "$out")"
  wait_window "$PW_DIALOG"
  wspy sethex "$PW_DIALOG" 402 "$(printf '%s' "$typed" | od -An -tx1 | tr -d ' \n')" || fail "cannot fill the password field"
  wspy click "$PW_DIALOG" 1
  if [ "$outcome" = unpacks ]; then
    finish_sfx
    sfxfile checktree "$WORK/plain.zip" "$out" >>"$LOG" || fail "$name unpacked wrong (see $LOG)"
  else
    expect_box "Incorrect password specified" 1 "1"
    wspy click "$CAPTION" 1
    finish_sfx 60 2
    files=$(find "$out" -type f 2>/dev/null | wc -l)
    [ "$files" = 0 ] || fail "$name: a refused password left $files file(s)"
  fi
done
log "PASS"
