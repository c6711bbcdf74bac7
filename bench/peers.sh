#!/usr/bin/env bash
# peers.sh - Windows builds of the peers that bench/bench.py --wine times the stub against,
# made with mingw-w64 from Debian's source packages, once:
#   - Info-ZIP unzip.exe and unzipsfx.exe (source package unzip, win32/Makefile.gcc with
#     NOASM=1 and LOCAL_UNZIP="-include windows.h");
#   - 7-Zip's 7zz.exe (source package 7zip, CPP/7zip/Bundles/Alone2/makefile.gcc as MinGW,
#     without RAR).
# They are kept outside the clone in ${XDG_CACHE_HOME:-~/.cache}/parvok/peers/<arch>/; a later
# run finds them there and only prints that folder, which is all it prints on standard output.
#
# It needs deb-src lines in apt's sources to fetch the sources (apt-get source). It adds none
# unless told to: --enable-deb-src writes /etc/apt/sources.list.d/parvok-deb-src.sources (the
# Debian archive's bookworm suites, as root) and runs apt-get update. It installs dpkg-dev and
# the mingw-w64 compilers when they are missing.
#
# usage: bench/peers.sh [--enable-deb-src] [--arch x86_64|i686]
#   x86_64 (the default) for sfx64.exe under wine64; i686 for sfx.exe where 32-bit code runs.
set -euo pipefail

arch=x86_64
enable_src=0
while [ $# -gt 0 ]; do
  case "$1" in
    --enable-deb-src) enable_src=1 ;;
    --arch) arch=${2:?--arch needs x86_64 or i686}; shift ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "peers.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
case "$arch" in
  x86_64) triple=x86_64-w64-mingw32; sevenzip_arch=(IS_X64=1) ;;
  i686) triple=i686-w64-mingw32; sevenzip_arch=(IS_X86=1) ;;
  *) echo "peers.sh: --arch is x86_64 or i686, not $arch" >&2; exit 2 ;;
esac

cache=${XDG_CACHE_HOME:-$HOME/.cache}/parvok/peers/$arch
if [ -x "$cache/unzip.exe" ] && [ -x "$cache/unzipsfx.exe" ] && [ -x "$cache/7zz.exe" ]; then
  echo "$cache"
  exit 0
fi

say() { echo "peers.sh: $*" >&2; }
SUDO=
[ "$(id -u)" = 0 ] || SUDO=sudo

has_sources() { [ -n "$(apt-cache showsrc unzip 2>/dev/null)" ] && [ -n "$(apt-cache showsrc 7zip 2>/dev/null)" ]; }
if ! has_sources; then
  if [ "$enable_src" = 0 ]; then
    say "the Windows peers are built from Debian's source packages, and apt has no deb-src lines."
    say "Run again with --enable-deb-src to add /etc/apt/sources.list.d/parvok-deb-src.sources and"
    say "update apt's lists (as root), or add deb-src lines yourself."
    exit 3
  fi
  say "adding deb-src lines: /etc/apt/sources.list.d/parvok-deb-src.sources"
  $SUDO tee /etc/apt/sources.list.d/parvok-deb-src.sources >/dev/null <<'EOF'
# Source packages for parvok's bench/peers.sh (Windows builds of the peers).
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  $SUDO apt-get update -q >&2
  has_sources || { say "apt still finds no source for unzip and 7zip"; exit 3; }
fi

missing=()
command -v dpkg-source >/dev/null || missing+=(dpkg-dev)
command -v make >/dev/null || missing+=(make)
command -v "$triple-g++" >/dev/null || missing+=("g++-mingw-w64-${arch/_/-}")
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/parvok-peers-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
say "fetching the sources of unzip and 7zip into $work"
apt-get source -q unzip 7zip >"$work/source.log" 2>&1 || { cat "$work/source.log" >&2; exit 1; }
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

# unzip 6.0: its makefile tunes for the Pentium Pro, which x86-64 compilers refuse; the
# system's own windows.h comes first, as the mingw-w64 headers want.
say "building unzip.exe and unzipsfx.exe for $arch"
(cd unzip-*/ &&
  make -f win32/Makefile.gcc -j"$jobs" NOASM=1 CC_CPU_OPT= LOCAL_UNZIP="-include windows.h" \
    CC="$triple-gcc" AR="$triple-ar" RC="$triple-windres" unzip.exe unzipsfx.exe) >"$work/unzip.log" 2>&1 ||
  { tail -30 "$work/unzip.log" >&2; say "unzip failed to build (log above)"; exit 1; }

# 7-Zip: SystemDrive and MSYSTEM make its makefile take the MinGW branch (Windows file
# system code, rm rather than del); RAR is left out as Debian's source lacks it.
say "building 7zz.exe for $arch (several minutes)"
(cd 7zip-*/CPP/7zip/Bundles/Alone2 &&
  make -f makefile.gcc -j"$jobs" SystemDrive=C: MSYSTEM=MINGW64 "${sevenzip_arch[@]}" DISABLE_RAR=1 \
    CC="$triple-gcc" CXX="$triple-g++" RC="$triple-windres") >"$work/7zip.log" 2>&1 ||
  { tail -30 "$work/7zip.log" >&2; say "7-Zip failed to build (log above)"; exit 1; }

mkdir -p "$cache"
cp unzip-*/unzip.exe unzip-*/unzipsfx.exe "$cache/"
cp 7zip-*/CPP/7zip/Bundles/Alone2/_o/7zz.exe "$cache/"
{
  echo "unzip $(cd unzip-*/ && dpkg-parsechangelog -S Version)"
  echo "7zip $(cd 7zip-*/ && dpkg-parsechangelog -S Version)"
} >"$cache/VERSIONS"
say "built: $(tr '\n' ' ' <"$cache/VERSIONS")"
echo "$cache"
