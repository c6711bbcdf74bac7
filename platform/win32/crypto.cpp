// Cryptography over CryptoAPI (Advapi32.dll): the AES provider's HMAC-SHA1 and AES block
// encryption, which every Windows from XP on has. Where the provider is missing (95, 98, ME,
// 2000) no key can be imported, and the logic refuses AES members.
// State: the provider's handle, acquired by the first key import and kept for the run (the
// process's end releases it).
#include "platform/win32/win32_backend.h"

#include <string.h>

static HCRYPTPROV Provider;  // the AES provider's verify context, 0 until acquired

// The longest key imported is a password of 254 bytes; an AES key has at most 32.
constexpr uint32_t KEY_BLOB_ROOM = 256;

CryptKey OsCryptImportKey(unsigned algorithm, unsigned flags, const void* key, uint32_t length) {
    struct {
        BLOBHEADER header;
        DWORD length;
        BYTE key[KEY_BLOB_ROOM];
    } blob;
    blob.header = BLOBHEADER{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, algorithm};
    blob.length = length;
    memcpy(blob.key, key, length);
    HCRYPTKEY handle = 0;
    if (Provider == 0) CryptAcquireContextA(&Provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT);
    CryptImportKey(Provider, reinterpret_cast<BYTE*>(&blob), sizeof blob.header + sizeof blob.length + length, 0,
                   flags, &handle);
    return handle;
}

void OsCryptDestroyKey(CryptKey key) {
    CryptDestroyKey(key);
}

static const HMAC_INFO HmacSha1 = {CALG_SHA1, nullptr, 0, nullptr, 0};

CryptHash OsHmacStart(CryptKey key) {
    HCRYPTHASH hash = 0;
    CryptCreateHash(Provider, CALG_HMAC, key, 0, &hash);
    CryptSetHashParam(hash, HP_HMAC_INFO, reinterpret_cast<const BYTE*>(&HmacSha1), 0);
    return hash;
}

void OsCryptHashData(CryptHash hash, const void* data, uint32_t count) {
    CryptHashData(hash, static_cast<const BYTE*>(data), count, 0);
}

void OsHmacFinish(CryptHash hash, uint8_t* mac) {
    DWORD size = SHA1_SIZE;
    CryptGetHashParam(hash, HP_HASHVAL, mac, &size, 0);
    CryptDestroyHash(hash);
}

// One block per call, each the last of its message (Final TRUE): the key starts afresh for
// every block, so its default mode (CBC with a zero IV) gives the block's plain AES, as ECB
// would, whatever mode the provider keeps; the padding block that Final adds is dropped.
// Several blocks in one ECB call came out chained under 32-bit Wine (measured: a stored member
// right in its first 16 bytes only).
void OsAesEncryptBlocks(CryptKey key, uint8_t* blocks, uint32_t count) {
    for (; count > 0; --count, blocks += AES_BLOCK_SIZE) {
        uint8_t block[2 * AES_BLOCK_SIZE];
        DWORD length = AES_BLOCK_SIZE;
        memcpy(block, blocks, AES_BLOCK_SIZE);
        CryptEncrypt(key, 0, TRUE, 0, block, &length, sizeof block);
        memcpy(blocks, block, AES_BLOCK_SIZE);
    }
}
