// Guards AES members (the AE-1/AE-2 format): the platform's AES calls against FIPS-197, the
// engine's SHA-1 against OpenSSL's at every padding boundary, its HMAC-SHA1 against RFC 2202 and
// its PBKDF2 against RFC 6070, and whole extractions of members
// made at test time by an encryptor built on OpenSSL's own PBKDF2 and HMAC (test_aes.h): every
// strength and version, stored and deflated, beside plain and traditionally encrypted members;
// the wrong password refused before anything is written; changed data and a wrong password
// that passes the verifier found by the authentication code, the file removed; the CRC checked
// for AE-1 only; hostile 0x9901 fields; a system without the AES provider.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

#include "decode/zip_aes.h"
#include "test_aes.h"
#include "test_crypt.h"
#include "test_image.h"
#include "test_zip.h"

namespace {

using testaes::AesMember;

std::string Hex(const uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; i++) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

class ZipAes : public testcrypt::EncryptedExtraction {};

// ---- the primitives against published vectors ----------------------------------------------

TEST_F(ZipAes, AesMatchesFips197) {
    // FIPS-197 appendix C: key 00 01 02 ..., plain text 00 11 22 ... ff.
    struct Case {
        unsigned algorithm;
        uint32_t keySize;
        const char* cipher;
    };
    const Case cases[] = {
        {CALG_AES_128, 16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {CALG_AES_192, 24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {CALG_AES_256, 32, "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const Case& c : cases) {
        uint8_t key[32], blocks[32];
        for (int i = 0; i < 32; i++) key[i] = static_cast<uint8_t>(i);
        for (int i = 0; i < 16; i++) blocks[i] = blocks[16 + i] = static_cast<uint8_t>(i * 0x11);
        CryptKey handle = OsCryptImportKey(c.algorithm, key, c.keySize);
        ASSERT_NE(handle, 0u);
        // Two blocks in one call: ECB, each block on its own.
        OsAesEncryptBlocks(handle, blocks, 2);
        EXPECT_EQ(Hex(blocks, 16), c.cipher) << c.keySize;
        EXPECT_EQ(Hex(blocks + 16, 16), c.cipher) << c.keySize;
        OsCryptDestroyKey(handle);
        EXPECT_EQ(OsCryptImportKey(c.algorithm, key, c.keySize - 1), 0u) << "a key of another length";
    }
}

// Lengths around each place where the padding changes: the length field fits the last block
// (55), just does not (56), and whole blocks; the data go in at odd piece sizes.
TEST_F(ZipAes, Sha1MatchesOpenSsl) {
    const std::string data = testzip::Noise(300, 3);
    for (size_t length : {0, 1, 3, 55, 56, 63, 64, 65, 119, 120, 128, 300}) {
        Sha1 sha;
        Sha1Start(sha);
        for (size_t at = 0; at < length; at += 7)
            Sha1Add(sha, reinterpret_cast<const uint8_t*>(data.data()) + at, static_cast<uint32_t>(std::min<size_t>(7, length - at)));
        uint8_t ours[SHA1_SIZE], theirs[SHA1_SIZE];
        Sha1Finish(sha, ours);
        SHA1(reinterpret_cast<const uint8_t*>(data.data()), length, theirs);
        EXPECT_EQ(Hex(ours, SHA1_SIZE), Hex(theirs, SHA1_SIZE)) << length;
    }
}

TEST_F(ZipAes, HmacSha1MatchesRfc2202) {
    struct Case {
        std::string key, data;
        const char* mac;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {Unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const Case& c : cases) {
        HmacSha1 hmac;
        HmacStart(hmac, reinterpret_cast<const uint8_t*>(c.key.data()), static_cast<uint32_t>(c.key.size()));
        // The data in two pieces: the hash runs on across calls.
        const uint8_t* data = reinterpret_cast<const uint8_t*>(c.data.data());
        size_t half = c.data.size() / 2;
        Sha1Add(hmac.inner, data, static_cast<uint32_t>(half));
        Sha1Add(hmac.inner, data + half, static_cast<uint32_t>(c.data.size() - half));
        uint8_t mac[SHA1_SIZE];
        HmacFinish(hmac, mac);
        EXPECT_EQ(Hex(mac, SHA1_SIZE), c.mac) << c.data;
    }
}

TEST_F(ZipAes, Pbkdf2MatchesRfc6070) {
    struct Case {
        std::string password, salt;
        uint32_t iterations;
        const char* derived;
    };
    // The case of 16,777,216 iterations is left out for its time.
    const Case cases[] = {
        {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
        {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const Case& c : cases) {
        uint8_t out[40];  // whole blocks of 20
        size_t length = std::strlen(c.derived) / 2;
        Pbkdf2HmacSha1(reinterpret_cast<const uint8_t*>(c.password.data()), static_cast<uint32_t>(c.password.size()),
                       reinterpret_cast<const uint8_t*>(c.salt.data()), static_cast<uint32_t>(c.salt.size()),
                       c.iterations, out, static_cast<uint32_t>(length));
        EXPECT_EQ(Hex(out, length), c.derived) << c.iterations;
    }
}

// ---- whole extractions ---------------------------------------------------------------------

TEST_F(ZipAes, EveryStrengthAndVersionBesideOtherMembers) {
    // Larger than a refill (64 KiB) and not a multiple of the key stream's blocks, so the counter
    // runs on across refills in mid-block.
    const std::string big = testzip::Noise(150001, 7);
    std::string text;
    for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i) + " of a text that deflates\n";
    struct Case {
        int strength;
        uint16_t version, method;
    };
    const Case cases[] = {{1, 1, 8}, {2, 1, 0}, {3, 1, 8}, {1, 2, 0}, {2, 2, 8}, {3, 2, 0}};
    testzip::Builder builder;
    builder.Stored("plain.txt", "plain");
    builder.Add(testcrypt::EncryptedMember("zipcrypto.txt", "traditional", "Sesam", 8));
    int n = 0;
    for (const Case& c : cases) {
        const std::string& data = c.method == 8 ? text : big;
        builder.Add(AesMember("aes" + std::to_string(n) + ".bin", data, "Sesam", c.strength, c.method, c.version,
                              static_cast<uint32_t>(n)));
        n++;
    }
    // Another field before the AES one, and an empty member.
    testzip::Member later = AesMember("later.txt", "after another field", "Sesam");
    later.extra = std::string("\x55\x54\x05\x00\x01\x02\x03\x04\x05", 9) + later.extra;
    builder.Add(later).Add(AesMember("empty.txt", "", "Sesam", 3, 0));
    UsePassword("Sesam");
    EXPECT_EQ(Run(builder.Build()), 0);
    EXPECT_TRUE(testimage::BoxTexts().empty()) << testimage::BoxTexts().at(0);
    EXPECT_EQ(host::ReadFile("D:\\OUT\\plain.txt"), "plain");
    EXPECT_EQ(host::ReadFile("D:\\OUT\\zipcrypto.txt"), "traditional");
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(host::ReadFile("D:\\OUT\\aes" + std::to_string(i) + ".bin"), cases[i].method == 8 ? text : big);
    }
    EXPECT_EQ(host::ReadFile("D:\\OUT\\later.txt"), "after another field");
    EXPECT_TRUE(host::Exists("D:\\OUT\\empty.txt"));
    EXPECT_EQ(host::ReadFile("D:\\OUT\\empty.txt"), "");
    EXPECT_EQ(ExtractCount, 2 + n + 2);
    EXPECT_EQ(host::Crypto().keysAlive, 0u) << "every member's key was released with its code";
}

TEST_F(ZipAes, WrongPasswordIsRefusedBeforeTheFileIsCreated) {
    std::string zip = testzip::Builder()
                          .Stored("first.txt", "before")
                          .Add(AesMember("locked.txt", "the secret text", "Sesam"))
                          .Build();
    UsePassword("Sesam!");
    EXPECT_EQ(Run(zip), ABORT_FATAL);
    EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{"Incorrect password specified"});
    EXPECT_EQ(host::ReadFile("D:\\OUT\\first.txt"), "before");
    EXPECT_FALSE(host::Exists("D:\\OUT\\locked.txt"));
    EXPECT_EQ(host::Crypto().aesBlocks, 0u) << "nothing was decrypted";
}

TEST_F(ZipAes, TheAuthenticationCodeFindsDamageAndTheFileIsRemoved) {
    const std::string data = testzip::Noise(5000, 3);
    struct Case {
        const char* what;
        testzip::Member member;
        size_t flip;                        // payload byte changed (none: npos)
        const char* password;
    };
    testzip::Member stored = AesMember("x.bin", data, "Sesam", 3, 0);
    testzip::Member deflated = AesMember("x.bin", data, "Sesam", 1, 8, 1);
    const Case cases[] = {
        {"a byte of stored cipher text", stored, 16 + 2 + 2500, "Sesam"},
        {"a byte of deflated cipher text", deflated, 8 + 2 + 100, "Sesam"},
        {"a byte of the code", stored, stored.payload.size() - 1, "Sesam"},
        // Made so that the wrong password's verifier matches: only the code can tell.
        {"a wrong password past the verifier", AesMember("x.bin", data, "Sesam", 3, 0, 2, 1, "Wrong"),
         std::string::npos, "Wrong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        testzip::Member m = c.member;
        if (c.flip != std::string::npos) m.payload[c.flip] = static_cast<char>(m.payload[c.flip] ^ 0x20);
        UsePassword(c.password);
        EXPECT_EQ(Run(testzip::Builder().Stored("first.txt", "before").Add(m).Stored("last.txt", "after").Build()),
                  ABORT_FATAL);
        EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{"ZIP damaged: file D:\\OUT\\x.bin: its data are invalid or end "
                                                    "too early.  Possible cause: file transfer error."});
        EXPECT_EQ(host::ReadFile("D:\\OUT\\first.txt"), "before");
        EXPECT_FALSE(host::Exists("D:\\OUT\\x.bin")) << "a damaged member does not stay under its name";
        EXPECT_FALSE(host::Exists("D:\\OUT\\last.txt"));
    }
}

// Bytes behind the Deflate stream, inside the member's data, are authenticated with the rest
// (and otherwise ignored), whether or not the decoder read up to them: with the stub's 32-bit
// bit buffer it stops at the stream's end.
TEST_F(ZipAes, BytesBehindTheStreamAreAuthenticatedToo) {
    const std::string data = testzip::Noise(200000, 9);  // more than three refills of 64 KiB
    for (size_t trailing : {size_t(1), size_t(70000)}) {
        SCOPED_TRACE(trailing);
        SetUp();
        // The member made again around a stream with bytes behind it.
        testzip::Member m = AesMember("tail.bin", data, "pw", 3, 0);
        const std::string salt = m.payload.substr(0, 16);
        const std::string derived = testaes::Pbkdf2("pw", salt, 66);
        const std::string cipherText =
            testaes::CounterMode(derived.substr(0, 32), testzip::Deflate(data) + std::string(trailing, 'x'));
        m.extra = testaes::AesExtra(2, 3, 8);
        m.payload = salt + derived.substr(64, 2) + cipherText +
                    testaes::HmacSha1(derived.substr(32, 32), cipherText).substr(0, 10);
        UsePassword("pw");
        EXPECT_EQ(Run(testzip::Builder().Add(m).Stored("next.txt", "next").Build()), 0);
        EXPECT_TRUE(testimage::BoxTexts().empty()) << testimage::BoxTexts().at(0);
        EXPECT_EQ(host::ReadFile("D:\\OUT\\tail.bin"), data);
        EXPECT_EQ(host::ReadFile("D:\\OUT\\next.txt"), "next");
    }
}

TEST_F(ZipAes, OnlyVersionOneChecksTheCrc) {
    const std::string data = "checked by its CRC as well";
    struct Case {
        uint16_t version;
        bool passes;
    };
    for (const Case& c : {Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.version);
        SetUp();
        testzip::Member m = AesMember("crc.txt", data, "pw", 2, 8, c.version);
        m.overrideCrc = true;
        m.crc = testzip::Crc(data) ^ 1;
        UsePassword("pw");
        EXPECT_EQ(Run(testzip::Builder().Add(m).Build()), c.passes ? 0 : ABORT_FATAL);
        if (c.passes) {
            EXPECT_TRUE(testimage::BoxTexts().empty());
            EXPECT_EQ(host::ReadFile("D:\\OUT\\crc.txt"), data);
        } else {
            ASSERT_EQ(testimage::BoxTexts().size(), 1u);
            EXPECT_EQ(testimage::BoxTexts()[0].rfind("ZIP damaged: file D:\\OUT\\crc.txt: Bad CRC", 0), 0u) << testimage::BoxTexts()[0];
        }
    }
}

TEST_F(ZipAes, HostileExtraFieldsAreAnUnsupportedMethod) {
    auto withExtra = [](const std::string& extra, uint16_t flags = 1) {
        testzip::Member m = AesMember("odd.txt", "data", "pw");
        m.extra = extra;
        m.flags = flags;
        return m;
    };
    std::string sevenBytes = testaes::AesExtra(2, 3, 8);
    std::string longer = sevenBytes;
    longer[2] = 8;                          // declares 8 bytes
    longer.push_back('\0');
    std::string cut = sevenBytes.substr(0, 9);  // declares 7, holds 5
    struct Case {
        const char* what;
        testzip::Member member;
    };
    const Case cases[] = {
        {"no extra field", withExtra("")},
        {"another field only", withExtra(std::string("\x55\x54\x01\x00\x01", 5))},
        {"a field of 8 bytes", withExtra(longer)},
        {"a field cut short", withExtra(cut)},
        {"strength 0", withExtra(testaes::AesExtra(2, 0, 8))},
        {"strength 4", withExtra(testaes::AesExtra(2, 4, 8))},
        {"version 3", withExtra(testaes::AesExtra(3, 3, 8))},
        {"version 0x0101", withExtra(testaes::AesExtra(0x101, 3, 8))},
        {"vendor AX", withExtra(std::string(sevenBytes).replace(7, 1, "X"))},
        {"no encryption bit", withExtra(sevenBytes, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        UsePassword("pw");
        EXPECT_EQ(Run(testzip::Builder().Add(c.member).Build()), ABORT_FATAL);
        EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{"Unsupported compression method"});
        EXPECT_FALSE(host::Exists("D:\\OUT\\odd.txt"));
    }
}

TEST_F(ZipAes, MemberShorterThanSaltVerifierAndCodeIsDamaged) {
    // Strength 3 adds 16 + 2 + 10 bytes: one fewer is refused before anything is read.
    for (size_t size : {size_t(0), size_t(18), size_t(27)}) {
        SCOPED_TRACE(size);
        SetUp();
        testzip::Member m = AesMember("short.txt", "", "pw", 3, 0);
        m.payload.resize(size);
        UsePassword("pw");
        EXPECT_EQ(Run(testzip::Builder().Add(m).Build()), ABORT_FATAL);
        EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{"Invalid ZIP header.  Possible cause: file transfer error."});
        EXPECT_FALSE(host::Exists("D:\\OUT\\short.txt"));
    }
}

TEST_F(ZipAes, SystemWithoutTheAesProviderRefusesTheMember) {
    host::SetAesProviderAvailable(false);
    std::string zip = testzip::Builder()
                          .Add(testcrypt::EncryptedMember("old.txt", "traditional still works", "pw"))
                          .Add(AesMember("new.txt", "needs AES", "pw"))
                          .Build();
    UsePassword("pw");
    EXPECT_EQ(Run(zip), ABORT_FATAL);
    EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{
                           "new.txt is encrypted with AES, which this version of Windows cannot decrypt."});
    EXPECT_EQ(host::ReadFile("D:\\OUT\\old.txt"), "traditional still works");
    EXPECT_FALSE(host::Exists("D:\\OUT\\new.txt"));
}

}  // namespace
