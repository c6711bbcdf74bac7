// The program's own file: SfxConfig, the self-check, the entry-point check, the text block and
// the end-record check, and LoadImage, which runs them in order at start-up and allocates the
// engine's buffers.
#include "startup/self_image.h"

#include <string.h>

#include "base/abort.h"
#include "base/crc32.h"
#include "base/text.h"
#include "decode/inflate.h"
#include "extract/archive_input.h"
#include "extract/member_output.h"
#include "extract/output_paths.h"
#include "extract/record_walker.h"
#include "extract/spanned_disks.h"
#include "startup/catalog.h"
#include "startup/installer.h"
#include "startup/sfx_main.h"

static uint32_t ReadLittle32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void OpenSelf() {
    ArchiveFile = OsOpenFile(SelfPath, OF_READ | OF_SHARE_DENY_WRITE);
    if (ArchiveFile == HFILE_ERROR) {
        ArchiveFile = 0;
        HeaderCorrupt();
    }
}

// Verifies the stretch [start, length) of the file, the ImageCrc field read as zero. The whole
// stretch is read in one go into a block that is released at once. Returns only when intact.
void CheckSelfCrc(uint32_t length, uint32_t stored, const uint8_t* marker) {
    // A stretch too short to hold the marker cannot be searched, and one longer than the file
    // cannot be intact: neither gets a block (a damaged length could ask for gigabytes).
    if (length < SFX_MARKER_SIZE) HeaderCorrupt();
    uint32_t fileLength = OsSeekFile(ArchiveFile, 0, 2);
    if (fileLength == SEEK_FAILED || length > fileLength) HeaderCorrupt();
    MemoryHandle memory = OsGlobalAllocMovable(length);
    if (memory == nullptr) HeaderCorrupt();
    uint8_t* block = static_cast<uint8_t*>(OsGlobalLock(memory));
    bool intact = block != nullptr && ReadArchiveAt(0, block, length) == static_cast<int32_t>(length);
    uint32_t at = 0;
    if (intact) {
        while (at + SFX_MARKER_SIZE <= length && memcmp(block + at, marker, SFX_MARKER_SIZE) != 0) at++;
        intact = at + SFX_MARKER_SIZE <= length && at + CFG_IMAGE_CRC + 4 <= length;
    }
    uint32_t start = 0;
    if (intact) {
        memset(block + at + CFG_IMAGE_CRC, 0, 4);
        if (SfxConfig.flags & SFX_CRC_AFTER_HEADERS) {
            // e_lfanew and the file header must lie in the stretch, and the skipped headers
            // must not pass its end.
            intact = length >= DOS_HEADER_SIZE;
            if (intact) {
                uint32_t lfanew = ReadLittle32(block + E_LFANEW_OFFSET);
                intact = lfanew <= length && length - lfanew >= OPTIONAL_HEADER_AFTER_LFANEW;
                if (intact) {
                    const uint8_t* sizeField = block + lfanew + OPTIONAL_HEADER_SIZE_AFTER_LFANEW;
                    uint32_t optionalSize = sizeField[0] | (sizeField[1] << 8);
                    start = lfanew + OPTIONAL_HEADER_AFTER_LFANEW;
                    intact = length - start >= optionalSize;
                    start += optionalSize;
                }
            }
        }
    }
    if (intact) intact = Crc32Of(block + start, length - start) == stored;
    if (block != nullptr) OsGlobalUnlock(memory);
    OsGlobalFree(memory);
    if (!intact) HeaderCorrupt();
}

bool CheckEntryPoint() {
    uint8_t* headers = static_cast<uint8_t*>(OsLocalAlloc(PE_HEADERS_READ));
    if (headers == nullptr) return false;
    bool matches = false;
    FileHandle file = OsOpenFile(SelfPath, OF_READ | OF_SHARE_DENY_NONE);
    if (file != HFILE_ERROR) {
        if (OsReadFile(file, headers, DOS_HEADER_SIZE) == static_cast<int32_t>(DOS_HEADER_SIZE)) {
            uint32_t lfanew = ReadLittle32(headers + E_LFANEW_OFFSET);
            if (OsSeekFile(file, lfanew, 0) == lfanew &&
                OsReadFile(file, headers, PE_HEADERS_READ) == static_cast<int32_t>(PE_HEADERS_READ)) {
                matches = ReadLittle32(headers + ENTRY_POINT_OFFSET) == SfxConfig.entryPoint;
            }
        }
        OsCloseFile(file);
    }
    OsLocalFree(headers);
    return matches;
}

// Takes the next string of the text block at *at (before end) into destination (capacity
// characters plus terminator; none = not kept). False when the string has no terminator
// before the block's end or does not fit: such a block is refused as a whole.
static bool TakeTextString(const char* block, uint32_t end, uint32_t* at, char* destination,
                           uint32_t capacity) {
    const char* text = block + *at;
    const void* terminator = memchr(text, 0, end - *at);
    if (terminator == nullptr) return false;
    uint32_t length = static_cast<uint32_t>(static_cast<const char*>(terminator) - text);
    *at += length + 1;
    if (destination == nullptr) return true;
    if (length > capacity) return false;
    memcpy(destination, text, length + 1);
    return true;
}

// Texts that mksfx wrote in UTF-8 because one of them is not ASCII. NT keeps them so and
// shows them through the wide calls; the folder goes through the dialog's own road, in the
// code page when that holds it exactly, else in UTF-8. 95 and 98 take the texts in their code
// page, where what it lacks shows as its default character, and do not propose a folder the
// code page cannot hold exactly (the temporary folder is proposed instead): a folder with a
// character replaced would be another folder.
// A UTF-8 text (or none) in place in the code page: no character takes more bytes there than
// in UTF-8, so the text stays within its own buffer whatever size is named.
static void TextInCodePage(char* text) {
    if (text != nullptr) RecodeText(CP_UTF8, 0, text, CP_ACP, text, PROMPT_TEXT_SIZE);
}

static void TakeTextsInUtf8() {
    uint16_t wide[FOLDER_BUFFER_UNITS];
    Utf8ToWide(DefaultFolder, wide, FOLDER_BUFFER_UNITS);
    TakeTargetFolder(wide);
    TextsInUtf8 = SystemHasWideCalls();
    if (TextsInUtf8) return;
    if (FolderInUtf8) {
        DefaultFolder[0] = 0;
        FolderInUtf8 = false;
    }
    TextInCodePage(TitleText);
    TextInCodePage(InfoText);
    TextInCodePage(PromptText);
}

void ReadTextBlock() {
    uint32_t textOffset = SfxConfig.textBlockOffset;
    if (textOffset == 0) return;
    // The block lies between its offset and the archive and holds at most TEXT_BLOCK_MAX bytes.
    if (textOffset > SfxConfig.archiveOffset) HeaderCorrupt();
    uint32_t length = SfxConfig.archiveOffset - textOffset;
    if (length > TEXT_BLOCK_MAX) HeaderCorrupt();
    char block[TEXT_BLOCK_MAX];
    // The block lies on disk 1 of a spanned set (found already in place just after start-up).
    if (ArchiveIsSpanned()) SwitchDisk(1, true);
    if (ReadArchiveAt(textOffset, block, length) != static_cast<int32_t>(length)) HeaderCorrupt();

    // The strings go where they are kept (a refused block ends the run, whatever they hold);
    // the prompt only into a buffer of its own when there is one. String 4 is kept, and its
    // capacity checked, only when the title is used.
    char prompt[PROMPT_TEXT_SIZE];
    static_assert(sizeof DefaultFolder > TEXT_FOLDER_CAPACITY, "the folder string fits DefaultFolder");
    uint32_t at = 0;
    bool whole = TakeTextString(block, length, &at, DefaultFolder, TEXT_FOLDER_CAPACITY) &&
                 TakeTextString(block, length, &at, (SfxConfig.flags & SFX_RUN_PROGRAM) ? StoredRunCommand : nullptr,
                                TEXT_RUN_CAPACITY) &&
                 TakeTextString(block, length, &at, prompt, TEXT_PROMPT_CAPACITY) &&
                 TakeTextString(block, length, &at, (SfxConfig.flags & SFX_HAS_TITLE) ? TitleText : nullptr,
                                TEXT_TITLE_CAPACITY) &&
                 TakeTextString(block, length, &at, InfoText, TEXT_INFO_CAPACITY);
    if (!whole) HeaderCorrupt();
    if (prompt[0] != 0) {
        PromptText = static_cast<char*>(OsLocalAlloc(PROMPT_TEXT_SIZE));
        if (PromptText == nullptr) HeaderCorrupt();
        CopyText(PromptText, prompt, PROMPT_TEXT_SIZE);
    }
    if (SfxConfig.flags & SFX_TEXTS_UTF8) TakeTextsInUtf8();
}
static_assert(TEXT_BLOCK_STRINGS == 5, "the text block holds five strings");

// Reads size bytes at offset of ArchiveFile into buffer; false when they cannot all be had.
static bool ReadSelfAt(uint32_t offset, void* buffer, uint32_t size) {
    return ReadArchiveAt(offset, buffer, size) == static_cast<int32_t>(size);
}

// Whether the bytes [from, to) of the file are fewer than one block of the file alignment
// (512: the builder pads the payload section to whole blocks) and all zero. Uses InBuffer.
static bool ZerosBetween(uint32_t from, uint32_t to) {
    uint32_t length = to - from;
    static_assert(PAYLOAD_FILL_LIMIT <= IN_BUFFER_SIZE, "a fill is read into InBuffer");
    if (to < from || length >= PAYLOAD_FILL_LIMIT || !ReadSelfAt(from, InBuffer, length)) return false;
    while (length > 0) {
        if (InBuffer[--length] != 0) return false;
    }
    return true;
}

// The certificate table of a signed file, size bytes at start: one WIN_CERTIFICATE (its
// length, revision and type) holding a PKCS#7 blob in DER, whose own length, with the entry's
// header, reaches to within 7 bytes of the table's end; the entry's length lies between the
// two, and the rest is zero padding. Windows checks signed files the same way; a table grown
// to hold something more (another archive) keeps its signature valid but fails here.
static bool CertificateTableIsTight(uint32_t start, uint32_t size) {
    uint8_t head[WIN_CERTIFICATE_HEADER + 5];  // the entry's header, the DER tag, up to 4 length bytes
    if (size < sizeof head || !ReadSelfAt(start, head, sizeof head) || head[8] != DER_SEQUENCE) return false;
    uint32_t blob = head[9];
    uint32_t lengthBytes = 0;
    if (blob >= 0x80) {
        // The long form: 1 to 3 length bytes (a table of 16 MiB or more is no signature).
        lengthBytes = blob - 0x80;
        if (lengthBytes - 1 > 2) return false;
        blob = 0;
        for (uint32_t i = 0; i < lengthBytes; i++) blob = blob << 8 | head[10 + i];
    }
    uint32_t used = WIN_CERTIFICATE_HEADER + 2 + lengthBytes + blob;
    uint32_t entryLength = ReadLittle32(head);
    return used <= entryLength && entryLength <= size && size - used < 8 && ZerosBetween(start + used, start + size);
}

// The end record must sit where the config says, and nothing may follow it and its comment
// but the zero fill of the payload section and, in a signed file, the certificate table that
// the optional header declares, to the file's end: other zip tools would list an archive
// found there instead of this one. A file cut short, or with bytes added or removed before
// its end record, fails here too.
static void CheckEndRecord() {
    uint32_t offset = SfxConfig.endRecordOffset;
    uint8_t record[4 + END_RECORD_SIZE];
    // The optional header, up to the certificate entry of either kind, is read into InBuffer.
    bool intact = ReadSelfAt(offset, record, sizeof record) && memcmp(record, SigEndRecord, 4) == 0 &&
                  ReadSelfAt(E_LFANEW_OFFSET, InBuffer, 4) &&
                  ReadSelfAt(ReadLittle32(InBuffer) + OPTIONAL_HEADER_AFTER_LFANEW, InBuffer,
                             CERTIFICATE_ENTRY_PE32_PLUS + 8);
    if (intact) {
        // The magic's high byte tells PE32+ (0x20B) from PE32 (0x10B).
        const uint8_t* table =
            InBuffer + (InBuffer[1] == PE32_PLUS_MAGIC >> 8 ? CERTIFICATE_ENTRY_PE32_PLUS : CERTIFICATE_ENTRY_PE32);
        uint32_t tableStart = ReadLittle32(table);
        uint32_t tableSize = ReadLittle32(table + 4);
        uint32_t commentEnd = offset + sizeof record + (record[sizeof record - 2] | record[sizeof record - 1] << 8);
        uint32_t fileEnd = OsSeekFile(ArchiveFile, 0, 2);
        if (tableSize == 0) tableStart = fileEnd;
        intact = tableStart <= fileEnd && fileEnd - tableStart == tableSize && ZerosBetween(commentEnd, tableStart) &&
                 (tableSize == 0 || CertificateTableIsTight(tableStart, tableSize));
    }
    if (!intact) ShowError(CatalogText(MSG_DAMAGED));
}

void LoadImage() {
    BuildCrcTable();
    OpenSelf();
    if (SfxConfig.imageCrc != 0) CheckSelfCrc(SfxConfig.archiveOffset, SfxConfig.imageCrc, SfxMarker());
    bool windowReady = InitDecode();
    bool buffersReady = InitExtract();
    if (!windowReady || !buffersReady) HeaderCorrupt();
    LoadCatalog();
    // Disk 1 of a spanned set must be in the drive: the program's file is reopened as its .EXE
    // volume. The set's end record lies on the last disk, so it is not checked.
    if (ArchiveIsSpanned()) SwitchDisk(1, true);
    ReadTextBlock();
    if (ArchiveIsSpanned() || SfxConfig.endRecordOffset == 0) return;
    CheckEndRecord();
}
