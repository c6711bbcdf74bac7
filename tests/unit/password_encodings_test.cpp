// Guards passwords in any script: the password dialog keeps the text in the code page and, on
// NT, in UTF-8 (password_dialog_test.cpp); here, which of the two an encrypted member takes.
// An AES member tries the UTF-8 bytes first, then the code page's, and unpacks with whichever
// its verifier and authentication code accept; a traditional member takes the code page's
// bytes only. Members are made with each form of an ASCII, a Latin-1, a Cyrillic and a CJK
// password, by the test encryptors (test_aes.h, test_crypt.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_aes.h"
#include "test_crypt.h"
#include "test_image.h"
#include "test_zip.h"

namespace {

class PasswordEncodings : public testcrypt::EncryptedExtraction {};

// One password as the dialog keeps it: its code-page bytes (the system's code page named) and
// its UTF-8 bytes, none when they are the same.
struct Typed {
    const char* what;
    std::string codePage;
    const char* utf8;
};
const Typed kPasswords[] = {
    {"ASCII", "Sesam 1", nullptr},
    {"Latin-1 on 1252", "p\xE4ssw\xF6rd", "p\xC3\xA4ssw\xC3\xB6rd"},
    // Code page 1252 has no Cyrillic letter: every one of them comes out as '?'.
    {"Cyrillic on 1252", "??????", "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"},
    {"CJK on 932", "\x83\x70\x83\x58\x83\x8F\x81\x5B\x83\x68",
     "\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF\xE3\x83\xBC\xE3\x83\x89"},
};

const char kIncorrect[] = "Incorrect password specified";

TEST_F(PasswordEncodings, EachMemberTakesTheFormItsArchiverWrote) {
    const std::string text = testzip::Noise(3000, 5);
    enum Made { AES_UTF8, AES_CODE_PAGE, TRADITIONAL_CODE_PAGE, TRADITIONAL_UTF8 };
    struct Case {
        Made made;
        bool unpacks;                       // for a non-ASCII password; an ASCII one always does
    };
    const Case cases[] = {
        {AES_UTF8, true},                   // bsdtar, 7-Zip, WinZip today
        {AES_CODE_PAGE, true},              // older Windows archivers
        {TRADITIONAL_CODE_PAGE, true},      // what Windows archivers write for traditional
        {TRADITIONAL_UTF8, false},          // the code page's bytes only, as peers read it
    };
    for (const Typed& p : kPasswords) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.what) + " made " + std::to_string(c.made));
            SetUp();
            std::string utf8 = p.utf8 != nullptr ? p.utf8 : p.codePage;
            bool aes = c.made == AES_UTF8 || c.made == AES_CODE_PAGE;
            const std::string& bytes = c.made == AES_UTF8 || c.made == TRADITIONAL_UTF8 ? utf8 : p.codePage;
            testzip::Member m = aes ? testaes::AesMember("x.bin", text, bytes, 3, 8)
                                    : testcrypt::EncryptedMember("x.bin", text, bytes, 8);
            UsePassword(p.codePage.c_str(), p.utf8);
            bool unpacks = c.unpacks || p.utf8 == nullptr;
            EXPECT_EQ(Run(testzip::Builder().Add(m).Build()), unpacks ? 0 : ABORT_FATAL);
            if (unpacks) {
                EXPECT_TRUE(testimage::BoxTexts().empty()) << testimage::BoxTexts().at(0);
                EXPECT_EQ(host::ReadFile("D:\\OUT\\x.bin"), text);
            } else {
                EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{kIncorrect});
                EXPECT_FALSE(host::Exists("D:\\OUT\\x.bin"));
            }
            EXPECT_EQ(host::Crypto().keysAlive, 0u);
        }
    }
}

// The UTF-8 bytes are tried first. Under this salt both forms of the Latin-1 password give
// the verifier 96 15 (a chance of 1 in 65,536, found by a search over the salts 1, 2, 3...): a
// member made with the UTF-8 bytes unpacks, where the code page's keys would have passed the
// verifier and failed the authentication code.
TEST_F(PasswordEncodings, TheUtf8FormIsTriedFirst) {
    const Typed& p = kPasswords[1];
    const std::string salt("\x61\xD2\0\0\0\0\0\0", 8);  // 53,857, 8 bytes little-endian
    ASSERT_EQ(testaes::Pbkdf2(p.utf8, salt, 34).substr(32), testaes::Pbkdf2(p.codePage, salt, 34).substr(32));
    const std::string text = "caf\xC3\xA9";
    UsePassword(p.codePage.c_str(), p.utf8);
    EXPECT_EQ(Run(testzip::Builder().Add(testaes::AesMember("x.txt", text, p.utf8, 1, 0, 2, 1, "", salt)).Build()), 0);
    EXPECT_TRUE(testimage::BoxTexts().empty()) << testimage::BoxTexts().at(0);
    EXPECT_EQ(host::ReadFile("D:\\OUT\\x.txt"), text);
}

// Every member of a run tries afresh: members made with either form unpack in one run, and
// a wrong password in both forms is refused.
TEST_F(PasswordEncodings, EachMemberTriesBothFormsAndAWrongPasswordFitsNeither) {
    const Typed& p = kPasswords[3];
    UsePassword(p.codePage.c_str(), p.utf8);
    EXPECT_EQ(Run(testzip::Builder()
                      .Add(testaes::AesMember("a.txt", "first", p.utf8, 3, 0))
                      .Add(testaes::AesMember("b.txt", "second", p.codePage, 2, 0))
                      .Add(testaes::AesMember("c.txt", "third", p.utf8, 1, 0))
                      .Build()),
              0);
    EXPECT_EQ(host::ReadFile("D:\\OUT\\a.txt"), "first");
    EXPECT_EQ(host::ReadFile("D:\\OUT\\b.txt"), "second");
    EXPECT_EQ(host::ReadFile("D:\\OUT\\c.txt"), "third");

    SetUp();
    UsePassword(kPasswords[1].codePage.c_str(), kPasswords[1].utf8);
    EXPECT_EQ(Run(testzip::Builder().Add(testaes::AesMember("a.txt", "first", p.utf8, 3, 0)).Build()), ABORT_FATAL);
    EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{kIncorrect});
    EXPECT_FALSE(host::Exists("D:\\OUT\\a.txt"));
}

}  // namespace
