// SfxConfig block and text block.
#include "tools/mksfx/sfx_config.h"

#include <algorithm>
#include <cstring>

#include "platform/host/code_page.h"
#include "tools/mksfx/crc32.h"

namespace mksfx {
namespace {

// "KVD" 0x01 "sfx" 0x02, spelled out here because the stub holds it only in its block.
constexpr uint8_t kMarker[SFX_MARKER_SIZE] = {'K', 'V', 'D', 0x01, 's', 'f', 'x', 0x02};
// The reserved run sizes come from the neighbouring field offsets, so the static_assert fails if
// the block layout moves.
constexpr int kReserved1 = 32;
constexpr int kReserved1Size = CFG_COMPLETE_MARK - kReserved1;
constexpr int kReserved2Size = CFG_ENTRY_POINT - CFG_BUILDER_WORD;
// Written into CFG_BUILDER_WORD after its run is zeroed, so it overwrites the first four of those
// ten zero bytes.
constexpr uint32_t kBuilderWord = 8;
constexpr uint16_t kCompleteMark = 0xFFFF;
static_assert(kReserved1Size == 10 && kReserved2Size == 10, "two reserved runs of 10 bytes");

bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

using host::IsWellFormedUtf8;

// The stub keeps each text in a buffer of bytes: a text beyond ASCII counts its UTF-8 bytes.
void CheckCapacity(const std::string& text, size_t capacity, const char* what) {
    // A NUL is refused first because it would end the string early inside the NUL-separated block.
    if (text.find('\0') != std::string::npos) throw BuildError(std::string(what) + " holds a NUL byte");
    if (!IsAscii(text) && !IsWellFormedUtf8(text))
        throw BuildError(std::string(what) + " is not UTF-8 text, so its characters are unknown");
    // Counts bytes: a 40-character title of "é" takes 80 bytes and exceeds a 64-byte capacity.
    if (text.size() > capacity)
        throw BuildError(std::string(what) + " is " + std::to_string(text.size()) + " bytes long" +
                         (IsAscii(text) ? "" : " in UTF-8") + "; at most " + std::to_string(capacity) + " fit");
}

}  // namespace

bool TextsNeedUtf8(const TextStrings& text) {
    // Covers all five strings, the --run command included; a single byte above 0x7F is enough.
    for (const std::string* s : {&text.defaultFolder, &text.unused, &text.prompt, &text.title, &text.info})
        if (!IsAscii(*s)) return true;
    return false;
}

size_t FindMarker(const Bytes& stub) {
    std::vector<size_t> found;
    auto it = stub.begin();
    // The search restarts one byte past each hit, so overlapping occurrences are counted too.
    while ((it = std::search(it, stub.end(), std::begin(kMarker), std::end(kMarker))) != stub.end()) {
        found.push_back(static_cast<size_t>(it - stub.begin()));
        ++it;
    }
    if (found.empty()) throw BuildError("stub: no configuration block (its marker does not occur)");
    if (found.size() > 1)
        throw BuildError("stub: its configuration marker occurs " + std::to_string(found.size()) +
                         " times; it must occur once");
    if (found[0] + SFX_CONFIG_SIZE > stub.size()) throw BuildError("stub: the configuration block is cut short");
    return found[0];
}

Bytes BuildTextBlock(const TextStrings& text) {
    CheckCapacity(text.defaultFolder, kFolderCapacity, "the default folder");
    // String 2 is checked here only against the whole block's limit; CheckRunCommand applies its
    // own byte limit.
    CheckCapacity(text.unused, TEXT_BLOCK_MAX, "text string 2");
    CheckCapacity(text.prompt, kPromptCapacity, "the prompt");
    CheckCapacity(text.title, kTitleCapacity, "the title");
    CheckCapacity(text.info, kInfoCapacity, "the info text");
    Bytes block;
    for (const std::string* s : {&text.defaultFolder, &text.unused, &text.prompt, &text.title, &text.info}) {
        block.insert(block.end(), s->begin(), s->end());
        block.push_back(0);
    }
    // Every string can be within its own capacity while the five together, with their five
    // terminators, still exceed the block's limit.
    if (block.size() > TEXT_BLOCK_MAX)
        throw BuildError("the texts take " + std::to_string(block.size()) + " bytes with their terminators; at most " +
                         std::to_string(TEXT_BLOCK_MAX) + " fit");
    return block;
}

void WriteConfig(Bytes& file, size_t marker, const ConfigValues& v) {
    uint8_t* c = &file[marker];
    // ImageCrc starts at 0; the CRC reads the field as zero anyway, and WriteImageCrc fills it in
    // afterwards.
    Put32(c + CFG_IMAGE_CRC, 0);
    Put32(c + CFG_ARCHIVE_OFFSET, v.archiveOffset);
    Put32(c + CFG_TEXT_BLOCK_OFFSET, v.textBlockOffset);
    Put32(c + CFG_END_RECORD_OFFSET, v.endRecordOffset);
    Put32(c + CFG_TOTAL_SIZE, v.totalSize);
    Put32(c + CFG_FLAGS, v.flags);
    std::memset(c + kReserved1, 0, kReserved1Size);
    Put16(c + CFG_COMPLETE_MARK, kCompleteMark);
    std::memset(c + CFG_BUILDER_WORD, 0, kReserved2Size);
    Put32(c + CFG_BUILDER_WORD, kBuilderWord);
    Put32(c + CFG_ENTRY_POINT, v.entryPoint);
}

uint32_t ComputeImageCrc(const Bytes& file, size_t marker, uint32_t archiveOffset, bool afterHeaders) {
    // The verified stretch must contain all four ImageCrc bytes.
    if (archiveOffset > file.size() || marker + CFG_IMAGE_CRC + 4 > archiveOffset)
        throw BuildError("the verified stretch does not hold the configuration block");
    size_t start = 0;
    if (afterHeaders) {
        const size_t lfanew = Get32(&file[E_LFANEW_OFFSET]);
        if (lfanew + OPTIONAL_HEADER_AFTER_LFANEW > archiveOffset)
            throw BuildError("the headers end behind the archive start");
        // start is e_lfanew + 24 + SizeOfOptionalHeader, the end of the optional header, so with
        // afterHeaders the earlier headers are left out of the CRC.
        start = lfanew + OPTIONAL_HEADER_AFTER_LFANEW + Get16(&file[lfanew + OPTIONAL_HEADER_SIZE_AFTER_LFANEW]);
        if (start > archiveOffset) throw BuildError("the headers end behind the archive start");
    }
    // The stretch with the ImageCrc bytes read as zero: CRC the bytes before them, four
    // zeros, and the bytes after them (the field may also lie before start).
    const size_t field = marker + CFG_IMAGE_CRC;
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    uint32_t crc = 0;
    // With the field at 1000, start 0 and archiveOffset 5000, this CRCs 0-999, four zeros, then
    // 1004-4999; a start of 1002 gives two zeros first, and a start behind the field CRCs
    // everything from start.
    for (size_t pos = start; pos < archiveOffset;) {
        if (pos >= field && pos < field + 4) {
            const size_t n = std::min<size_t>(field + 4, archiveOffset) - pos;
            crc = Crc32(zeros, n, crc);
            pos += n;
        } else {
            const size_t stop = pos < field ? std::min<size_t>(field, archiveOffset) : archiveOffset;
            crc = Crc32(&file[pos], stop - pos, crc);
            pos = stop;
        }
    }
    return crc;
}

// Writes without bounds checks, so marker must come from FindMarker on this file.
void WriteImageCrc(Bytes& file, size_t marker, uint32_t crc) { Put32(&file[marker + CFG_IMAGE_CRC], crc); }

}  // namespace mksfx
