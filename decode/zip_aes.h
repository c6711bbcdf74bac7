// AES encryption of ZIP members (the AE-1/AE-2 format of method 99, extra field 0x9901):
// key derivation with PBKDF2-HMAC-SHA1, the password verifier, AES in counter mode with a
// little-endian counter, and the HMAC-SHA1 authentication code of the cipher text. The
// system's own cryptography does AES (platform/platform.h); SHA-1 is this system's own
// (decode/sha1.h).
#pragma once

#include <stdint.h>

#include "decode/sha1.h"
#include "decode/zip_crypt.h"

constexpr uint16_t METHOD_AES = 99;
constexpr uint16_t EXTRA_AES = 0x9901;          // extra field id
constexpr uint16_t EXTRA_AES_SIZE = 7;          // version, vendor "AE", strength, method
constexpr uint16_t AES_VENDOR = 0x4541;         // "AE", little-endian
constexpr uint32_t AES_VERIFIER_SIZE = 2;       // after the salt
constexpr uint32_t AES_CODE_SIZE = 10;          // after the data: HMAC-SHA1, cut short
constexpr uint32_t AES_MAX_SALT_SIZE = 16;      // strength 3 (AES-256)
constexpr uint32_t AES_PBKDF2_ITERATIONS = 1000;

// Strength 1, 2, 3 is AES-128, -192, -256: a key of 8 + 8 * strength bytes and a salt of half
// as many.
constexpr uint32_t AesKeySize(int strength) { return 8 + 8 * strength; }
constexpr uint32_t AesSaltSize(int strength) { return 4 + 4 * strength; }
static_assert(AesSaltSize(3) == AES_MAX_SALT_SIZE, "the largest salt");

// PBKDF2 with HMAC-SHA1 (RFC 8018): outLength bytes derived from the password's bytes and the
// salt (at most 60 bytes), written in whole blocks of 20: out must have room for outLength
// rounded up to 20.
void Pbkdf2HmacSha1(const uint8_t* password, uint32_t passwordLength, const uint8_t* salt, uint32_t saltLength,
                    uint32_t iterations, uint8_t* out, uint32_t outLength);

// Starts the member's decryption: derives its keys from password (not none) and the salt that
// begins saltAndVerifier, and compares the derived verifier with the two bytes after the salt.
// PASSWORD_FITS leaves the counter and the authentication code ready for the member's first
// byte of cipher text; AES_UNAVAILABLE means the system has no AES provider. Nothing is kept
// from the member before: AesCodeMatches has released its keys.
PasswordCheck StartAesMember(const char* password, int strength, const uint8_t* saltAndVerifier);
// Runs count bytes of cipher text into the authentication code and decrypts them in place.
void AesDecryptBuffer(uint8_t* data, uint32_t count);
// True when code (AES_CODE_SIZE bytes) is the authentication code of all the cipher text
// decrypted since StartAesMember. Releases the member's keys.
bool AesCodeMatches(const uint8_t* code);
