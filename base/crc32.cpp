// CRC-32 of the ZIP format: tables built once at start-up, one register for the program.
#include "base/crc32.h"

#include <string.h>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "UpdateCrc reads the data as little-endian words"
#endif

uint32_t Crc32Table[256];
uint32_t Crc32Slices[CRC32_SLICES - 1][256];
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
    for (int k = 0; k < CRC32_SLICES - 1; k++) {
        const uint32_t* before = k == 0 ? Crc32Table : Crc32Slices[k - 1];
        for (unsigned i = 0; i < 256; i++) {
            uint32_t previous = before[i];
            Crc32Slices[k][i] = (previous >> 8) ^ Crc32Table[previous & 0xFF];
        }
    }
}

static inline uint32_t LoadWord(const uint8_t* p) {
    uint32_t word;
    memcpy(&word, p, sizeof word);
    return word;
}

// Eight bytes per step: the register is folded into the first four, and each of the eight
// bytes is looked up in the slice that carries it past the bytes after it in the step. The
// tail of fewer than eight bytes goes byte by byte.
void UpdateCrc(const uint8_t* data, uint32_t length) {
    uint32_t crc = CrcValue;
    for (; length >= CRC32_SLICES; length -= CRC32_SLICES, data += CRC32_SLICES) {
        const uint32_t low = LoadWord(data) ^ crc;
        const uint32_t high = LoadWord(data + 4);
        // The second word's part does not depend on the register; pairs keep the chain short.
        const uint32_t highPart = (Crc32Slices[2][high & 0xFF] ^ Crc32Slices[1][(high >> 8) & 0xFF]) ^
                                  (Crc32Slices[0][(high >> 16) & 0xFF] ^ Crc32Table[high >> 24]);
        const uint32_t lowPart = (Crc32Slices[6][low & 0xFF] ^ Crc32Slices[5][(low >> 8) & 0xFF]) ^
                                 (Crc32Slices[4][(low >> 16) & 0xFF] ^ Crc32Slices[3][low >> 24]);
        crc = lowPart ^ highPart;
    }
    for (; length > 0; length--) crc = (crc >> 8) ^ Crc32Table[(crc ^ *data++) & 0xFF];
    CrcValue = crc;
}
