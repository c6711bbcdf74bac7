// Reads a single-disk ZIP archive through its end record and central directory, and locates
// every member's local header and data. What it keeps is the records and names; member data
// stays where it is, in a file or in memory. It refuses what the format
// of a self-extractor cannot hold: a file that is no ZIP, Zip64 archives, multi-disk
// archives, and records that are cut short or disagree with their own directory.
//
// The archive may sit behind other bytes (an archive that already had a prefix): the
// distance between where the central directory is and where the end record says it is
// is added to every recorded offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mksfx/byte_order.h"
#include "tools/mksfx/byte_source.h"

namespace mksfx {

struct ZipMember {
    // From the central directory header.
    Bytes central;                  // the whole header as stored: fixed part, name, extra, comment
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    std::string name;               // the stored bytes, not terminated in the file
    // From the local file header.
    size_t localPosition = 0;       // where the local header lies in the input
    Bytes localFixed;               // its 30 fixed bytes
    std::string localName;
    Bytes localExtra;
    size_t dataPosition = 0;        // first byte of the member data in the input
    bool localZip64 = false;        // the local header's sizes are Zip64 escapes (streamed by
                                    // a writer that did not know the size yet)
};

struct ZipArchive {
    std::vector<ZipMember> members; // in central-directory order
    Bytes endRecord;                // the 22 fixed bytes of the end record
    Bytes comment;                  // the archive comment
    size_t centralPosition = 0;     // where the central directory lies in the input
    uint32_t centralSize = 0;
    size_t prefixBytes = 0;         // bytes in front of the archive's own offset 0
    size_t trailingBytes = 0;       // bytes after the end record and its comment (dropped)
};

// Parses input as a ZIP archive. Throws BuildError naming the fault (and the member, where
// one is at fault).
ZipArchive ReadZip(const ByteSource& input);
ZipArchive ReadZip(const Bytes& input);

// The extra field without its Zip64 block (header ID 0x0001); other blocks stay as they are.
Bytes WithoutZip64Extra(const Bytes& extra);
// The extra field without its blocks of header ID id; other blocks stay as they are.
Bytes WithoutExtraBlocks(const Bytes& extra, uint16_t id);

// The sizes in the Zip64 block of a local extra field (uncompressed, then compressed);
// false when there is no such block or it is too short to hold them.
bool LocalZip64Sizes(const Bytes& extra, uint64_t& uncompressed, uint64_t& compressed);

// The member's name quoted for messages: printable ASCII as is, other bytes as \xNN.
std::string QuoteName(const std::string& name);

}  // namespace mksfx
