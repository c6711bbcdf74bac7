#!/usr/bin/env bash
# aes_archives.sh OUT STUB MKSFX - the AES-encrypted inputs of test_password_aes.sh, made on a real
# processor: on the host, and for the 32-bit guest by guest32/setup.sh before the guest boots,
# into its state folder on the share. The guest's emulated processor gives 7-Zip's AES wrong
# results: its archives came out right in each member's first 16 bytes only (measured: neither
# the host's 7z nor the stub could read them, while archives made on the host unpacked right in
# the guest).
#
# OUT receives: tree/ (the content, from sfxfile.py maketree) and plain.zip of it, and
#   aes256.zip  7z -mem=AES256, deflated
#   aes128.zip  7z -mem=AES128, deflated
#   stored.zip  7z -mx0 -mem=AES256
#   libzip.exe  mksfx -P from tree/ (libzip's AES-256)
# with the password in password.txt. 7z must have written the strength asked for, and mksfx
# method 99 with its 0x9901 field on every file. Exit status 0 when all is made and checked,
# 1 with the reason.
set -u
out=${1:?usage: aes_archives.sh OUT STUB MKSFX}
stub=${2:?}
mksfx=${3:?}
here=$(cd "$(dirname "$0")" && pwd)
die() { echo "aes_archives: $*" >&2; exit 1; }
for tool in 7z zip python3; do
  command -v "$tool" >/dev/null || die "$tool is not installed (scripts/setup.sh installs it)"
done
pw='Aes-secret 1'
rm -rf "$out"
mkdir -p "$out"
cd "$out" || exit 1
printf '%s' "$pw" >password.txt
python3 "$here/sfxfile.py" maketree tree 300000 || die "cannot make the tree"
(cd tree && TZ=UTC zip -q -r ../plain.zip .) || die "zip failed"
(cd tree && TZ=UTC 7z a -tzip -mem=AES256 "-p$pw" -bd ../aes256.zip . >../7z.log) || die "7z AES256 failed"
(cd tree && TZ=UTC 7z a -tzip -mem=AES128 "-p$pw" -bd ../aes128.zip . >>../7z.log) || die "7z AES128 failed"
(cd tree && TZ=UTC 7z a -tzip -mx0 -mem=AES256 "-p$pw" -bd ../stored.zip . >>../7z.log) || die "7z stored failed"
TZ=UTC "$mksfx" -q --stub "$stub" -P "$pw" -o libzip.exe tree >mksfx.log 2>&1 || die "mksfx -P: $(cat mksfx.log)"
python3 - aes256.zip aes128.zip stored.zip libzip.exe <<'PY' || die "an archive lacks the AES members asked for"
import sys, zipfile
for path, strength in zip(sys.argv[1:], (3, 1, 3, 3)):
    infos = [i for i in zipfile.ZipFile(path).infolist() if not i.is_dir()]
    assert infos, path
    for info in infos:
        at = info.extra.find(b"\x01\x99\x07\x00")
        assert info.compress_type == 99 and at >= 0 and info.extra[at + 8] == strength, (path, info.filename)
PY
