// The stub's executable headers (the PE format: PE32 for i386, the product, or PE32+ for
// x86-64, its 64-bit test twin) and the one change
// mksfx makes to them: a new last section "_parvok_" that holds the payload (text block and
// archive). Its section header goes into the zero slack behind the section table; its raw
// data starts at the stub's end, padded with zeros to the file alignment. Its VirtualSize is
// one page, so the loader maps one page of it and never the archive, while SizeOfRawData
// covers the whole payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mksfx/byte_order.h"

namespace mksfx {

constexpr char kPayloadSectionName[] = "_parvok_";
constexpr uint32_t kPayloadVirtualSize = 4096;            // one page
constexpr uint32_t kPayloadCharacteristics = 0x40000040;  // initialised data, readable
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kOptionalHeaderSize = 224;             // PE32 with 16 data directories
constexpr uint32_t kOptionalHeaderSize64 = 240;           // PE32+ with 16 data directories

// File header and optional header field offsets.
constexpr int kFileMachine = 0;
constexpr int kFileNumberOfSections = 2;
constexpr int kFilePointerToSymbolTable = 8;
constexpr int kFileNumberOfSymbols = 12;
constexpr int kFileSizeOfOptionalHeader = 16;
constexpr int kOptMagic = 0;
constexpr int kOptSizeOfInitializedData = 8;
constexpr int kOptAddressOfEntryPoint = 16;
constexpr int kOptSectionAlignment = 32;
constexpr int kOptFileAlignment = 36;
constexpr int kOptSizeOfImage = 56;
constexpr int kOptSizeOfHeaders = 60;
constexpr int kOptCheckSum = 64;
constexpr int kOptImportEntry = 104;         // data directory 1 of a PE32 optional header
constexpr int kOptImportEntry64 = 120;       // ... and of a PE32+ one
constexpr int kOptCertificateEntry = 128;    // data directory 4 of a PE32 optional header
constexpr int kOptCertificateEntry64 = 144;  // ... and of a PE32+ one
constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
// Every field that mksfx reads or writes lies at the same offset in both optional headers:
// they differ only from ImageBase on (8 bytes wide in PE32+), between the alignments and
// SizeOfImage apart, and in the stack and heap sizes behind CheckSum.

struct PeSection {
    std::string name;
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawPointer = 0;
};

struct PeImage {
    uint32_t peOffset = 0;          // e_lfanew: the PE signature
    bool pe32Plus = false;          // PE32+ (x86-64) rather than PE32 (i386)
    size_t fileHeader = 0;          // offsets in the file
    size_t optionalHeader = 0;
    size_t sectionTable = 0;
    uint32_t addressOfEntryPoint = 0;
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    uint32_t sizeOfHeaders = 0;
    uint32_t symbolPointer = 0;
    uint32_t symbolCount = 0;
    uint32_t certificateOffset = 0; // the certificate table a signature appended (a file
    uint32_t certificateSize = 0;   //   offset and size; both 0 when unsigned)
    std::vector<PeSection> sections;
};

// Parses the headers of a PE32 i386 executable with a 224-byte optional header, or of a PE32+
// x86-64 one with a 240-byte optional header. Throws BuildError ("stub: ...") for anything else.
PeImage ParsePe(const Bytes& file);
// The same from the file's first bytes (at least its headers) when the file is fileSize bytes
// long: the sections are checked against fileSize.
PeImage ParsePe(const Bytes& file, uint64_t fileSize);

// Throws BuildError ("stub: ...") when the loader could not start the program: its entry point,
// or its import directory when it has one, outside every section. (ParsePe has checked the
// signatures, the machine and the optional header's magic and size.)
void CheckLoadable(const Bytes& file, const PeImage& pe);

// Throws BuildError unless a section can be appended: no COFF symbol table, nothing after
// the last section's raw data, no "_parvok_" section yet, and 40 zero bytes of slack behind
// the section table before the headers end.
void CheckRoomForSection(const Bytes& file, const PeImage& pe);

// The file offset at which the payload section's raw data will begin.
uint32_t PayloadRawPointer(const Bytes& file, const PeImage& pe);

// Appends payload as the new last section and updates NumberOfSections, SizeOfImage,
// SizeOfInitializedData and CheckSum (0). Requires CheckRoomForSection to have passed.
void AppendPayloadSection(Bytes& file, const PeImage& pe, const Bytes& payload);
// The same for a payload of payloadSize bytes that the caller writes behind file: the headers
// are updated and file padded with zeros to where the payload begins. The caller then writes
// the payload and zeros up to the file alignment.
void BeginPayloadSection(Bytes& file, const PeImage& pe, uint64_t payloadSize);

}  // namespace mksfx
