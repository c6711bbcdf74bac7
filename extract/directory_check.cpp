// The archive checked against its central directory: two passes over the records with two
// file positions, one in the local records and one in the directory, each read through a
// window of the file held in one of the engine's buffers, so that memory stays fixed whatever
// the number of members.
#include "extract/directory_check.h"

#include <string.h>

#include "base/abort.h"
#include "base/catalog.h"
#include "base/record_match.h"
#include "base/extra_fields.h"
#include "base/sfx_config.h"
#include "extract/archive_input.h"
#include "extract/member_output.h"
#include "extract/record_walker.h"

static_assert(RECORD_FLAGS_COMPARED == (FLAG_ENCRYPTED | FLAG_DATA_DESCRIPTOR | FLAG_UTF8_NAME),
              "the shared rule compares the flags the walker acts on");

#pragma pack(push, 1)
struct LocalRecord {  // a local header with its signature, as stored
    uint8_t signature[4];
    LocalFileHeader header;
};
struct CentralRecord {
    uint8_t signature[4];
    CentralDirHeader header;
};
struct EndRecord {
    uint8_t signature[4];
    EndOfCentralDir record;
};
#pragma pack(pop)

[[noreturn]] static void ReportMismatch() {
    ShowError(CatalogText(MSG_INVALID_HEADER));
}

// A stretch of the file held in memory: the records of a directory stand one after the other,
// and a window serves many of them with one read, where reading each record and each name on
// its own would take three calls into the system per member.
struct ReadWindow {
    uint8_t* bytes;     // what is held, in one of the engine's buffers
    uint32_t capacity;  // the most it holds
    uint32_t start;     // the file offset of bytes[0]
    uint32_t length;    // bytes held from start
};

// The local records lie between the members' data, rarely in the same stretch: their window
// is one page, which a disk reads for a 30-byte header anyway. The directory is read whole.
constexpr uint32_t LOCAL_WINDOW_SIZE = 4096;
constexpr uint32_t DIRECTORY_WINDOW_SIZE = IN_BUFFER_SIZE;
static_assert(LOCAL_WINDOW_SIZE >= sizeof(CentralRecord) + MAX_STORED_NAME,
              "a record and its name fit a window");

// Copies size bytes at offset into buffer, reading the window anew from offset when it does not
// hold them all; a short read is reported with code. The check of thousands of members takes
// a while on a slow disk, so Esc and the buttons are answered here as in the walk.
static void ReadAt(ReadWindow& window, uint32_t offset, void* buffer, uint32_t size, int code) {
    uint32_t skip = offset - window.start;
    if (offset < window.start || skip > window.length || size > window.length - skip) {
        int32_t got = ReadArchiveAt(offset, window.bytes, window.capacity);
        window.start = offset;
        window.length = got < 0 ? 0 : static_cast<uint32_t>(got);
        skip = 0;
        if (size > window.length) ReportReadError(code);
    }
    memcpy(buffer, window.bytes + skip, size);
    if (PollAbortWhenDue()) ExtractAbort(ABORT_FATAL);
}

// Reads the stored name of length bytes at offset, behind a record's fixed part, into name
// (NUL-terminated).
static void ReadName(ReadWindow& window, uint32_t offset, uint16_t length, char* name) {
    CheckNameLength(length);
    ReadAt(window, offset, name, length, READ_AT_NAME);
    name[length] = 0;
}

// The local record at *at, past any single-disk markers (which the walker passes by too):
// false when a record of another kind stands there. On true *at is where the local header's
// signature stands.
static bool ReadLocalRecord(ReadWindow& window, uint32_t* at, LocalRecord* local) {
    for (;;) {
        // A file too short for a whole header ends at a signature the walker would not take.
        if (*at > ArchiveEnd || ArchiveEnd - *at < sizeof *local) return false;
        ReadAt(window, *at, local, sizeof *local, READ_AT_LOCAL_HEADER);
        if (memcmp(local->signature, SigSingleDisk, 4) != 0) break;
        *at += 4;
    }
    return memcmp(local->signature, SigLocalHeader, 4) == 0;
}

// Where a record of size bytes that starts at `at` ends. A record that would run past the
// archive's end is cut short: a failed read at location code.
static uint32_t RecordEnd(uint32_t at, uint64_t size, ReadErrorCode code) {
    uint64_t end = at + size;
    if (end > ArchiveEnd) ReportReadError(code);
    return static_cast<uint32_t>(end);
}

// Where the record whose local header stands at `at` ends, as the walker passes over it: the
// header, name, extra field, the data its header counts and a 16-byte data descriptor.
static uint32_t LocalRecordEnd(uint32_t at, const LocalFileHeader& header) {
    uint64_t size = static_cast<uint64_t>(sizeof(LocalRecord)) + header.nameLength + header.extraLength +
                    header.compressedSize;
    if ((header.flags & FLAG_DATA_DESCRIPTOR) != 0) size += DATA_DESCRIPTOR_SIZE;
    return RecordEnd(at, size, READ_AT_MEMBER_DATA);
}

// Reads the extra field of length bytes at `at` into *fields (base/extra_fields.h, cleared
// by the caller), one field at a time through the window: an extra field may be longer than
// the window, while a field the rule keeps is short. Two Unicode Path fields are damage: the
// invalid-header message.
static void ReadExtraFields(ReadWindow& window, uint32_t at, uint32_t length, ExtraFields* fields) {
    for (const uint32_t end = at + length; end - at >= 4;) {
        uint16_t head[2];  // id, size
        ReadAt(window, at, head, sizeof head, READ_AT_NAME);
        at += 4;
        if (head[1] > end - at) break;
        if (uint8_t* slot = ExtraFieldSlot(fields, head[0], head[1])) ReadAt(window, at, slot, head[1], READ_AT_NAME);
        at += head[1];
    }
    if (fields->unicodeFields > 1) ReportMismatch();
}

void ReadMemberExtraFields(const uint8_t* extra, uint16_t length, ExtraFields* fields) {
    // The whole field is held already: the window never reads.
    ReadWindow held = {const_cast<uint8_t*>(extra), length, 0, length};
    ClearExtraFields(fields);
    ReadExtraFields(held, 0, length, fields);
}

// What a record says of its member behind its fixed part: the stored name and the extra
// fields the walker reads. Zero-filled before it is read, so that a local header and its
// entry say the same exactly when their RecordTexts are equal byte for byte.
struct RecordText {
    char name[MAX_STORED_NAME + 1];
    ExtraFields fields;
};

// Reads the name and the extra field that follow a record's fixed part at `at`.
static void ReadRecordText(ReadWindow& window, uint32_t at, uint16_t nameLength, uint16_t extraLength,
                           RecordText* text) {
    memset(text, 0, sizeof *text);
    ReadName(window, at, nameLength, text->name);
    ReadExtraFields(window, at + nameLength, extraLength, &text->fields);
}

// The directory entry and the local header say the same of the member, and the entry points
// at that header.
static bool EntryMatches(const CentralDirHeader& entry, const LocalFileHeader& local, uint32_t localAt) {
    return entry.localHeaderOffset == localAt && entry.diskNumberStart == 0 &&
           RecordDifferenceOf(local, entry) == RECORDS_AGREE;
}

void CheckDirectory() {
    ReadWindow locals = {InBuffer, LOCAL_WINDOW_SIZE, 0, 0};
    ReadWindow directory = {StageBuffer, DIRECTORY_WINDOW_SIZE, 0, 0};
    // First pass: the local records, one after the other, up to the first record of another
    // kind, which must be where the directory begins.
    uint32_t directoryStart = SfxConfig.archiveOffset;
    uint32_t members = 0;
    LocalRecord local;
    while (ReadLocalRecord(locals, &directoryStart, &local)) {
        directoryStart = LocalRecordEnd(directoryStart, local.header);
        members++;
    }
    // Second pass: entry by entry, against the local record of the same rank.
    uint32_t localAt = SfxConfig.archiveOffset;
    uint32_t entryAt = directoryStart;
    for (uint32_t i = 0; i < members; i++) {
        CentralRecord entry;
        RecordText entryText, localText;
        ReadAt(directory, entryAt, &entry, sizeof entry, READ_AT_CENTRAL_HEADER);
        if (memcmp(entry.signature, SigCentralHeader, 4) != 0) ReportMismatch();
        ReadRecordText(directory, entryAt + sizeof entry, entry.header.nameLength, entry.header.extraLength,
                       &entryText);
        const uint32_t entryEnd = RecordEnd(
            entryAt,
            sizeof entry + entry.header.nameLength + entry.header.extraLength + entry.header.commentLength,
            READ_AT_CENTRAL_HEADER);
        // The first pass found a local record of this rank; a file that changed since has none.
        if (!ReadLocalRecord(locals, &localAt, &local)) ReportMismatch();
        ReadRecordText(locals, localAt + sizeof local, local.header.nameLength, local.header.extraLength, &localText);
        // The extra fields the walker reads must say the same in both records too: the AES
        // field (another inner method would write the compressed stream as the file) and the
        // Unicode Path field (another name).
        if (!EntryMatches(entry.header, local.header, localAt) || memcmp(&entryText, &localText, sizeof localText) != 0) {
            ReportMismatch();
        }
        entryAt = entryEnd;
        localAt = LocalRecordEnd(localAt, local.header);
    }
    // The end record closes the directory: no entry more than the local records, none fewer.
    EndRecord end;
    ReadAt(directory, entryAt, &end, sizeof end, READ_AT_END_RECORD);
    const EndOfCentralDir& record = end.record;
    bool closes = memcmp(end.signature, SigEndRecord, 4) == 0 && record.diskNumber == 0 &&
                  record.centralDirDisk == 0 && record.entriesOnDisk == members &&
                  record.totalEntries == members && record.centralDirOffset == directoryStart &&
                  record.centralDirSize == entryAt - directoryStart;
    if (!closes) ReportMismatch();
}
