// Archive input: the 64 KiB InBuffer refilled from ArchiveFile, decrypted in place for an
// encrypted member, and the read-error report with its location code. The record walker
// reads the fixed parts of records straight from ArchiveFile; only member data comes through
// here. A refill never asks for more than the member's unread compressed bytes, so once a
// member's data has been read ArchiveFile stands exactly on the next record.
#include "extract/archive_input.h"

#include <string.h>

#include "base/abort.h"
#include "base/catalog.h"
#include "base/run_state.h"
#include "decode/zip_aes.h"
#include "decode/zip_crypt.h"
#include "extract/record_walker.h"
#include "extract/spanned_disks.h"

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

// In a spanned set a short refill means that the volume ended inside the member's data: the
// next disk is asked for at once, the bytes already read are this refill's result, and a refill
// that got nothing reads again from the new volume. A volume that gives nothing at all is
// passed by too, so that an empty volume never ends a member early. The keys of an encrypted
// member run on across the volumes, since every byte is decrypted once, in order.
uint32_t FillInBuffer() {
    if (MemberInfo.compressedSize == 0) {
        InAvail = 0;
        return 0;
    }
    uint32_t want = ArchiveIsSpanned() ? SPANNED_REFILL_SIZE : IN_BUFFER_SIZE;
    if (MemberInfo.compressedSize < want) want = MemberInfo.compressedSize;
    int32_t got = OsReadFile(ArchiveFile, InBuffer, want);
    if (got != static_cast<int32_t>(want)) {
        // Outside a spanned set every short read is a damaged archive.
        if (!ArchiveIsSpanned() || got < 0) ReportReadError(READ_AT_MEMBER_DATA);
        SwitchToNextDisk(READ_AT_MEMBER_DATA);
        while (got == 0) {
            got = OsReadFile(ArchiveFile, InBuffer, want);
            if (got < 0) ReportReadError(READ_AT_MEMBER_DATA);
            if (got == 0) SwitchToNextDisk(READ_AT_MEMBER_DATA);
        }
    }
    uint32_t count = static_cast<uint32_t>(got);
    MemberInfo.compressedSize -= count;
    InCur = InBuffer;
    if (MemberAesStrength != 0) {
        AesDecryptBuffer(InBuffer, count);
    } else if (MemberEncrypted) {
        ZipDecryptBuffer(InBuffer, count);
    }
    InAvail = static_cast<int32_t>(count) - 1;
    // Input that yields little output (a slow disk, a member that compresses nothing) must
    // not keep the user waiting for the next write's poll.
    if (PollAbortWhenDue()) ExtractAbort(ABORT_FATAL);
    return count;
}

// Every local header's name comes through here, so a walk over many members that write little
// or nothing (folders, empty files, names passed over) polls for an abort here when one is due.
int32_t ReadArchiveAt(uint32_t offset, void* buffer, uint32_t size) {
    return OsSeekFile(ArchiveFile, offset, 0) == offset ? OsReadFile(ArchiveFile, buffer, size) : -1;
}

void ReadExact(uint32_t count, char* buffer) {
    if (OsReadFile(ArchiveFile, buffer, count) != static_cast<int32_t>(count)) ReportReadError(READ_AT_NAME);
    buffer[count] = 0;
    if (PollAbortWhenDue()) ExtractAbort(ABORT_FATAL);
}

// Passes over count bytes from the current position, forward only. A pass-over that would
// leave the archive (one that runs past its end) means a damaged archive: it is reported as a
// failed read at location code, and does not return. Offsets and positions are unsigned, so
// that a self-extractor of 2 GiB or more is crossed like any other.
// In a spanned set the bytes to pass over may go on on the next disks (a declined member, a
// folder entry's data, the rest of a member whose stream ended early): the pass-over follows
// them there, one volume at a time, rather than leave the walk inside the data.
void PassOver(uint32_t count, ReadErrorCode code) {
    if (count == 0) return;
    for (;;) {
        uint32_t at = OsSeekFile(ArchiveFile, 0, 1);
        if (at > ArchiveEnd) ReportReadError(code);  // SEEK_FAILED too
        uint32_t left = ArchiveEnd - at;
        if (count <= left) {
            OsSeekFile(ArchiveFile, count, 1);
            return;
        }
        if (!ArchiveIsSpanned()) ReportReadError(code);
        count -= left;
        SwitchToNextDisk(code);
    }
}
