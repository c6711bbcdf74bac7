// How a local header must agree with its central directory entry: the one rule that the
// self-extractor's directory check applies and that mksfx builds and verifies by. Pure and
// header-only, over any two records with the ZIP field names (the engine's packed records,
// or mksfx's copies of them), so that both sides compare exactly the same fields.
#pragma once

#include <stdint.h>

// The flags the self-extractor acts on (encrypted, data descriptor, UTF-8 name); the others
// may differ between a local header and its entry.
constexpr uint16_t RECORD_FLAGS_COMPARED = 0x0001 | 0x0008 | 0x0800;

enum RecordDifference {
    RECORDS_AGREE,
    RECORDS_DIFFER_IN_FLAGS,        // one of RECORD_FLAGS_COMPARED
    RECORDS_DIFFER_IN_METHOD,
    RECORDS_DIFFER_IN_TIME,         // the DOS time or date
    RECORDS_DIFFER_IN_CRC_OR_SIZES,
    RECORDS_DIFFER_IN_NAME_LENGTH,
};

// The first field, in this order, in which local and entry disagree, or RECORDS_AGREE.
template <typename Local, typename Entry>
inline RecordDifference RecordDifferenceOf(const Local& local, const Entry& entry) {
    if (((entry.flags ^ local.flags) & RECORD_FLAGS_COMPARED) != 0) return RECORDS_DIFFER_IN_FLAGS;
    if (entry.method != local.method) return RECORDS_DIFFER_IN_METHOD;
    if (entry.time != local.time || entry.date != local.date) return RECORDS_DIFFER_IN_TIME;
    if (entry.crc32 != local.crc32 || entry.compressedSize != local.compressedSize ||
        entry.uncompressedSize != local.uncompressedSize) {
        return RECORDS_DIFFER_IN_CRC_OR_SIZES;
    }
    if (entry.nameLength != local.nameLength) return RECORDS_DIFFER_IN_NAME_LENGTH;
    return RECORDS_AGREE;
}
