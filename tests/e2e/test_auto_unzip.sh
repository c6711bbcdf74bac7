#!/usr/bin/env bash
# "/auto <folder>" unpacks the whole archive without a question and ends by itself with exit
# code 0: every file byte-identical, with the archive's modification time (TZ=UTC: the DOS time
# is read back as UTC), folders (empty ones too) created. Archives from Info-ZIP zip (deflated
# and stored members, nested and empty folders, a file of several MB), from 7z and from Python's
# zipfile; folders with and without blanks, as the shell and as quotes pass them.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

sfxfile maketree "$WORK/tree" || fail "cannot make the test tree"
(cd "$WORK/tree" && TZ=UTC zip -q -r -n .bin ../zip.zip .) || fail "zip failed"
(cd "$WORK/tree" && TZ=UTC 7z a -tzip -bd ../7z.zip . >>"$LOG") || fail "7z failed"
TZ=UTC sfxfile pyzip "$WORK/tree" "$WORK/py.zip" || fail "zipfile failed"

# maker  form     target folder (under WORK)   form: how the folder stands on the command line
cases=(
  "zip    plain    out-zip"
  "zip    quoted   out dir with blanks/deeper"    # Wine quotes an argument with blanks
  "zip    bare     out dir bare"                  # unquoted: the folder is the rest of the line
  "7z     plain    out-7z"
  "py     plain    out-py"
)
for c in "${cases[@]}"; do
  read -r maker form target <<<"$c"
  [ -f "$WORK/$maker.exe" ] || make_sfx "$WORK/$maker.exe" "$WORK/$maker.zip"
  rm -rf "${WORK:?}/${target%%/*}"
  t0=$(date +%s%N)
  if [ "$form" = bare ]; then
    # shellcheck disable=SC2046
    start_sfx "$WORK/$maker.exe" /auto $(winpath "$WORK/$target")
  else
    start_sfx "$WORK/$maker.exe" /auto "$(winpath "$WORK/$target")"
  fi
  finish_sfx 60
  log "$maker.zip -> [$target] ($form): $(( ($(date +%s%N) - t0) / 1000000 )) ms"
  sfxfile checktree "$WORK/$maker.zip" "$WORK/$target" >>"$LOG" || fail "$maker.zip unpacked wrong into $target (see $LOG)"
done

# A quoted folder ends at its closing quote: a further switch behind it is not part of it.
rm -rf "$WORK/quoted dir"
start_sfx "$WORK/zip.exe" /AUTO "$(winpath "$WORK/quoted dir")" -x
finish_sfx 60
sfxfile checktree "$WORK/zip.zip" "$WORK/quoted dir" >>"$LOG" || fail "quoted folder: unpacked wrong (see $LOG)"
log "PASS"
