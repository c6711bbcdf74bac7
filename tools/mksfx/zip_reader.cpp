// ZIP reader: end record (searched backwards behind a comment of up to 65,535 bytes), central
// directory, local headers. Every read is checked against the input's size first.
#include "tools/mksfx/zip_reader.h"

#include <algorithm>
#include <cstdio>

#include "tools/mksfx/zip_format.h"

namespace mksfx {
namespace {

std::string Member(size_t index, const std::string& name) {
    return "member " + std::to_string(index + 1) + " " + QuoteName(name);
}

// Whether an end record at p has a central directory right in front of it, as a real one of
// an archive with members has: the directory's size reaches back to a central header signature.
bool DirectoryFits(const ByteSource& input, const uint8_t* record, uint64_t p) {
    const uint32_t size = Get32(record + kEndCentralSize);
    if (size < kCentralHeaderSize || size > p) return false;
    uint8_t signature[4];
    input.ReadAt(p - size, signature, sizeof signature);
    return Get32(signature) == kSigCentralHeader;
}

// Finds the end record, trying in turn: the last position whose signature matches, whose
// comment ends exactly at the end of the input and whose directory stands in front of it; the
// last one whose comment ends at the end of the input; then the same two tiers for records
// whose comment ends earlier (the bytes behind it are then reported as trailing). An archive
// comment may itself hold the signature and look like an end record, but not one with a
// directory in the right place; a Zip64 or multi-disk end record is refused later by what it
// holds. Only the last 22 + 65,535 bytes are read. Returns input.Size() when there is none.
uint64_t FindEndRecord(const ByteSource& input) {
    const uint64_t size = input.Size();
    if (size < kEndRecordSize) return size;
    const uint64_t last = size - kEndRecordSize;
    const uint64_t first = last > kMaxCommentLength ? last - kMaxCommentLength : 0;
    const Bytes tail = input.Read(first, static_cast<size_t>(size - first));
    const uint64_t none = size;
    uint64_t exactWithDirectory = none, exact = none, fittingWithDirectory = none, fitting = none;
    for (uint64_t p = last + 1; p-- > first;) {
        const uint8_t* record = &tail[p - first];
        if (Get32(record) != kSigEndRecord) continue;
        const uint64_t commentEnd = p + kEndRecordSize + Get16(record + kEndCommentLength);
        if (commentEnd > size) continue;
        const bool directory = DirectoryFits(input, record, p);
        uint64_t& any = commentEnd == size ? exact : fitting;
        uint64_t& withDirectory = commentEnd == size ? exactWithDirectory : fittingWithDirectory;
        if (any == none) any = p;
        if (directory && withDirectory == none) withDirectory = p;
    }
    for (uint64_t p : {exactWithDirectory, exact, fittingWithDirectory, fitting})
        if (p != none) return p;
    return none;
}

// A count of 0xFFFF is taken as 65,535 members when no Zip64 locator stands in front: the
// number fits, and an archive of more carries the locator, which is refused below.
void CheckEndRecord(const ByteSource& input, uint64_t end, const uint8_t* e) {
    if (Get16(e + kEndDiskNumber) == kZip64Marker16 || Get16(e + kEndCentralDisk) == kZip64Marker16 ||
        Get32(e + kEndCentralSize) == kZip64Marker32 || Get32(e + kEndCentralOffset) == kZip64Marker32)
        throw BuildError("Zip64 archive (the end record holds Zip64 markers); the self-extractor reads only "
                         "32-bit ZIP archives");
    if (end >= kZip64LocatorSize && Get32(input.Read(end - kZip64LocatorSize, 4).data()) == kSigZip64Locator)
        throw BuildError("Zip64 archive (it has a Zip64 end locator); the self-extractor reads only 32-bit "
                         "ZIP archives (Info-ZIP zip writes Zip64 when it reads a pipe or writes to one: "
                         "give it zip -fz-, or files)");
    if (Get16(e + kEndDiskNumber) != 0 || Get16(e + kEndCentralDisk) != 0 ||
        Get16(e + kEndEntriesOnDisk) != Get16(e + kEndEntriesTotal))
        throw BuildError("multi-disk archive (its end record names other disks); join the parts into one "
                         "archive first");
}

ZipMember ReadCentralHeader(const ByteSource& input, uint64_t& pos, uint64_t centralEnd, size_t index) {
    const std::string where = "central directory entry " + std::to_string(index + 1);
    uint8_t fixed[kCentralHeaderSize];
    if (centralEnd - pos < kCentralHeaderSize) throw BuildError("damaged archive: " + where + " is missing or cut short");
    input.ReadAt(pos, fixed, sizeof fixed);
    if (Get32(fixed) != kSigCentralHeader) throw BuildError("damaged archive: " + where + " is missing or cut short");
    const size_t nameLength = Get16(fixed + kCentralNameLength);
    const size_t total = kCentralHeaderSize + nameLength + Get16(fixed + kCentralExtraLength) +
                         Get16(fixed + kCentralCommentLength);
    if (centralEnd - pos < total) throw BuildError("damaged archive: " + where + " runs past the directory");

    ZipMember m;
    m.central = input.Read(pos, total);
    const uint8_t* c = m.central.data();
    m.flags = Get16(c + kCentralFlags);
    m.method = Get16(c + kCentralMethod);
    m.crc = Get32(c + kCentralCrc);
    m.compressedSize = Get32(c + kCentralCompressedSize);
    m.uncompressedSize = Get32(c + kCentralUncompressedSize);
    m.name.assign(reinterpret_cast<const char*>(c + kCentralHeaderSize), nameLength);
    if (m.compressedSize == kZip64Marker32 || m.uncompressedSize == kZip64Marker32 ||
        Get32(c + kCentralLocalOffset) == kZip64Marker32 || Get16(c + kCentralDiskStart) == kZip64Marker16)
        throw BuildError(Member(index, m.name) + " is stored in Zip64 form (4 GiB or more); the "
                         "self-extractor reads only 32-bit ZIP archives");
    if (Get16(c + kCentralDiskStart) != 0)
        throw BuildError(Member(index, m.name) + " starts on another disk: multi-disk archives are not taken");
    pos += total;
    return m;
}

void ReadLocalHeader(const ByteSource& input, ZipMember& m, uint64_t prefix, uint64_t centralPosition,
                     size_t index) {
    const uint8_t* c = m.central.data();
    const uint64_t local = static_cast<uint64_t>(Get32(c + kCentralLocalOffset)) + prefix;
    uint8_t fixed[kLocalHeaderSize];
    if (local + kLocalHeaderSize <= centralPosition) input.ReadAt(local, fixed, sizeof fixed);
    if (local + kLocalHeaderSize > centralPosition || Get32(fixed) != kSigLocalHeader)
        throw BuildError("damaged archive: the local header of " + Member(index, m.name) +
                         " is not where the central directory says");
    const uint8_t* l = fixed;
    const size_t nameLength = Get16(l + kLocalNameLength);
    const size_t extraLength = Get16(l + kLocalExtraLength);
    const uint64_t data = local + kLocalHeaderSize + nameLength + extraLength;
    if (data + m.compressedSize > centralPosition)
        throw BuildError("damaged archive: the data of " + Member(index, m.name) +
                         " runs into the central directory");
    m.localPosition = local;
    m.localFixed.assign(l, l + kLocalHeaderSize);
    const Bytes nameAndExtra = input.Read(local + kLocalHeaderSize, nameLength + extraLength);
    m.localName.assign(nameAndExtra.begin(), nameAndExtra.begin() + static_cast<std::ptrdiff_t>(nameLength));
    m.localExtra.assign(nameAndExtra.begin() + static_cast<std::ptrdiff_t>(nameLength), nameAndExtra.end());
    m.dataPosition = data;
    // Info-ZIP, writing a member whose size it does not know in advance, gives the local
    // header Zip64 sizes even when the directory then needs none; the normaliser narrows them.
    m.localZip64 =
        Get32(l + kLocalCompressedSize) == kZip64Marker32 || Get32(l + kLocalUncompressedSize) == kZip64Marker32;
}

// Calls visit(id, offset of the block's data, its length) for each well-formed block.
template <typename Visit>
void ForEachExtraBlock(const Bytes& extra, Visit visit) {
    size_t pos = 0;
    while (extra.size() - pos >= 4) {
        const uint16_t id = Get16(&extra[pos]);
        const size_t length = Get16(&extra[pos + 2]);
        if (extra.size() - pos - 4 < length) break;
        visit(id, pos, length);
        pos += 4 + length;
    }
}

// Every member must own its local record and data. Directory entries that point at one local
// record, or whose data overlap, are the classic ZIP bomb: each would be copied (or extracted)
// again, so a small archive could make a huge file.
void CheckNoSharedData(const ZipArchive& zip) {
    std::vector<size_t> order(zip.members.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return zip.members[a].localPosition < zip.members[b].localPosition;
    });
    for (size_t k = 1; k < order.size(); ++k) {
        const ZipMember& before = zip.members[order[k - 1]];
        const ZipMember& after = zip.members[order[k]];
        if (after.localPosition < before.dataPosition + before.compressedSize) {
            const size_t first = std::min(order[k - 1], order[k]), second = std::max(order[k - 1], order[k]);
            throw BuildError(Member(second, zip.members[second].name) + " shares its local record or data with " +
                             Member(first, zip.members[first].name) +
                             " (overlapping entries, the shape of a ZIP bomb); every member must have data of its own");
        }
    }
}

}  // namespace

Bytes WithoutZip64Extra(const Bytes& extra) { return WithoutExtraBlocks(extra, kZip64ExtraId); }

Bytes WithoutExtraBlocks(const Bytes& extra, uint16_t dropped) {
    Bytes out;
    size_t consumed = 0;
    ForEachExtraBlock(extra, [&](uint16_t id, size_t pos, size_t length) {
        if (id != dropped) out.insert(out.end(), extra.begin() + pos, extra.begin() + pos + 4 + length);
        consumed = pos + 4 + length;
    });
    out.insert(out.end(), extra.begin() + consumed, extra.end());  // a malformed tail stays as it was
    return out;
}

bool LocalZip64Sizes(const Bytes& extra, uint64_t& uncompressed, uint64_t& compressed) {
    bool found = false;
    ForEachExtraBlock(extra, [&](uint16_t id, size_t pos, size_t length) {
        if (id != kZip64ExtraId || length < 16 || found) return;
        const uint8_t* d = &extra[pos + 4];
        uncompressed = Get32(d) | (static_cast<uint64_t>(Get32(d + 4)) << 32);
        compressed = Get32(d + 8) | (static_cast<uint64_t>(Get32(d + 12)) << 32);
        found = true;
    });
    return found;
}

std::string QuoteName(const std::string& name) {
    std::string out = "\"";
    for (unsigned char ch : name) {
        if (ch >= 0x20 && ch < 0x7F && ch != '"' && ch != '\\') {
            out += static_cast<char>(ch);
        } else if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", ch);
            out += hex;
        }
    }
    return out + "\"";
}

ZipArchive ReadZip(const ByteSource& input) {
    const uint64_t size = input.Size();
    const uint64_t end = FindEndRecord(input);
    if (end == size) throw BuildError("not a ZIP archive (no end of central directory record found)");
    const Bytes record = input.Read(end, kEndRecordSize);
    const uint8_t* e = record.data();
    CheckEndRecord(input, end, e);

    ZipArchive zip;
    zip.endRecord = record;
    const size_t commentLength = Get16(e + kEndCommentLength);
    zip.comment = input.Read(end + kEndRecordSize, commentLength);
    zip.trailingBytes = size - (end + kEndRecordSize + commentLength);
    zip.centralSize = Get32(e + kEndCentralSize);
    const uint32_t centralOffset = Get32(e + kEndCentralOffset);
    // The directory ends where the end record begins; its recorded offset may be smaller
    // by the length of a prefix in front of the archive.
    if (zip.centralSize > end || end - zip.centralSize < centralOffset)
        throw BuildError("damaged archive: the central directory is not where the end record says");
    zip.centralPosition = end - zip.centralSize;
    zip.prefixBytes = zip.centralPosition - centralOffset;

    const size_t count = Get16(e + kEndEntriesTotal);
    uint64_t pos = zip.centralPosition;
    for (size_t i = 0; i < count; ++i) zip.members.push_back(ReadCentralHeader(input, pos, end, i));
    if (pos != end)
        throw BuildError("damaged archive: the central directory holds more than the " + std::to_string(count) +
                         " entries its end record counts");
    for (size_t i = 0; i < count; ++i)
        ReadLocalHeader(input, zip.members[i], zip.prefixBytes, zip.centralPosition, i);
    CheckNoSharedData(zip);
    return zip;
}

ZipArchive ReadZip(const Bytes& input) { return ReadZip(MemorySource(input)); }

}  // namespace mksfx
