// The AES calls over OpenSSL's libcrypto: keys are handles into a table of this part, as
// CryptoAPI's are into its provider's. The semantics kept are CryptoAPI's: an AES key must have
// its algorithm's length, ECB encryption works on whole blocks in place, and nothing works
// before
// the provider is acquired. Reset releases everything.
#include <openssl/evp.h>

#include <cstring>
#include <map>
#include <vector>

#include "platform/host/host_internal.h"

namespace host {
namespace {

struct Key {
    unsigned algorithm;
    std::vector<uint8_t> bytes;
};

struct CryptoState {
    bool available = true;                   // the system has the AES provider
    bool acquired = false;
    uintptr_t nextHandle = 1;
    std::map<uintptr_t, Key> keys;
    uint64_t aesBlocks = 0;
};

CryptoState& State() {
    static CryptoState state;
    return state;
}

const EVP_CIPHER* EcbCipher(size_t keyLength) {
    switch (keyLength) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    case 32: return EVP_aes_256_ecb();
    default: return nullptr;
    }
}

size_t AesKeyLength(unsigned algorithm) {
    return algorithm == CALG_AES_128 ? 16 : algorithm == CALG_AES_192 ? 24 : algorithm == CALG_AES_256 ? 32 : 0;
}

}  // namespace

namespace detail {

void ResetCrypto() {
    State() = CryptoState{};
}

}  // namespace detail

// Taking the provider away also drops a context acquired before: the next import fails.
void SetAesProviderAvailable(bool available) {
    State().available = available;
    State().acquired = available && State().acquired;
}

CryptoCounts Crypto() {
    const CryptoState& s = State();
    return {s.aesBlocks, static_cast<uint32_t>(s.keys.size())};
}

}  // namespace host

using host::State;

CryptKey OsCryptImportKey(unsigned algorithm, const void* key, uint32_t length) {
    host::CryptoState& s = State();
    if (s.available) s.acquired = true;
    if (!s.acquired || host::AesKeyLength(algorithm) != length) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(key);
    uintptr_t handle = s.nextHandle++;
    s.keys[handle] = host::Key{algorithm, std::vector<uint8_t>(bytes, bytes + length)};
    return handle;
}

void OsCryptDestroyKey(CryptKey key) {
    State().keys.erase(key);
}

// A key that is none leaves the blocks as they are.
void OsAesEncryptBlocks(CryptKey key, uint8_t* blocks, uint32_t count) {
    host::CryptoState& s = State();
    auto found = s.keys.find(key);
    if (found == s.keys.end()) return;
    const EVP_CIPHER* cipher = host::EcbCipher(found->second.bytes.size());
    if (cipher == nullptr) return;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    EVP_EncryptInit_ex(context, cipher, nullptr, found->second.bytes.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_EncryptUpdate(context, blocks, &length, blocks, static_cast<int>(count * AES_BLOCK_SIZE));
    EVP_CIPHER_CTX_free(context);
    s.aesBlocks += count;
}
