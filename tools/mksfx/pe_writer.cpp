// PE header parsing and the payload section.
#include "tools/mksfx/pe_writer.h"

#include <algorithm>
#include <cstring>

namespace mksfx {
namespace {

constexpr uint32_t kDosHeaderSize = 64;
constexpr int kDosLfanew = 60;
constexpr uint32_t kFileHeaderSize = 20;

[[noreturn]] void Bad(const std::string& why) { throw BuildError("stub: " + why); }

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

PeImage ParsePe(const Bytes& file) { return ParsePe(file, file.size()); }

// Headers must lie within file, but section data is only checked against fileSize, which may be
// larger than file.size().
PeImage ParsePe(const Bytes& file, uint64_t fileSize) {
    if (file.size() < kDosHeaderSize || file[0] != 'M' || file[1] != 'Z') Bad("not an executable (no MZ header)");
    PeImage pe;
    pe.peOffset = Get32(&file[kDosLfanew]);
    pe.fileHeader = static_cast<size_t>(pe.peOffset) + 4;
    pe.optionalHeader = pe.fileHeader + kFileHeaderSize;
    // The bound uses the larger PE32+ header size for either format, so every read of the optional
    // header below stays in the buffer.
    if (pe.peOffset < kDosHeaderSize || pe.optionalHeader + kOptionalHeaderSize64 > file.size() ||
        std::memcmp(&file[pe.peOffset], "PE\0\0", 4) != 0)
        Bad("not a PE executable (no PE signature at e_lfanew)");
    const uint8_t* fh = &file[pe.fileHeader];
    const uint8_t* opt = &file[pe.optionalHeader];
    const uint16_t machine = Get16(fh + kFileMachine);
    const uint16_t magic = Get16(opt + kOptMagic);
    if (machine == kMachineI386 && magic == kMagicPe32) {
        pe.pe32Plus = false;
    } else if (machine == kMachineAmd64 && magic == kMagicPe32Plus) {
        pe.pe32Plus = true;
    } else {
        Bad("neither a PE32 (i386) nor a PE32+ (x86-64) executable");
    }
    const uint32_t optionalSize = pe.pe32Plus ? kOptionalHeaderSize64 : kOptionalHeaderSize;
    // The section table is taken to start right after the optional header, so its declared size
    // must be the exact one for the format.
    if (Get16(fh + kFileSizeOfOptionalHeader) != optionalSize)
        Bad("the optional header is not " + std::to_string(optionalSize) + " bytes long");
    pe.sectionTable = pe.optionalHeader + optionalSize;
    pe.symbolPointer = Get32(fh + kFilePointerToSymbolTable);
    pe.symbolCount = Get32(fh + kFileNumberOfSymbols);
    pe.addressOfEntryPoint = Get32(opt + kOptAddressOfEntryPoint);
    pe.sectionAlignment = Get32(opt + kOptSectionAlignment);
    pe.fileAlignment = Get32(opt + kOptFileAlignment);
    pe.sizeOfHeaders = Get32(opt + kOptSizeOfHeaders);
    // Data directory 4, the certificate table: a file offset, not an address in memory.
    const uint8_t* certificates = opt + (pe.pe32Plus ? kOptCertificateEntry64 : kOptCertificateEntry);
    pe.certificateOffset = Get32(certificates);
    pe.certificateSize = Get32(certificates + 4);
    // File alignment must be a power of two from 512 to 65536, and section alignment a power of
    // two no smaller.
    if (!IsPowerOfTwo(pe.fileAlignment) || pe.fileAlignment < 512 || pe.fileAlignment > 65536 ||
        !IsPowerOfTwo(pe.sectionAlignment) || pe.sectionAlignment < pe.fileAlignment)
        Bad("unusual file or section alignment");

    const size_t count = Get16(fh + kFileNumberOfSections);
    if (count == 0) Bad("no sections");
    // The table must fit in both the file and SizeOfHeaders, e.g. 5 headers of 40 bytes after a
    // table at 0x178 end at 0x240, within 0x400.
    if (pe.sectionTable + count * kSectionHeaderSize > std::min<size_t>(file.size(), pe.sizeOfHeaders))
        Bad("the section table runs past the headers");
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* s = &file[pe.sectionTable + i * kSectionHeaderSize];
        PeSection section;
        // An 8-character name has no terminator, so strnlen caps it at 8.
        section.name.assign(reinterpret_cast<const char*>(s), strnlen(reinterpret_cast<const char*>(s), 8));
        section.virtualSize = Get32(s + 8);
        section.virtualAddress = Get32(s + 12);
        section.rawSize = Get32(s + 16);
        section.rawPointer = Get32(s + 20);
        // Sections without raw data take no file space and are not checked.
        if (section.rawSize != 0 && static_cast<uint64_t>(section.rawPointer) + section.rawSize > fileSize)
            Bad("section " + section.name + " runs past the end of the file");
        pe.sections.push_back(section);
    }
    return pe;
}

void CheckLoadable(const Bytes& file, const PeImage& pe) {
    // Whether size bytes from the address rva lie in one section as it is mapped.
    const auto inSection = [&](uint32_t rva, uint32_t size) {
        for (const PeSection& s : pe.sections) {
            // A section's mapped extent is the larger of its virtual and raw sizes.
            const uint64_t end = static_cast<uint64_t>(s.virtualAddress) + std::max(s.virtualSize, s.rawSize);
            if (rva >= s.virtualAddress && static_cast<uint64_t>(rva) + size <= end) return true;
        }
        return false;
    };
    if (!inSection(pe.addressOfEntryPoint, 1)) Bad("the entry point lies outside every section");
    const uint8_t* imports = &file[pe.optionalHeader + (pe.pe32Plus ? kOptImportEntry64 : kOptImportEntry)];
    // An import directory of size zero means none and is not checked.
    if (Get32(imports + 4) != 0 && !inSection(Get32(imports), Get32(imports + 4)))
        Bad("the import directory lies outside every section");
}

// Checks that a section header can be added and the payload appended without moving any existing
// byte.
void CheckRoomForSection(const Bytes& file, const PeImage& pe) {
    uint64_t rawEnd = 0;
    uint64_t firstRaw = pe.sizeOfHeaders;
    for (const PeSection& s : pe.sections) {
        if (s.name == kPayloadSectionName) Bad("it already has a " + std::string(kPayloadSectionName) + " section");
        if (s.rawSize == 0) continue;
        rawEnd = std::max<uint64_t>(rawEnd, static_cast<uint64_t>(s.rawPointer) + s.rawSize);
        firstRaw = std::min<uint64_t>(firstRaw, s.rawPointer);
    }
    if (pe.symbolPointer != 0 || pe.symbolCount != 0)
        Bad("it carries a COFF symbol table; link it stripped (-s)");
    // The file must end exactly where the last raw data ends, since the payload goes right behind
    // it.
    if (file.size() != rawEnd)
        Bad(std::to_string(file.size() - std::min<uint64_t>(rawEnd, file.size())) +
            " bytes follow its last section (symbols, a signature or an appended archive); use a clean stub");
    const size_t tableEnd = pe.sectionTable + pe.sections.size() * kSectionHeaderSize;
    // firstRaw starts at SizeOfHeaders, so the new 40-byte header must end before both the
    // headers' end and the first section's data.
    if (tableEnd + kSectionHeaderSize > firstRaw)
        Bad("no room behind the section table for another section header");
    for (size_t i = tableEnd; i < tableEnd + kSectionHeaderSize; ++i)
        if (file[i] != 0) Bad("the bytes behind the section table are not free (not zero)");
}

uint32_t PayloadRawPointer(const Bytes& file, const PeImage& pe) {
    return static_cast<uint32_t>(AlignUp(file.size(), pe.fileAlignment));
}

// Needs CheckRoomForSection to have passed, as it writes into the zeroed slot behind the table; it
// prepares headers and padding only, and the caller appends payloadSize bytes padded to rawSize.
void BeginPayloadSection(Bytes& file, const PeImage& pe, uint64_t payloadSize) {
    // The payload follows the section highest in memory: one at 0x5000 spanning 0x1400 bytes ends
    // at 0x6400, so with 0x1000 alignment the payload starts at 0x7000.
    const PeSection* last = &pe.sections[0];
    for (const PeSection& s : pe.sections)
        if (s.virtualAddress > last->virtualAddress) last = &s;
    const uint32_t virtualAddress = static_cast<uint32_t>(
        AlignUp(static_cast<uint64_t>(last->virtualAddress) + std::max(last->virtualSize, last->rawSize),
                pe.sectionAlignment));
    const uint32_t rawPointer = PayloadRawPointer(file, pe);
    const uint32_t rawSize = static_cast<uint32_t>(AlignUp(payloadSize, pe.fileAlignment));

    uint8_t* header = &file[pe.sectionTable + pe.sections.size() * kSectionHeaderSize];
    std::memset(header, 0, kSectionHeaderSize);
    std::memcpy(header, kPayloadSectionName, 8);
    // The virtual size is the fixed kPayloadVirtualSize, not the payload's length, and SizeOfImage
    // below is derived from it.
    Put32(header + 8, kPayloadVirtualSize);
    Put32(header + 12, virtualAddress);
    Put32(header + 16, rawSize);
    Put32(header + 20, rawPointer);
    Put32(header + 36, kPayloadCharacteristics);

    uint8_t* fh = &file[pe.fileHeader];
    uint8_t* opt = &file[pe.optionalHeader];
    // Only the bytes in file change; pe still lists the old sections.
    Put16(fh + kFileNumberOfSections, static_cast<uint16_t>(pe.sections.size() + 1));
    Put32(opt + kOptSizeOfImage,
          static_cast<uint32_t>(AlignUp(static_cast<uint64_t>(virtualAddress) + kPayloadVirtualSize,
                                        pe.sectionAlignment)));
    Put32(opt + kOptSizeOfInitializedData, Get32(opt + kOptSizeOfInitializedData) + rawSize);
    Put32(opt + kOptCheckSum, 0);

    // Pads with zeros up to the raw pointer, computed above from the file's length before this
    // resize.
    file.resize(rawPointer, 0);
}

void AppendPayloadSection(Bytes& file, const PeImage& pe, const Bytes& payload) {
    BeginPayloadSection(file, pe, payload.size());
    // After the padding, the file ends at the payload's raw pointer.
    const size_t rawPointer = file.size();
    file.insert(file.end(), payload.begin(), payload.end());
    // Pads to the raw size written in the header, which used the same rounding.
    file.resize(rawPointer + AlignUp(payload.size(), pe.fileAlignment), 0);
}

}  // namespace mksfx
