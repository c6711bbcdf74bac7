// The configuration block (SfxConfig) inside the stub's data, found by its 8-byte marker, and
// the text block of five strings that opens the payload. Field offsets, flag values and
// limits come from the stub's own header (base/sfx_config.h), so the two cannot drift.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/sfx_config.h"
#include "tools/mksfx/byte_order.h"

namespace mksfx {

// The five strings of the text block with the capacity the self-extractor gives each.
struct TextStrings {
    std::string defaultFolder;      // string 1, at most 260 characters
    std::string unused;             // string 2: installer mode's command (--run), else empty
    std::string prompt;             // string 3, at most 513 characters
    std::string title;              // string 4, at most 64 characters
    std::string info;               // string 5, at most 511 characters
};

constexpr size_t kFolderCapacity = TEXT_FOLDER_CAPACITY;
constexpr size_t kPromptCapacity = TEXT_PROMPT_CAPACITY;
constexpr size_t kTitleCapacity = TEXT_TITLE_CAPACITY;
constexpr size_t kInfoCapacity = TEXT_INFO_CAPACITY;

// The values mksfx writes into the block, ImageCrc apart.
struct ConfigValues {
    uint32_t archiveOffset = 0;
    uint32_t textBlockOffset = 0;
    uint32_t endRecordOffset = 0;
    uint32_t totalSize = 0;
    uint32_t flags = 0;
    uint32_t entryPoint = 0;
};

// The marker's offset in stub. Throws BuildError unless it occurs exactly once.
size_t FindMarker(const Bytes& stub);

// Whether a text is not plain ASCII: the block is then written, and flagged, as UTF-8
// (SFX_TEXTS_UTF8), which NT shows exactly through its wide calls.
bool TextsNeedUtf8(const TextStrings& text);

// The five strings, each NUL-terminated. Throws BuildError for a string over its capacity
// in bytes, a string with a NUL in it or one beyond ASCII that is not UTF-8, or a block over
// 1,256 bytes.
Bytes BuildTextBlock(const TextStrings& text);

// Fills in the block at marker: the values, reserved bytes (zero; the 32-bit value 8 at
// offset 44), CompleteMark 0xFFFF and ImageCrc 0.
void WriteConfig(Bytes& file, size_t marker, const ConfigValues& values);

// CRC-32 of file[start, archiveOffset) with the 4 ImageCrc bytes read as zero; start is 0,
// or with SFX_CRC_AFTER_HEADERS the end of the optional header (e_lfanew + 24 +
// SizeOfOptionalHeader: e_lfanew + 248 for PE32, 264 for PE32+). Throws BuildError if the stretch is not there.
uint32_t ComputeImageCrc(const Bytes& file, size_t marker, uint32_t archiveOffset, bool afterHeaders);

// Stores crc in the block's ImageCrc field.
void WriteImageCrc(Bytes& file, size_t marker, uint32_t crc);

}  // namespace mksfx
