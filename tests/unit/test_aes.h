// Test fixture: AES members (the AE-1/AE-2 format) for test_zip.h's builder, made with
// OpenSSL's own PBKDF2, HMAC and AES and a counter written here, so that they share nothing
// with the engine's key derivation, counter or authentication but the primitives' library.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <string>

#include "test_zip.h"

namespace testaes {

inline std::string Pbkdf2(const std::string& password, const std::string& salt, size_t length) {
    std::string out(length, '\0');
    PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                           reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), 1000,
                           static_cast<int>(length), reinterpret_cast<unsigned char*>(&out[0]));
    return out;
}

// AES in counter mode with the format's counter: 16 bytes, little-endian, from 1.
inline std::string CounterMode(const std::string& key, const std::string& data) {
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_ecb() : key.size() == 24 ? EVP_aes_192_ecb()
                                                                                         : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    std::string out = data;
    for (size_t at = 0; at < out.size(); at += 16) {
        unsigned char counter[16] = {}, stream[16];
        uint64_t number = at / 16 + 1;
        for (int i = 0; i < 8; i++) counter[i] = static_cast<unsigned char>(number >> (8 * i));
        int length = 0;
        EVP_EncryptUpdate(context, stream, &length, counter, 16);
        for (size_t i = at; i < out.size() && i < at + 16; i++) out[i] = static_cast<char>(out[i] ^ stream[i - at]);
    }
    EVP_CIPHER_CTX_free(context);
    return out;
}

inline std::string HmacSha1(const std::string& key, const std::string& data) {
    unsigned char mac[20];
    unsigned length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), mac, &length);
    return std::string(reinterpret_cast<char*>(mac), length);
}

// The 0x9901 extra field: version (1 or 2), vendor "AE", strength (1 to 3), the real method.
inline std::string AesExtra(uint16_t version, int strength, uint16_t method) {
    std::string extra;
    testzip::Put16(extra, 0x9901);
    testzip::Put16(extra, 7);
    testzip::Put16(extra, version);
    extra += "AE";
    extra.push_back(static_cast<char>(strength));
    testzip::Put16(extra, method);
    return extra;
}

// An AES member: method 99 with the extra field, bit 0 set; the data stored or deflated,
// then encrypted under password with a salt that the seed decides. Version 2 stores CRC 0.
// verifierOf, when given, takes the verifier from that password instead (so that it passes a
// wrong password's check).
inline testzip::Member AesMember(const std::string& name, const std::string& data, const std::string& password,
                                 int strength = 3, uint16_t method = 8, uint16_t version = 2, uint32_t seed = 1,
                                 const std::string& verifierOf = "", const std::string& saltGiven = "") {
    const size_t keySize = 8 + 8 * strength, saltSize = keySize / 2;
    const std::string salt = saltGiven.empty() ? testzip::Noise(saltSize, seed) : saltGiven;
    const std::string derived = Pbkdf2(password, salt, 2 * keySize + 2);
    const std::string verifier =
        (verifierOf.empty() ? derived : Pbkdf2(verifierOf, salt, 2 * keySize + 2)).substr(2 * keySize);
    const std::string cipherText =
        CounterMode(derived.substr(0, keySize), method == 8 ? testzip::Deflate(data) : data);
    testzip::Member m;
    m.name = name;
    m.data = data;
    m.method = 99;
    m.flags = 1;
    m.extra = AesExtra(version, strength, method);
    m.overrideCrc = version == 2;
    m.crc = 0;
    m.rawPayload = true;
    m.payload = salt + verifier + cipherText + HmacSha1(derived.substr(keySize, keySize), cipherText).substr(0, 10);
    return m;
}

}  // namespace testaes
