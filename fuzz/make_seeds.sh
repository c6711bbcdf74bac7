#!/usr/bin/env bash
# make_seeds.sh KIND OUT_DIR [MAIN_BUILD_DIR]: writes the seed corpus of one fuzz target into
# OUT_DIR, made at run time by real tools (nothing generated is committed):
#   zip      archives from Info-ZIP zip (deflated, stored, encrypted, with a comment and an
#            empty folder), 7z (plain, and AES-256 and AES-128 with the password "secret", whose
#            empty member is nothing but salt, verifier and code, and the AES-256 one with the
#            other inner method in its first local AES field) and Python's zipfile (plain, and names in
#            Unicode Path fields: valid, stale, version 2, in folders)
#   program  program_fuzz's form (a machine byte, for a spanned set its volume ends, the
#            archive): the zip kind's archives on code pages 1252 and 932, as one file and as
#            sets of both kinds, and an archive of names whose second byte is 0x5C on 932, 936
#            and 950, stored in UTF-8 and in the code page, on each of those code pages
#   inflate  raw Deflate streams from zlib at several levels and strategies, and stored ones
#   image    self-extractors written by mksfx with the real stub from MAIN_BUILD_DIR (none when
#            that build has made no stub)
#   span     spanned sets in mksfx_span_fuzz's form (a count byte, the sizes of all volumes but
#            the last, the volumes): Info-ZIP's split archives, and sets of both kinds written
#            by mksfx --span with the real stub when MAIN_BUILD_DIR has one
#   name     member names, alone and in pairs separated by a NUL byte
set -euo pipefail
kind=${1:?usage: make_seeds.sh zip|program|inflate|image|span|name OUT_DIR [MAIN_BUILD_DIR]}
out=${2:?usage: make_seeds.sh zip|program|inflate|image|span|name OUT_DIR [MAIN_BUILD_DIR]}
main_build=${3:-}
mkdir -p "$out"
out=$(cd "$out" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

make_tree() {
  mkdir -p "$1/docs/deep" "$1/empty"
  printf 'hello, world\n' >"$1/hello.txt"
  seq 1 400 >"$1/docs/numbers.txt"
  head -c 3000 /dev/urandom >"$1/docs/deep/random.bin"
  : >"$1/docs/zero.txt"
}

make_zips() {
  make_tree "$scratch/tree"
  (cd "$scratch/tree" && zip -q -r -X "$1/info-zip.zip" . &&
     zip -q -r -X -0 "$1/stored.zip" hello.txt docs/numbers.txt &&
     zip -q -X -P secret "$1/encrypted.zip" hello.txt docs/numbers.txt &&
     zip -q -X -z "$1/comment.zip" hello.txt <<<"an archive comment") >/dev/null
  (cd "$scratch/tree" && 7z a -tzip -bd "$1/7z.zip" hello.txt docs >/dev/null &&
     7z a -tzip -bd -mem=AES256 -psecret "$1/7z-aes256.zip" hello.txt docs >/dev/null &&
     7z a -tzip -bd -mx0 -mem=AES128 -psecret "$1/7z-aes128-stored.zip" hello.txt docs/zero.txt >/dev/null)
  python3 - "$scratch/tree" "$1/python.zip" <<'PY'
import os, sys, zipfile
root, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
    for folder, dirs, files in sorted(os.walk(root)):
        for name in sorted(files):
            path = os.path.join(folder, name)
            z.write(path, os.path.relpath(path, root))
PY
  # Names in Unicode Path fields (0x7075), as Info-ZIP writes them on systems whose code page is
  # not UTF-8 (the zip here writes none): valid, stale, in folders, beside other fields; and
  # records whose fields disagree (the first local AES field of 7z's archive gives the other
  # inner method), so that the fuzzer starts from both sides of the directory check.
  python3 - "$1" <<'PY'
import os, struct, sys, zipfile, zlib
out = sys.argv[1]
def field(name, crc_of, version=1):
    body = bytes([version]) + struct.pack("<I", zlib.crc32(crc_of)) + name
    return struct.pack("<HH", 0x7075, len(body)) + body
members = [(b"payload.dll", field(b"readme.txt", b"payload.dll")),
           (b"resume.txt", b"UT\x05\x00\x01\x00\x00\x00\x00" + field("r\u00e9sum\u00e9.txt".encode(), b"resume.txt")),
           (b"dir/", field("d\u00e9/".encode(), b"dir/")),
           (b"dir/a.txt", field("d\u00e9/\u00e4.txt".encode(), b"dir/a.txt")),
           (b"stale.txt", field(b"other.txt", b"not stale.txt")),
           (b"v2.txt", field(b"two.txt", b"v2.txt", 2))]
with zipfile.ZipFile(os.path.join(out, "unicode-path.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for name, extra in members:
        info = zipfile.ZipInfo(name.decode(), date_time=(2024, 7, 14, 13, 45, 30))
        info.extra = extra
        z.writestr(info, b"" if name.endswith(b"/") else name * 40)
aes = bytearray(open(os.path.join(out, "7z-aes256.zip"), "rb").read())
at = aes.find(b"\x01\x99\x07\x00")
if at >= 0:
    aes[at + 9] ^= 8  # the local field's inner method: stored for Deflate, or Deflate for stored
    open(os.path.join(out, "7z-aes256-other-local-method.zip"), "wb").write(aes)
PY
}

# pack_volumes OUT FILE...: the volumes in mksfx_span_fuzz's form.
pack_volumes() {
  python3 - "$@" <<'PY'
import struct, sys
out, files = sys.argv[1], sys.argv[2:]
volumes = [open(f, "rb").read() for f in files]
with open(out, "wb") as f:
    f.write(bytes([len(volumes) - 1]))
    for v in volumes[:-1]:
        f.write(struct.pack("<I", len(v)))
    for v in volumes:
        f.write(v)
PY
}

make_sets() {
  make_tree "$scratch/tree"
  (cd "$scratch/tree" && zip -q -r -X -s 64k "$scratch/split.zip" . && head -c 150000 /dev/urandom >big.bin &&
     zip -q -X -0 -s 64k "$scratch/split0.zip" big.bin hello.txt) >/dev/null
  for base in split split0; do
    pack_volumes "$1/info-zip-$base.bin" $(ls "$scratch"/$base.z[0-9]* 2>/dev/null | sort) "$scratch/$base.zip"
  done
  if [ -n "$main_build" ] && [ -f "$main_build/stub_path.txt" ] && [ -x "$main_build/tools/mksfx/mksfx" ]; then
    stub=$(cat "$main_build/stub_path.txt")
    (cd "$scratch/tree" && zip -q -r -X "$scratch/tree.zip" . && zip -q -X -P secret "$scratch/secret.zip" hello.txt big.bin) \
      >/dev/null
    for vol in exe zip; do
      for z in tree secret; do
        mkdir -p "$scratch/set-$vol-$z"
        "$main_build/tools/mksfx/mksfx" -q --stub "$stub" --span 48k $([ $vol = zip ] && echo --span-zip) \
          -o "$scratch/set-$vol-$z/SETUP.EXE" "$scratch/$z.zip"
        volume=SETUP.EXE; [ $vol = zip ] && volume=SETUP.ZIP
        pack_volumes "$1/mksfx-$vol-$z.bin" $(ls -d "$scratch/set-$vol-$z"/disk* | sort -V | sed "s|$|/$volume|")
      done
    done
  fi
}

# make_programs OUT: the seeds of program_fuzz (see its header for the form).
make_programs() {
  mkdir -p "$scratch/zips"
  make_zips "$scratch/zips"
  python3 - "$scratch/zips" "$1" <<'PY'
import glob, os, struct, sys, zlib
zips, out = sys.argv[1], sys.argv[2]

def stored_zip(members):
    """A ZIP of stored members, each (name bytes, flags, data): no tool writes names in a
    double-byte code page any more, so the records are laid out here."""
    local, central = b"", b""
    for name, flags, data in members:
        crc = zlib.crc32(data)
        fixed = struct.pack("<HHHHHIIIHH", 20, flags, 0, 0x6000, 0x5A21, crc, len(data), len(data), len(name), 0)
        central += b"PK\x01\x02" + struct.pack("<H", 20) + fixed + struct.pack("<HHHIL", 0, 0, 0,
                   0x10 if name.endswith(b"/") else 0x20, len(local)) + name
        local += b"PK\x03\x04" + fixed + name + data
    return local + central + b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, len(members), len(members),
                                                            len(central), len(local), 0)

def machine(code_page, layout, archive, ends=(), unicode_folder=False):
    head = bytes([code_page | layout << 2 | (0x20 if unicode_folder else 0)])
    if layout:
        head += bytes([len(ends)]) + b"".join(struct.pack("<H", e) for e in ends)
    return head + archive

# code page index: 0 1252, 1 932, 2 936, 3 950; layout: 0 one file, 1 .EXE volumes, 2 .ZIP volumes
for path in sorted(glob.glob(os.path.join(zips, "*.zip"))):
    base, data = os.path.basename(path)[:-4], open(path, "rb").read()
    thirds = (len(data) // 3, 2 * len(data) // 3)
    for tag, seed in (("1252", machine(0, 0, data)), ("932", machine(1, 0, data)),
                      ("exe-set", machine(0, 1, data, thirds)), ("zip-set-932", machine(1, 2, data, thirds[:1]))):
        open(os.path.join(out, f"{base}-{tag}.bin"), "wb").write(seed)

utf8 = 0x0800
for index, (code_page, characters) in enumerate((("cp932", "表予十構能ソ"), ("gbk", "乗淺"), ("cp950", "功許"))):
    a, b = characters[0], characters[1]
    members = [(f"{a}/{b}.txt".encode(), utf8, b"one"), (f"{b}/".encode(), utf8, b""),
               (f"{b}\\{a}".encode(code_page), 0, b"two"), (f"{a}{b}/x/".encode(code_page), 0, b""),
               (f"{a}{b}/x/y.txt".encode(code_page), 0, b"three")]
    archive = stored_zip(members)
    open(os.path.join(out, f"names-{code_page}.bin"), "wb").write(machine(index + 1, 0, archive))
    open(os.path.join(out, f"names-{code_page}-set.bin"), "wb").write(
        machine(index + 1, 1, archive, (len(archive) // 2,)))
    # The same names into a target folder in UTF-8: those stored in the code page go in UTF-8.
    open(os.path.join(out, f"names-{code_page}-unicode-folder.bin"), "wb").write(
        machine(index + 1, 0, archive, unicode_folder=True))
PY
}

case $kind in
  zip) make_zips "$out" ;;
  program) make_programs "$out" ;;
  span) make_sets "$out" ;;
  name)
    python3 - "$out" <<'PY'
import os, sys
names = [b"readme.txt", b"docs/deep/random.bin", b"docs/", b"\xc3\x9cbersicht.txt", b"a/./b", b"..a/b",
         b"NUL", b"sub/com1.log", b"x.", b"dir /f.txt", b"q?.txt", b"a\x00A", b"x\x00x.", b"Docs/\x00docs/a",
         b"readme.txt\x00README.TXT", b"n" * 196 + b".txt", b"a\\b", b"caf\xe9.txt", b"tab\t.txt"]
for i, n in enumerate(names):
    with open(os.path.join(sys.argv[1], "name-%02d" % i), "wb") as f:
        f.write(n)
PY
    ;;
  inflate)
    python3 - "$out" <<'PY'
import os, sys, zlib
out = sys.argv[1]
texts = {
    "text": b"".join(b"line %d of some text, repeated\n" % i for i in range(300)),
    "random": os.urandom(5000),
    "runs": b"a" * 40000 + b"b" * 100,
    "empty": b"",
}
for name, data in texts.items():
    for level, strategy in ((0, zlib.Z_DEFAULT_STRATEGY), (1, zlib.Z_DEFAULT_STRATEGY),
                            (9, zlib.Z_DEFAULT_STRATEGY), (9, zlib.Z_FIXED), (9, zlib.Z_HUFFMAN_ONLY)):
        c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
        with open(os.path.join(out, f"{name}-{level}-{strategy}.raw"), "wb") as f:
            f.write(c.compress(data) + c.flush())
PY
    ;;
  image)
    if [ -n "$main_build" ] && [ -f "$main_build/stub_path.txt" ] && [ -x "$main_build/tools/mksfx/mksfx" ]; then
      stub=$(cat "$main_build/stub_path.txt")
      make_zips "$scratch"
      for z in "$scratch"/*.zip; do
        # Its records disagree on purpose, for the directory check: mksfx refuses to build it.
        [[ $z == *-other-local-method.zip ]] && continue
        "$main_build/tools/mksfx/mksfx" --stub "$stub" --info "seed" --title "Seed" \
          -o "$out/$(basename "$z" .zip).exe" "$z" >/dev/null
      done
      "$main_build/tools/mksfx/mksfx" --stub "$stub" --crc-after-headers --folder 'C:\seed' \
        -o "$out/after-headers.exe" "$scratch/info-zip.zip" >/dev/null
    fi ;;
  *) echo "make_seeds.sh: unknown kind $kind" >&2; exit 2 ;;
esac
echo "make_seeds.sh: $kind: $(find "$out" -type f | wc -l) seeds in $out"
