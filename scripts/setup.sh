#!/usr/bin/env bash
# setup.sh - installs everything the build, the tests and the demo need on Debian 12, from
# Debian's own package archive. Idempotent: when every package is already there it changes
# nothing and needs no network. Run as root (or with sudo available).
#   compilers/build:  build-essential g++ cmake, mingw-w64 i686 (the stub and the test tools)
#                     and x86_64 (the stub's 64-bit test twin and its test tools)
#   libraries:        GoogleTest, zlib (tests and benchmarks cross-check with it), OpenSSL
#                     (mksfx reads signing keys and certificates with libcrypto),
#                     libzip (mksfx writes the archives it packs from folders with it; found
#                     through pkgconf), libdeflate (the benchmark's second Inflate peer)
#   end-to-end:       Wine: wine32 from the i386 architecture for sfx.exe, and wine64 for the
#                     twin sfx64.exe (wine32 installs even where 32-bit code cannot run; the
#                     tests then skip its runs), Xvfb, xdotool, ImageMagick (screenshots),
#                     x11-utils, zip/unzip, 7z, bsdtar (libarchive-tools: archives with non-ASCII
#                     passwords, which 7-Zip refuses), Python 3, the locale sources (a Japanese
#                     locale is compiled for the test of names on code page 932)
#   signing:          osslsigncode (mksfx --sign-* runs it; 2.5 in Debian 12, any 2.x will
#                     do) and openssl (the e2e test makes a throw-away certificate with it)
#   checked build:    clang with its sanitizer and libFuzzer runtimes (scripts/sanitize.sh)
#   benchmark peers:  7zip (7zz), besides unzip/unzipsfx
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake
  g++-mingw-w64-i686 mingw-w64-i686-dev g++-mingw-w64-x86-64 mingw-w64-x86-64-dev
  googletest libgtest-dev zlib1g-dev libzip-dev pkgconf libdeflate-dev
  wine wine32:i386 wine64 xvfb xdotool imagemagick x11-utils
  zip unzip p7zip-full 7zip libarchive-tools python3 locales
  osslsigncode openssl libssl-dev
  clang libclang-rt-14-dev
)

SUDO=
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null || { echo "setup.sh: run as root (or install sudo)" >&2; exit 1; }
  SUDO=sudo
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
i386=0
dpkg --print-foreign-architectures | grep -qx i386 && i386=1
if [ ${#missing[@]} = 0 ] && [ $i386 = 1 ]; then
  echo "setup.sh: all ${#PACKAGES[@]} packages are installed"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
# wine32 is an i386 package: the architecture must be known before the package lists are read.
[ $i386 = 1 ] || $SUDO dpkg --add-architecture i386
echo "setup.sh: installing ${missing[*]}"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends -o Dpkg::Use-Pty=0 "${missing[@]}" </dev/null
for p in "${PACKAGES[@]}"; do installed "$p" || { echo "setup.sh: $p did not install" >&2; exit 1; }; done
echo "setup.sh: done"
