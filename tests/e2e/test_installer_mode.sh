#!/usr/bin/env bash
# Installer mode on the real stub: `mksfx --temp --run` under /auto unpacks into a new temporary
# folder, starts runprobe.exe there (which starts a copy of itself that outlives it by about 2 s
# and writes a marker, then exits 7), waits for the whole job, ends with 7 only once the marker
# exists, and leaves nothing new in the temporary folder. Also: a program that is not in the
# archive is refused at build time; a program that fails to start gives its box and code 5
# (the low byte of the stub's own code 0x20500005, which is all a POSIX parent sees); Cancel at
# the start-up message runs nothing and leaves nothing; {folder} without --temp is the chosen
# folder, quoted; --console makes `cmd /c` wait and see 7; --elevate starts the program (Wine
# runs "runas" unelevated).
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

PROBE=$E2E_TOOLS/$E2E_ARCH/runprobe.exe
[ -f "$PROBE" ] || fail "no $PROBE"
mkdir -p "$WORK/tree/data"
cp "$PROBE" "$WORK/tree/runprobe.exe"
printf 'data-beside' >"$WORK/tree/data/d.txt"
printf 'not a program' >"$WORK/tree/bad.exe"
(cd "$WORK/tree" && zip -q -r ../tree.zip .) || fail "zip failed"

REPORT=$WORK/report.txt
MARKER=$WORK/marker.txt
probe_command() { printf 'runprobe.exe %s %s %s' "$(winpath "$REPORT")" "$(winpath "$MARKER")" "$1"; }

# The user's temporary folder as the program sees it, on the host.
tmp_win=$("$WINE" cmd /c echo %TEMP% 2>>"$LOG" | tr -d '\r')
TMPDIR_HOST=$("$WINE" winepath -u "$tmp_win" 2>>"$LOG" | tr -d '\r')
[ -d "$TMPDIR_HOST" ] || fail "cannot find the temporary folder ($tmp_win -> $TMPDIR_HOST)"
listing() { find "$TMPDIR_HOST" -mindepth 1 -maxdepth 1 -name 'pvk*' | sort; }
before=$(listing)

# 1. --temp --run under /auto: the exit code is the program's, only after its child has ended.
make_sfx "$WORK/temp.exe" "$WORK/tree.zip" --temp --run "$(probe_command '--in {folder}')"
rm -f "$REPORT" "$MARKER"
start_sfx "$WORK/temp.exe" /auto
finish_sfx "$E2E_WAIT" 7
[ -f "$MARKER" ] || fail "the self-extractor ended before the program's child wrote its marker"
[ -f "$REPORT" ] || fail "the program did not run (no report)"
mapfile -t lines < <(tr -d '\r' <"$REPORT")
log "program folder [${lines[0]}], current [${lines[1]}], ${lines[2]}, line [${lines[3]}]"
[ "${lines[2]}" = "data=data-beside" ] || fail "the program did not see its data files beside it: ${lines[2]}"
[ "${lines[0]}" = "${lines[1]}" ] || fail "the program's current folder is not its own folder"
case ${lines[0]} in "${tmp_win%\\}"\\pvk*) ;; *) fail "the program did not run in a new folder under $tmp_win" ;; esac
[[ ${lines[3]} == *"--in \"${lines[0]}\""* ]] || fail "{folder} was not the quoted folder: ${lines[3]}"
[ "$(listing)" = "$before" ] || fail "the temporary folder holds something new: $(listing)"

# 2. A program that is not in the archive is refused at build time, named.
if "$MKSFX" --stub "$STUB" --run "missing.exe" -o "$WORK/missing.exe" "$WORK/tree.zip" >"$WORK/missing.out" 2>&1; then
  fail "mksfx built a self-extractor whose program is not in the archive"
fi
grep -q 'missing.exe' "$WORK/missing.out" || fail "the refusal does not name the program: $(cat "$WORK/missing.out")"
[ ! -e "$WORK/missing.exe" ] || fail "a refused build left a file"

# 3. A program that fails to start: its box, then the stub's own code; nothing left behind.
make_sfx "$WORK/bad.exe" "$WORK/tree.zip" --temp --run "bad.exe"
start_sfx "$WORK/bad.exe" /auto
text=$(wspy box "$CAPTION" $(( E2E_WAIT * 1000 ))) || fail "no box for a program that cannot start"
log "box: $text"
[[ $text == *"running command bad.exe"* ]] || fail "wrong box for a program that cannot start: $text"
wspy click "$CAPTION" 1
finish_sfx "$E2E_WAIT" 5
[ "$(listing)" = "$before" ] || fail "a failed start left something in the temporary folder"

# 4. Cancel at the start-up message: nothing runs, nothing stays.
make_sfx "$WORK/cancel.exe" "$WORK/tree.zip" --temp --run "$(probe_command '')" \
  --prompt "Install the probe?" --prompt-buttons okcancel
rm -f "$REPORT"
start_sfx "$WORK/cancel.exe"
expect_box "Install the probe?" 0 "1 2"
wspy click "$CAPTION" 2
finish_sfx "$E2E_WAIT" 1
[ ! -e "$REPORT" ] || fail "the program ran after Cancel"
[ "$(listing)" = "$before" ] || fail "Cancel left something in the temporary folder"

# 5. Without --temp: the chosen folder, with blanks, stays and {folder} is it, quoted.
make_sfx "$WORK/plain.exe" "$WORK/tree.zip" --run "$(probe_command '{folder}')"
rm -rf "$WORK/out dir" "$REPORT" "$MARKER"
start_sfx "$WORK/plain.exe" /auto "$(winpath "$WORK/out dir")"
finish_sfx "$E2E_WAIT" 7
[ -f "$MARKER" ] || fail "without --temp: the self-extractor ended before the child's marker"
[ -f "$WORK/out dir/data/d.txt" ] || fail "without --temp the files did not stay"
mapfile -t lines < <(tr -d '\r' <"$REPORT")
[[ ${lines[3]} == *" \"$(winpath "$WORK/out dir")\"" ]] || fail "{folder} was not the quoted folder: ${lines[3]}"

# 6. --console: cmd waits for the program and sees its exit code.
make_sfx "$WORK/console.exe" "$WORK/tree.zip" --temp --console --run "$(probe_command '')"
rm -f "$MARKER"
rc=0
"$WINE" cmd /c "$(winpath "$WORK/console.exe") /auto" >"$WORK/console.out" 2>&1 || rc=$?
[ "$rc" = 7 ] || fail "cmd /c saw exit code $rc from the console program, expected 7"
[ -f "$MARKER" ] || fail "cmd went on before the program's child ended"

# 7. --elevate: the program starts through "runas" (unelevated under Wine) and is waited for.
make_sfx "$WORK/elevate.exe" "$WORK/tree.zip" --temp --elevate --run "$(probe_command '')"
rm -f "$REPORT" "$MARKER"
start_sfx "$WORK/elevate.exe" /auto
finish_sfx "$E2E_WAIT" 7
[ -f "$REPORT" ] || fail "the elevated program did not run"
[ "$(listing)" = "$before" ] || fail "the elevated run left something in the temporary folder"
log "PASS"
