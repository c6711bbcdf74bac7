#!/usr/bin/env bash
# The one-command way: `mksfx -o x.exe folder` and `mksfx -P - -o x.exe folder` (the password
# read from standard input) make self-extractors that `mksfx verify` passes and that unpack
# under Wine byte-identical, with the files' own times and the empty folders. Names in UTF-8:
# an archive from Python's zipfile with "Übersicht.txt" and "説明.txt" (general-purpose bit 11)
# unpacks both under their names on a Western system, and mksfx warns about neither.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

PW_DIALOG="Parvok Self-Extractor - Password"
PW="open sesame"

sfxfile maketree "$WORK/tree" 300000 || fail "cannot make the test tree"

# same_tree SOURCE UNPACKED: every file byte-identical with the same modification time (the
# test tree's times are whole even seconds, which DOS times hold exactly), every folder there,
# nothing else.
same_tree() {
  python3 - "$1" "$2" <<'PY'
import os, sys
source, unpacked = sys.argv[1], sys.argv[2]
def walk(root):
    out = {}
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            out[os.path.relpath(os.path.join(folder, d), root)] = None
        for f in files:
            path = os.path.join(folder, f)
            out[os.path.relpath(path, root)] = (open(path, "rb").read(), int(os.stat(path).st_mtime))
    return out
a, b = walk(source), walk(unpacked)
problems = [f"{n}: missing" for n in a if n not in b] + [f"{n}: unexpected" for n in b if n not in a]
problems += [f"{n}: differs" for n in a if n in b and a[n] != b[n]]
for p in problems: print(p)
sys.exit(1 if problems else 0)
PY
}

log "mksfx -o plain.exe tree/"
TZ=UTC "$MKSFX" --stub "$STUB" -o "$WORK/plain.exe" "$WORK/tree/" >>"$LOG" 2>&1 || fail "mksfx failed (see $LOG)"
"$MKSFX" verify "$WORK/plain.exe" >>"$LOG" 2>&1 || fail "mksfx verify failed (see $LOG)"
rm -rf "$WORK/out-plain"
start_sfx "$WORK/plain.exe" /auto "$(winpath "$WORK/out-plain")"
finish_sfx 60
same_tree "$WORK/tree" "$WORK/out-plain" >>"$LOG" || fail "plain.exe unpacked wrong (see $LOG)"

log "mksfx -P - -o secret.exe tree"
echo "$PW" | TZ=UTC "$MKSFX" --stub "$STUB" -P - -o "$WORK/secret.exe" "$WORK/tree" >>"$LOG" 2>&1 ||
  fail "mksfx -P - failed (see $LOG)"
grep -qF "$PW" "$LOG" && fail "the password appeared in mksfx's output"
echo "$PW" | "$MKSFX" verify "$WORK/secret.exe" --password - >>"$LOG" 2>&1 || fail "mksfx verify failed (see $LOG)"
rm -rf "$WORK/out-secret"
start_sfx "$WORK/secret.exe" /auto "$(winpath "$WORK/out-secret")"
wait_window "$PW_DIALOG"
wspy set "$PW_DIALOG" 402 "$PW" || fail "cannot fill the password field"
wspy click "$PW_DIALOG" 1
wait_gone "$PW_DIALOG"
finish_sfx 60
same_tree "$WORK/tree" "$WORK/out-secret" >>"$LOG" || fail "secret.exe unpacked wrong (see $LOG)"

log "UTF-8 names from Python's zipfile"
python3 - "$WORK/names.zip" <<'PY' || fail "zipfile failed"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Übersicht.txt", "Inhalt " * 50)
    z.writestr("説明.txt", "shuoming")
    z.writestr("plain.txt", "plain")
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        want = 0x800 if info.filename != "plain.txt" else 0
        assert info.flag_bits & 0x800 == want, info.filename
PY
make_sfx "$WORK/names.exe" "$WORK/names.zip"
! grep -q 'warning' "$LOG" || fail "mksfx warned about a name: $(grep warning "$LOG")"
rm -rf "$WORK/out-names"
start_sfx "$WORK/names.exe" /auto "$(winpath "$WORK/out-names")"
finish_sfx 60
[ "$(cat "$WORK/out-names/Übersicht.txt" 2>/dev/null)" = "$(python3 -c 'print("Inhalt " * 50, end="")')" ] ||
  fail "Übersicht.txt did not come out under its name: $(ls "$WORK/out-names" | tr '\n' ' ')"
[ "$(cat "$WORK/out-names/plain.txt")" = plain ] || fail "plain.txt did not come out"
[ "$(cat "$WORK/out-names/説明.txt" 2>/dev/null)" = shuoming ] || fail "説明.txt did not come out under its name"
[ "$(ls "$WORK/out-names" | wc -l)" = 3 ] || fail "unexpected files: $(ls "$WORK/out-names" | tr '\n' ' ')"
log "PASS"
