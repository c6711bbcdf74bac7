#!/usr/bin/env python3
"""sfxfile.py - file-level helpers for the end-to-end tests.

  config EXE                  print the configuration block's fields (name=value), found by its marker
  corrupt EXE OUT PLACE       copy EXE to OUT with one byte changed inside the self-checked stretch
                              (outside it for headerstail and memberdata);
                              PLACE: dosstub (the DOS program's message text, or a byte of its
                              code), padding (the zero fill at the end of the first section's raw
                              data), textblock (a byte of the text block), headersend (the first
                              byte behind the optional header),
                              headerstail (its last byte, which must lie outside the stretch),
                              resources (a letter of the file description in the resource section
                              .rsrc, a change the loader does not notice), memberdata (the middle of
                              the first member's data); prints the offset changed
  truncate EXE OUT            copy EXE to OUT cut in the middle of the archive; prints the new length
  mismatch EXE OUT PLACE      copy EXE to OUT with one byte of the archive changed so that a local
                              header and its central directory entry disagree; PLACE: localname (the
                              first letter of the first local header's name), localtime (its time),
                              centralname (the first letter of the first directory entry's name),
                              localaes (the inner method in the first local AES field: stored for
                              Deflate and the other way round);
                              prints the offset changed
  makeicon OUT.ico            write a 32x32 16-colour icon (for mksfx --icon)
  maketree DIR [BIGSIZE]      write the test tree (texts, binaries, nested and empty folders, a file
                              of BIGSIZE bytes, fixed modification times on even seconds)
  pyzip DIR OUT.zip           zip DIR with Python's zipfile: deflated texts, stored binaries, folder entries
  testzip FILE                Python's zipfile reads FILE and every member's CRC checks out
  checktree ZIP DIR           DIR holds exactly ZIP's members: same bytes, modification time equal to the
                              stored DOS time read as UTC (run the extractor with TZ=UTC), folders present

The configuration block (all little-endian): marker "KVD" 01 "sfx" 02, then at +8 ImageCrc,
+12 ArchiveOffset, +16 TextBlockOffset, +20 EndRecordOffset, +24 TotalSize, +28 SfxFlags,
+42 CompleteMark (16 bits), +54 EntryPoint.
"""
import calendar
import os
import random
import struct
import sys
import zipfile

MARKER = b"KVD\x01sfx\x02"
SFX_CRC_AFTER_HEADERS = 0x800
FIELDS = [("ImageCrc", 8, "<I"), ("ArchiveOffset", 12, "<I"), ("TextBlockOffset", 16, "<I"),
          ("EndRecordOffset", 20, "<I"), ("TotalSize", 24, "<I"), ("SfxFlags", 28, "<I"),
          ("CompleteMark", 42, "<H"), ("EntryPoint", 54, "<I")]


def config(data):
    at = data.find(MARKER)
    if at < 0:
        sys.exit("sfxfile: no configuration marker")
    cfg = {"MarkerOffset": at}
    for name, off, fmt in FIELDS:
        cfg[name] = struct.unpack_from(fmt, data, at + off)[0]
    return cfg


def crc_stretch(data, cfg):
    """The [start, end) range the extractor's self-check covers."""
    start = 0
    if cfg["SfxFlags"] & SFX_CRC_AFTER_HEADERS:
        # Where the optional header ends: e_lfanew + 248 for PE32, + 264 for PE32+.
        pe = struct.unpack_from("<I", data, 60)[0]
        start = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
    return start, cfg["ArchiveOffset"]


def sections(data):
    pe = struct.unpack_from("<I", data, 60)[0]
    nsec, optsz = struct.unpack_from("<HxxxxxxxxxxxxH", data, pe + 6)
    table = pe + 24 + optsz
    out = []
    for i in range(nsec):
        name, vsize, va, rawsz, rawptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
        out.append((name.rstrip(b"\0").decode("latin1"), vsize, rawsz, rawptr))
    return out


def corrupt_offset(data, cfg, place):
    if place == "dosstub":
        # The linker's DOS program prints a message; the 32-bit stub's headers were moved into
        # one block and its DOS program is five bytes at CS:IP in the DOS header itself.
        at = data.find(b"This program cannot be run")
        if at >= 0:
            return at + 5
        header_bytes = struct.unpack_from("<H", data, 8)[0] * 16
        ip, cs = struct.unpack_from("<HH", data, 0x14)
        return header_bytes + cs * 16 + ip + 1 if cs == 0 else -1
    if place == "padding":
        for name, vsize, rawsz, rawptr in sections(data):
            if rawsz > vsize + 16 and not name.startswith("_parvok"):
                return rawptr + vsize + (rawsz - vsize) // 2
        return -1
    if place == "textblock":
        tb = cfg["TextBlockOffset"]
        if not tb:
            return -1
        for off in range(tb, cfg["ArchiveOffset"]):
            if data[off] != 0:
                return off
        return -1
    if place in ("headersend", "headerstail"):
        # The first byte behind the optional header (the first section's name), or the last
        # byte of the optional header itself (a reserved data directory), as the file gives it.
        pe = struct.unpack_from("<I", data, 60)[0]
        end = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
        return end if place == "headersend" else end - 1
    if place == "resources":
        for name, vsize, rawsz, rawptr in sections(data):
            if name == ".rsrc":
                at = data.find("Self-extractor".encode("utf-16-le"), rawptr, rawptr + rawsz)
                return at + 2 if at >= 0 else -1
        return -1
    if place == "memberdata":
        # The middle of the first member's data: the archive, which the self-check leaves to
        # the members' own CRC-32.
        at = cfg["ArchiveOffset"]
        size, name, extra = struct.unpack_from("<I4xHH", data, at + 18)
        return at + 30 + name + extra + size // 2 if size else -1
    sys.exit("sfxfile: unknown place " + place)


def cmd_corrupt(exe, out, place):
    data = bytearray(open(exe, "rb").read())
    cfg = config(data)
    start, end = crc_stretch(data, cfg)
    off = corrupt_offset(data, cfg, place)
    crc_field = range(cfg["MarkerOffset"] + 8, cfg["MarkerOffset"] + 12)
    outside = place in ("headerstail", "memberdata")   # meant to lie outside the stretch
    if off < 0 or (start <= off < end) == outside or off in crc_field:
        sys.exit(f"sfxfile: no byte for '{place}' {'outside' if outside else 'inside'} the checked stretch [{start}, {end})")
    data[off] ^= 0x20 if data[off] else 0x5A
    open(out, "wb").write(data)
    print(off)


def cmd_makeicon(out):
    size, colour_row, mask_row = 32, 16, 4
    palette = b"".join(struct.pack("<BBBx", 16 * i, 255 - 16 * i, 128) for i in range(16))
    pixels = bytes((x + y) % 16 * 17 for y in range(size) for x in range(colour_row))
    image = (struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0, 0, 0, 0, 0, 0) + palette + pixels +
             bytes(size * mask_row))
    header = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), 22)
    open(out, "wb").write(header + image)


def cmd_truncate(exe, out):
    data = open(exe, "rb").read()
    cfg = config(data)
    if not cfg["EndRecordOffset"] > cfg["ArchiveOffset"]:
        sys.exit("sfxfile: the file records no end record to cut before")
    length = cfg["ArchiveOffset"] + (cfg["EndRecordOffset"] - cfg["ArchiveOffset"]) // 2
    open(out, "wb").write(data[:length])
    print(length)


def cmd_mismatch(exe, out, place):
    data = bytearray(open(exe, "rb").read())
    cfg = config(data)
    local = cfg["ArchiveOffset"]
    if data[local:local + 4] != b"PK\x03\x04":
        sys.exit("sfxfile: no local header at the archive's offset")
    central = struct.unpack_from("<I", data, cfg["EndRecordOffset"] + 16)[0]
    offsets = {"localname": local + 30, "localtime": local + 10, "centralname": central + 46}
    # The inner method in the AES field (0x9901) of the first local header that has one:
    # Deflate (8) becomes stored (0), stored becomes Deflate.
    at = local
    while data[at:at + 4] == b"PK\x03\x04" and "localaes" not in offsets:
        flags, = struct.unpack_from("<H", data, at + 6)
        size, = struct.unpack_from("<I", data, at + 18)
        name_length, extra_length = struct.unpack_from("<HH", data, at + 26)
        extra = at + 30 + name_length
        aes = data.find(b"\x01\x99\x07\x00", extra, extra + extra_length)
        if aes >= 0:
            offsets["localaes"] = aes + 9
        at = extra + extra_length + size + (16 if flags & 8 else 0)
    if place not in offsets:
        sys.exit(f"sfxfile: no place '{place}'")
    off = offsets[place]
    data[off] ^= 0x08 if place == "localaes" else 0x01 if place != "localtime" else 0x02
    open(out, "wb").write(data)
    print(off)


# Fixed modification times (UTC, even seconds: a DOS time has a 2-second step).
TIMES = [calendar.timegm(t) for t in [(2001, 2, 3, 4, 5, 6), (1999, 12, 31, 23, 59, 58), (2020, 2, 29, 12, 0, 0),
                                       (2010, 7, 4, 1, 2, 4), (1985, 1, 1, 0, 0, 0), (2037, 6, 15, 18, 30, 30)]]


def cmd_maketree(root, bigsize=3 * 1024 * 1024 + 12345):
    rnd = random.Random(1234)
    text = "".join(f"Line {i}: the quick brown fox jumps over the lazy dog.\n" for i in range(400))
    files = {
        "readme.txt": text.encode(),
        "zero.txt": b"",
        "with space.txt": b"a name with a blank\r\n",
        "docs/guide.txt": (text * 3).encode(),
        "docs/deep/er/note.txt": b"nested three folders down\n",
        "data/blob.bin": rnd.randbytes(70000),
        "data/tiny.bin": b"\x00\x01\x02",
        # Several MB: runs of text between runs of noise, so that Deflate uses both literals and matches.
        "big/several.dat": b"".join((text[:rnd.randrange(100, 3000)].encode() if i % 2 else
                                     rnd.randbytes(rnd.randrange(100, 3000)))
                                    for i in range(4000))[:int(bigsize)],
    }
    for name, content in sorted(files.items()):
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    for folder in ("empty", "docs/empty2"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    for i, name in enumerate(sorted(files)):
        t = TIMES[i % len(TIMES)]
        os.utime(os.path.join(root, name), (t, t))


def cmd_pyzip(root, out):
    with zipfile.ZipFile(out, "w") as z:
        for folder, dirs, files in sorted(os.walk(root)):
            dirs.sort()
            rel = os.path.relpath(folder, root)
            if rel != ".":
                z.write(folder, rel + "/")
            for name in sorted(files):
                path = os.path.join(folder, name)
                arc = os.path.normpath(os.path.join(rel, name))
                method = zipfile.ZIP_STORED if name.endswith(".bin") else zipfile.ZIP_DEFLATED
                z.write(path, arc, compress_type=method)


def cmd_testzip(path):
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad is not None:
            sys.exit(f"sfxfile: member {bad} fails its CRC")
        print(f"{len(z.namelist())} members ok")


def dos_time_utc(info):
    return calendar.timegm(info.date_time + (0, 0, 0))


def cmd_checktree(zpath, root):
    problems = []
    wanted = set()
    with zipfile.ZipFile(zpath) as z:
        for info in z.infolist():
            name = info.filename.rstrip("/")
            wanted.add(name)
            path = os.path.join(root, name)
            if info.is_dir():
                if not os.path.isdir(path):
                    problems.append(f"missing folder {name}")
                continue
            if not os.path.isfile(path):
                problems.append(f"missing file {name}")
                continue
            if open(path, "rb").read() != z.read(info):
                problems.append(f"different content {name}")
            got, want = int(os.stat(path).st_mtime), dos_time_utc(info)
            if got != want:
                problems.append(f"time of {name}: {got} expected {want} ({info.date_time})")
    for folder, dirs, files in os.walk(root):
        for entry in dirs + files:
            rel = os.path.relpath(os.path.join(folder, entry), root).replace(os.sep, "/")
            if rel not in wanted and not any(w.startswith(rel + "/") for w in wanted):
                problems.append(f"unexpected {rel}")
    for p in problems:
        print(p)
    if problems:
        sys.exit(1)
    print(f"{len(wanted)} entries match")


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    cmd, args = argv[1], argv[2:]
    if cmd == "config":
        for k, v in config(open(args[0], "rb").read()).items():
            print(f"{k}={v}")
    elif cmd == "corrupt":
        cmd_corrupt(*args)
    elif cmd == "truncate":
        cmd_truncate(*args)
    elif cmd == "mismatch":
        cmd_mismatch(*args)
    elif cmd == "makeicon":
        cmd_makeicon(*args)
    elif cmd == "maketree":
        cmd_maketree(*args)
    elif cmd == "pyzip":
        cmd_pyzip(*args)
    elif cmd == "testzip":
        cmd_testzip(*args)
    elif cmd == "checktree":
        cmd_checktree(*args)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
