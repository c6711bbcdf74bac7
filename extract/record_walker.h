// The extraction driver and record walker: RunExtraction walks the embedded archive from its
// first local header, one 4-byte signature at a time, and dispatches on each record. Members
// are found by their local headers alone; the central directory is passed over.
// External format: the ZIP application note (local header, data descriptor, central
// directory header, end of central directory).
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr int MEMBER_NAME_SIZE = 264;
constexpr int MAX_STORED_NAME = 200;        // longer names are refused before they are read
constexpr int LOCAL_HEADER_SIZE = 26;       // fixed part after the signature
constexpr int CENTRAL_HEADER_SIZE = 42;
constexpr int END_RECORD_SIZE = 18;
constexpr int DATA_DESCRIPTOR_SIZE = 16;
constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;
constexpr uint16_t FLAG_UTF8_NAME = 0x0800;   // the stored name is UTF-8
constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATED = 8;

#pragma pack(push, 1)
struct LocalFileHeader {                    // the 26 bytes after the signature, as stored
    uint16_t versionNeeded;
    uint16_t flags;
    uint16_t method;
    uint16_t time;                          // DOS time
    uint16_t date;                          // DOS date
    uint32_t crc32;
    uint32_t compressedSize;                // counts down the member's unread bytes
    uint32_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
};
struct CentralDirHeader {                   // the 42 bytes after the signature
    uint16_t versionMadeBy;
    uint16_t versionNeeded;
    uint16_t flags;
    uint16_t method;
    uint16_t time;
    uint16_t date;
    uint32_t crc32;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
    uint16_t commentLength;
    uint16_t diskNumberStart;
    uint16_t internalAttributes;
    uint32_t externalAttributes;
    uint32_t localHeaderOffset;
};
struct EndOfCentralDir {                    // the 18 bytes after the signature
    uint16_t diskNumber;
    uint16_t centralDirDisk;
    uint16_t entriesOnDisk;
    uint16_t totalEntries;
    uint32_t centralDirSize;
    uint32_t centralDirOffset;
    uint16_t commentLength;
};
#pragma pack(pop)
static_assert(sizeof(LocalFileHeader) == LOCAL_HEADER_SIZE, "local header is 26 bytes");
static_assert(sizeof(CentralDirHeader) == CENTRAL_HEADER_SIZE, "central header is 42 bytes");
static_assert(sizeof(EndOfCentralDir) == END_RECORD_SIZE, "end record is 18 bytes");

extern LocalFileHeader MemberInfo;          // the current member's local header
extern char MemberName[MEMBER_NAME_SIZE];   // stored name, then the output path
extern char DisplayName[MEMBER_NAME_SIZE];  // what messages show for the current member
extern bool MemberEncrypted;                // bit 0 of the last local header read
extern bool MemberHasDescriptor;            // bit 3 of the current member
extern bool ExtractionActive;               // RunExtraction is running

// One pass over the archive: 0 when the walk came to its end, else the abort code.
int RunExtraction();
void WalkArchive();
void ReadLocalHeader();
void SkipCentralHeader();
void ReadEndRecord();
