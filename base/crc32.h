// CRC-32 of the ZIP format (ISO 3309 / ITU-T V.42, reflected polynomial 0xEDB88320).
// One table and one register for the whole program: the self-check, the member check and the
// traditional-encryption keys all use them. UpdateCrc neither presets nor inverts the register.
//
// UpdateCrc takes sixteen bytes per step ("slicing by sixteen"): besides the byte-wise table it
// keeps fifteen more, all built at start-up into zero-filled storage, so the program's file
// carries no table bytes (16 KiB of memory, no bytes of file). Sixteen rather than eight: the
// step's chain from one register value to the next is one table look-up either way, so twice
// the bytes per step nearly doubles the speed.
#pragma once

#include <stdint.h>

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;
constexpr int CRC32_SLICES = 16;  // bytes taken per step of UpdateCrc's main loop

// Crc32Slices[k], entry i: the register obtained from i by 8 * (k + 1) shift steps, that is
// the byte-wise entry carried on through k zero bytes. Built once by BuildCrcTable.
extern uint32_t Crc32Slices[CRC32_SLICES][256];
// The byte-wise table: entry i is the register obtained from i by eight shift steps.
inline constexpr uint32_t (&Crc32Table)[256] = Crc32Slices[0];
extern uint32_t CrcValue;  // the one CRC register

uint32_t CrcTableEntry(unsigned index);
void BuildCrcTable();
void UpdateCrc(const uint8_t* data, uint32_t length);
// The standard CRC-32 of length bytes at data (preset and inverted); left in CrcValue too.
uint32_t Crc32Of(const uint8_t* data, uint32_t length);
