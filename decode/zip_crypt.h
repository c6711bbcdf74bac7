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

enum PasswordCheck {
    PASSWORD_WRONG = 0,  // the header's check byte does not match
    PASSWORD_FITS = 1,
    AES_UNAVAILABLE = 2,  // the system cannot decrypt an AES member
};
// Starts the keys from password (not none) and decrypts the 12-byte header in place with them;
// PASSWORD_FITS when its last byte is checkByte. The keys are then ready for the member's data.
PasswordCheck CheckEncryptionHeader(uint8_t* header, const char* password, uint8_t checkByte);
