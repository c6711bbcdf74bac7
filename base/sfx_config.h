// The self-extractor's layout as the builder writes it and the stub reads it: the SfxConfig
// block in the stub's data (found by its marker), its flag word, the text block of five
// strings that opens the payload, and the limits the stub puts on what it reads. The stub and
// tools/mksfx both include this header, so the two cannot drift apart.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---- SfxConfig: 58 packed little-endian bytes, found in the file by its marker ----------------
constexpr int SFX_MARKER_SIZE = 8;
constexpr int SFX_CONFIG_SIZE = 58;
// Field offsets from the marker.
constexpr int CFG_IMAGE_CRC = 8;
constexpr int CFG_ARCHIVE_OFFSET = 12;
constexpr int CFG_TEXT_BLOCK_OFFSET = 16;
constexpr int CFG_END_RECORD_OFFSET = 20;
constexpr int CFG_TOTAL_SIZE = 24;
constexpr int CFG_FLAGS = 28;
constexpr int CFG_COMPLETE_MARK = 42;
constexpr int CFG_BUILDER_WORD = 44;  // the builder writes 8 here; ignored
constexpr int CFG_ENTRY_POINT = 54;

#pragma pack(push, 1)
struct SfxConfigBlock {
    uint8_t marker[SFX_MARKER_SIZE];
    uint32_t imageCrc;         // CRC-32 of the verified stretch; 0 = no self-check
    uint32_t archiveOffset;    // first local header; end of the text block
    uint32_t textBlockOffset;  // 0 = no text block
    uint32_t endRecordOffset;  // 0 = end record not verified
    uint32_t totalSize;        // sum of the members' uncompressed sizes
    uint32_t flags;            // SfxFlags
    uint8_t reserved1[10];
    uint16_t completeMark;  // 0 = incomplete self-extractor
    uint8_t reserved2[10];
    uint32_t entryPoint;  // AddressOfEntryPoint the headers must hold
};
#pragma pack(pop)
static_assert(sizeof(SfxConfigBlock) == SFX_CONFIG_SIZE, "SfxConfig is 58 packed bytes");
static_assert(offsetof(SfxConfigBlock, entryPoint) == CFG_ENTRY_POINT, "EntryPoint at 54");
static_assert(offsetof(SfxConfigBlock, completeMark) == CFG_COMPLETE_MARK, "CompleteMark at 42");
static_assert(offsetof(SfxConfigBlock, flags) == CFG_FLAGS, "flags at 28");

// SfxFlags
constexpr uint32_t SFX_OVERWRITE = 0x2;
constexpr uint32_t SFX_HAS_TITLE = 0x10;
constexpr uint32_t SFX_ASK_PASSWORD = 0x100;
constexpr uint32_t SFX_AUTO = 0x200;
constexpr uint32_t SFX_CRC_AFTER_HEADERS = 0x800;
constexpr uint32_t SFX_SPANNED = 0x1000;
constexpr uint32_t SFX_SPAN_EXE = 0x8000;
constexpr uint32_t SFX_TITLE_CAPTION = 0x40000;
constexpr uint32_t SFX_PROMPT_BUTTONS = 0x80000;
constexpr uint32_t SFX_PROMPT_OKCANCEL = 0x100000;
// Installer mode (our own bits, above every bit the builder ever set): after a complete,
// verified extraction the program named by text block string 2 runs, and the self-extractor
// waits for it and everything it starts and ends with its exit code.
constexpr uint32_t SFX_RUN_PROGRAM = 0x1000000;
constexpr uint32_t SFX_RUN_TEMP = 0x2000000;     // unpack into a new temporary folder, removed afterwards
constexpr uint32_t SFX_RUN_ELEVATE = 0x4000000;  // start the program with the "runas" verb
constexpr uint32_t SFX_RUN_CONSOLE = 0x8000000;  // a console program: unattended messages go there too
constexpr uint32_t SFX_RUN_FLAGS = SFX_RUN_PROGRAM | SFX_RUN_TEMP | SFX_RUN_ELEVATE | SFX_RUN_CONSOLE;
// The text block's strings are UTF-8 (the building tool sets it when one of them is not
// ASCII): NT shows and uses them through the wide calls, 95 and 98 in their code page.
constexpr uint32_t SFX_TEXTS_UTF8 = 0x10000000;

// ---- executable headers --------------------------------------------------------------------
// The executable headers the self-check skips with SFX_CRC_AFTER_HEADERS: the verified stretch
// starts where the optional header ends, as the file header gives its size: e_lfanew + PE
// signature (4) + file header (20) + SizeOfOptionalHeader, which is e_lfanew + 248 for the PE32
// stub (224 bytes) and 16 bytes further for the PE32+ test twin (240 bytes).
constexpr uint32_t DOS_HEADER_SIZE = 64;
constexpr uint32_t E_LFANEW_OFFSET = 60;
constexpr uint32_t OPTIONAL_HEADER_AFTER_LFANEW = 24;
constexpr uint32_t OPTIONAL_HEADER_SIZE_AFTER_LFANEW = 20;  // the file header's 16-bit field
constexpr uint32_t ENTRY_POINT_OFFSET = 40;  // AddressOfEntryPoint, behind e_lfanew (both kinds)


// ---- the text block: five NUL-terminated strings, at most TEXT_BLOCK_MAX bytes -------------
constexpr uint32_t TEXT_BLOCK_MAX = 1256;
constexpr int TEXT_BLOCK_STRINGS = 5;
// The buffers the stub keeps strings 1, 3, 4 and 5 in (terminator included); string 2 is the
// command of installer mode (UTF-8: the program's path relative to the archive's root, quoted
// when it has blanks, then its arguments), read only with SFX_RUN_PROGRAM.
constexpr int PATH_CAPACITY = 260;  // characters in a path, terminator not counted
constexpr int PROMPT_TEXT_SIZE = 514;
constexpr int TITLE_TEXT_SIZE = 65;
constexpr int INFO_TEXT_SIZE = 512;
// Capacities of the strings, terminator not counted. The title's is checked only when the
// title is used (SFX_HAS_TITLE).
constexpr uint32_t TEXT_FOLDER_CAPACITY = PATH_CAPACITY;
constexpr uint32_t TEXT_PROMPT_CAPACITY = PROMPT_TEXT_SIZE - 1;
constexpr uint32_t TEXT_TITLE_CAPACITY = TITLE_TEXT_SIZE - 1;
constexpr uint32_t TEXT_INFO_CAPACITY = INFO_TEXT_SIZE - 1;
constexpr int RUN_COMMAND_SIZE = 512;
constexpr uint32_t TEXT_RUN_CAPACITY = RUN_COMMAND_SIZE - 1;
// Where {folder} stands in the command's arguments, the folder the files went to is put, in
// double quotes.
constexpr char RUN_FOLDER_TOKEN[] = "{folder}";

// ---- members ------------------------------------------------------------------------------
// Longer stored names (local and central) are refused before they are read.
constexpr int MAX_STORED_NAME = 200;

// The configuration block as the builder filled it in (the stub's initialised data; the host
// build's tests fill it in themselves).
extern SfxConfigBlock SfxConfig;
// The marker bytes, read from SfxConfig.marker, never kept as a second copy in the program.
const uint8_t* SfxMarker();
