// ZIP record layouts as mksfx reads and writes them (the ZIP application note): signatures,
// fixed record sizes, the field offsets it touches, flag bits and the limits of the
// self-extractor that reads the result.
#pragma once

#include <cstdint>

#include "base/sfx_config.h"

namespace mksfx {

// Signatures, as the 32-bit little-endian values of the four bytes 50 4B xx yy.
constexpr uint32_t kSigLocalHeader = 0x04034B50;        // 50 4B 03 04
constexpr uint32_t kSigDataDescriptor = 0x08074B50;     // 50 4B 07 08
constexpr uint32_t kSigCentralHeader = 0x02014B50;      // 50 4B 01 02
constexpr uint32_t kSigEndRecord = 0x06054B50;          // 50 4B 05 06
constexpr uint32_t kSigZip64Locator = 0x07064B50;       // 50 4B 06 07
constexpr uint32_t kSigZip64End = 0x06064B50;           // 50 4B 06 06

// Fixed parts, signature included.
constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kCentralHeaderSize = 46;
constexpr uint32_t kEndRecordSize = 22;
constexpr uint32_t kZip64LocatorSize = 20;
constexpr uint32_t kSignedDescriptorSize = 16;          // signature, crc-32, both sizes
constexpr uint32_t kMaxCommentLength = 0xFFFF;

// Local file header field offsets (from the signature).
constexpr int kLocalFlags = 6;
constexpr int kLocalMethod = 8;
constexpr int kLocalCrc = 14;
constexpr int kLocalCompressedSize = 18;
constexpr int kLocalUncompressedSize = 22;
constexpr int kLocalNameLength = 26;
constexpr int kLocalExtraLength = 28;

// Central directory header field offsets (from the signature).
constexpr int kCentralFlags = 8;
constexpr int kCentralMethod = 10;
constexpr int kCentralCrc = 16;
constexpr int kCentralCompressedSize = 20;
constexpr int kCentralUncompressedSize = 24;
constexpr int kCentralNameLength = 28;
constexpr int kCentralExtraLength = 30;
constexpr int kCentralCommentLength = 32;
constexpr int kCentralDiskStart = 34;
constexpr int kCentralLocalOffset = 42;

// End of central directory field offsets (from the signature).
constexpr int kEndDiskNumber = 4;
constexpr int kEndCentralDisk = 6;
constexpr int kEndEntriesOnDisk = 8;
constexpr int kEndEntriesTotal = 10;
constexpr int kEndCentralSize = 12;
constexpr int kEndCentralOffset = 16;
constexpr int kEndCommentLength = 20;

// General purpose bit flag.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kFlagStrongEncryption = 0x0040;
constexpr uint16_t kFlagUtf8Name = 0x0800;             // the name (and comment) are UTF-8
constexpr uint16_t kFlagMaskedHeaders = 0x2000;

// Compression methods the self-extractor can decode.
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kMethodAes = 99;             // AE-1/AE-2: the real method is in extra field 0x9901
constexpr uint16_t kExtraAes = 0x9901;

// Zip64 escape values in the 16- and 32-bit fields.
constexpr uint16_t kZip64Marker16 = 0xFFFF;
constexpr uint32_t kZip64Marker32 = 0xFFFFFFFF;

// Extra field block holding Zip64 sizes and offsets.
constexpr uint16_t kZip64ExtraId = 0x0001;

// The self-extractor refuses longer names (local and central).
constexpr uint32_t kMaxNameLength = MAX_STORED_NAME;

}  // namespace mksfx
