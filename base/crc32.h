// CRC-32 of the ZIP format (ISO 3309 / ITU-T V.42, reflected polynomial 0xEDB88320).
// One table and one register for the whole program: the self-check, the member check and the
// traditional-encryption keys all use them. UpdateCrc neither presets nor inverts the register.
#pragma once

#include <stdint.h>

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;

extern uint32_t Crc32Table[256];  // built once by BuildCrcTable, never changed
extern uint32_t CrcValue;         // the one CRC register

uint32_t CrcTableEntry(unsigned index);
void BuildCrcTable();
void UpdateCrc(const uint8_t* data, uint32_t length);
