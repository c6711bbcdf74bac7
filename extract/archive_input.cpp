// Archive input: the 2,048-byte InBuffer refilled from ArchiveFile, decrypted in place for an
// encrypted member, and the read-error report with its location code. The record walker
// reads the fixed parts of records straight from ArchiveFile; only member data comes through
// here. A refill never asks for more than the member's unread compressed bytes, so once a
// member's data has been read ArchiveFile stands exactly on the next record.
#include "extract/archive_input.h"

#include <string.h>

#include "base/abort.h"
#include "base/catalog.h"
#include "base/run_state.h"
#include "decode/zip_crypt.h"
#include "extract/record_walker.h"

FileHandle ArchiveFile;
uint32_t ArchiveEnd;
uint8_t* InBuffer;

constexpr int READ_CODE_TEXT_SIZE = 32;

void ReportReadError(int code) {
    char codeText[READ_CODE_TEXT_SIZE];
    OsFormat(codeText, sizeof codeText, " <%d>", code);
    OsFormat(MessageBuffer, MESSAGE_BUFFER_SIZE, CatalogText(MSG_READ_ERROR), SelfPath);
    // The code always shows, even when a long path filled the buffer: it says where it failed.
    size_t room = MESSAGE_BUFFER_SIZE - strlen(codeText) - 1;
    if (strlen(MessageBuffer) > room) MessageBuffer[room] = 0;
    strcat(MessageBuffer, codeText);
    ShowError(MessageBuffer);
}

uint32_t FillInBuffer() {
    if (MemberInfo.compressedSize == 0) {
        InAvail = 0;
        return 0;
    }
    uint32_t want = MemberInfo.compressedSize < IN_BUFFER_SIZE ? MemberInfo.compressedSize : IN_BUFFER_SIZE;
    int32_t got = OsReadFile(ArchiveFile, InBuffer, want);
    // Spanned sets are refused at start-up, so every short read is a damaged archive here.
    if (got != static_cast<int32_t>(want)) ReportReadError(READ_AT_MEMBER_DATA);
    MemberInfo.compressedSize -= want;
    InCur = InBuffer;
    if (MemberEncrypted) ZipDecryptBuffer(InBuffer, want);
    InAvail = static_cast<int32_t>(want) - 1;
    return want;
}

void ReadExact(uint32_t count, char* buffer) {
    if (OsReadFile(ArchiveFile, buffer, count) != static_cast<int32_t>(count)) ReportReadError(READ_AT_NAME);
    buffer[count] = 0;
}

// Passes over count bytes from the current position, forward only. A pass-over that would
// leave the archive (a size with its top bit set, or one that runs past the end) means a
// damaged archive: it is reported as a failed read at location code, and does not return.
// Without that check a huge size would seek backwards onto the same record, for ever.
void PassOver(uint32_t count, ReadErrorCode code) {
    if (count == 0) return;
    int32_t at = count <= INT32_MAX ? OsSeekFile(ArchiveFile, static_cast<int32_t>(count), 1) : -1;
    if (at < 0 || static_cast<uint32_t>(at) > ArchiveEnd) ReportReadError(code);
}

