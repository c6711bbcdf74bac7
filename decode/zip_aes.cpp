// AES encryption of ZIP members, decrypting side (the AE-1/AE-2 format: method 99, extra
// field 0x9901; PBKDF2 in RFC 8018, HMAC in RFC 2104, AES in FIPS-197).
//
// An AES member's data is: a salt (8, 12 or 16 bytes), a 2-byte password verifier, the cipher
// text, and a 10-byte authentication code. PBKDF2-HMAC-SHA1 with 1,000 iterations turns the
// password and salt into the AES key, the HMAC key and the verifier, in that order. The cipher
// text is the plain data XORed with AES of a 16-byte counter block that starts at 1 and counts
// up little-endian; the code is the first 10 bytes of the HMAC-SHA1 of the cipher text.
//
// Owns the member's AES key, its authentication code in progress and the counter's key stream
// (KEY_STREAM_SIZE bytes, encrypted KEY_STREAM_BLOCKS at a time so that one call to the system
// covers many blocks). The record walker reads the salt and verifier and hands them in; the
// archive input runs each refill through AesDecryptBuffer; the member's end compares the code.
//
// Format notes:
//   - The counter is little-endian, unlike the big-endian counter of NIST's CTR mode; a
//     member below 64 GiB never carries into the counter's fifth byte, and both targets store
//     a 32-bit number little-endian, so it is copied into the block as it stands.
//   - The code covers the cipher text, not the plain text: a changed byte is found before it
//     is trusted, whatever it would decrypt to.
#include "decode/zip_aes.h"

#include <string.h>

#include "base/text.h"
#include "platform/platform.h"

constexpr uint32_t MAX_PBKDF2_SALT = 60;
// The AES key, the HMAC key and the verifier, in whole SHA-1 blocks.
constexpr uint32_t DERIVED_ROOM = (2 * AesKeySize(3) + AES_VERIFIER_SIZE + SHA1_SIZE - 1) / SHA1_SIZE * SHA1_SIZE;

constexpr uint32_t KEY_STREAM_BLOCKS = 16;
constexpr uint32_t KEY_STREAM_SIZE = KEY_STREAM_BLOCKS * AES_BLOCK_SIZE;

static CryptKey AesKey;                          // the member's AES key
static HmacSha1 AesCode;                         // HMAC-SHA1 of the member's cipher text so far
static uint32_t AesCounter;                      // the number of the last counter block made
static uint32_t KeyStream[KEY_STREAM_SIZE / 4];  // AES of the counter blocks
static uint32_t KeyStreamUsed;                   // bytes of KeyStream already XORed

// The HMAC of length bytes of data under the key that keyed holds, into mac (which may be
// data).
static void KeyedHmac(const HmacSha1& keyed, const uint8_t* data, uint32_t length, uint8_t* mac) {
    HmacSha1 hmac = keyed;
    Sha1Add(hmac.inner, data, length);
    HmacFinish(hmac, mac);
}

// Each block of 20 bytes is U1 ^ U2 ^ ... ^ Un, where U1 is the HMAC of the salt and the
// block's 1-based number (4 bytes, big-endian) and each further U the HMAC of the one before.
// The password is keyed into the HMAC once; each U starts from a copy of that state. The
// blocks are written whole: out must have room for outLength rounded up to 20 bytes. The salt
// has at most MAX_PBKDF2_SALT bytes.
void Pbkdf2HmacSha1(const uint8_t* password, uint32_t passwordLength, const uint8_t* salt, uint32_t saltLength,
                    uint32_t iterations, uint8_t* out, uint32_t outLength) {
    HmacSha1 keyed;
    HmacStart(keyed, password, passwordLength);
    uint8_t numbered[MAX_PBKDF2_SALT + 4] = {};
    memcpy(numbered, salt, saltLength);
    for (uint8_t* sum = out; sum < out + outLength; sum += SHA1_SIZE) {
        uint8_t u[SHA1_SIZE];
        ++numbered[saltLength + 3];  // never more than a few blocks
        KeyedHmac(keyed, numbered, saltLength + 4, u);
        memcpy(sum, u, SHA1_SIZE);
        for (uint32_t i = 1; i < iterations; ++i) {
            KeyedHmac(keyed, u, SHA1_SIZE, u);
            for (uint32_t j = 0; j < SHA1_SIZE; ++j) sum[j] ^= u[j];
        }
    }
    WipeBytes(&keyed, sizeof keyed);  // as good as the password
}

PasswordCheck StartAesMember(const char* password, int strength, const uint8_t* saltAndVerifier) {
    uint32_t keySize = AesKeySize(strength);
    uint32_t saltSize = AesSaltSize(strength);
    uint8_t derived[DERIVED_ROOM];
    Pbkdf2HmacSha1(reinterpret_cast<const uint8_t*>(password), static_cast<uint32_t>(strlen(password)),
                   saltAndVerifier, saltSize, AES_PBKDF2_ITERATIONS, derived, 2 * keySize + AES_VERIFIER_SIZE);
    PasswordCheck check = PASSWORD_WRONG;
    if (memcmp(derived + 2 * keySize, saltAndVerifier + saltSize, AES_VERIFIER_SIZE) == 0) {
        // The three AES algorithm ids follow each other as the strengths do.
        static_assert(CALG_AES_192 == CALG_AES_128 + 1 && CALG_AES_256 == CALG_AES_128 + 2, "AES ids by strength");
        AesKey = OsCryptImportKey(static_cast<unsigned>(CALG_AES_128 + strength - 1), derived, keySize);
        HmacStart(AesCode, derived + keySize, keySize);
        AesCounter = 0;
        KeyStreamUsed = KEY_STREAM_SIZE;
        check = AesKey != 0 ? PASSWORD_FITS : AES_UNAVAILABLE;
    }
    WipeBytes(derived, sizeof derived);
    return check;
}

// The counter blocks are made KEY_STREAM_BLOCKS at a time and encrypted in one call.
void AesDecryptBuffer(uint8_t* data, uint32_t count) {
    Sha1Add(AesCode.inner, data, count);
    for (uint8_t* end = data + count; data < end; ++data) {
        if (KeyStreamUsed == KEY_STREAM_SIZE) {
            for (uint32_t* block = KeyStream; block < KeyStream + KEY_STREAM_SIZE / 4; block += 4) {
                block[0] = ++AesCounter;
                block[1] = block[2] = block[3] = 0;
            }
            OsAesEncryptBlocks(AesKey, reinterpret_cast<uint8_t*>(KeyStream), KEY_STREAM_BLOCKS);
            KeyStreamUsed = 0;
        }
        *data ^= reinterpret_cast<uint8_t*>(KeyStream)[KeyStreamUsed++];
    }
}

// The member's AES key goes with its code, and the code's keyed state is wiped. A member abandoned half way (a damaged one, a confirmed abort) keeps its key: the run
// ends there.
bool AesCodeMatches(const uint8_t* code) {
    uint8_t mac[SHA1_SIZE];
    HmacFinish(AesCode, mac);
    OsCryptDestroyKey(AesKey);
    WipeBytes(&AesCode, sizeof AesCode);
    return memcmp(mac, code, AES_CODE_SIZE) == 0;
}
