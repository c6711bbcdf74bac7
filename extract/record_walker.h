// The extraction driver and record walker: RunExtraction walks the embedded archive from its
// first local header, one 4-byte signature at a time, and dispatches on each record. Members
// are found by their local headers, each of which the central directory must list as it is
// (extract/directory_check.h); in the walk itself the directory is passed over.
// External format: the ZIP application note (local header, data descriptor, central
// directory header, end of central directory).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/abort.h"
#include "base/sfx_config.h"
#include "decode/zip_crypt.h"

constexpr int MEMBER_NAME_SIZE = 264;
// An output path in the ANSI code page fits MEMBER_NAME_SIZE, as the ANSI calls' MAX_PATH asks;
// one in UTF-8, written with the wide calls, may be longer: a target folder of 260 characters
// (three bytes each at most in UTF-8), a separator and a stored name.
constexpr int OUTPUT_PATH_SIZE = 1024;
static_assert(OUTPUT_PATH_SIZE > 3 * 260 + 1 + 200, "a target folder and a stored name fit, in UTF-8");
constexpr int LOCAL_HEADER_SIZE = 26;  // fixed part after the signature
constexpr int CENTRAL_HEADER_SIZE = 42;
constexpr int END_RECORD_SIZE = 18;
constexpr int DATA_DESCRIPTOR_SIZE = 16;
constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;
constexpr uint16_t FLAG_UTF8_NAME = 0x0800;   // the stored name is UTF-8
constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATED = 8;

#pragma pack(push, 1)
struct LocalFileHeader {  // the 26 bytes after the signature, as stored
    uint16_t versionNeeded;
    uint16_t flags;
    uint16_t method;
    uint16_t time;  // DOS time
    uint16_t date;  // DOS date
    uint32_t crc32;
    uint32_t compressedSize;  // counts down the member's unread bytes
    uint32_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
};
struct CentralDirHeader {  // the 42 bytes after the signature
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
struct EndOfCentralDir {  // the 18 bytes after the signature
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
// A stored name in the code page, written into a target folder in UTF-8, is turned into UTF-8:
// up to three bytes for each of its bytes.
constexpr int MEMBER_NAME_BYTES = 3 * MAX_STORED_NAME + 1;
extern char MemberName[MEMBER_NAME_BYTES];  // the stored name of the record just read
extern char OutputPath[OUTPUT_PATH_SIZE];   // where the current file member is written
extern char DisplayName[OUTPUT_PATH_SIZE];  // what messages show for the current member, in
                                            //   the ANSI code page or UTF-8 (ShownNameInUtf8)
extern bool MemberEncrypted;                // bit 0 of the last local header read
extern bool MemberHasDescriptor;            // bit 3 of the current member
extern bool ExtractionActive;               // RunExtraction is running
extern bool MemberSkipped;                  // this pass passed over a member for its name
extern int MemberAesStrength;               // 1 to 3 for an AES member (AES-128 to -256), else 0
extern bool MemberAe2;                      // an AES member of version 2: its CRC-32 is not stored
                                            // (false for every other member)

// ZIP signatures, assembled by BuildSignatures (no complete signature stands in the stub's
// image).
extern uint8_t SigLocalHeader[4];
extern uint8_t SigSpanning[4];
extern uint8_t SigCentralHeader[4];
extern uint8_t SigEndRecord[4];
extern uint8_t SigSingleDisk[4];
void BuildSignatures();

// The extraction's life (the archive input, member output and walker together): InitExtract
// builds the signatures, starts the disk count at disk 1 and allocates InBuffer and StageBuffer
// (false when either cannot be had; both are tried); ReleaseExtract frees them and closes ArchiveFile and OutputFile;
// ResetExtractState forgets everything without freeing or closing (for tests).
bool InitExtract();
void ReleaseExtract();
void ResetExtractState();

// One pass over the archive under the extraction's catch point: ABORT_NONE when the walk came
// to its end, else the abort code that ended it (the member being written, or found damaged,
// is closed and removed). Reads SfxConfig.archiveOffset, ArchiveFile; writes ExtractionActive and, through
// the walk, every member's state.
AbortCode RunExtraction();
// Reads records from ArchiveFile's position until the end record. An unknown signature ends
// the extraction with the invalid-header message; does not return then.
void WalkArchive();
// A local header after its signature: reads MemberInfo and MemberName, refuses an unsafe or
// empty name, then makes a folder entry's folders or extracts a file entry (passing over one
// the user declines to replace), and passes over a data descriptor. Writes MemberInfo,
// MemberName, OutputPath, DisplayName, MemberEncrypted, MemberHasDescriptor. Does not return
// on any failure (read errors with their location codes, messages for the rest).
void ReadLocalHeader();
// A stored name longer than MAX_STORED_NAME ends the extraction with its message; does not
// return then.
void CheckNameLength(uint16_t length);
// The end record after its signature: read and its comment passed over.
void ReadEndRecord();
// The current member's encryption header read and checked against Password (see
// record_walker.cpp). Does not return for a damaged or unreadable header.
PasswordCheck CheckMemberPassword();
// Reads a record's fixed part that may begin on the next disk of a spanned set (see
// record_walker.cpp). A short read is reported with code, or nextVolumeCode after a change of
// disk, and does not return.
void ReadSpannedRecord(void* record, uint32_t size, int code, int nextVolumeCode);
