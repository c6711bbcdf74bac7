// AES block encryption over CryptoAPI (Advapi32.dll), which every Windows from XP on has with
// its AES provider. Where the provider is missing (95, 98, ME, 2000) no key can be imported,
// and the logic refuses AES members.
// State: the provider's handle, acquired by the first key import and kept for the run (the
// process's end releases it).
#include "platform/win32/win32_backend.h"

#include <string.h>

static HCRYPTPROV Provider;  // the AES provider's verify context, 0 until acquired

CryptKey OsCryptImportKey(unsigned algorithm, const void* key, uint32_t length) {
    struct {
        BLOBHEADER header;
        DWORD length;
        BYTE key[AES_MAX_KEY_SIZE];
    } blob;
    blob.header = BLOBHEADER{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, algorithm};
    blob.length = length;
    memcpy(blob.key, key, length);
    HCRYPTKEY handle = 0;
    if (Provider == 0) CryptAcquireContextA(&Provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT);
    static const DWORD ecb = CRYPT_MODE_ECB;
    if (CryptImportKey(Provider, reinterpret_cast<BYTE*>(&blob), sizeof blob.header + sizeof blob.length + length, 0,
                       0, &handle)) {
        CryptSetKeyParam(handle, KP_MODE, reinterpret_cast<const BYTE*>(&ecb), 0);
    }
    SecureZeroMemory(&blob, sizeof blob);  // the provider holds its own copy of the key
    return handle;
}

void OsCryptDestroyKey(CryptKey key) {
    CryptDestroyKey(key);
}

// No Final: in ECB mode the key keeps no state from one call to the next, and no padding is
// added.
void OsAesEncryptBlocks(CryptKey key, uint8_t* blocks, uint32_t count) {
    DWORD length = count * AES_BLOCK_SIZE;
    CryptEncrypt(key, 0, FALSE, 0, blocks, &length, length);
}
