// Guards the traditional ZIP decryption and its password check: the keys and the keystream
// against values computed independently from the ZIP application note, a member encrypted by
// Info-ZIP zip, the check byte with and without a data descriptor, and the outcomes of whole
// extractions (mixed members, no password, wrong password, a wrong password that passes the
// check byte, the header's 12 bytes counted out of the member, damaged headers).
//
// Encrypted members are made by a small encryptor written from the application note, with its
// own bitwise CRC, so that it shares nothing with the code under test (test_crypt.h).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decode/zip_crypt.h"
#include "test_crypt.h"
#include "test_image.h"
#include "test_zip.h"

namespace {

using namespace testcrypt;

// Inherits the encrypted-extraction fixture: SetUp, UsePassword and Run come from it. Tests that
// loop over cases call SetUp again so that each case starts from a fresh image and output drive.
class ZipCrypt : public EncryptedExtraction {};

// ---- keys and keystream ---------------------------------------------------------------------

TEST_F(ZipCrypt, KeysAfterThePasswordMatchIndependentValues) {
    // Computed with a separate implementation of the application note's algorithm.
    struct Case {
        const char* password;
        uint32_t key0, key1, key2;
        uint8_t stream;                     // the first keystream byte
    };
    // The keys are read straight after ZipInitKeys, before any data byte is fed. So each row
    // checks the password loop alone, including the empty password and bytes that would be
    // negative as a signed char.
    const Case cases[] = {
        {"",               0x12345678u, 0x23456789u, 0x34567890u, 171},
        {"a",              0x64799C96u, 0xB303049Cu, 0xA253270Au, 51},
        {"secret",         0xDDA9E469u, 0x96212999u, 0xF9FC9651u, 200},
        {"\xE9t\xE9",      0xA3013A9Cu, 0x0FED6F17u, 0x9B2C55DDu, 130},  // bytes above 127
        {"\xFF\xFF\xFF",   0x9709118Fu, 0x6F00C0A4u, 0x0774F073u, 227},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        ZipInitKeys(c.password);
        EXPECT_EQ(ZipKeys[0], c.key0);
        EXPECT_EQ(ZipKeys[1], c.key1);
        EXPECT_EQ(ZipKeys[2], c.key2);
        // The keystream byte is derived from the keys but must not change them. Calling it twice
        // must give the same value and leave key 2 as it was; the keys move only when a plain byte
        // is fed back.
        EXPECT_EQ(ZipDecryptByte(), c.stream);
        EXPECT_EQ(ZipDecryptByte(), c.stream) << "the keystream byte must not move the keys";
        EXPECT_EQ(ZipKeys[2], c.key2);
    }
}

TEST_F(ZipCrypt, DecryptBufferFeedsThePlainBytesBack) {
    // "Parvok!!" encrypted from the keys of "secret", computed independently.
    const uint8_t cipher[] = {0x98, 0x39, 0xE2, 0x26, 0xC6, 0x01, 0xB1, 0x6A};
    // ZipDecryptBuffer works in place, so the constant cipher text is copied into a writable
    // buffer first.
    uint8_t buffer[sizeof cipher];
    std::memcpy(buffer, cipher, sizeof cipher);
    ZipInitKeys("secret");
    ZipDecryptBuffer(buffer, sizeof buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), sizeof buffer), "Parvok!!");
    // The reference keys are fed the plain bytes, not the cipher bytes. Matching them shows that
    // ZipDecryptBuffer updates the keys with each byte after it has decrypted it.
    RefKeys ref = RefInit("secret");
    for (char c : std::string("Parvok!!")) RefUpdate(ref, static_cast<uint8_t>(c));
    EXPECT_EQ(ZipKeys[0], ref.k[0]);
    EXPECT_EQ(ZipKeys[1], ref.k[1]);
    EXPECT_EQ(ZipKeys[2], ref.k[2]);
}

TEST_F(ZipCrypt, SplitDecryptionEqualsOneRun) {
    // The archive input decrypts refill by refill; the keys must run on across the pieces.
    std::string data(5000, '\0');
    // The bytes vary along the buffer, so keys that went out of step at a piece boundary would
    // change the output from there on.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7 + (i >> 5));
    // RefEncrypt puts a 12-byte header in front of the data, and its last plain byte is the given
    // check byte, 0x42. The last two expectations confirm this layout.
    std::string cipher = RefEncrypt("pieces", 0x42, data);
    std::string whole = cipher, split = cipher;
    ZipInitKeys("pieces");
    ZipDecryptBuffer(reinterpret_cast<uint8_t*>(&whole[0]), static_cast<uint32_t>(whole.size()));
    ZipInitKeys("pieces");
    uint8_t* p = reinterpret_cast<uint8_t*>(&split[0]);
    // The pieces are 12, 2048, 0 and the rest: 12 + 2048 = 2060 is where the zero-length call and
    // the last piece start. The empty call must leave the keys where they are.
    ZipDecryptBuffer(p, 12);
    ZipDecryptBuffer(p + 12, 2048);
    ZipDecryptBuffer(p + 2060, 0);
    ZipDecryptBuffer(p + 2060, static_cast<uint32_t>(split.size() - 2060));
    EXPECT_EQ(whole, split);
    EXPECT_EQ(whole.substr(12), data);
    EXPECT_EQ(static_cast<uint8_t>(whole[11]), 0x42);
}

TEST_F(ZipCrypt, MemberEncryptedByInfoZip) {
    // zip 3.0: `zip -X -P secret -0 v.zip v.txt` with v.txt = "abc\n". Info-ZIP sets bit 3,
    // so the check byte is the high byte of the time (0x6DAF).
    const uint8_t payload[] = {0xC2, 0x03, 0x02, 0xC7, 0x05, 0xBE, 0x54, 0x46,
                               0xD1, 0xC3, 0x12, 0xB5, 0xC9, 0x94, 0xB5, 0x93};
    testzip::Member m;
    m.name = "v.txt";
    m.data = "abc\n";
    // Bit 0 marks the member encrypted and bit 3 marks a data descriptor, which makes the time the
    // source of the check byte.
    m.flags = 0x0009;
    m.time = 0x6DAF;
    // The payload is stored exactly as given. The CRC is therefore set by hand to the one Info-ZIP
    // wrote for "abc\n", and the builder does not compute it from data.
    m.overrideCrc = true;
    m.crc = 0x4788814Eu;
    m.rawPayload = true;
    m.payload.assign(reinterpret_cast<const char*>(payload), sizeof payload);
    UsePassword("secret");
    // A result of 0 and no message box mean the check byte passed and the CRC matched after
    // decryption.
    EXPECT_EQ(Run(testzip::Builder().Add(m).Build()), 0);
    EXPECT_TRUE(testimage::BoxTexts().empty());
    EXPECT_EQ(host::ReadFile("D:\\OUT\\v.txt"), "abc\n");
}

// ---- the check byte -------------------------------------------------------------------------

TEST_F(ZipCrypt, CheckByteComesFromTheTimeWithADescriptorElseFromTheCrc) {
    const std::string data = "check byte data";
    const uint32_t crc = testzip::Crc(data);
    const uint16_t time = testzip::kTime;
    // If the time's high byte and the CRC's top byte were equal, the two failing cases below would
    // pass by chance. The assertion rules that out for this data.
    ASSERT_NE(static_cast<uint8_t>(time >> 8), static_cast<uint8_t>(crc >> 24));
    struct Case {
        bool descriptor;
        uint8_t headerCheck;                // the 12th plain byte of the encryption header
        bool passes;
    };
    // The cases cross the descriptor flag with the two sources of the check byte: only the source
    // that matches the flag may pass.
    const Case cases[] = {
        {true,  static_cast<uint8_t>(time >> 8),  true},
        {true,  static_cast<uint8_t>(crc >> 24),  false},
        {false, static_cast<uint8_t>(crc >> 24),  true},
        {false, static_cast<uint8_t>(time >> 8),  false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "descriptor " << c.descriptor << " check 0x" << std::hex
                                        << int(c.headerCheck));
        SetUp();
        testzip::Member m;
        m.name = "c.txt";
        m.data = data;
        // Bit 0 means encrypted and bit 3 means a descriptor follows.
        m.flags = static_cast<uint16_t>(1 | (c.descriptor ? 8 : 0));
        m.rawPayload = true;
        m.payload = RefEncrypt("pw", c.headerCheck, data);
        UsePassword("pw");
        int result = Run(testzip::Builder().Add(m).Build());
        if (c.passes) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(testimage::BoxTexts().empty());
            EXPECT_EQ(host::ReadFile("D:\\OUT\\c.txt"), data);
        } else {
            // A failed check byte aborts the whole run with one hand-icon box, and no member is
            // counted as extracted.
            EXPECT_EQ(result, ABORT_FATAL);
            ASSERT_EQ(testimage::BoxTexts(), std::vector<std::string>{"Incorrect password specified"});
            EXPECT_EQ(host::MessageBoxes()[0].flags, unsigned(MB_OK | MB_ICONHAND));
            EXPECT_EQ(ExtractCount, 0);
        }
    }
}

// ---- whole extractions ----------------------------------------------------------------------

TEST_F(ZipCrypt, MixedEncryptedAndPlainMembers) {
    std::string big(70000, '\0');
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>((i * 31) ^ (i >> 9));
    std::string zip = testzip::Builder()
                          .Stored("plain1.txt", "plain one")
                          .Add(EncryptedMember("secret1.txt", "encrypted stored", "Sesam"))
                          .Deflated("plain2.bin", big)
                          .Add(EncryptedMember("secret2.bin", big, "Sesam", 8, true))
                          .Add(EncryptedMember("secret3.txt", "after a descriptor", "Sesam", 8))
                          .Build();
    UsePassword("Sesam");
    EXPECT_EQ(Run(zip), 0);
    EXPECT_TRUE(testimage::BoxTexts().empty()) << testimage::BoxTexts().at(0);
    EXPECT_EQ(host::ReadFile("D:\\OUT\\plain1.txt"), "plain one");
    EXPECT_EQ(host::ReadFile("D:\\OUT\\secret1.txt"), "encrypted stored");
    EXPECT_EQ(host::ReadFile("D:\\OUT\\plain2.bin"), big);
    EXPECT_EQ(host::ReadFile("D:\\OUT\\secret2.bin"), big);
    EXPECT_EQ(host::ReadFile("D:\\OUT\\secret3.txt"), "after a descriptor");
    EXPECT_EQ(ExtractCount, 5);
    // MemberEncrypted reflects only the member read last, here secret3.txt.
    EXPECT_TRUE(MemberEncrypted) << "the last member read was encrypted";
}

TEST_F(ZipCrypt, PlainMembersIgnoreAnyPassword) {
    UsePassword("unused");
    EXPECT_EQ(Run(testzip::Builder().Stored("a.txt", "alpha").Build()), 0);
    EXPECT_EQ(host::ReadFile("D:\\OUT\\a.txt"), "alpha");
    // The password is set but never used, because the only member does not have bit 0.
    EXPECT_FALSE(MemberEncrypted);
}

TEST_F(ZipCrypt, FailedChecksStopAtTheEncryptedMember) {
    struct Case {
        const char* password;               // nullptr: none given
        const char* message;
    };
    const Case cases[] = {
        {nullptr, "No password specified"},
        {"Sesam!", "Incorrect password specified"},
    };
    std::string zip = testzip::Builder()
                          .Stored("first.txt", "before")
                          .Add(EncryptedMember("locked.txt", "the secret text", "Sesam"))
                          .Stored("last.txt", "after")
                          .Build();
    // Decrypting with "Sesam!" must give a check byte that differs from the CRC's top byte.
    // Otherwise this case would end in the CRC message instead of "Incorrect password specified".
    ASSERT_NE(RefCheckByteOf("Sesam!", EncryptedMember("x", "the secret text", "Sesam").payload),
              static_cast<uint8_t>(testzip::Crc("the secret text") >> 24));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SetUp();
        UsePassword(c.password);
        EXPECT_EQ(Run(zip), ABORT_FATAL);
        EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{c.message});
        // The walk stops at the encrypted member: the member before it is written, it and
        // everything after it are not, and the count stays at 1.
        EXPECT_EQ(host::ReadFile("D:\\OUT\\first.txt"), "before");
        EXPECT_FALSE(host::Exists("D:\\OUT\\locked.txt"));
        EXPECT_FALSE(host::Exists("D:\\OUT\\last.txt"));
        EXPECT_EQ(ExtractCount, 1);
    }
}

TEST_F(ZipCrypt, WrongPasswordThatPassesTheCheckByteEndsInTheCrcMessage) {
    const std::string data = "this text only decrypts with the right password";
    testzip::Member m = EncryptedMember("lucky.txt", data, "right");
    const uint8_t check = static_cast<uint8_t>(testzip::Crc(data) >> 24);
    std::string wrong;
    // The check byte is one byte, so roughly one candidate in 256 matches it by chance, and the
    // loop ends long before 100000. A match decrypts to wrong data that then fails the CRC.
    for (int i = 0; i < 100000 && wrong.empty(); i++) {
        std::string candidate = "wrong" + std::to_string(i);
        if (RefCheckByteOf(candidate, m.payload) == check) wrong = candidate;
    }
    ASSERT_FALSE(wrong.empty());
    UsePassword(wrong.c_str());
    EXPECT_EQ(Run(testzip::Builder().Add(m).Build()), ABORT_FATAL);
    ASSERT_EQ(testimage::BoxTexts().size(), 1u);
    char expected[40];
    // The message shows the expected CRC as eight hex digits. "(should be xxxxxxxx)" is 20
    // characters, well inside the 40-byte buffer.
    std::snprintf(expected, sizeof expected, "(should be %08x)", testzip::Crc(data));
    EXPECT_EQ(testimage::BoxTexts()[0].rfind("ZIP damaged: file ", 0), 0u) << testimage::BoxTexts()[0];
    EXPECT_NE(testimage::BoxTexts()[0].find(expected), std::string::npos) << testimage::BoxTexts()[0];
    EXPECT_NE(host::ReadFile("D:\\OUT\\lucky.txt"), data);
}

TEST_F(ZipCrypt, HeaderIsCountedOutOfTheMember) {
    // 112 compressed bytes: 12 of header, exactly 100 written.
    std::string data(100, '\0');
    for (int i = 0; i < 100; i++) data[i] = static_cast<char>('a' + i % 26);
    testzip::Member m = EncryptedMember("hundred.txt", data, "pw");
    // 100 data bytes plus the 12-byte header make 112, so this member is stored without
    // compression.
    ASSERT_EQ(m.payload.size(), 112u);
    UsePassword("pw");
    // next.txt is extracted only if the reader skipped exactly 112 bytes: the 12 header bytes have
    // to be counted out of the member's compressed size.
    EXPECT_EQ(Run(testzip::Builder().Add(m).Stored("next.txt", "next").Build()), 0);
    EXPECT_EQ(host::ReadFile("D:\\OUT\\hundred.txt"), data);
    EXPECT_EQ(host::ReadFile("D:\\OUT\\next.txt"), "next") << "the walk goes on at the next record";
}

// ---- CheckMemberPassword on its own -- -------------------------------------------------------

class CheckHeader : public ZipCrypt {
  protected:
    // Loads a small image (for the catalogue and SelfPath), then points ArchiveFile at a file
    // holding bytes and MemberInfo at an encrypted member of compressedSize bytes.
    void Prepare(const std::string& bytes, uint32_t compressedSize) {
        testimage::Install(testimage::Build(testzip::Builder().Stored("a", "a").Build()));
        ASSERT_TRUE(testimage::LoadInstalledImage());
        host::WriteFile("C:\\MEMBER.BIN", bytes);
        ArchiveFile = OsOpenFile("C:\\MEMBER.BIN", OF_READ);
        ASSERT_GT(ArchiveFile, 0);
        MemberInfo.flags = 1;
        // The top byte 0xAB matches the check byte each test passes to RefEncrypt. With no
        // descriptor, the CRC is what the check byte is compared with.
        MemberInfo.crc32 = 0xAB000000u;
        MemberInfo.compressedSize = compressedSize;
        MemberEncrypted = true;
        MemberHasDescriptor = false;
    }
    // CheckMemberPassword under a catch point: its result, or -code when it aborted.
    int CheckCaught() {
        AbortPoint point;
        ArmAbortPoint(&point);
        // An abort jumps back here with its code set. Returning it negated keeps it apart from the
        // results 0 and 1.
        if (setjmp(point.jump) == 0) {
            int result = CheckMemberPassword();
            DisarmAbortPoint(&point);
            return result;
        }
        // The catch point is disarmed on both paths, so that a later abort cannot jump into this
        // finished frame.
        DisarmAbortPoint(&point);
        return -point.code;
    }
};

TEST_F(CheckHeader, NoPasswordReadsNothingAndLeavesTheKeys) {
    Prepare(RefEncrypt("pw", 0xAB, "data"), 16);
    // Sentinel keys: any call to ZipInitKeys would overwrite them.
    ZipKeys[0] = 1;
    ZipKeys[1] = 2;
    ZipKeys[2] = 3;
    EXPECT_EQ(CheckCaught(), 0);
    // A relative seek of 0 reports the position: still at 0, so no header byte was read.
    EXPECT_EQ(OsSeekFile(ArchiveFile, 0, 1), 0u);
    // The header is packed: its fields are copied before a test binds a reference to them.
    EXPECT_EQ(uint32_t{MemberInfo.compressedSize}, 16u);
    EXPECT_EQ(ZipKeys[0], 1u);
    EXPECT_EQ(ZipKeys[1], 2u);
    EXPECT_EQ(ZipKeys[2], 3u);
    EXPECT_TRUE(testimage::BoxTexts().empty());
}

TEST_F(CheckHeader, PassingCheckLeavesKeysAfterTheTwelfthByte) {
    Prepare(RefEncrypt("pw", 0xAB, "data"), 16);
    UsePassword("pw");
    EXPECT_EQ(CheckCaught(), 1);
    EXPECT_EQ(OsSeekFile(ArchiveFile, 0, 1), 12u);
    // A 16-byte member less its 12 header bytes leaves 4 bytes of data to read.
    EXPECT_EQ(uint32_t{MemberInfo.compressedSize}, 4u);
    std::string rest(4, '\0');
    ASSERT_EQ(OsReadFile(ArchiveFile, &rest[0], 4), 4);
    // The keys carry on from after the twelfth header byte, so the next 4 bytes decrypt straight
    // to "data".
    ZipDecryptBuffer(reinterpret_cast<uint8_t*>(&rest[0]), 4);
    EXPECT_EQ(rest, "data");
}

TEST_F(CheckHeader, ShortHeaderReadIsReadErrorFourteen) {
    // Only 7 of the 12 header bytes exist. The message names the program's own path from the
    // installed image, not the member file.
    Prepare(RefEncrypt("pw", 0xAB, "data").substr(0, 7), 16);
    UsePassword("pw");
    EXPECT_EQ(CheckCaught(), -ABORT_FATAL);
    ASSERT_EQ(testimage::BoxTexts().size(), 1u);
    EXPECT_EQ(testimage::BoxTexts()[0], "Error reading C:\\DIST\\SETUP.EXE.  Possible cause: bad disk or file "
                          "transfer error. <14>");
}

TEST_F(CheckHeader, MemberTooShortForAHeaderIsDamagedAndNeverWraps) {
    // Every size here is below 12. Subtracting the header from 11 would give 0xFFFFFFFF in 32
    // bits, so the size must stay unchanged and the file must not be read at all.
    for (uint32_t size : {0u, 1u, 11u}) {
        SCOPED_TRACE(size);
        SetUp();
        Prepare(RefEncrypt("pw", 0xAB, "data"), size);
        UsePassword("pw");
        EXPECT_EQ(CheckCaught(), -ABORT_FATAL);
        EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{
                               "Invalid ZIP header.  Possible cause: file transfer error."});
        EXPECT_EQ(uint32_t{MemberInfo.compressedSize}, size);
        EXPECT_EQ(OsSeekFile(ArchiveFile, 0, 1), 0u) << "nothing of the next record is read";
    }
}

TEST_F(CheckHeader, TwelveBytesExactlyLeaveNothingToRead) {
    // Exactly 12 bytes: the check passes and leaves 0 bytes of data.
    Prepare(RefEncrypt("pw", 0xAB, ""), 12);
    UsePassword("pw");
    EXPECT_EQ(CheckCaught(), 1);
    EXPECT_EQ(uint32_t{MemberInfo.compressedSize}, 0u);
}

}  // namespace
