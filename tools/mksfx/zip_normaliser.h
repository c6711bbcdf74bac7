// Turns a parsed ZIP archive into the form the self-extractor walks: every member's local
// header, name, extra field and data laid out contiguously in central-directory order from
// the archive start, each local header carrying its member's true CRC-32 and sizes, every
// data descriptor in its 16-byte signed form, then the central directory and the end record
// with the comment. Member data, names, times and extra fields stay byte-identical (a Zip64
// block in a local header whose sizes become 32-bit ones apart); only the offsets change,
// counted from the beginning of the file the archive will sit in.
//
// Before that it refuses the members the self-extractor cannot extract or that could lead
// outside the target folder. A name that a Unicode Path field (0x7075) gives is checked as the
// name, and goes into the copy's headers in UTF-8 with bit 11 set, without the field: tools
// that do not read the field (Python's zipfile, Explorer) then list the same name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/record_match.h"
#include "base/extra_fields.h"
#include "tools/mksfx/byte_order.h"
#include "tools/mksfx/byte_source.h"
#include "tools/mksfx/names/windows_case.h"
#include "tools/mksfx/zip_reader.h"

namespace mksfx {

struct NormalisedZip {
    Bytes bytes;                    // the archive as it will stand in the file (the in-memory form only)
    uint64_t size = 0;              // its length in bytes
    uint32_t endRecordOffset = 0;   // file offset of the end record
    uint32_t totalSize = 0;         // sum of the members' uncompressed sizes
    bool anyEncrypted = false;      // some member uses the traditional encryption
    size_t headersCompleted = 0;    // local headers given their CRC-32 and 32-bit sizes
    size_t descriptorsRewritten = 0;  // descriptors rewritten in the signed form
    size_t headersMended = 0;       // local headers given the directory's time, date or UTF-8 flag
    size_t unicodeNamesTaken = 0;   // names taken from a Unicode Path field into the header
};

// Throws BuildError for the first member the self-extractor could not extract safely.
void CheckMembers(const ZipArchive& zip);

// How the member's local header disagrees with its directory entry, by the rule the
// self-extractor checks (base/record_match.h); a difference in CRC-32 or sizes that a data
// descriptor allows counts too, as the normalised copy fills them in.
RecordDifference LocalDisagreement(const ZipMember& m);

// Gives the local header localFixed (30 bytes) the directory's time, date and UTF-8 flag,
// which the self-extractor holds it to and which change no byte of the member's data;
// returns whether anything changed. CheckMembers has refused the members for which the
// time may not change.
bool MendFromDirectory(Bytes& localFixed, const ZipMember& m);

// The 0x9901 field of an AES member (method 99) as the self-extractor reads it from an extra
// field: version 1 or 2, vendor "AE", strength 1 to 3; the last such field counts. Version 0
// when there is none. Version 2 stores no CRC-32: its authentication code stands in for it.
struct AesField {
    int version = 0;
    uint16_t method = 0;            // the method of the data under the encryption
};
AesField ReadAesField(const uint8_t* extra, size_t length);

// The fields of an extra field that the self-extractor reads, by the rule it applies
// (base/extra_fields.h): the AES field and the Unicode Path field.
ExtraFields ExtraFieldsOf(const uint8_t* extra, size_t length);

// The name the self-extractor writes for the member of a record with this stored name, flags
// and extra field: the name of a Unicode Path field whose CRC-32 matches the stored name, when
// bit 11 is clear; else the stored name. *fromField tells which.
std::string WrittenName(const std::string& storedName, uint16_t flags, const uint8_t* extra, size_t length,
                        bool* fromField = nullptr);

// Why name would be unsafe or unusable as a member name, or "" when it is fine: empty, too
// long, absolute, a ':', a component that climbs out of the target, or one that Windows
// cannot create as named (base/member_name.h, the rule the stub shares).
std::string NameProblem(const std::string& name);

// The name the copy's local header stores, and its fields for it (header: the 30 fixed bytes,
// extra: the local extra field, both changed in place; the count of names taken goes to
// out.unicodeNamesTaken): a name that a Unicode Path field gives goes into the header in UTF-8
// with bit 11 set. The fields themselves go, so that no tool can read two names.
std::string HeaderName(const ZipMember& m, Bytes& extra, Bytes& header, NormalisedZip& out);
// The member's directory entry as the copy stores it: as in the input, with the name and
// flags HeaderName gives the local header and without Unicode Path fields.
Bytes CentralCopy(const ZipMember& m);

// Lays the archive out for a file in which it starts at archiveOffset, writing it to sink
// (member data copied from input a piece at a time). Runs CheckMembers first. Throws
// BuildError when the result would not fit 32-bit offsets, before the member that would
// overflow them is written; a CountingSink makes the same checks and sizes without writing.
NormalisedZip NormaliseZip(const ByteSource& input, const ZipArchive& zip, uint32_t archiveOffset, ByteSink& sink);
// The same into NormalisedZip::bytes.
NormalisedZip NormaliseZip(const Bytes& input, const ZipArchive& zip, uint32_t archiveOffset);

}  // namespace mksfx
