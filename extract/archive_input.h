// Archive input: hands the current member's compressed data to the decoders through the
// 64 KiB InBuffer (the decoder's input hook, FillInBuffer), decrypting each refill in place
// for an encrypted member, and reports failed reads with a numbered location code.
#pragma once

#include <stdint.h>

#include "decode/inflate.h"
#include "platform/platform.h"

// Large pieces: every read is a call into the system, which under Wine is a round trip too;
// 64 KiB keeps their cost below that of the work on the bytes.
constexpr uint32_t IN_BUFFER_SIZE = 65536;      // usable bytes of InBuffer
// A spanned set lives on removable disks, where one read of 64 KiB can take over a second (a
// floppy gives some 40 KB/s) and the user would wait that long for an answer: it is read in
// pieces of this size, as mksfx's test volumes assume.
constexpr uint32_t SPANNED_REFILL_SIZE = 2048;
constexpr uint32_t ENGINE_BUFFER_ALLOC = IN_BUFFER_SIZE + 20;  // InBuffer and StageBuffer are
                                                               // allocated this big

// Location codes of ReportReadError, one per place that reads the archive.
enum ReadErrorCode {
    READ_AT_NAME = 1,
    READ_AT_MEMBER_DATA = 2,
    READ_AT_LOCAL_HEADER_NEXT_VOLUME = 3,
    READ_AT_LOCAL_HEADER = 4,
    READ_AT_CENTRAL_HEADER = 6,
    READ_AT_END_RECORD = 7,
    READ_AT_SIGNATURE_NEXT_VOLUME = 8,
    READ_AT_SIGNATURE = 9,
    READ_AT_ENCRYPTION_HEADER = 14,
};

extern FileHandle ArchiveFile;  // the program's own file (or the current volume)
extern uint32_t ArchiveEnd;     // ArchiveFile's length, taken when the extraction starts and
                                // at every change of disk
extern uint8_t* InBuffer;       // ENGINE_BUFFER_ALLOC bytes

// The decoder's input hook (declared in decode/inflate.h): refills InBuffer from ArchiveFile
// with at most IN_BUFFER_SIZE (SPANNED_REFILL_SIZE in a spanned set) of the member's unread
// bytes, decrypting them for an encrypted member, and points InCur and InAvail at them; then
// polls for an abort when one is due. Returns how many, 0 at the end of the member's data
// (InAvail is then 0). Reads MemberInfo, MemberEncrypted; writes MemberInfo's compressed
// size, InBuffer, InCur, InAvail and the keys. A short read is reported with location code 2
// and does not return, except in a spanned set, where it goes on with the next disk's volume.
// A confirmed abort does not return either.
//     uint32_t FillInBuffer();
// Reads up to size bytes at offset of ArchiveFile into buffer: how many arrived, -1 when the
// seek or the read fails. One helper for every read at a place, in start-up and the directory
// check alike.
int32_t ReadArchiveAt(uint32_t offset, void* buffer, uint32_t size);
// Reads exactly count bytes from ArchiveFile into buffer and terminates them (count + 1 bytes),
// then polls for an abort when one is due. A short read and a confirmed abort do not return.
void ReadExact(uint32_t count, char* buffer);
// The read-error message with SelfPath and " <code>", then the abort. Does not return.
[[noreturn]] void ReportReadError(int code);
// Passes over count bytes of ArchiveFile, forward only, in a spanned set onto the next disks.
// A pass-over that would leave the archive (one past ArchiveEnd of a single file) is reported
// as a failed read at location code and does not return.
void PassOver(uint32_t count, ReadErrorCode code);
