// Archive input: hands the current member's compressed data to the decoders one byte at a
// time through the 2,048-byte InBuffer, decrypting each refill in place for an encrypted
// member, and reports failed reads with a numbered location code. In MemoryMode the same
// byte stream comes from a memory block instead (the catalogue, the password template).
#pragma once

#include <stdint.h>

#include "platform/platform.h"

constexpr uint32_t IN_BUFFER_SIZE = 2048;   // usable bytes of InBuffer
constexpr uint32_t ENGINE_BUFFER_ALLOC = 2068;  // InBuffer and StageBuffer are allocated this big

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

extern FileHandle ArchiveFile;              // the program's own file (or the current volume)
extern uint8_t* InBuffer;                   // ENGINE_BUFFER_ALLOC bytes
extern const uint8_t* InCur;                // next byte NextByte delivers
extern int32_t InAvail;                     // bytes left after InCur's byte; refill below 0
extern bool MemoryMode;                     // decoding a memory block, not a member

// Delivers the next byte into out and returns 8; 0 at the end of the data (out unchanged).
inline int NextByte(uint16_t* out);
// Delivers up to count bytes into out exactly as count calls of NextByte would (same refills),
// copying whole runs of the buffer at once; fewer only at the end of the data. Returns how many.
uint32_t NextBytes(uint8_t* out, uint32_t count);
// Refills InBuffer; the number of bytes now in it, 0 at the end of the member's data.
uint32_t FillInBuffer();
// Reads exactly count bytes from ArchiveFile into buffer and terminates them (count + 1 bytes).
void ReadExact(uint32_t count, char* buffer);
// The read-error message with SelfPath and " <code>", then the abort. Does not return.
[[noreturn]] void ReportReadError(int code);
// Points the input side at a memory block of length bytes (MemoryMode input).
void SetMemoryInput(const uint8_t* data, uint32_t length);

inline int NextByte(uint16_t* out) {
    if (InAvail-- == 0 && FillInBuffer() == 0) return 0;
    *out = *InCur++;
    return 8;
}
