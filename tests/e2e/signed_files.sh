#!/usr/bin/env bash
# signed_files.sh OUT STUB MKSFX - the signed self-extractors that test_signed.sh runs, made where
# osslsigncode and openssl are installed: on the host, and for the 32-bit guest (which has
# neither) by guest32/setup.sh before the guest boots, into its state folder on the share.
#
# OUT receives: tree/ and tree.zip (the content), a throw-away certificate made here
# (cert.pem, key.pem encrypted with the password in pass.txt), and
#   byopt.exe         mksfx --sign-cert/--sign-key/--sign-pass file:pass.txt
#   after.exe         plain mksfx, then signed with osslsigncode
#   data-changed.exe  after.exe with one byte of a member's data changed after signing
#   stub-changed.exe  after.exe with one byte of the program changed after signing
#   grown.exe         after.exe with another archive (other.zip) hidden in its certificate table,
#                     grown to hold it (the entry's length and the table's size both count it)
#   appended.exe      plain.exe with other.zip appended behind its end record
# Each signed file must pass `osslsigncode verify` against the certificate, and `mksfx verify`
# must report it valid, naming the signer (the changed files: INVALID). Other ZIP tools' verdicts
# on after.exe go to tools.txt. Exit status 0 when all is made and checked, 1 with the reason.
set -u
out=${1:?usage: signed_files.sh OUT STUB MKSFX}
stub=${2:?}
mksfx=${3:?}
here=$(cd "$(dirname "$0")" && pwd)
die() { echo "signed_files: $*" >&2; exit 1; }
for tool in openssl osslsigncode zip; do
  command -v "$tool" >/dev/null || die "$tool is not installed (scripts/setup.sh installs it)"
done
rm -rf "$out"
mkdir -p "$out/tree/sub"
cd "$out" || exit 1
head -c 200000 /dev/urandom >tree/random.bin
seq 1 20000 >tree/sub/numbers.txt
printf 'signed content\n' >tree/a.txt
# random.bin first: the member whose data data-changed.exe changes (stored: random data do not shrink).
(cd tree && TZ=UTC zip -q -r ../tree.zip random.bin a.txt sub) || die "zip failed"

SIGNER="Parvok Test Signer"
printf 'throw-away\n' >pass.txt
openssl req -x509 -newkey rsa:2048 -days 2 -subj "/O=Parvok Tests/CN=$SIGNER" \
  -passout file:pass.txt -keyout key.pem -out cert.pem >openssl.log 2>&1 || die "openssl: $(tail -n 2 openssl.log)"

"$mksfx" -q --stub "$stub" --sign-cert cert.pem --sign-key key.pem --sign-pass file:pass.txt \
  -o byopt.exe tree.zip >mksfx.log 2>&1 || die "mksfx --sign-*: $(cat mksfx.log)"
"$mksfx" -q --stub "$stub" -o plain.exe tree.zip >>mksfx.log 2>&1 || die "mksfx: $(cat mksfx.log)"
osslsigncode sign -certs cert.pem -key key.pem -readpass pass.txt -h sha256 -in plain.exe -out after.exe \
  >sign.log 2>&1 || die "osslsigncode sign: $(tail -n 2 sign.log)"
python3 "$here/sfxfile.py" corrupt after.exe data-changed.exe memberdata >/dev/null || die "no member byte to change"
python3 "$here/sfxfile.py" corrupt after.exe stub-changed.exe padding >/dev/null || die "no program byte to change"

printf 'not what the self-extractor would unpack\n' >other.txt
zip -q other.zip other.txt || die "zip failed"
cat plain.exe other.zip >appended.exe
python3 - after.exe other.zip grown.exe <<'PY' || die "cannot grow the certificate table"
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
other = open(sys.argv[2], "rb").read()
lfanew = struct.unpack_from("<I", data, 60)[0]
magic = struct.unpack_from("<H", data, lfanew + 24)[0]
entry = lfanew + 24 + (144 if magic == 0x20B else 128)  # data directory 4: PE32+ (the twin) or PE32
offset, size = struct.unpack_from("<II", data, entry)
assert offset + size == len(data), "the certificate table ends the file"
grown = other + b"\0" * (-len(other) % 8)
struct.pack_into("<I", data, entry + 4, size + len(grown))
struct.pack_into("<I", data, offset, struct.unpack_from("<I", data, offset)[0] + len(grown))
open(sys.argv[3], "wb").write(bytes(data) + grown)
PY
for f in grown appended; do
  unzip -l $f.exe >$f.unzip.log 2>&1
  ! "$mksfx" verify $f.exe >$f.mksfx.log 2>&1 || die "mksfx verify passes $f.exe"
  grep -q "follow the archive's end record\|holds more than one signature entry" $f.mksfx.log ||
    die "mksfx verify on $f.exe gives no reason: $(cat $f.mksfx.log)"
done
osslsigncode verify -CAfile cert.pem -in grown.exe >grown.verify.log 2>&1 &&
  echo "osslsigncode verify on grown.exe: ok" >grown.txt || echo "osslsigncode verify on grown.exe: FAILED" >grown.txt

for f in byopt after; do
  osslsigncode verify -CAfile cert.pem -in $f.exe >$f.verify.log 2>&1 || die "osslsigncode verify fails on $f.exe"
  "$mksfx" verify $f.exe >$f.mksfx.log 2>&1 || die "mksfx verify fails on $f.exe: $(cat $f.mksfx.log)"
  grep -q "signature: valid, signed by \"$SIGNER\"" $f.mksfx.log || die "mksfx verify on $f.exe: $(grep signature $f.mksfx.log)"
done
for f in data-changed stub-changed; do
  ! "$mksfx" verify $f.exe >$f.mksfx.log 2>&1 || die "mksfx verify passes $f.exe"
  grep -q "signature: INVALID" $f.mksfx.log || die "mksfx verify on $f.exe: $(grep signature $f.mksfx.log)"
done

# Other ZIP tools on a signed file: the certificate table lies behind the archive's end record.
{
  unzip -tq after.exe >/dev/null 2>unzip.err && echo "unzip -t: ok $(head -c 200 unzip.err | tr '\n' ' ')" ||
    echo "unzip -t: FAILED $(head -c 200 unzip.err | tr '\n' ' ')"
  7z t -tzip after.exe >7z.log 2>&1 && echo "7z t -tzip: ok$(grep -i -m1 'after the end' 7z.log | sed 's/^/, warns: /')" ||
    echo "7z t -tzip: FAILED $(grep -i -m1 error 7z.log)"
  python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); sys.exit(z.testzip() is not None)' after.exe &&
    echo "python zipfile: ok" || echo "python zipfile: FAILED"
} >tools.txt
grep -q FAILED tools.txt && die "a ZIP tool refuses the signed file: $(cat tools.txt)"
exit 0
