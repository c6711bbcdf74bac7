// Test fixture: a reference encryptor for the traditional PKWARE encryption, written from the
// ZIP application note with its own bitwise CRC, so that it shares nothing with the code under
// test; encrypted members for test_zip.h's builder; and the fixture of the tests that extract
// encrypted archives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "test_image.h"
#include "test_zip.h"

namespace testcrypt {

struct RefKeys {
    uint32_t k[3];
};

inline uint32_t RefCrcByte(uint32_t crc, uint8_t b) {
    crc ^= b;
    for (int i = 0; i < 8; i++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    return crc;
}

inline void RefUpdate(RefKeys& keys, uint8_t c) {
    keys.k[0] = RefCrcByte(keys.k[0], c);
    keys.k[1] = (keys.k[1] + (keys.k[0] & 0xFF)) * 134775813u + 1;
    keys.k[2] = RefCrcByte(keys.k[2], static_cast<uint8_t>(keys.k[1] >> 24));
}

inline RefKeys RefInit(const std::string& password) {
    RefKeys keys{{0x12345678u, 0x23456789u, 0x34567890u}};
    for (unsigned char c : password) RefUpdate(keys, c);
    return keys;
}

inline uint8_t RefStream(const RefKeys& keys) {
    uint16_t t = static_cast<uint16_t>(keys.k[2] | 2);
    return static_cast<uint8_t>((static_cast<uint32_t>(t) * (t ^ 1)) >> 8);
}

// The 12-byte header (11 filler bytes, then checkByte) followed by data, encrypted.
inline std::string RefEncrypt(const std::string& password, uint8_t checkByte, const std::string& data) {
    RefKeys keys = RefInit(password);
    std::string plain;
    for (int i = 0; i < 11; i++) plain.push_back(static_cast<char>(0x5A + 13 * i));
    plain.push_back(static_cast<char>(checkByte));
    plain += data;
    std::string out;
    for (unsigned char p : plain) {
        out.push_back(static_cast<char>(p ^ RefStream(keys)));
        RefUpdate(keys, p);
    }
    return out;
}

// The 12th decrypted header byte that password gives for an encrypted payload.
inline uint8_t RefCheckByteOf(const std::string& password, const std::string& payload) {
    RefKeys keys = RefInit(password);
    uint8_t plain = 0;
    for (int i = 0; i < 12; i++) {
        plain = static_cast<uint8_t>(payload[i] ^ RefStream(keys));
        RefUpdate(keys, plain);
    }
    return plain;
}

// An encrypted member: bit 0 set, bit 3 as asked, the check byte taken from the right field.
inline testzip::Member EncryptedMember(const std::string& name, const std::string& data,
                                const std::string& password, uint16_t method = 0,
                                bool descriptor = false) {
    testzip::Member m;
    m.name = name;
    m.data = data;
    m.method = method;
    m.flags = static_cast<uint16_t>(1 | (descriptor ? 8 : 0));
    uint32_t crc = testzip::Crc(data);
    uint8_t check = descriptor ? static_cast<uint8_t>(m.time >> 8) : static_cast<uint8_t>(crc >> 24);
    m.rawPayload = true;
    m.payload = RefEncrypt(password, check, method == 8 ? testzip::Deflate(data) : data);
    return m;
}

// A fresh machine; Password as the password dialog leaves it; an archive installed as the
// program's own and extracted into kTarget.
class EncryptedExtraction : public ::testing::Test {
  protected:
    static constexpr const char* kTarget = "D:\\OUT";
    void SetUp() override {
        testimage::FreshMachine();
        BuildCrcTable();
    }
    void TearDown() override { Password = PasswordUtf8 = nullptr; }
    // None for nullptr. utf8, where given, is the password's UTF-8 form beside its code-page
    // form text, as the dialog keeps both on NT.
    void UsePassword(const char* text, const char* utf8 = nullptr) {
        PasswordUtf8 = nullptr;
        if (text == nullptr) {
            Password = nullptr;
            return;
        }
        password_ = text;
        Password = &password_[0];
        if (utf8 == nullptr) return;
        utf8_ = utf8;
        PasswordUtf8 = &utf8_[0];
    }
    int Run(const std::string& zip, testimage::Options o = testimage::Options()) {
        testimage::Install(testimage::Build(zip, o));
        EXPECT_TRUE(testimage::LoadInstalledImage());
        std::strcpy(DefaultFolder, kTarget);
        return RunExtraction();
    }

  private:
    std::string password_;
    std::string utf8_;
};

}  // namespace testcrypt
