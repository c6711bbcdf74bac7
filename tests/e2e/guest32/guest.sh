#!/bin/bash
# guest.sh - a 32-bit-capable test machine for hosts that cannot run 32-bit x86 code.
#
#   guest.sh image [disk]     build the guest's disk image, or find it built; prints its folder
#                             ("disk": only as far as the root file system, no Wine prefix yet)
#   guest.sh run JOB [ARG...] boot a throwaway copy of the image, run the bash script JOB inside
#                             it (a path under the source or build tree), power off; exits with
#                             JOB's status (124 when the guest ran out of time)
#
# Some machines refuse 32-bit programs outright ("Exec format error") and have no KVM. There,
# qemu-system-x86_64 emulates a whole PC in software, and the guest runs Debian 12's own kernel,
# which does run 32-bit code, so wine32 and the real sfx.exe run natively inside it.
#
# The image: Debian 12 (debootstrap), wine32 and what the e2e scripts call (Xvfb, xdotool,
# ImageMagick, zip, 7z, Python, libzip for the host-built mksfx), a small initramfs, and a win32
# Wine prefix made once on its first boot. It lives outside the clone, in
# ${PARVOK_GUEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/parvok}/guest32-KEY/, where KEY is a
# hash of the files that shape it (image.sh, the guest's own scripts, winenv.sh), so a second run on the
# same machine reuses it and a change to them builds a new one. Runs boot it with -snapshot:
# nothing a job does reaches the image.
#
# Inside the guest, /parvok/runner.sh is PID 1 (runner.sh here); the source tree and the build
# tree are shared over 9p at the same absolute paths as on the host, so the build's recorded
# paths (stub_path.txt, MKSFX, ...) work unchanged. The serial console goes to GUEST_LOG
# (default: standard output).
#
# Costs, measured on a 2-core machine: the image from nothing about 15 min (about 3 GB of disk,
# downloads included) plus 5-7 min for the prefix; a boot to the job about 30 s.
#
# Needs root (debootstrap, chroot). Variables: GUEST_SRC and GUEST_BUILD, the folders to share
# (default: the source tree and its build/); GUEST_TIMEOUT, seconds before a run is stopped
# (default 5400); GUEST_CPUS and GUEST_MEM_MB (default 2 and 3072).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
e2e=$(cd "$here/.." && pwd)
cache=${PARVOK_GUEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/parvok}

say() { echo "guest32: $*" >&2; }

# shellcheck source=image.sh
. "$here/image.sh"

# The files whose content makes the image what it is; a change to any of them builds a new one.
image_key() {
  cat "$here/image.sh" "$here/runner.sh" "$here/make-prefix.sh" "$e2e/winenv.sh" "$e2e/probe32.sh" |
    sha256sum | cut -c1-16
}

need_tools() {
  local missing=()
  command -v qemu-system-x86_64 >/dev/null || missing+=(qemu-system-x86)
  command -v debootstrap >/dev/null || missing+=(debootstrap)
  command -v mke2fs >/dev/null || missing+=(e2fsprogs)
  [ ${#missing[@]} = 0 ] && return 0
  say "installing ${missing[*]}"
  apt-get update -q >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o Dpkg::Use-Pty=0 \
    "${missing[@]}" </dev/null >&2
}

# qemu_boot DIR JOB ARGS SNAPSHOT SHARE...: one boot of the image in DIR running JOB; prints the
# console; returns the job's status. SHARE is TAG:PATH.
qemu_boot() {
  local dir=$1 job=$2 args=$3 snapshot=$4 log status
  shift 4
  local append="console=ttyS0 root=/dev/vda rw rootfstype=ext4 init=/parvok/runner.sh quiet"
  append+=" mitigations=off tsc=reliable panic=-1 parvok.job=$job parvok.args=$args"
  local opts=() s
  for s in "$@"; do
    append+=" parvok.share=$s"
    opts+=(-virtfs "local,path=${s#*:},mount_tag=${s%%:*},security_model=passthrough,id=${s%%:*}")
  done
  [ "$snapshot" = yes ] && opts+=(-snapshot)
  log=$(mktemp)
  # -cpu max with SMAP emulated kills every 32-bit process with a kernel oops on its return
  # from the kernel (iret); without SMAP they run.
  timeout "${GUEST_TIMEOUT:-5400}" qemu-system-x86_64 \
    -accel tcg,thread=multi -cpu max,-smap -smp "${GUEST_CPUS:-2}" -m "${GUEST_MEM_MB:-3072}" \
    -display none -vga none -no-reboot -monitor none -serial stdio -nic none \
    -kernel "$dir/vmlinuz" -initrd "$dir/initrd.img" -append "$append" \
    -drive "file=$dir/disk.ext4,format=raw,if=virtio,cache=unsafe" \
    "${opts[@]}" </dev/null 2>&1 | tee "$log" | sed -u 's/\r$//; s/^/  | /' >&2 || true
  status=$(sed -n 's/^runner: job exit status \([0-9]*\).*/\1/p' "$log" | tail -1)
  rm -f "$log"
  [ -n "$status" ] || { say "the guest ended without reporting the job's status (out of time?)"; return 124; }
  return "$status"
}

# image [disk]: the image's folder, built first where it is missing. "disk" stops once the root
# file system is on the disk image, before the Wine prefix, whose first boot needs the processor
# to itself: test.sh builds that much in the background while the project compiles.
image() {
  local stage=${1:-ready} key dir root t0=$SECONDS
  key=$(image_key)
  dir=$cache/guest32-$key
  done_already() { [ -f "$dir/ready" ] || { [ "$stage" = disk ] && [ -f "$dir/disk-ready" ]; }; }
  if done_already; then echo "$dir"; return 0; fi
  [ "$(id -u)" = 0 ] || { say "building the image needs root"; return 1; }
  need_tools
  mkdir -p "$cache"
  exec 9>"$cache/guest32.lock"
  flock 9
  if done_already; then echo "$dir"; return 0; fi
  # Images of earlier versions of these scripts are of no further use.
  local old
  for old in "$cache"/guest32-*; do
    [ -d "$old" ] && [ "$old" != "$dir" ] || continue
    [ -d "$old/root" ] && unmount_chroot "$old/root"
    say "removing the outdated image $old"
    rm -rf --one-file-system "$old"
  done
  mkdir -p "$dir"
  if [ ! -f "$dir/disk-ready" ]; then
    say "building the image in $dir (about 12 minutes, then 5-7 for the Wine prefix)"
    root=$dir/root
    build_root "$root"
    build_disk "$root" "$dir"
    rm -rf --one-file-system "$root"
    touch "$dir/disk-ready"
    say "root file system done after $(( (SECONDS - t0) / 60 )) min $(( (SECONDS - t0) % 60 )) s"
  fi
  [ "$stage" = disk ] && { echo "$dir"; return 0; }
  say "making the Wine prefix inside the guest (5-7 minutes)"
  qemu_boot "$dir" /parvok/make-prefix.sh "" no || { say "the Wine prefix could not be made"; return 1; }
  echo "$key" >"$dir/ready"
  say "image ready after $(( (SECONDS - t0) / 60 )) min $(( (SECONDS - t0) % 60 )) s: $dir ($(du -sh "$dir" | cut -f1))"
  echo "$dir"
}

run() {
  local job=${1:?usage: guest.sh run JOB [ARG...]} dir src build args
  shift
  dir=$(image)
  src=${GUEST_SRC:-$(cd "$e2e/../.." && pwd)}
  build=${GUEST_BUILD:-$src/build}
  args=$(IFS=,; echo "$*")
  case "$src$build$job$args" in
    *[[:space:]]*) say "the guest cannot share paths with blanks: $src, $build"; return 2 ;;
  esac
  local shares=("src:$src")
  case $build/ in "$src"/*) ;; *) shares+=("build:$build") ;; esac
  qemu_boot "$dir" "$job" "$args" yes "${shares[@]}"
}

case ${1:-} in
  image) image "${2:-}" ;;
  run) shift; run "$@" ;;
  *) echo "usage: guest.sh image [disk] | guest.sh run JOB [ARG...]" >&2; exit 2 ;;
esac
