// CRC-32 of the ZIP format: one table built once at start-up, one register for the program.
#include "base/crc32.h"

uint32_t Crc32Table[256];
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

void BuildCrcTable() {
    for (unsigned i = 0; i < 256; i++) Crc32Table[i] = CrcTableEntry(i);
}

void UpdateCrc(const uint8_t* data, uint32_t length) {
    uint32_t crc = CrcValue;
    for (uint32_t i = 0; i < length; i++) crc = (crc >> 8) ^ Crc32Table[(crc ^ data[i]) & 0xFF];
    CrcValue = crc;
}
