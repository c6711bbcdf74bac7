// What the self-extractor takes from a record's extra field, by the one rule that its walker,
// its directory check and mksfx all apply (header-only, compiled into both, so that both sides
// read the same bytes the same way):
//
// - the AES field 0x9901: the last one of its own size (7 bytes) counts, and must then hold
//   version 1 or 2, vendor "AE", strength 1 to 3 and the method under the encryption;
// - the Unicode Path field 0x7075 that Info-ZIP and several Windows archivers write instead of
//   setting bit 11: version 1, the CRC-32 of the header's name as stored, then the name in
//   UTF-8. Its name counts only when that CRC-32 matches (a tool that renamed the member
//   without knowing the field left it stale), and only when bit 11 is clear, as unzip, 7-Zip
//   and bsdtar take it. One record holds at most one such field: with two, tools disagree on
//   which counts.
//
// The directory check compares the raw bytes of both fields between a local header and its
// directory entry (their names are equal, so what counts in them is too): other zip tools,
// which read the directory, would otherwise list another name or method than the stub writes.
// External format: the ZIP application note, 4.6.9 (0x7075), and the AE-x format (0x9901).
#pragma once

#include <stdint.h>
#include <string.h>

#include "base/sfx_config.h"

constexpr uint16_t EXTRA_FIELD_AES = 0x9901;
constexpr uint16_t EXTRA_FIELD_AES_SIZE = 7;            // version, vendor "AE", strength, method
constexpr uint16_t EXTRA_FIELD_AES_VENDOR = 0x4541;     // "AE", little-endian
constexpr uint16_t EXTRA_FIELD_UNICODE_PATH = 0x7075;
constexpr uint16_t UNICODE_PATH_HEAD = 5;               // version (1), CRC-32 of the header's name
constexpr uint8_t UNICODE_PATH_VERSION = 1;
// The longest Unicode Path field whose bytes are kept: the head and a name as long as any
// stored name. A longer one holds a name too long to be written, whatever its CRC-32 says.
constexpr uint32_t UNICODE_PATH_LIMIT = UNICODE_PATH_HEAD + MAX_STORED_NAME;

// The two fields of one record as stored. Zero-filled first (ClearExtraFields), so that two
// records' ExtraFields compare equal byte for byte exactly when their fields do.
struct ExtraFields {
    uint8_t aes[EXTRA_FIELD_AES_SIZE];  // the AES field's data; all zero without one
    uint16_t unicodeFields;             // Unicode Path fields seen
    uint16_t unicodeSize;               // the (last) Unicode Path field's size; 0 without one
    uint8_t unicode[UNICODE_PATH_LIMIT];  // its data, when unicodeSize is at most UNICODE_PATH_LIMIT
};

inline void ClearExtraFields(ExtraFields* fields) {
    memset(fields, 0, sizeof *fields);
}

// Notes a field of an extra (id, size bytes of data) in *fields and returns where in *fields
// its data is to be copied, or null when the rule does not keep it: an AES field of its own
// size, a Unicode Path field of at most UNICODE_PATH_LIMIT. The caller copies the data (it may
// read it through a window) and hands over only fields that lie whole inside the extra.
inline uint8_t* ExtraFieldSlot(ExtraFields* fields, uint16_t id, uint32_t size) {
    if (id == EXTRA_FIELD_UNICODE_PATH) {
        fields->unicodeFields++;
        fields->unicodeSize = static_cast<uint16_t>(size);
        return size <= UNICODE_PATH_LIMIT ? fields->unicode : nullptr;
    }
    return id == EXTRA_FIELD_AES && size == EXTRA_FIELD_AES_SIZE ? fields->aes : nullptr;
}

// The AES field as the walker reads it: true when there is one as the format lays it down,
// with its version (2: no CRC-32 stored), strength and inner method.
inline bool ReadAesField(const ExtraFields& fields, uint16_t* version, uint8_t* strength, uint16_t* method) {
    const uint8_t* a = fields.aes;
    *version = static_cast<uint16_t>(a[0] | a[1] << 8);
    *strength = a[4];
    *method = static_cast<uint16_t>(a[5] | a[6] << 8);
    return *version - 1u < 2 && (a[2] | a[3] << 8) == EXTRA_FIELD_AES_VENDOR && *strength - 1u < 3;
}

// The length of the name that a Unicode Path field gives a record whose stored name has
// CRC-32 nameCrc (the name's bytes stand at fields.unicode + UNICODE_PATH_HEAD), or -1 when
// no field names it. A field too long to be kept gives a length above MAX_STORED_NAME, which
// the caller refuses. The caller applies it only when bit 11 is clear.
inline int UnicodePathLength(const ExtraFields& fields, uint32_t nameCrc) {
    const uint8_t* u = fields.unicode;
    if (fields.unicodeSize > UNICODE_PATH_LIMIT) return fields.unicodeSize - UNICODE_PATH_HEAD;
    const uint32_t crc = static_cast<uint32_t>(u[1] | u[2] << 8 | u[3] << 16) | static_cast<uint32_t>(u[4]) << 24;
    if (fields.unicodeSize < UNICODE_PATH_HEAD || u[0] != UNICODE_PATH_VERSION || crc != nameCrc) return -1;
    return fields.unicodeSize - UNICODE_PATH_HEAD;
}
