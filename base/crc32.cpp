// CRC-32 of the ZIP format: tables built once at start-up, one register for the program.
#include "base/crc32.h"

#include <string.h>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "UpdateCrc reads the data as little-endian words"
#endif

uint32_t Crc32Slices[CRC32_SLICES][256];
uint32_t CrcValue;

// Entry i is the register obtained from i by eight shift steps of the reflected polynomial.
uint32_t CrcTableEntry(unsigned index) {
    uint32_t reg = 0;
    uint32_t value = index;
    for (int step = 0; step < 8; step++) {
        if ((reg ^ value) & 1) {
            reg = (reg >> 1) ^ CRC32_POLYNOMIAL;
        } else {
            reg >>= 1;
        }
        value >>= 1;
    }
    return reg;
}

// Each slice follows from the one before it by one more zero byte: its entry i is the entry i
// before, run through the byte-wise table once.
void BuildCrcTable() {
    for (unsigned i = 0; i < 256; i++) Crc32Table[i] = CrcTableEntry(i);
    for (int k = 1; k < CRC32_SLICES; k++) {
        for (unsigned i = 0; i < 256; i++) {
            uint32_t previous = Crc32Slices[k - 1][i];
            Crc32Slices[k][i] = (previous >> 8) ^ Crc32Table[previous & 0xFF];
        }
    }
}

static inline uint32_t LoadWord(const uint8_t* p) {
    uint32_t word;
    memcpy(&word, p, sizeof word);
    return word;
}

// The part of one step that a word of it contributes: its four bytes, each looked up in the
// slice that carries it past the bytes after it in the step (top is the slice of its first).
static inline uint32_t WordPart(uint32_t word, int top) {
    return (Crc32Slices[top][word & 0xFF] ^ Crc32Slices[top - 1][(word >> 8) & 0xFF]) ^
           (Crc32Slices[top - 2][(word >> 16) & 0xFF] ^ Crc32Slices[top - 3][word >> 24]);
}

// Sixteen bytes per step: the register is folded into the first four. The other three words'
// parts do not depend on the register, so each step's chain is one look-up long. The tail of
// fewer than sixteen bytes goes byte by byte.
void UpdateCrc(const uint8_t* data, uint32_t length) {
    uint32_t crc = CrcValue;
    for (; length >= CRC32_SLICES; length -= CRC32_SLICES, data += CRC32_SLICES) {
        const uint32_t rest = WordPart(LoadWord(data + 4), 11) ^ WordPart(LoadWord(data + 8), 7) ^
                              WordPart(LoadWord(data + 12), 3);
        crc = WordPart(LoadWord(data) ^ crc, 15) ^ rest;
    }
    for (; length > 0; length--) crc = (crc >> 8) ^ Crc32Table[(crc ^ *data++) & 0xFF];
    CrcValue = crc;
}

// Kept apart from UpdateCrc's loop: built for speed, that loop is too large to copy here.
uint32_t Crc32Of(const uint8_t* data, uint32_t length) {
    CrcValue = 0xFFFFFFFFu;
    UpdateCrc(data, length);
    CrcValue = ~CrcValue;
    return CrcValue;
}
