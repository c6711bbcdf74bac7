// Traditional PKWARE encryption (ZIP application note), decrypting side: the three keys,
// their update with each plain byte, the keystream byte, and the 12-byte header check.
#pragma once

#include <stdint.h>

constexpr int ENCRYPTION_HEADER_SIZE = 12;

extern uint32_t ZipKeys[3];

void ZipInitKeys(const char* password);
void ZipUpdateKeys(uint8_t plain);
uint8_t ZipDecryptByte();
// Decrypts count bytes in place, moving the keys on.
void ZipDecryptBuffer(uint8_t* data, uint32_t count);
// 1 when Password fits the current member, 0 when there is none or it does not fit.
int CheckEncryptionHeader();
