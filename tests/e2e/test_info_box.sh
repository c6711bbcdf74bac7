#!/usr/bin/env bash
# "-info" shows the information text the builder stored, in a message box with the product's
# caption, no icon and OK alone; OK (a real Return key) ends the program with exit code 0.
# The switch is found anywhere in the command tail, also inside a word.
. "$(dirname "$0")/lib.sh"
need_wine
need_stub

mkdir -p "$WORK/tree"
printf 'hello\n' >"$WORK/tree/hello.txt"
(cd "$WORK/tree" && zip -q -r ../in.zip .) || fail "zip failed"
info=$'Parvok Self-Extractor demo, built for the e2e tests.\nSecond line: 100% plain text.'
make_sfx "$WORK/info.exe" "$WORK/in.zip" --info "$info"

# tail                 how the switch stands in the command tail
for tail in "-info" "/auto C:\\some-info-dir"; do
  log "command tail: $tail"
  # shellcheck disable=SC2086
  start_sfx "$WORK/info.exe" $tail
  expect_box "$info" 0 "1"
  keys_to "$CAPTION" Return
  finish_sfx
done

# Nothing was unpacked anywhere: -info ends the program before the dialog.
[ ! -e "$WORK/hello.txt" ] || fail "-info unpacked the archive"
log "PASS"
