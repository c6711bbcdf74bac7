// Guards member names stored in UTF-8 (general-purpose bit 11) on Windows 95 and 98, which have
// no wide file calls: they come out in the ANSI code page (1252 on the host machine); a name the
// code page cannot hold is refused with a box that names it, the member is passed over and the
// others still come out; names without bit 11 are used as stored. (Windows NT writes them as
// they stand: unicode_names_test.cpp.) Also the host's conversion calls that this rests on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_image.h"
#include "test_zip.h"

namespace {

const std::string kTarget = "D:\\OUT";
constexpr uint16_t kUtf8 = 0x0800;
constexpr uint32_t kWindows98 = 0x80000A04;  // GetVersion: not NT, 4.10
const char kSkipped[] = " cannot be written in this system's code page;\nthe member is skipped.";

class Utf8Names : public ::testing::Test {
  protected:
    void SetUp() override {
        host::Reset();
        testimage::ResetEngine();
        host::MapDrive('D', host::Root() + "/D");
        host::SetVersion(kWindows98);
    }
    int Run(const std::string& zip) {
        testimage::Install(testimage::Build(zip, testimage::Options()));
        EXPECT_TRUE(testimage::LoadInstalledImage());
        std::strcpy(DefaultFolder, kTarget.c_str());
        return RunExtraction();
    }
    static testzip::Member Named(const std::string& name, uint16_t flags, const std::string& data = "data") {
        testzip::Member m;
        m.name = name;
        m.flags = flags;
        m.data = data;
        return m;
    }
};

}  // namespace

// Names that code page 1252 holds come out in it; without bit 11 the stored bytes stay.
TEST_F(Utf8Names, NamesComeOutInTheAnsiCodePage) {
    struct Case {
        std::string stored;
        uint16_t flags;
        std::string path;                   // the output path, in code page 1252
    };
    const std::vector<Case> cases = {
        {"\xC3\x9C" "bersicht.txt", kUtf8, "D:\\OUT\\\xDC" "bersicht.txt"},          // Ü
        {"caf\xC3\xA9/\xE2\x82\xAC.txt", kUtf8, "D:\\OUT\\caf\xE9\\\x80.txt"},        // é, the euro sign
        {"plain/name.txt", kUtf8, "D:\\OUT\\plain\\name.txt"},
        {"\xC3\x9C" "bersicht.txt", 0, "D:\\OUT\\\xC3\x9C" "bersicht.txt"},          // as stored
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(Run(testzip::Builder().Add(Named(c.stored, c.flags, "content")).Build()), 0) << c.path;
        EXPECT_EQ(host::ReadFile(c.path), "content") << c.path;
        EXPECT_TRUE(host::MessageBoxes().empty()) << c.path;
    }
    SetUp();
    EXPECT_EQ(Run(testzip::Builder().Add(Named("\xC3\x84rger/", kUtf8, "")).Build()), 0);
    EXPECT_TRUE(host::IsFolder("D:\\OUT\\\xC4rger"));
}

// A name the code page cannot hold, or that is not UTF-8, is refused in a warning box that
// names it; the member is passed over (its descriptor too) and the walk goes on.
TEST_F(Utf8Names, UnwritableNamesAreSkippedAndTheRestComesOut) {
    struct Case {
        std::string stored;
        std::string shown;                  // the name as the box gives it
    };
    const std::vector<Case> cases = {
        {"\xE8\xAA\xAC\xE6\x98\x8E.txt", "??.txt"},                                // 説明.txt
        {"\xF0\x9F\x98\x80.txt", "?.txt"},                                          // a character beyond U+FFFF
        // Full-width full stops and solidus: never a way out of the target folder.
        {"\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\x8F" "evil.txt", "???evil.txt"},
        {"bad\xC3(.txt", "bad\xC3(.txt"},                                           // not UTF-8: as stored
    };
    for (const Case& c : cases) {
        SetUp();
        testzip::Member refused = Named(c.stored, kUtf8 | 0x0008, std::string(5000, 'z'));
        refused.method = 8;
        const std::string zip = testzip::Builder()
                                    .Stored("before.txt", "1")
                                    .Add(refused)
                                    .Add(Named("after\xC3\xA9.txt", kUtf8, "2"))
                                    .Build();
        EXPECT_EQ(Run(zip), 0) << c.shown;
        ASSERT_EQ(host::MessageBoxes().size(), 1u) << c.shown;
        EXPECT_EQ(host::MessageBoxes()[0].text, "The name of " + c.shown + kSkipped);
        EXPECT_EQ(host::MessageBoxes()[0].flags, unsigned(MB_OK | MB_ICONEXCLAMATION));
        EXPECT_EQ(host::ReadFile("D:\\OUT\\before.txt"), "1");
        EXPECT_EQ(host::ReadFile("D:\\OUT\\after\xE9.txt"), "2");
        EXPECT_FALSE(host::Exists("D:\\evil.txt"));
        EXPECT_FALSE(host::Exists("D:\\OUT\\???evil.txt"));
    }
}

// The host's conversion calls, as the Win32 ones answer.
TEST(HostCodePages, Conversions) {
    host::Reset();
    uint16_t wide[16];
    char text[16];
    bool defaulted = true;
    // UTF-8 to UTF-16, the terminator counted with length -1; a surrogate pair beyond U+FFFF.
    EXPECT_EQ(OsMultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3\x9C\xF0\x9F\x98\x80", -1, wide, 16), 4);
    EXPECT_EQ(wide[0], 0xDC);
    EXPECT_EQ(wide[1], 0xD83D);
    EXPECT_EQ(wide[2], 0xDE00);
    EXPECT_EQ(wide[3], 0);
    // Malformed UTF-8 (a stray continuation, an overlong form, a surrogate) fails.
    for (const char* bad : {"\x80", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82"})
        EXPECT_EQ(OsMultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bad, -1, wide, 16), 0) << bad;
    EXPECT_EQ(OsMultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "abc", -1, wide, 2), 0) << "no room";
    // UTF-16 to code page 1252: the euro sign is 0x80; a CJK character becomes the default.
    const uint16_t euro[] = {0x20AC, 'x', 0};
    EXPECT_EQ(OsWideCharToMultiByte(CP_ACP, 0, euro, -1, text, 16, &defaulted), 3);
    EXPECT_STREQ(text, "\x80x");
    EXPECT_FALSE(defaulted);
    const uint16_t cjk[] = {0x8AAC, 0};
    EXPECT_EQ(OsWideCharToMultiByte(CP_ACP, 0, cjk, -1, text, 16, &defaulted), 2);
    EXPECT_STREQ(text, "?");
    EXPECT_TRUE(defaulted);
    // And back: every byte of code page 1252 has its character.
    EXPECT_EQ(OsMultiByteToWideChar(CP_ACP, 0, "\x80\x9F\xFF", 3, wide, 16), 3);
    EXPECT_EQ(wide[0], 0x20AC);
    EXPECT_EQ(wide[1], 0x0178);
    EXPECT_EQ(wide[2], 0x00FF);
}
