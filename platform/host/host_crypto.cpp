// The cryptography calls over OpenSSL's libcrypto: keys and HMACs are handles into tables of
// this part, as CryptoAPI's are into its provider's. The semantics kept are CryptoAPI's: a
// PLAINTEXTKEYBLOB of CALG_RC2 with CRYPT_IPSEC_HMAC_KEY takes a key of any length for HMAC,
// an AES key must have its algorithm's length, ECB encryption works on whole blocks in place,
// and nothing works before the provider is acquired. Reset releases everything.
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
    std::map<uintptr_t, EVP_MAC_CTX*> hashes;
    uint64_t hmacs = 0, aesBlocks = 0;
};

CryptoState& State() {
    static CryptoState state;
    return state;
}

EVP_MAC* HmacAlgorithm() {
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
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
    CryptoState& s = State();
    for (auto& hash : s.hashes) EVP_MAC_CTX_free(hash.second);
    s = CryptoState{};
}

}  // namespace detail

// Taking the provider away also drops a context acquired before: the next import fails.
void SetAesProviderAvailable(bool available) {
    State().available = available;
    State().acquired = available && State().acquired;
}

CryptoCounts Crypto() {
    const CryptoState& s = State();
    return {s.hmacs, s.aesBlocks, static_cast<uint32_t>(s.keys.size()), static_cast<uint32_t>(s.hashes.size())};
}

}  // namespace host

using host::State;

CryptKey OsCryptImportKey(unsigned algorithm, unsigned flags, const void* key, uint32_t length) {
    host::CryptoState& s = State();
    if (s.available) s.acquired = true;
    if (!s.acquired || length > 256) return 0;
    // An RC2 key is taken at any length only as an HMAC key; an AES key only at its own length.
    bool hmacKey = algorithm == CALG_RC2 && (flags & CRYPT_IPSEC_HMAC_KEY) != 0;
    if (!hmacKey && host::AesKeyLength(algorithm) != length) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(key);
    uintptr_t handle = s.nextHandle++;
    s.keys[handle] = host::Key{algorithm, std::vector<uint8_t>(bytes, bytes + length)};
    return handle;
}

void OsCryptDestroyKey(CryptKey key) {
    State().keys.erase(key);
}

CryptHash OsHmacStart(CryptKey key) {
    host::CryptoState& s = State();
    auto found = s.keys.find(key);
    if (found == s.keys.end() || found->second.algorithm != CALG_RC2) return 0;
    EVP_MAC_CTX* context = EVP_MAC_CTX_new(host::HmacAlgorithm());
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    const std::vector<uint8_t>& bytes = found->second.bytes;
    // An empty key still needs a pointer that is not null.
    static const uint8_t none = 0;
    if (EVP_MAC_init(context, bytes.empty() ? &none : bytes.data(), bytes.size(), params) != 1) {
        EVP_MAC_CTX_free(context);
        return 0;
    }
    uintptr_t handle = s.nextHandle++;
    s.hashes[handle] = context;
    ++s.hmacs;
    return handle;
}

void OsCryptHashData(CryptHash hash, const void* data, uint32_t count) {
    auto found = State().hashes.find(hash);
    if (found != State().hashes.end()) EVP_MAC_update(found->second, static_cast<const uint8_t*>(data), count);
}

void OsHmacFinish(CryptHash hash, uint8_t* mac) {
    host::CryptoState& s = State();
    auto found = s.hashes.find(hash);
    if (found == s.hashes.end()) return;
    size_t length = 0;
    EVP_MAC_final(found->second, mac, &length, SHA1_SIZE);
    EVP_MAC_CTX_free(found->second);
    s.hashes.erase(found);
}

// A key that is none, or no AES key, leaves the blocks as they are.
void OsAesEncryptBlocks(CryptKey key, uint8_t* blocks, uint32_t count) {
    host::CryptoState& s = State();
    auto found = s.keys.find(key);
    if (found == s.keys.end()) return;
    const EVP_CIPHER* cipher = host::EcbCipher(found->second.bytes.size());
    if (cipher == nullptr || found->second.algorithm == CALG_RC2) return;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    EVP_EncryptInit_ex(context, cipher, nullptr, found->second.bytes.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_EncryptUpdate(context, blocks, &length, blocks, static_cast<int>(count * AES_BLOCK_SIZE));
    EVP_CIPHER_CTX_free(context);
    s.aesBlocks += count;
}
