#!/usr/bin/env python3
"""Moves the stub's executable headers into the first 512-byte block of its file.

The linker writes a 64-byte DOS program between the DOS header and the PE headers. With it, the
32-bit stub's headers (and the room mksfx needs behind them for one more section header) end
24 bytes past the first 512-byte block, so they take two blocks: 512 bytes of file for nothing.
Without it they fit in one. This puts the PE headers right behind the DOS header, moves every
section's data down by the block it saves and keeps a DOS program of its own, five bytes in the
DOS header's reserved words, that ends at once with exit code 1.

A file whose headers would not get smaller (the 64-bit twin: its optional header is 16 bytes
longer) is left as it is. A file that carries anything addressed by file offset other than its
sections (a certificate table, a debug directory) is refused: it would need more than a move.

usage: compact_headers.py FILE
"""
import struct
import sys

DOS_HEADER_SIZE = 64
SECTION_HEADER_SIZE = 40
# mov ax, 4C01h / int 21h: the DOS program, placed in e_res2 (offsets 0x28 to 0x3B).
DOS_PROGRAM = bytes([0xB8, 0x01, 0x4C, 0xCD, 0x21])
DOS_PROGRAM_AT = 0x28


def fail(message):
    sys.exit(f"compact_headers: {message}")


def get16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def get32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def pe_checksum(data):
    """The optional header's checksum of a file whose checksum field is zero: the 16-bit sum of
    the file with carries folded back in, plus its length."""
    total = 0
    for (word,) in struct.iter_unpack("<H", data + b"\0" * (len(data) & 1)):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def compact(data):
    if data[:2] != b"MZ":
        fail("not an executable (no MZ header)")
    lfanew = get32(data, 0x3C)
    if data[lfanew:lfanew + 4] != b"PE\0\0":
        fail("no PE signature at e_lfanew")
    file_header = lfanew + 4
    sections = get16(data, file_header + 2)
    optional_size = get16(data, file_header + 16)
    optional = file_header + 20
    magic = get16(data, optional)
    directories = optional + (96 if magic == 0x10B else 112)
    directory_count = get32(data, directories - 4)
    file_alignment = get32(data, optional + 36)
    headers_size = get32(data, optional + 60)
    for index, what in ((4, "a certificate table"), (6, "a debug directory")):
        if index < directory_count and get32(data, directories + 8 * index + 4) != 0:
            fail(f"it carries {what}, which is addressed by file offset")

    pe_headers = 4 + 20 + optional_size + SECTION_HEADER_SIZE * sections
    if any(data[lfanew + pe_headers:headers_size]):
        fail("the bytes behind the section table are not free")
    # mksfx adds one section header behind the table: that room stays inside the headers.
    new_headers_size = align_up(DOS_HEADER_SIZE + pe_headers + SECTION_HEADER_SIZE, file_alignment)
    if new_headers_size >= headers_size:
        return None
    saved = headers_size - new_headers_size

    out = bytearray(new_headers_size)
    out[:DOS_HEADER_SIZE] = data[:DOS_HEADER_SIZE]
    # The DOS program starts in the DOS header itself: a header of no paragraphs, CS:IP at it.
    struct.pack_into("<H", out, 0x08, 0)                 # e_cparhdr
    struct.pack_into("<HH", out, 0x14, DOS_PROGRAM_AT, 0)  # e_ip, e_cs
    out[DOS_PROGRAM_AT:DOS_PROGRAM_AT + len(DOS_PROGRAM)] = DOS_PROGRAM
    struct.pack_into("<I", out, 0x3C, DOS_HEADER_SIZE)
    out[DOS_HEADER_SIZE:DOS_HEADER_SIZE + pe_headers] = data[lfanew:lfanew + pe_headers]

    new_optional = DOS_HEADER_SIZE + 4 + 20
    struct.pack_into("<I", out, new_optional + 60, new_headers_size)
    table = new_optional + optional_size
    for index in range(sections):
        raw_pointer_at = table + SECTION_HEADER_SIZE * index + 20
        raw_pointer = get32(out, raw_pointer_at)
        if raw_pointer != 0:
            if raw_pointer < headers_size:
                fail("a section's data lie inside the headers")
            struct.pack_into("<I", out, raw_pointer_at, raw_pointer - saved)
    out += data[headers_size:]
    checksum_at = new_optional + 64
    struct.pack_into("<I", out, checksum_at, 0)
    struct.pack_into("<I", out, checksum_at, pe_checksum(bytes(out)))
    return out


def main():
    if len(sys.argv) != 2:
        fail("usage: compact_headers.py FILE")
    path = sys.argv[1]
    with open(path, "rb") as f:
        data = f.read()
    out = compact(data)
    if out is None:
        return
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
