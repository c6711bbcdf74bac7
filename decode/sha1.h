// SHA-1 (FIPS 180-4) and HMAC-SHA1 (RFC 2104), for the key derivation and the authentication
// code of AES members. SHA-1 has no table and no branch on its data, so it takes the same time
// whatever the password or the keys.
#pragma once

#include <stdint.h>

constexpr uint32_t SHA1_SIZE = 20;
constexpr uint32_t SHA1_BLOCK_SIZE = 64;

struct Sha1 {
    uint32_t state[5];
    uint32_t length;  // bytes added so far (see Sha1Finish)
    uint8_t block[SHA1_BLOCK_SIZE];
};

void Sha1Start(Sha1& sha);
void Sha1Add(Sha1& sha, const uint8_t* data, uint32_t count);
// The digest (SHA1_SIZE bytes) of what was added; sha is used up.
void Sha1Finish(Sha1& sha, uint8_t* digest);

// An HMAC in progress: the inner hash takes the message, the outer one the inner digest. A
// keyed state can be copied to start many messages under one key.
struct HmacSha1 {
    Sha1 inner;
    Sha1 outer;
};

// A key longer than a block is hashed first, as HMAC asks.
void HmacStart(HmacSha1& hmac, const uint8_t* key, uint32_t keyLength);
// The code (SHA1_SIZE bytes) of what was added to hmac.inner; hmac is used up. mac may be the
// message that was added.
void HmacFinish(HmacSha1& hmac, uint8_t* mac);
