// Traditional PKWARE encryption, decrypting side (the ZIP application note, APPNOTE.TXT, its
// section on traditional PKWARE encryption).
//
// Owns ZipKeys, the three 32-bit keys. Each encrypted member starts them afresh from the
// password in CheckEncryptionHeader; the 12-byte encryption header and then every byte of the
// member's data move them on, in file order, one plain byte at a time. The code here reads no
// file: the record walker reads the header and hands it in with the password, and the archive
// input (FillInBuffer) runs the bulk decryption once per refill through ZipDecryptBuffer.
//
// Assumes: Crc32Table is complete (start-up builds it before any member is read); a password
// is a NUL-terminated text.
//
// Format notes:
//   - The password's bytes enter the keys as unsigned 8-bit values, so characters of the upper
//     half of the code page count as 128 to 255, never as negative numbers.
//   - The keystream byte uses only the low 16 bits of key 2: t = key2 | 2, and the result is
//     bits 8 to 15 of t * (t ^ 1). The product of two 16-bit values fits in 32 bits.
//   - The header's 12th byte, once decrypted, must equal the check byte: the high byte of the
//     last mod file time when the member has a data descriptor (its CRC was not known when the
//     header was written), else the high byte of its CRC-32.
#include "decode/zip_crypt.h"

#include "base/crc32.h"

constexpr uint32_t KEY0_INIT = 0x12345678u;
constexpr uint32_t KEY1_INIT = 0x23456789u;
constexpr uint32_t KEY2_INIT = 0x34567890u;
constexpr uint32_t KEY1_MULTIPLIER = 134775813u;  // 0x08088405
static_assert(KEY1_MULTIPLIER == 0x08088405u, "the key 1 multiplier of the application note");

uint32_t ZipKeys[3];  // key 0, key 1, key 2 of the member being read

// Moves the keys on by one plain byte: two CRC-32 steps and one linear congruence.
// Reads Crc32Table; writes ZipKeys.
void ZipUpdateKeys(uint8_t plain) {
    ZipKeys[0] = Crc32Table[(ZipKeys[0] ^ plain) & 0xFF] ^ (ZipKeys[0] >> 8);
    ZipKeys[1] = (ZipKeys[1] + (ZipKeys[0] & 0xFF)) * KEY1_MULTIPLIER + 1;
    ZipKeys[2] = Crc32Table[(ZipKeys[2] ^ (ZipKeys[1] >> 24)) & 0xFF] ^ (ZipKeys[2] >> 8);
}

// Sets the keys to their fixed start values, then feeds them every byte of password up to its
// NUL. password must not be none.
void ZipInitKeys(const char* password) {
    ZipKeys[0] = KEY0_INIT;
    ZipKeys[1] = KEY1_INIT;
    ZipKeys[2] = KEY2_INIT;
    for (const unsigned char* p = (const unsigned char*)password; *p != 0; ++p) ZipUpdateKeys(*p);
}

// The keystream byte for the next cipher byte. Leaves the keys unchanged.
uint8_t ZipDecryptByte() {
    uint32_t t = (ZipKeys[2] | 2) & 0xFFFF;
    return (uint8_t)((t * (t ^ 1)) >> 8);
}

// Decrypts count bytes in place, in order: each byte is XORed with the keystream byte taken
// before the keys move, then the plain byte moves the keys.
void ZipDecryptBuffer(uint8_t* data, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t plain = (uint8_t)(data[i] ^ ZipDecryptByte());
        data[i] = plain;
        ZipUpdateKeys(plain);
    }
}

// Starts the keys from password and runs the member's 12-byte encryption header through
// them, decrypting it in place. PASSWORD_FITS when its last byte then equals checkByte. On
// return the keys are ready for the first byte of the member's data after the header.
// Reads Crc32Table; writes ZipKeys and header. password must not be none.
PasswordCheck CheckEncryptionHeader(uint8_t* header, const char* password, uint8_t checkByte) {
    ZipInitKeys(password);
    ZipDecryptBuffer(header, ENCRYPTION_HEADER_SIZE);
    return header[ENCRYPTION_HEADER_SIZE - 1] == checkByte ? PASSWORD_FITS : PASSWORD_WRONG;
}
