// The archive checked against its central directory before the first member is written.
// The walker finds members by their local headers, while every other zip tool lists them from
// the central directory: a local record the directory does not list, or a local header that
// says something else than its entry (another name, time or size), would be extracted by the
// stub alone, or differently. So before the walk, the local records are followed from the
// archive's start to the directory, and each must match the directory's entry of the same rank
// in everything the stub acts on; the end record must close the directory where it ends.
//
// A spanned set is not checked this way: its directory lies on the last disk, which is asked
// for only after the others. There each local header stands on its own, and any signature the
// walker does not know ends the extraction as damage.
#pragma once

#include <stdint.h>

#include "base/extra_fields.h"

// Checks the single-file archive from SfxConfig.archiveOffset against its directory: each
// local header (past any single-disk markers) at the offset its entry gives, counted from the
// start of the file, with the same name, method, time, CRC-32, sizes and the flags the stub
// reads (encryption, data descriptor, UTF-8 name) and the same AES and Unicode Path fields
// (base/extra_fields.h; two Unicode Path fields in one record are damage); the records in the directory's order, each
// starting where the one before ends; then the end record, right behind the directory, with
// the directory's offset, size and entry count. Any difference ends the extraction with the
// invalid-header message (a name too long with its own message; a record cut short by the
// file's end, or a short read, with the read error of the member's data, the central header,
// the name or the end record) and does not return. Leaves ArchiveFile's position anywhere. Reads ArchiveFile,
// ArchiveEnd, SfxConfig.
void CheckDirectory();
// Takes the current member's extra field, held whole at extra (length bytes), into *fields as
// the check compares it (base/extra_fields.h). Two Unicode Path fields end the extraction with
// the invalid-header message and do not return. Uses no buffer of the engine.
void ReadMemberExtraFields(const uint8_t* extra, uint16_t length, ExtraFields* fields);
