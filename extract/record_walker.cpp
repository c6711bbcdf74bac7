// The extraction driver and record walker. RunExtraction arms the extraction's catch point,
// seeks to the archive's first local header and walks the records front to back, one 4-byte
// signature at a time: local headers are extracted, central directory headers passed over,
// and the end record ends the walk. The fixed parts of records are read straight from
// ArchiveFile; only member data goes through the input buffer.
#include "extract/record_walker.h"

#include <string.h>

#include "decode/zip_crypt.h"
#include "extract/archive_input.h"
#include "extract/member_output.h"
#include "extract/output_paths.h"
#include "startup/abort.h"
#include "startup/catalog.h"
#include "startup/self_image.h"
#include "startup/sfx_main.h"
#include "ui/ui.h"

LocalFileHeader MemberInfo;
char MemberName[MEMBER_NAME_SIZE];
char DisplayName[MEMBER_NAME_SIZE];
bool MemberEncrypted;
bool MemberHasDescriptor;
bool ExtractionActive;

static_assert(MAX_STORED_NAME < MEMBER_NAME_SIZE, "a stored name and its NUL fit MemberName");

// Passes over count bytes from the current position.
static void PassOver(uint32_t count) {
    if (count != 0) OsSeekFile(ArchiveFile, static_cast<int32_t>(count), 1);
}

// Reads a record's fixed part; a short read is reported with code.
static void ReadRecord(void* record, uint32_t size, int code) {
    if (OsReadFile(ArchiveFile, record, size) != static_cast<int32_t>(size)) ReportReadError(code);
}

static void CheckNameLength(uint16_t length) {
    if (length > MAX_STORED_NAME) ShowError(CatalogText(MSG_NAME_TOO_LONG));
}

static bool IsFolderName(const char* name) {
    size_t length = strlen(name);
    return name[length - 1] == '/' || name[length - 1] == '\\';
}

// A file entry: output path, folders, the overwrite question, the password check, then the
// member itself. A member the user declines to replace is passed over.
static void ExtractFileEntry() {
    CopyText(DisplayName, MemberName, sizeof DisplayName);
    ResolveOutputPath();
    MakeFolders();
    if (!ConfirmOverwrite()) {
        PassOver(MemberInfo.compressedSize);
        return;
    }
    if (MemberEncrypted && !CheckEncryptionHeader()) {
        ShowError(CatalogText(Password != nullptr ? MSG_BAD_PASSWORD : MSG_NO_PASSWORD));
    }
    ExtractMember();
}

// The member whose name is now in the ANSI code page: a folder entry makes its folders, a
// file entry is extracted.
static void ExtractNamedMember() {
    // Refused before anything of the member is written; the members before it stay.
    CheckMemberNameSafe(MemberName);
    PassOver(MemberInfo.extraLength);
    if (IsFolderName(MemberName)) {
        CopyText(DisplayName, MemberName, sizeof DisplayName);
        MakeFolders();
        // A folder entry's data, whatever its sizes say, is passed over, so that the walk
        // stays on the records.
        PassOver(MemberInfo.compressedSize);
    } else {
        ExtractFileEntry();
    }
}

// A member whose UTF-8 name the ANSI code page cannot hold: it is named (as far as it can be
// shown) in a box and passed over, data and all; the walk goes on with the next record.
static void PassOverUnwritableName() {
    OsFormat(MessageBuffer, MESSAGE_BUFFER_SIZE, CatalogText(MSG_NAME_NOT_IN_CODE_PAGE), MemberName);
    OsMessageBox(MainDialog, MessageBuffer, SfxCaption, MB_OK | MB_ICONEXCLAMATION);
    PassOver(MemberInfo.extraLength);
    PassOver(MemberInfo.compressedSize);
}

void ReadLocalHeader() {
    ReadRecord(&MemberInfo, LOCAL_HEADER_SIZE, READ_AT_LOCAL_HEADER);
    MemberEncrypted = (MemberInfo.flags & FLAG_ENCRYPTED) != 0;
    MemberHasDescriptor = (MemberInfo.flags & FLAG_DATA_DESCRIPTOR) != 0;
    CheckNameLength(MemberInfo.nameLength);
    // A record without a name is not one the walker can place.
    if (MemberInfo.nameLength == 0) ShowError(CatalogText(MSG_INVALID_HEADER));
    ReadExact(MemberInfo.nameLength, MemberName);
    if ((MemberInfo.flags & FLAG_UTF8_NAME) != 0 && !Utf8NameToAnsi(MemberName, sizeof MemberName)) {
        PassOverUnwritableName();
    } else {
        ExtractNamedMember();
    }
    if (MemberHasDescriptor) PassOver(DATA_DESCRIPTOR_SIZE);
}

void SkipCentralHeader() {
    CentralDirHeader header;
    ReadRecord(&header, CENTRAL_HEADER_SIZE, READ_AT_CENTRAL_HEADER);
    CheckNameLength(header.nameLength);
    ReadExact(header.nameLength, MemberName);
    PassOver(header.extraLength);
    PassOver(header.commentLength);
}

void ReadEndRecord() {
    EndOfCentralDir record;
    ReadRecord(&record, END_RECORD_SIZE, READ_AT_END_RECORD);
    PassOver(record.commentLength);
}

void WalkArchive() {
    for (;;) {
        uint8_t signature[4];
        ReadRecord(signature, sizeof signature, READ_AT_SIGNATURE);
        if (memcmp(signature, SigLocalHeader, 4) == 0) {
            ReadLocalHeader();
        } else if (memcmp(signature, SigCentralHeader, 4) == 0) {
            SkipCentralHeader();
        } else if (memcmp(signature, SigEndRecord, 4) == 0) {
            ReadEndRecord();
            return;
        } else if (memcmp(signature, SigSingleDisk, 4) == 0) {
            continue;
        } else {
            // The spanning signature too: this archive is not a spanned set.
            ShowError(CatalogText(MSG_INVALID_HEADER));
        }
    }
}

int RunExtraction() {
    ExtractionActive = true;
    AbortPoint point;
    ArmAbortPoint(&point);
    int code = setjmp(point.jump);
    OsSetCursor(WaitCursor);
    if (code == ABORT_NONE) {
        int32_t start = static_cast<int32_t>(SfxConfig.archiveOffset);
        if (OsSeekFile(ArchiveFile, start, 0) != start) ShowError(CatalogText(MSG_IO_ERROR));
        WalkArchive();
    } else if (OutputFile != 0) {
        // The member being written stays on disk as far as it got.
        OsCloseFile(OutputFile);
        OutputFile = 0;
    }
    DisarmAbortPoint(&point);
    OsSetCursor(ArrowCursor);
    ExtractionActive = false;
    return code;
}
