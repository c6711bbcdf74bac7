#!/bin/bash
# wine32_job.sh WORK ROUNDS MODE - the timing runs of bench.py --wine32: the real sfx.exe /auto
# against 32-bit Windows builds of unzip.exe, an unzipsfx.exe self-extractor and 7zz.exe, all
# under wine32, interleaved, ROUNDS rounds.
#
# MODE is "guest" when this runs as the job of the emulated 32-bit guest (tests/e2e/guest32/
# guest.sh run), "native" on a machine that runs 32-bit code itself. WORK (bench.py made it, on
# the guest's share) holds sets.txt, one line per archive ("NAME ZIP TREE SFX_EXE UNZIPSFX_EXE",
# paths relative to WORK), those files, and peers/ with unzip.exe and 7zz.exe. Results go to
# WORK/results.txt, one line per run: "NAME TOOL ROUND SECONDS PEAK_KIB STATUS"; a tool whose
# first output differs from the tree gets STATUS "differs".
#
# In the guest every archive is copied to the guest's own disk first and unpacked there, so the
# times are of the programs, not of the share; the Wine prefix is the one made with the image.
set -u
work=${1:?usage: wine32_job.sh WORK ROUNDS guest|native}
rounds=${2:?usage: wine32_job.sh WORK ROUNDS guest|native}
mode=${3:?usage: wine32_job.sh WORK ROUNDS guest|native}
src=$(cd "$(dirname "$0")/.." && pwd)
measure=$work/parvok_measure
say() { echo "wine32_job: $*"; }

state=$work/wine
mkdir -p "$state/win32"
if [ "$mode" = guest ]; then
  mount --bind /var/lib/parvok-e2e/win32 "$state/win32" || { say "cannot bind the guest's Wine prefix"; exit 1; }
  export E2E_TIME_SCALE=10
  local_root=/root/parvok-bench
else
  local_root=$work/local
fi
t0=$SECONDS
bash "$src/tests/e2e/winenv.sh" up "$state" win32 >"$work/wine-up.log" 2>&1 ||
  { cat "$work/wine-up.log"; say "Wine did not come up"; exit 1; }
# shellcheck disable=SC1091
. "$state/win32/env.sh"
say "Wine up in $((SECONDS - t0)) s"
# Windows always has a desktop; a program in the background keeps Wine's, so no run pays for
# starting one (as bench.py does under wine64).
"$WINE" notepad.exe >/dev/null 2>&1 &
desktop=$!

rm -rf "$local_root"
mkdir -p "$local_root"
cp -r "$work/peers" "$local_root/"
winpath() { local p; p=$(readlink -m "$1"); printf 'Z:%s' "${p//\//\\}"; }
out=$local_root/out
: >"$work/results.txt"
status=0
while read -r name zip tree sfx unzipsfx; do
  cp "$work/$zip" "$work/$sfx" "$work/$unzipsfx" "$local_root/"
  cp -r "$work/$tree" "$local_root/$name-tree"
  z=$local_root/$(basename "$zip")
  declare -A tools=(
    [sfx.exe]="$local_root/$(basename "$sfx") /auto $(winpath "$out")"
    [unzip.exe]="$local_root/peers/unzip.exe -q -o $(winpath "$z") -d $(winpath "$out")"
    [unzipsfx.exe]="$local_root/$(basename "$unzipsfx") -q -o -d $(winpath "$out")"
    [7zz.exe]="$local_root/peers/7zz.exe x -y -bd -bso0 -bsp0 -o$(winpath "$out") $(winpath "$z")"
  )
  for round in $(seq 1 "$rounds"); do
    for tool in sfx.exe unzip.exe unzipsfx.exe 7zz.exe; do
      rm -rf "$out"
      mkdir -p "$out"
      rm -f "$local_root/time.txt"
      # The arguments hold no blanks (bench.py's paths have none), so word splitting is safe.
      # shellcheck disable=SC2086
      "$measure" "$local_root/time.txt" "$WINE" ${tools[$tool]} </dev/null >"$local_root/run.log" 2>&1
      rc=$?
      verdict=ok
      [ "$rc" = 0 ] || verdict="exit-$rc"
      if [ "$round" = 1 ] && [ "$verdict" = ok ] && ! diff -rq "$local_root/$name-tree" "$out" >/dev/null; then
        verdict=differs
      fi
      [ "$verdict" = ok ] || status=1
      seconds=0 kib=0
      [ -f "$local_root/time.txt" ] && read -r seconds kib <"$local_root/time.txt"
      echo "$name $tool $round $seconds $kib $verdict" | tee -a "$work/results.txt"
    done
  done
  unset tools
  rm -rf "$local_root/$name-tree" "$out"
done <"$work/sets.txt"
kill "$desktop" 2>/dev/null
bash "$src/tests/e2e/winenv.sh" down "$state" win32 >/dev/null 2>&1
say "done in $((SECONDS - t0)) s"
exit "$status"
