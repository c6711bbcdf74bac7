// The extraction driver and record walker. RunExtraction arms the extraction's catch point,
// seeks to the archive's first local header and walks the records front to back, one 4-byte
// signature at a time: local headers are extracted, and the first central directory header
// (or the end record of an archive without members) ends the walk. The fixed parts of records
// are read straight from ArchiveFile; only member data goes through the input buffer.
#include "extract/record_walker.h"

#include <string.h>

#include "base/abort.h"
#include "base/catalog.h"
#include "base/crc32.h"
#include "base/run_state.h"
#include "base/text.h"
#include "decode/zip_aes.h"
#include "decode/zip_crypt.h"
#include "extract/archive_input.h"
#include "extract/directory_check.h"
#include "extract/member_output.h"
#include "extract/output_paths.h"
#include "extract/spanned_disks.h"

LocalFileHeader MemberInfo;
char MemberName[MEMBER_NAME_BYTES];
char OutputPath[OUTPUT_PATH_SIZE];
char DisplayName[OUTPUT_PATH_SIZE];
bool MemberEncrypted;
bool MemberHasDescriptor;
bool ExtractionActive;
bool MemberSkipped;
int MemberAesStrength;
bool MemberAe2;

uint8_t SigLocalHeader[4];
uint8_t SigSpanning[4];
uint8_t SigCentralHeader[4];
uint8_t SigEndRecord[4];
uint8_t SigSingleDisk[4];

// The signatures' tails. No complete ZIP signature stands in the stub's image, so that zip
// tools never take the stub for part of the archive; the five exist only in memory.
static const char LocalHeaderTail[] = "K\x03\x04";
static const char SpanningTail[] = "K\x07\x08";
static const char CentralHeaderTail[] = "K\x01\x02";
static const char EndRecordTail[] = "K\x05\x06";
static const char SingleDiskTail[] = "K00";

static void AssembleSignature(uint8_t* signature, const char* tail) {
    signature[0] = 0x50;
    memcpy(signature + 1, tail, 3);
}

void BuildSignatures() {
    AssembleSignature(SigLocalHeader, LocalHeaderTail);
    AssembleSignature(SigSpanning, SpanningTail);
    AssembleSignature(SigCentralHeader, CentralHeaderTail);
    AssembleSignature(SigEndRecord, EndRecordTail);
    AssembleSignature(SigSingleDisk, SingleDiskTail);
}

static_assert(MAX_STORED_NAME < MEMBER_NAME_SIZE, "a stored name and its NUL fit the conversion buffers");

// Reads a record's fixed part; a short read is reported with code.
static void ReadRecord(void* record, uint32_t size, int code) {
    if (OsReadFile(ArchiveFile, record, size) != static_cast<int32_t>(size)) ReportReadError(code);
}

// Reads a record's fixed part that may begin on the next disk of a spanned set: when the
// volume has ended, the next disk is asked for and the whole record read from the start of its
// volume (a volume that gives nothing at all is passed by). A failed read, a short read
// outside a spanned set (code) and one that stays short on the new volume (nextVolumeCode)
// are reported and do not return.
void ReadSpannedRecord(void* record, uint32_t size, int code, int nextVolumeCode) {
    int32_t got = OsReadFile(ArchiveFile, record, size);
    if (got == static_cast<int32_t>(size)) return;
    if (!ArchiveIsSpanned()) ReportReadError(code);
    if (got < 0) ReportReadError(nextVolumeCode);
    do {
        SwitchToNextDisk(nextVolumeCode);
        got = OsReadFile(ArchiveFile, record, size);
    } while (got == 0);
    if (got != static_cast<int32_t>(size)) ReportReadError(nextVolumeCode);
}

void CheckNameLength(uint16_t length) {
    if (length > MAX_STORED_NAME) ShowError(CatalogText(MSG_NAME_TOO_LONG));
}

static bool IsFolderName(const char* name) {
    return EndsWithSeparator(name);
}

// Tests Password against the encryption header of the current member. ArchiveFile stands on
// the first byte of the member's data; on return it stands on the first byte after the header
// (unless there was no password, when nothing is read), MemberInfo's compressed size counts
// only the cipher text, and the keys are ready for its first byte.
// Traditional encryption: the header is 12 bytes, and the check byte is the high byte of the
// last mod file time when the member has a data descriptor (its CRC was not known when the
// header was written), else the high byte of its CRC-32.
// AES: the header is the salt and the verifier; the 10-byte authentication code after the
// cipher text is not counted either, so that the refills stop before it.
// Returns PASSWORD_FITS, PASSWORD_WRONG when there is no password or it does not fit, or
// AES_UNAVAILABLE when the system cannot decrypt AES.
// A member too short to hold what encryption adds is damaged and ends the extraction with the
// invalid-header message rather than letting the remaining size wrap around; a short read of
// the header ends it with the read error at location 14. Neither returns.
// Reads Password, PasswordUtf8, MemberHasDescriptor, MemberAesStrength; writes MemberInfo.compressedSize and
// the keys.
PasswordCheck CheckMemberPassword() {
    if (Password == nullptr) return PASSWORD_WRONG;
    uint32_t headerSize = ENCRYPTION_HEADER_SIZE;
    uint32_t added = ENCRYPTION_HEADER_SIZE;
    if (MemberAesStrength != 0) {
        headerSize = AesSaltSize(MemberAesStrength) + AES_VERIFIER_SIZE;
        added = headerSize + AES_CODE_SIZE;
    }
    if (MemberInfo.compressedSize < added) ShowError(CatalogText(MSG_INVALID_HEADER));
    uint8_t header[AES_MAX_SALT_SIZE + AES_VERIFIER_SIZE];
    static_assert(sizeof header >= ENCRYPTION_HEADER_SIZE, "either header fits");
    ReadRecord(header, headerSize, READ_AT_ENCRYPTION_HEADER);
    MemberInfo.compressedSize -= added;
    if (MemberAesStrength != 0) {
        // The UTF-8 bytes first, which archivers write today, then the code page's; the
        // verifier tells which fits, at the cost of one key derivation for each try.
        if (PasswordUtf8 != nullptr) {
            PasswordCheck check = StartAesMember(PasswordUtf8, MemberAesStrength, header);
            if (check != PASSWORD_WRONG) return check;
        }
        return StartAesMember(Password, MemberAesStrength, header);
    }
    // Traditional encryption takes the code page's bytes, as the archivers that write it do.
    uint8_t checkByte = MemberHasDescriptor ? static_cast<uint8_t>(MemberInfo.time >> 8)
                                            : static_cast<uint8_t>(MemberInfo.crc32 >> 24);
    return CheckEncryptionHeader(header, Password, checkByte);
}

// A file entry: output path, folders, the overwrite question, the password check, then the
// member itself. A member the user declines to replace is passed over.
static void ExtractFileEntry() {
    ShowableName(MemberName);
    ResolveOutputPath();
    MakeFolders(OutputPath);
    if (!ConfirmOverwrite()) {
        PassOver(MemberInfo.compressedSize, READ_AT_MEMBER_DATA);
        return;
    }
    if (MemberEncrypted) {
        PasswordCheck check = CheckMemberPassword();
        if (check == AES_UNAVAILABLE) ShowErrorNaming(MSG_NO_AES, DisplayName);
        if (check != PASSWORD_FITS) ShowError(CatalogText(Password != nullptr ? MSG_BAD_PASSWORD : MSG_NO_PASSWORD));
    }
    ExtractMember();
}

// A member whose name this system cannot hold as a file (a UTF-8 name the ANSI code page lacks,
// a broken double-byte character, a device name): it is named (as far as it can be shown) in a
// box with message and passed over, data and all; the walk goes on with the next record, and
// the pass counts as one that skipped a member.
static void PassOverUnwritableName(int message) {
    OsFormat(MessageBuffer, MESSAGE_BUFFER_SIZE, CatalogText(message), ShowableName(MemberName));
    ShowNameBox(MessageBuffer, MB_OK | MB_ICONEXCLAMATION);
    MemberSkipped = true;
    PassOver(MemberInfo.compressedSize, READ_AT_MEMBER_DATA);
}

// Reads the extra field (at most 65,535 bytes, into StageBuffer, which holds nothing between
// members) by the rule of base/extra_fields.h. A Unicode Path field whose CRC-32 matches the
// stored name in MemberName, in a header without bit 11, gives the member its name: it replaces
// MemberName, its length MemberInfo.nameLength, and bit 11 is set. An AES member takes its real
// method, strength and version from its AES field; one without that field, or without the
// encryption bit, is one this system cannot read: it ends the extraction with the
// unsupported-method message before anything of it is written. Two Unicode Path fields, or a
// name there too long, end it with their messages too; none of these returns.
// Writes MemberAesStrength, MemberAe2 and, for an AES member, MemberInfo.method.
static void ReadExtraField() {
    static_assert(0xFFFF < ENGINE_BUFFER_ALLOC, "an extra field is read into StageBuffer");
    ReadExact(MemberInfo.extraLength, reinterpret_cast<char*>(StageBuffer));
    ExtraFields fields;
    ReadMemberExtraFields(StageBuffer, MemberInfo.extraLength, &fields);
    int length = UnicodePathLength(fields, Crc32Of(reinterpret_cast<const uint8_t*>(MemberName), MemberInfo.nameLength));
    if (length >= 0 && (MemberInfo.flags & FLAG_UTF8_NAME) == 0) {
        CheckNameLength(static_cast<uint16_t>(length));
        memcpy(MemberName, fields.unicode + UNICODE_PATH_HEAD, length);
        MemberName[length] = 0;
        MemberInfo.nameLength = static_cast<uint16_t>(length);
        MemberInfo.flags |= FLAG_UTF8_NAME;
    }
    MemberAesStrength = 0;
    MemberAe2 = false;
    if (MemberInfo.method != METHOD_AES) return;
    uint16_t version;
    uint8_t strength;
    if (!ReadAesField(fields, &version, &strength, &MemberInfo.method) || !MemberEncrypted) {
        ShowError(CatalogText(MSG_UNSUPPORTED_METHOD));
    }
    MemberAe2 = version == 2;
    MemberAesStrength = strength;
}

// The member whose name is now in the ANSI code page, or in UTF-8 for the wide calls: a folder
// entry makes its folders, a file entry is extracted. Every check below looks for ASCII
// characters, which UTF-8 holds only as themselves.
static void ExtractNamedMember() {
    // Refused before anything of the member is written; the members before it stay.
    CheckMemberNameSafe(MemberName);
    // A name stored on the code page with a broken double-byte character cannot be written as
    // the checks read it.
    if (!NameFitsCodePage(MemberName)) {
        PassOverUnwritableName(MSG_NAME_NOT_IN_CODE_PAGE);
        return;
    }
    // A device name would write to the device (or find it and ask to overwrite it), and a
    // name part ending in a dot or blank would be written without it, over another member or
    // half-way: the member is passed over, and the others still come out.
    if (int message = UnwritableNameMessage(MemberName)) {
        PassOverUnwritableName(message);
        return;
    }
    if (IsFolderName(MemberName)) {
        ShowableName(MemberName);
        MakeFolders(MemberName);
        // A folder entry's data, whatever its sizes say, is passed over, so that the walk
        // stays on the records.
        PassOver(MemberInfo.compressedSize, READ_AT_MEMBER_DATA);
    } else {
        ExtractFileEntry();
    }
}

void ReadLocalHeader() {
    ReadSpannedRecord(&MemberInfo, LOCAL_HEADER_SIZE, READ_AT_LOCAL_HEADER, READ_AT_LOCAL_HEADER_NEXT_VOLUME);
    MemberEncrypted = (MemberInfo.flags & FLAG_ENCRYPTED) != 0;
    MemberHasDescriptor = (MemberInfo.flags & FLAG_DATA_DESCRIPTOR) != 0;
    CheckNameLength(MemberInfo.nameLength);
    ReadExact(MemberInfo.nameLength, MemberName);
    // The name of a Unicode Path field is the member's name, as other zip tools take it: every
    // check below is of that name, the one written.
    ReadExtraField();
    // A record without a name is not one the walker can place, and a NUL among the stored
    // bytes would cut the name short: such a record is damaged, not a member with another name.
    if (MemberInfo.nameLength == 0 || strlen(MemberName) != MemberInfo.nameLength) {
        ShowError(CatalogText(MSG_INVALID_HEADER));
    }
    const bool utf8 = (MemberInfo.flags & FLAG_UTF8_NAME) != 0;
    // Windows NT writes every name through the wide calls, in the \\?\ form that has no limit
    // of 260 characters: a UTF-8 name as it stands, a name in the code page converted exactly
    // (a byte the code page does not define cannot be converted: that member is skipped).
    // Windows 95 and 98 have the ANSI code page alone. Folders remembered in one encoding are
    // not known in the other (the same bytes may be other characters).
    const bool wide = SystemHasWideCalls();
    if (wide != NameInUtf8) ForgetMadeFolders();
    NameInUtf8 = wide;
    if (utf8 ? !wide && !Utf8NameToAnsi(MemberName, sizeof MemberName)
             : wide && !RecodeText(CP_ACP, MB_ERR_INVALID_CHARS, MemberName, CP_UTF8, MemberName, sizeof MemberName)) {
        NameInUtf8 = false;  // either way the name is left in the code page, for the message
        PassOverUnwritableName(MSG_NAME_NOT_IN_CODE_PAGE);
    } else {
        ExtractNamedMember();
    }
    if (MemberHasDescriptor) PassOver(DATA_DESCRIPTOR_SIZE, READ_AT_MEMBER_DATA);
}

void ReadEndRecord() {
    EndOfCentralDir record;
    ReadRecord(&record, END_RECORD_SIZE, READ_AT_END_RECORD);
    // The walk ends here: the comment is not read, and one cut short harms nothing.
    OsSeekFile(ArchiveFile, record.commentLength, 1);
}

// In a spanned set the walk reads on from disk to disk and passes by the spanning signature.
// It ends at the first central directory header: in a spanned set the directory and the end
// record lie on the last disk, which is never asked for for them, and in a single file the
// directory check has read every entry and the end record before the first member was
// written, so that reading them again would only cost calls into the system, several per
// member. The end record ends the walk of an archive without members. A signature the walk does
// not know is damage anywhere: passing it by four bytes at a time once skipped members without
// a word and reported success (mksfx ends volumes only between records or inside data, never
// with fill).
void WalkArchive() {
    bool spanned = ArchiveIsSpanned();
    for (;;) {
        uint8_t signature[4];
        ReadSpannedRecord(signature, sizeof signature, READ_AT_SIGNATURE, READ_AT_SIGNATURE_NEXT_VOLUME);
        if (memcmp(signature, SigLocalHeader, 4) == 0) {
            ReadLocalHeader();
        } else if (memcmp(signature, SigSpanning, 4) == 0 && spanned) {
            continue;
        } else if (memcmp(signature, SigCentralHeader, 4) == 0) {
            return;
        } else if (memcmp(signature, SigEndRecord, 4) == 0) {
            ReadEndRecord();
            return;
        } else if (memcmp(signature, SigSingleDisk, 4) == 0) {
            continue;
        } else {
            // The spanning signature too, outside a spanned set.
            ShowError(CatalogText(MSG_INVALID_HEADER));
        }
    }
}

// Positions ArchiveFile on the archive's first record: in a spanned set on disk 1's volume
// (asked for again on every pass), from ArchiveOffset of an .EXE volume and from the first
// byte of a .ZIP volume, which begins with the archive. A single-file archive is first checked
// against its central directory, before anything is written.
static void SeekArchiveStart() {
    uint32_t start = SfxConfig.archiveOffset;
    if (ArchiveIsSpanned()) {
        SwitchDisk(1, VolumesAreExe());
        if (!VolumesAreExe()) return;
    } else {
        ArchiveEnd = OsSeekFile(ArchiveFile, 0, 2);
        CheckDirectory();
    }
    if (OsSeekFile(ArchiveFile, start, 0) != start) ShowError(CatalogText(MSG_IO_ERROR));
}

AbortCode RunExtraction() {
    ExtractionActive = true;
    AbortPoint point;
    ArmAbortPoint(&point);
    bool walking = setjmp(point.jump) == 0;
    OsSetCursor(WaitCursor);
    if (walking) {
        MemberSkipped = false;
        ForgetMadeFolders();
        SeekArchiveStart();
        WalkArchive();
    } else {
        // One rule for a run that ends early, however it ends (an error, a confirmed abort, a
        // disk prompt given up): the member being written, or found damaged, is removed, since
        // under the member's name an incomplete or damaged file would pass for a good one. The
        // members finished before it stay.
        if (OutputFile != 0) OsCloseFile(OutputFile);
        OutputFile = 0;
        if (MemberUnfinished) DeleteOutputFile();
        MemberUnfinished = false;
    }
    NameInUtf8 = false;
    DisarmAbortPoint(&point);
    OsSetCursor(ArrowCursor);
    ExtractionActive = false;
    return static_cast<AbortCode>(point.code);
}

// ---- the module's life ------------------------------------------------------------------

bool InitExtract() {
    BuildSignatures();
    ResetSpannedState();
    InBuffer = static_cast<uint8_t*>(OsLocalAlloc(ENGINE_BUFFER_ALLOC));
    StageBuffer = static_cast<uint8_t*>(OsLocalAlloc(ENGINE_BUFFER_ALLOC));
    return InBuffer != nullptr && StageBuffer != nullptr;
}

void ReleaseExtract() {
    if (InBuffer != nullptr) OsLocalFree(InBuffer);
    if (StageBuffer != nullptr) OsLocalFree(StageBuffer);
    InBuffer = nullptr;
    StageBuffer = nullptr;
    if (ArchiveFile != 0) OsCloseFile(ArchiveFile);
    if (OutputFile != 0) OsCloseFile(OutputFile);
    ArchiveFile = 0;
    OutputFile = 0;
}

void ResetExtractState() {
    ArchiveFile = 0;
    ArchiveEnd = 0;
    OutputFile = 0;
    InBuffer = StageBuffer = nullptr;
    MemberEncrypted = false;
    MemberHasDescriptor = false;
    ExtractionActive = false;
    MemberSkipped = false;
    MemberAesStrength = 0;
    MemberAe2 = false;
    NameInUtf8 = false;
    BytesDone = ProgressMark = 0;
    ExtractCount = 0;
    MemberOutput = 0;
    MemberUnfinished = false;
    memset(&MemberInfo, 0, sizeof MemberInfo);
    MemberName[0] = OutputPath[0] = DisplayName[0] = 0;
    ShownNameInUtf8 = false;
    ResetSpannedState();
    ForgetMadeFolders();
}
