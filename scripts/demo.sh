#!/usr/bin/env bash
# demo.sh [--info-only] - the whole product in one go, on a fresh Debian 12 machine:
#   1. installs what is missing (scripts/setup.sh);
#   2. builds everything with the top-level CMake build (engine, mksfx, the stub sfx.exe);
#   3. builds a self-extractor straight from examples/ with mksfx, and checks it with mksfx verify;
#   4. runs it under Wine on a virtual display (our own prefix in the build tree):
#      "-info" shows the information text in a message box, which is read back, printed and
#      closed; then "/auto <folder>" unpacks everything unattended, and the files are listed
#      and compared with examples/.
# On a machine that cannot run 32-bit x86 code (or with PARVOK_NO_32BIT=1), the same steps run
# the stub's 64-bit twin sfx64.exe under wine64 instead, and the script says why in one line.
# --info-only stops after the -info run. BUILD_DIR overrides the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
BUILD_DIR=${BUILD_DIR:-build}
auto=1
case "${1:-}" in
  --info-only) auto=0 ;;
  "") ;;
  *) echo "usage: scripts/demo.sh [--info-only]" >&2; exit 2 ;;
esac

scripts/setup.sh
cmake -S . -B "$BUILD_DIR" && cmake --build "$BUILD_DIR" -j2
build=$(cd "$BUILD_DIR" && pwd)
demo=$build/demo
# shellcheck source=../tests/e2e/probe32.sh
. tests/e2e/probe32.sh
if probe_32bit; then
  kind=win32
  stub=$(cat "$build/stub_path.txt")
else
  kind=win64
  stub=$(cat "$build/stub64_path.txt")
  echo "demo: $PROBE32_VERDICT, so the demo runs the stub's 64-bit twin $(basename "$stub") under wine64"
fi
wspy=$build/tests/e2e/$kind/wspy.exe
rm -rf "$demo"
mkdir -p "$demo"

echo
echo "== Making the example self-extractor"
info="Parvok Self-Extractor demo: $(find examples -type f | wc -l) small text files from examples/, built $(date -u +%Y-%m-%d)."
"$build/tools/mksfx/mksfx" --stub "$stub" --info "$info" --title "Parvok demo" -o "$demo/parvok-demo.exe" examples/
unzip -l "$demo/parvok-demo.exe"
"$build/tools/mksfx/mksfx" verify "$demo/parvok-demo.exe"

echo
echo "== Running it under Wine"
state=$build/e2e
bash tests/e2e/winenv.sh up "$state" "$kind"
trap 'bash "$root/tests/e2e/winenv.sh" down "$state" "$kind" >/dev/null' EXIT
# shellcheck disable=SC1091
. "$state/$kind/env.sh"
winpath() { local p; p=$(readlink -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

echo "\$ $(basename "$WINE") parvok-demo.exe -info"
"$WINE" "$demo/parvok-demo.exe" -info >"$demo/info.log" 2>&1 &
pid=$!
"$WINE" "$wspy" wait "Parvok Self-Extractor" 30000 >/dev/null 2>&1 || { echo "demo: the info box did not appear" >&2; exit 1; }
echo "The message box \"Parvok Self-Extractor\" says:"
"$WINE" "$wspy" boxtext "Parvok Self-Extractor" 2>/dev/null | sed 's/^/    /'
"$WINE" "$wspy" click "Parvok Self-Extractor" 1 2>/dev/null
rc=0
wait "$pid" || rc=$?
echo "OK pressed; exit code $rc"
[ "$rc" = 0 ] || exit 1

if [ "$auto" = 1 ]; then
  out=$demo/unpacked
  echo
  echo "\$ $(basename "$WINE") parvok-demo.exe /auto $(winpath "$out")"
  rc=0
  timeout 60 "$WINE" "$demo/parvok-demo.exe" /auto "$(winpath "$out")" >"$demo/auto.log" 2>&1 || rc=$?
  echo "exit code $rc; the files went to $out:"
  (cd "$out" && find . -type f | sort | while read -r f; do
     printf '    %-28s %5d bytes  %s\n' "${f#./}" "$(stat -c %s "$f")" "$(date -u -r "$f" '+%Y-%m-%d %H:%M:%S')"
   done)
  diff -r examples "$out" >/dev/null && echo "Every file is identical to its original in examples/." ||
    { echo "demo: the unpacked files differ from examples/" >&2; exit 1; }
fi
