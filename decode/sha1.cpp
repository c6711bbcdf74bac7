// SHA-1 and HMAC-SHA1, written for size: one loop over the 80 rounds with a rolling schedule
// of 16 words, and bytes added one at a time.
#include "decode/sha1.h"

#include <string.h>

#include "base/text.h"

static uint32_t RotateLeft(uint32_t x, int bits) { return x << bits | x >> (32 - bits); }

static void Sha1Block(uint32_t* state, const uint8_t* data) {
    uint32_t schedule[16];
    uint32_t v[5];
    memcpy(v, state, sizeof v);
    for (int i = 0; i < 80; ++i) {
        uint32_t word;
        if (i < 16) {
            const uint8_t* p = data + 4 * i;
            word = static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        } else {
            // W[i-3] ^ W[i-8] ^ W[i-14] ^ W[i-16], the oldest in the slot it replaces.
            word = RotateLeft(schedule[(i + 13) & 15] ^ schedule[(i + 8) & 15] ^ schedule[(i + 2) & 15] ^
                                  schedule[i & 15], 1);
        }
        schedule[i & 15] = word;
        uint32_t mix, constant;
        if (i < 20) {
            mix = (v[1] & v[2]) | (~v[1] & v[3]);
            constant = 0x5A827999;
        } else if (i < 40) {
            mix = v[1] ^ v[2] ^ v[3];
            constant = 0x6ED9EBA1;
        } else if (i < 60) {
            mix = (v[1] & v[2]) | (v[1] & v[3]) | (v[2] & v[3]);
            constant = 0x8F1BBCDC;
        } else {
            mix = v[1] ^ v[2] ^ v[3];
            constant = 0xCA62C1D6;
        }
        uint32_t next = RotateLeft(v[0], 5) + mix + v[4] + constant + word;
        v[4] = v[3];
        v[3] = v[2];
        v[2] = RotateLeft(v[1], 30);
        v[1] = v[0];
        v[0] = next;
    }
    for (int i = 0; i < 5; ++i) state[i] += v[i];
}

void Sha1Start(Sha1& sha) {
    static const uint32_t initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    memcpy(sha.state, initial, sizeof initial);
    sha.length = 0;
}

void Sha1Add(Sha1& sha, const uint8_t* data, uint32_t count) {
    for (; count > 0; --count) {
        sha.block[sha.length++ % SHA1_BLOCK_SIZE] = *data++;
        if (sha.length % SHA1_BLOCK_SIZE == 0) Sha1Block(sha.state, sha.block);
    }
}

static void StoreBig32(uint8_t* at, uint32_t value) {
    for (int i = 3; i >= 0; --i, value >>= 8) at[i] = static_cast<uint8_t>(value);
}

// The message's length in bits closes the padding. Bytes are counted in 32 bits: a member's
// cipher text lies in a self-extractor, which cannot start at 2 GiB or more, and the HMAC's
// inner hash adds one block to it.
void Sha1Finish(Sha1& sha, uint8_t* digest) {
    uint32_t length = sha.length;
    uint8_t pad = 0x80;
    do {
        Sha1Add(sha, &pad, 1);
        pad = 0;
    } while (sha.length % SHA1_BLOCK_SIZE != SHA1_BLOCK_SIZE - 8);
    // The length's high word holds the three bits shifted out of the low one.
    StoreBig32(sha.block + SHA1_BLOCK_SIZE - 8, length >> 29);
    StoreBig32(sha.block + SHA1_BLOCK_SIZE - 4, length << 3);
    Sha1Block(sha.state, sha.block);
    for (uint32_t i = 0; i < 5; ++i) StoreBig32(digest + 4 * i, sha.state[i]);
}

void HmacStart(HmacSha1& hmac, const uint8_t* key, uint32_t keyLength) {
    uint8_t padded[SHA1_BLOCK_SIZE] = {};
    if (keyLength > SHA1_BLOCK_SIZE) {
        Sha1Start(hmac.inner);
        Sha1Add(hmac.inner, key, keyLength);
        Sha1Finish(hmac.inner, padded);
    } else {
        memcpy(padded, key, keyLength);
    }
    // The inner hash starts with the key XOR 0x36 in each byte, the outer one with 0x5C.
    for (uint8_t& byte : padded) byte ^= 0x36;
    Sha1Start(hmac.inner);
    Sha1Add(hmac.inner, padded, SHA1_BLOCK_SIZE);
    for (uint8_t& byte : padded) byte ^= 0x36 ^ 0x5C;
    Sha1Start(hmac.outer);
    Sha1Add(hmac.outer, padded, SHA1_BLOCK_SIZE);
    WipeBytes(padded, sizeof padded);  // the key itself, XORed with a constant
}

void HmacFinish(HmacSha1& hmac, uint8_t* mac) {
    Sha1Finish(hmac.inner, mac);
    Sha1Add(hmac.outer, mac, SHA1_SIZE);
    Sha1Finish(hmac.outer, mac);
}
