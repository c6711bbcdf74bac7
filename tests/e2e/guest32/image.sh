# image.sh - sourced by guest.sh: what goes into the 32-bit guest's root file system. Its
# content is part of the image's cache key (guest.sh image_key), so keep here only what shapes
# the image.

# The Debian mirror this host uses, for the guest's packages.
host_mirror() {
  local m
  m=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$m" ] || m=$(awk '$1 == "deb" && $3 ~ /^bookworm$/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
  echo "${m:-http://deb.debian.org/debian}"
}

# unmount_chroot ROOT: every pseudo file system bound into ROOT, innermost first.
unmount_chroot() {
  local m
  for m in dev/pts dev sys proc; do
    mountpoint -q "$1/$m" && umount "$1/$m"
  done
  return 0
}

# build_root ROOT: Debian 12 with wine32 and the tools the e2e scripts call.
build_root() {
  local root=$1 mirror security
  mirror=$(host_mirror)
  mirror=${mirror%/}
  security=${mirror%/debian}/debian-security
  [ -x "$root/bin/bash" ] || debootstrap --variant=minbase bookworm "$root" "$mirror" >&2
  printf 'deb %s bookworm main\ndeb %s bookworm-updates main\ndeb %s bookworm-security main\n' \
    "$mirror" "$mirror" "$security" >"$root/etc/apt/sources.list"
  echo 'APT::Install-Recommends "false";' >"$root/etc/apt/apt.conf.d/90parvok-norecommends"
  # No service may start inside the chroot.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod +x "$root/usr/sbin/policy-rc.d"
  # A small initramfs with what the boot needs (virtio disk, ext4): the default of most modules
  # costs about 5 minutes each time the kernel package runs it, this one 20 s.
  mkdir -p "$root/etc/initramfs-tools/conf.d" "$root/usr/share/initramfs-tools/modules.d"
  echo 'MODULES=list' >"$root/etc/initramfs-tools/conf.d/parvok.conf"
  printf 'virtio_pci\nvirtio_blk\next4\n' >"$root/usr/share/initramfs-tools/modules.d/parvok"
  local m
  for m in proc sys dev dev/pts; do mountpoint -q "$root/$m" || mount --bind "/$m" "$root/$m"; done
  trap 'unmount_chroot "'"$root"'"' EXIT
  chroot "$root" dpkg --add-architecture i386
  chroot "$root" apt-get update -q >&2
  chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o Dpkg::Use-Pty=0 \
    linux-image-amd64 kmod iproute2 \
    wine wine32:i386 xvfb xdotool x11-utils imagemagick procps psmisc \
    python3 zip unzip p7zip-full 7zip libzip4 diffutils </dev/null >&2
  chroot "$root" apt-get clean
  unmount_chroot "$root"
  trap - EXIT
  rm -f "$root/usr/sbin/policy-rc.d"
  mkdir -p "$root/parvok" "$root/var/lib/parvok-e2e"
  install -m 755 "$here/runner.sh" "$here/make-prefix.sh" "$e2e/winenv.sh" "$e2e/probe32.sh" "$root/parvok/"
}


# build_disk ROOT DIR: the guest's kernel, initramfs and disk image in DIR, from ROOT. The disk
# is made without a loop mount (mke2fs -d) and is sparse: about 3 GB used of 8.
build_disk() {
  local root=$1 dir=$2
  cp "$(ls "$root"/boot/vmlinuz-* | sort -V | tail -1)" "$dir/vmlinuz"
  cp "$(ls "$root"/boot/initrd.img-* | sort -V | tail -1)" "$dir/initrd.img"
  rm -f "$dir/disk.ext4"
  unmount_chroot "$root"
  mke2fs -q -t ext4 -L parvok-guest -d "$root" "$dir/disk.ext4" 8G
}
