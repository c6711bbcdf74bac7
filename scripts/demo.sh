#!/usr/bin/env bash
# demo.sh [--info-only | --real] - the whole product in one go, on a fresh Debian 12 machine:
#   1. installs what is missing (scripts/setup.sh);
#   2. builds everything with the top-level CMake build (engine, mksfx, the stub sfx.exe);
#   3. builds a self-extractor straight from examples/ with mksfx, and checks it with mksfx verify;
#   4. runs it under Wine on a virtual display (our own prefix in the build tree):
#      "-info" shows the information text in a message box, which is read back, printed and
#      closed; then "/auto <folder>" unpacks everything unattended, and the files are listed
#      and compared with examples/.
# On a machine that cannot run 32-bit x86 code (or with PARVOK_NO_32BIT=1), the same steps run
# the stub's 64-bit twin sfx64.exe under wine64 instead, and the script says why in one line.
# --real runs the real sfx.exe there all the same: step 4 happens inside the emulated 32-bit
# guest (tests/e2e/guest32/), whose first build takes about 20 minutes and is cached; later runs
# boot it in about 30 s. --info-only stops after the -info run. BUILD_DIR overrides the build
# folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
BUILD_DIR=${BUILD_DIR:-build}
auto=1 real=0 in_guest=0
case "${1:-}" in
  --info-only) auto=0 ;;
  --real) real=1 ;;
  # Inside the guest (guest.sh run): step 4 alone, for the self-extractor the host made.
  --in-guest) in_guest=1 BUILD_DIR=${2:?} ;;
  "") ;;
  *) echo "usage: scripts/demo.sh [--info-only | --real]" >&2; exit 2 ;;
esac

[ "$in_guest" = 1 ] || {
  scripts/setup.sh
  cmake -S . -B "$BUILD_DIR" && cmake --build "$BUILD_DIR" -j2
}
build=$(cd "$BUILD_DIR" && pwd)
demo=$build/demo
guest=0
# shellcheck source=../tests/e2e/probe32.sh
. tests/e2e/probe32.sh
if probe_32bit; then
  kind=win32
elif [ "$real" = 1 ]; then
  kind=win32 guest=1
  echo "demo: $PROBE32_VERDICT, so the real sfx.exe runs in the emulated 32-bit guest"
else
  kind=win64
  echo "demo: $PROBE32_VERDICT, so the demo runs the stub's 64-bit twin sfx64.exe under wine64"
fi
stub=$(cat "$build/stub_path.txt")
[ "$kind" = win64 ] && stub=$(cat "$build/stub64_path.txt")
wspy=$build/tests/e2e/$kind/wspy.exe

if [ "$in_guest" = 0 ]; then
  rm -rf "$demo"
  mkdir -p "$demo"
  echo
  echo "== Making the example self-extractor"
  info="Parvok Self-Extractor demo: $(find examples -type f | wc -l) small text files from examples/, built $(date -u +%Y-%m-%d)."
  "$build/tools/mksfx/mksfx" --stub "$stub" --info "$info" --title "Parvok demo" -o "$demo/parvok-demo.exe" examples/
  unzip -l "$demo/parvok-demo.exe"
  "$build/tools/mksfx/mksfx" verify "$demo/parvok-demo.exe"
fi

if [ "$guest" = 1 ]; then
  echo
  echo "== Running the real sfx.exe in the 32-bit guest"
  t0=$SECONDS
  bash tests/e2e/guest32/guest.sh image >/dev/null || { echo "demo: the guest could not be built" >&2; exit 1; }
  if [ $((SECONDS - t0)) -lt 10 ]; then
    echo "demo: the guest's image was built already (its first build takes about 20 minutes)"
  else
    echo "demo: the guest's image took $(( (SECONDS - t0) / 60 )) min $(( (SECONDS - t0) % 60 )) s to build (once; it is cached)"
  fi
  t0=$SECONDS
  rc=0
  GUEST_SRC=$root GUEST_BUILD=$build bash tests/e2e/guest32/guest.sh run "$root/scripts/demo.sh" --in-guest "$build" \
    2>"$demo/guest-console.log" || rc=$?
  # The guest's serial console: the demo's own lines, without the kernel's and the runner's.
  sed -n 's/^  | //p' "$demo/guest-console.log" | grep -v '^runner: \|^\[ *[0-9.]*\]' || true
  echo "demo: the guest ran $((SECONDS - t0)) s (console: $demo/guest-console.log)"
  exit $rc
fi

echo
echo "== Running it under Wine"
state=$build/e2e
scale=1
if [ "$in_guest" = 1 ]; then
  # The guest's own disk holds its Wine prefix, made with the image; the emulated processor is slow.
  state=/var/lib/parvok-e2e scale=10
  export E2E_TIME_SCALE=$scale
fi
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
  timeout $((60 * scale)) "$WINE" "$demo/parvok-demo.exe" /auto "$(winpath "$out")" >"$demo/auto.log" 2>&1 || rc=$?
  echo "exit code $rc; the files went to $out:"
  (cd "$out" && find . -type f | sort | while read -r f; do
     printf '    %-28s %5d bytes  %s\n' "${f#./}" "$(stat -c %s "$f")" "$(date -u -r "$f" '+%Y-%m-%d %H:%M:%S')"
   done)
  diff -r examples "$out" >/dev/null && echo "Every file is identical to its original in examples/." ||
    { echo "demo: the unpacked files differ from examples/" >&2; exit 1; }
fi
