#!/bin/bash
# runner.sh - PID 1 of the 32-bit test guest (kernel command line: init=/parvok/runner.sh).
#
# Mounts the pseudo file systems, mounts the host folders shared over 9p at the same paths they
# have on the host (so the build tree's absolute paths work unchanged), runs one job with its
# output on the serial console, and powers the guest off. Nothing else runs: no init system,
# no network.
#
# Kernel command line, set by guest.sh:
#   parvok.job=SCRIPT       the job, a bash script (on a share, or in the image under /parvok)
#   parvok.share=TAG:PATH   one per shared folder: mount 9p tag TAG at PATH (paths have no blanks)
#   parvok.args=A,B,...     arguments for the job, comma-separated
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8 TERM=dumb

mount -t proc proc /proc 2>/dev/null
mount -t sysfs sys /sys 2>/dev/null
mount -t devtmpfs dev /dev 2>/dev/null
mkdir -p /dev/pts /dev/shm
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs -o mode=1777 shm /dev/shm
mount -t tmpfs -o mode=1777 tmp /tmp
mount -t tmpfs -o mode=755 run /run
mkdir -p /run/lock /run/user/0 && chmod 700 /run/user/0
mount -o remount,rw / 2>/dev/null
hostname parvok-guest
ip link set lo up 2>/dev/null

say() { echo "runner: $*" >/dev/console; }

job= args=
shares=()
for a in $(cat /proc/cmdline); do
  case $a in
    parvok.job=*) job=${a#parvok.job=} ;;
    parvok.share=*) shares+=("${a#parvok.share=}") ;;
    parvok.args=*) args=${a#parvok.args=} ;;
  esac
done

modprobe 9pnet_virtio 2>/dev/null
modprobe 9p 2>/dev/null
status=1
for s in "${shares[@]}"; do
  tag=${s%%:*} path=${s#*:}
  mkdir -p "$path"
  mount -t 9p -o trans=virtio,version=9p2000.L,msize=1048576,cache=loose "$tag" "$path" ||
    say "could not mount the share $tag at $path"
done

say "up after $(cut -d' ' -f1 /proc/uptime) s; job $job"
if [ -f "$job" ]; then
  IFS=, read -r -a argv <<<"$args"
  bash "$job" "${argv[@]}" </dev/null >/dev/console 2>&1
  status=$?
else
  say "no job script $job"
fi
# guest.sh reads this line for the job's exit status.
say "job exit status $status"

sync
for s in "${shares[@]}"; do umount "${s#*:}" 2>/dev/null; done
mount -o remount,ro / 2>/dev/null
sync
echo o >/proc/sysrq-trigger
sleep 30
