// Guards member names on the double-byte code pages of East Asian Windows (932 Japanese, 936
// Simplified Chinese, 950 Traditional Chinese), where the second byte of a character may be
// 0x5C, the byte of '\': such names come out exactly (folders and files named with the whole
// character, never split after its first byte), whether stored in UTF-8 or in the code page,
// and the checks that keep members inside the target folder still refuse what leads out. Also
// the host's part that this rests on: its conversions to and from these code pages, and its
// file system, which splits and compares paths by characters as Windows does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "extract/output_paths.h"
#include "test_image.h"
#include "test_zip.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kUtf8 = 0x0800;

// Characters whose second byte is 0x5C, as their code page stores them.
const std::string kHyo = "\x95\x5C";        // 表 on 932
const std::string kYo = "\x97\x5C";         // 予 on 932
const std::string kJu = "\x8F\x5C";         // 十 on 932
const std::string kKo = "\x8D\x5C";         // 構 on 932
const std::string kNo = "\x94\x5C";         // 能 on 932
const std::string kSo = "\x83\x5C";         // ソ on 932
const std::string kJo = "\x81\x5C";         // 乗 on 936
const std::string kSen = "\x9C\x5C";        // 淺 on 936
const std::string kKou = "\xA5\x5C";        // 功 on 950
const std::string kKyo = "\xB3\x5C";        // 許 on 950

// Every file and folder under D:\OUT on the host, by its path relative to it with '/' between
// the parts: the names exactly as the system holds them.
std::vector<std::string> Tree() {
    std::vector<std::string> paths;
    const fs::path out = host::Root() + "/D/OUT";
    if (!fs::exists(out)) return paths;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        paths.push_back(fs::relative(entry.path(), out).generic_string() + (entry.is_directory() ? "/" : ""));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string HostFile(const std::string& relative) {
    return host::ReadFile("D:\\OUT\\" + relative);
}

class DbcsNames : public ::testing::Test {
  protected:
    void SetUp() override {
        host::Reset();
        testimage::ResetEngine();
        host::MapDrive('D', host::Root() + "/D");
        // Names in UTF-8 reach the code page on Windows 95 and 98; Windows NT writes them as
        // they stand (unicode_names_test.cpp).
        host::SetVersion(0x80000A04);
    }
    int Run(unsigned codePage, const std::string& zip) {
        host::SetCodePage(codePage);
        testimage::Install(testimage::Build(zip, testimage::Options()));
        EXPECT_TRUE(testimage::LoadInstalledImage());
        std::strcpy(DefaultFolder, "D:\\OUT");
        return RunExtraction();
    }
    static testzip::Member Named(const std::string& name, uint16_t flags, const std::string& data) {
        testzip::Member m;
        m.name = name;
        m.flags = flags;
        m.data = data;
        return m;
    }
    std::string LastBox() {
        return host::MessageBoxes().empty() ? std::string() : host::MessageBoxes().back().text;
    }
};

}  // namespace

// Each archive is extracted on its code page and must give exactly the tree listed: a folder
// or file named with half a character, or a member taken for a folder because its name's last
// byte is 0x5C, shows as a path that is not there.
TEST_F(DbcsNames, NamesWithASecondByteOfBackslashComeOutExactly) {
    struct Member {
        std::string name;
        uint16_t flags;                     // kUtf8, or 0: the name as the code page stores it
    };
    struct Case {
        unsigned codePage;
        std::vector<Member> members;        // each member's data is its own name
        std::vector<std::string> tree;      // what D:\OUT then holds
    };
    const std::vector<Case> cases = {
        // A file whose name ends in the character, and one inside a folder named with one.
        {932, {{"表.txt", kUtf8}, {"予/十.txt", kUtf8}},
         {kHyo + ".txt", kYo + "/", kYo + "/" + kJu + ".txt"}},
        // Stored on the code page, with a real '\' and '/' right after such a character.
        {932, {{kKo + "\\" + kNo + "/" + kSo, 0}},
         {kKo + "/", kKo + "/" + kNo + "/", kKo + "/" + kNo + "/" + kSo}},
        // A file whose whole name is one such character is a file, not a folder entry; a
        // folder entry whose last character is one makes that folder.
        {932, {{kNo, 0}, {"表/", kUtf8}, {kSo + "/", 0}},
         {kNo, kHyo + "/", kSo + "/"}},
        // Members of one folder after each other, the folder named with such characters.
        {932, {{"表予/a", kUtf8}, {"表予/十/b", kUtf8}, {"表予/十/c", kUtf8}, {"表/d", kUtf8}},
         {kHyo + "/", kHyo + "/d", kHyo + kYo + "/", kHyo + kYo + "/" + kJu + "/", kHyo + kYo + "/" + kJu + "/b",
          kHyo + kYo + "/" + kJu + "/c", kHyo + kYo + "/a"}},
        {936, {{"乗/淺.txt", kUtf8}, {kSen + "\\" + kJo, 0}},
         {kJo + "/", kJo + "/" + kSen + ".txt", kSen + "/", kSen + "/" + kJo}},
        {950, {{"功/許.txt", kUtf8}, {kKyo + "/" + kKou + "/", 0}},
         {kKou + "/", kKou + "/" + kKyo + ".txt", kKyo + "/", kKyo + "/" + kKou + "/"}},
    };
    for (const Case& c : cases) {
        SetUp();
        testzip::Builder builder;
        for (const Member& m : c.members) builder.Add(Named(m.name, m.flags, m.name));
        const std::string trace = std::to_string(c.codePage) + " " + c.members[0].name;
        EXPECT_EQ(Run(c.codePage, builder.Build()), 0) << trace << ": " << LastBox();
        EXPECT_TRUE(host::MessageBoxes().empty()) << trace << ": " << LastBox();
        std::vector<std::string> expected = c.tree;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Tree(), expected) << trace;
        for (const Member& m : c.members) {
            if (m.flags == 0 && m.name.back() != '/' && m.name.back() != '\\') EXPECT_EQ(HostFile(m.name), m.name) << trace;
        }
    }
}

// On a double-byte code page the checks that keep members inside the target folder see the
// same separators, dots and colons as the system: a real separator after such a character
// still separates, and what leads out is refused before anything of it is written.
TEST_F(DbcsNames, NamesLeadingOutsideTheTargetAreStillRefused) {
    const std::string outside = " would be written outside the target folder; unzip operation cancelled.";
    struct Case {
        std::string name;
        uint16_t flags;
        std::string shown;                  // the name as the box gives it (on 932)
    };
    const std::vector<Case> cases = {
        {"表/../../evil.txt", kUtf8, kHyo + "/../../evil.txt"},
        {kHyo + "\\..\\..\\evil.txt", 0, kHyo + "\\..\\..\\evil.txt"},
        {kHyo + "\\.." + "\\" + kYo + "\\..\\..\\evil.txt", 0, kHyo + "\\..\\" + kYo + "\\..\\..\\evil.txt"},
        {"表:stream", kUtf8, kHyo + ":stream"},          // an alternate stream of the file 表
        {kSo + ":evil.txt", 0, kSo + ":evil.txt"},
        {"\\\\" + kHyo + "\\share\\evil.txt", 0, "\\\\" + kHyo + "\\share\\evil.txt"},
    };
    for (const Case& c : cases) {
        SetUp();
        const std::string zip = testzip::Builder().Stored("first.txt", "1").Add(Named(c.name, c.flags, "evil")).Build();
        EXPECT_EQ(Run(932, zip), ABORT_FATAL) << c.shown;
        EXPECT_EQ(LastBox(), "Member " + c.shown + outside);
        EXPECT_EQ(HostFile("first.txt"), "1") << "members before it stay";
        EXPECT_EQ(Tree(), std::vector<std::string>{"first.txt"}) << c.shown;
        EXPECT_FALSE(host::Exists("D:\\evil.txt"));
    }
}

// Names the system cannot hold as they stand are passed over with a box that names them, and
// the others still come out: a device name after such a character, a look-alike that the code
// page maps onto '\' (the yen sign, 0x5C on 932), and names stored on the code page whose
// lead byte has no second byte it pairs with (before '/', or at the end), which the system may
// read as other characters than the checks saw.
TEST_F(DbcsNames, NamesTheSystemCannotHoldArePassedOver) {
    const std::string device = " is the name of a Windows device, not of a file;\nthe member is skipped.";
    const std::string codePage = " cannot be written in this system's code page;\nthe member is skipped.";
    struct Case {
        std::string name;
        uint16_t flags;
        std::string box;                    // the box's text
    };
    const std::vector<Case> cases = {
        {"表/nul.txt", kUtf8, kHyo + "/nul.txt" + device},
        {"予/COM1", kUtf8, kYo + "/COM1" + device},
        {kSo + "\\aux.c", 0, kSo + "\\aux.c" + device},
        {"\xC2\xA5..\xC2\xA5" "evil.txt", kUtf8, "The name of \\..\\evil.txt" + codePage},   // ¥..¥evil.txt
        {"\x81/../evil.txt", 0, "The name of \x81/../evil.txt" + codePage},
        {"a/b\x95", 0, "The name of a/b\x95" + codePage},
    };
    for (const Case& c : cases) {
        SetUp();
        const std::string zip = testzip::Builder()
                                    .Stored("before.txt", "1")
                                    .Add(Named(c.name, c.flags, "skipped"))
                                    .Add(Named("表.txt", kUtf8, "2"))
                                    .Build();
        EXPECT_EQ(Run(932, zip), 0) << c.box;
        ASSERT_EQ(host::MessageBoxes().size(), 1u) << c.box;
        EXPECT_EQ(LastBox(), c.box);
        EXPECT_EQ(HostFile("before.txt"), "1");
        EXPECT_EQ(HostFile(kHyo + ".txt"), "2");
        EXPECT_TRUE(MemberSkipped);
        std::vector<std::string> tree = Tree();
        tree.erase(std::remove_if(tree.begin(), tree.end(), [](const std::string& p) { return p.back() == '/'; }),
                   tree.end());
        EXPECT_EQ(tree, (std::vector<std::string>{"before.txt", kHyo + ".txt"})) << c.box;
        EXPECT_FALSE(host::Exists("D:\\evil.txt"));
    }
}

// The path utilities step by characters: on 932 the 0x5C of 表 ends no part of a path; on
// 1252 the same bytes are a character and a backslash.
TEST_F(DbcsNames, PathUtilitiesStepByCharacters) {
    struct Case {
        unsigned codePage;
        std::string path;
        std::string fileName;               // FileNamePart
        bool endsWithSeparator;
    };
    const std::vector<Case> cases = {
        {932, "D:\\OUT\\" + kHyo, kHyo, false},
        {932, "D:\\" + kHyo + "\\" + kYo, kYo, false},
        {932, "D:\\" + kHyo + "\\", "", true},
        {932, kNo, kNo, false},
        {932, "\\" + kNo, "\\" + kNo, false},   // a separator first does not count
        {936, "x/" + kJo + "." + kSen, kJo + "." + kSen, false},
        {950, kKou + "/", "", true},
        {1252, "D:\\OUT\\" + kHyo, "", true},
        {1252, "D:\\OUT\\x", "x", false},
    };
    for (const Case& c : cases) {
        host::SetCodePage(c.codePage);
        EXPECT_EQ(FileNamePart(c.path.c_str()), c.fileName) << c.codePage << " " << c.path;
        EXPECT_EQ(EndsWithSeparator(c.path.c_str()), c.endsWithSeparator) << c.codePage << " " << c.path;
        char joined[64];
        std::strcpy(joined, c.path.c_str());
        AddTrailingSlash(joined);
        EXPECT_EQ(joined, c.endsWithSeparator ? c.path : c.path + "\\") << c.codePage << " " << c.path;
    }
}

// The host's conversions between UTF-16 and the double-byte code pages, as the Win32 calls
// answer: a lead byte takes the byte after it, whatever it is; bytes the code page has no
// character for fail with MB_ERR_INVALID_CHARS and give its default character without.
TEST(HostDoubleByte, Conversions) {
    host::Reset();
    host::SetCodePage(932);
    uint16_t wide[16];
    EXPECT_EQ(OsMultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ("a" + kHyo + kSo + "\xB1").c_str(), -1, wide, 16), 5);
    EXPECT_EQ(wide[0], 'a');
    EXPECT_EQ(wide[1], 0x8868);             // 表
    EXPECT_EQ(wide[2], 0x30BD);             // ソ
    EXPECT_EQ(wide[3], 0xFF71);             // half-width ｱ, one byte
    EXPECT_EQ(wide[4], 0);
    for (const char* broken : {"\x81/", "ab\x95", "\x85\x40"})  // no pair, cut short, unassigned
        EXPECT_EQ(OsMultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, broken, -1, wide, 16), 0) << broken;
    EXPECT_EQ(OsMultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ("x" + kYo).c_str(), -1, nullptr, 0), 3) << "size only";
    EXPECT_EQ(OsMultiByteToWideChar(CP_ACP, 0, "\x81/", -1, wide, 16), 2);
    EXPECT_EQ(wide[0], 0x30FB);             // the default character stands for the pair

    struct Out {
        unsigned codePage;
        std::vector<uint16_t> wide;
        std::string bytes;
        bool defaulted;
    };
    const std::vector<Out> outs = {
        {932, {0x8868, 0x4E88, '.', 't'}, kHyo + kYo + ".t", false},   // 表予.t
        {932, {0x00A5}, "\\", false},       // the yen sign onto 0x5C, as the system's best fit
        {932, {0xD83D, 0xDE00}, "?", true}, // beyond U+FFFF
        {932, {0x4EEC}, "?", true},         // 们 is not on 932
        {932, {0x4E57}, "\x8F\xE6", false},  // 乗 is on 932 too, without a 0x5C
        {936, {0x4E57, 0x6DFA}, kJo + kSen, false},  // 乗淺
        {950, {0x529F, 0x8A31}, kKou + kKyo, false}, // 功許
        {1252, {0x8868}, "?", true},
    };
    for (const Out& o : outs) {
        host::SetCodePage(o.codePage);
        char text[16];
        bool defaulted = !o.defaulted;
        const int length = static_cast<int>(o.wide.size());
        ASSERT_EQ(OsWideCharToMultiByte(CP_ACP, 0, o.wide.data(), length, text, 16, &defaulted),
                  static_cast<int>(o.bytes.size())) << o.codePage << " " << o.bytes;
        EXPECT_EQ(std::string(text, o.bytes.size()), o.bytes) << o.codePage;
        EXPECT_EQ(defaulted, o.defaulted) << o.codePage << " " << o.bytes;
    }
}

// The host's file system splits paths by characters and compares names without regard to the
// case of their single-byte letters only, as Windows does: a 0x5C second byte is part of its
// name, and a second byte 'a'..'z' is no letter.
TEST(HostDoubleByte, FilesAreNamedByCharacters) {
    host::Reset();
    host::MapDrive('D', host::Root() + "/D");
    host::SetCodePage(932);
    host::WriteFile("D:\\" + kHyo + "\\" + kYo, "x");
    EXPECT_TRUE(fs::is_regular_file(host::Root() + "/D/" + kHyo + "/" + kYo));
    OsFindData found;
    ASSERT_TRUE(OsFindFirstFile(("D:\\" + kHyo).c_str(), &found)) << "a name ending in 0x5C is no folder path";
    EXPECT_EQ(found.fileName, kHyo);
    EXPECT_EQ(found.attributes, 0x10u);
    EXPECT_FALSE(OsFindFirstFile(("D:\\" + kHyo + "\\").c_str(), &found)) << "with a real separator it is";
    EXPECT_TRUE(OsCreateDirectory("D:\\\x83\x41"));     // ア
    EXPECT_TRUE(OsCreateDirectory("D:\\\x83\x61")) << "ヂ is another name, not ア in lower case";
    EXPECT_TRUE(OsCreateDirectory("D:\\Ab"));
    EXPECT_FALSE(OsCreateDirectory("D:\\aB"));
}
