// CRC-32 of the ZIP format (ISO 3309 / ITU-T V.42, reflected polynomial 0xEDB88320).
// One table and one register for the whole program: the self-check, the member check and the
// traditional-encryption keys all use them. UpdateCrc neither presets nor inverts the register.
//
// UpdateCrc takes eight bytes per step ("slicing by eight"): besides Crc32Table, the byte-wise
// table, it keeps seven more tables, all built at start-up into zero-filled storage, so the
// program's file carries no table bytes (8 KiB of memory, no bytes of file).
#pragma once

#include <stdint.h>

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;
constexpr int CRC32_SLICES = 8;  // bytes taken per step of UpdateCrc's main loop

extern uint32_t Crc32Table[256];  // the byte-wise table, built once by BuildCrcTable
// Crc32Slices[k], entry i: Crc32Table's entry i carried on through k + 1 zero bytes. Built
// once by BuildCrcTable; with Crc32Table in front they are the eight slices of UpdateCrc.
extern uint32_t Crc32Slices[CRC32_SLICES - 1][256];
extern uint32_t CrcValue;  // the one CRC register

uint32_t CrcTableEntry(unsigned index);
void BuildCrcTable();
void UpdateCrc(const uint8_t* data, uint32_t length);
