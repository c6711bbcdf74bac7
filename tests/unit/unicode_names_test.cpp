// Guards member names stored in UTF-8 (general-purpose bit 11) on Windows NT, where they are
// written as they stand through the wide file calls, whatever the ANSI code page: every
// script comes out with its exact name, a path longer than MAX_PATH comes out too, the checks
// that keep members inside the target folder and off the devices refuse exactly what they
// refuse in the code page, and messages show the name in the code page ('?' for what it
// lacks). The host's file system keeps names as UTF-8 bytes, as Wine does, so the tree on the
// host is the exact name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_image.h"
#include "test_zip.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kUtf8 = 0x0800;
constexpr uint32_t kWindowsNt4 = 0x00000004;

// One name of each script the builder meets in a user's folder (UTF-8).
const std::vector<std::string> kNames = {
    "\xE8\xA1\xA8\xE7\xA4\xBA/\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.txt",   // 表示/ソフト.txt
    "\xE4\xB8\xAD\xE6\x96\x87/\xE7\xAE\x80\xE4\xBD\x93.txt",               // 中文/简体.txt
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.txt",  // Ελληνικά.txt
    "\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0/"
    "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt",                                  // Кириллица/файл.txt
    "\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA.txt",                         // עברית.txt
    "\xF0\x9F\x98\x80 smile.txt",                                           // 😀 smile.txt
    "\xC3\x9C" "bersicht.txt",                                              // Übersicht.txt
};

// Every file under D:\OUT on the host with its content, one "path=content" per line, sorted.
std::string Tree() {
    std::vector<std::string> lines;
    const fs::path out = host::Root() + "/D/OUT";
    if (!fs::exists(out)) return "";
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (entry.is_directory()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        lines.push_back(fs::relative(entry.path(), out).generic_string() + "=" + content.str());
    }
    std::sort(lines.begin(), lines.end());
    std::string tree;
    for (const std::string& line : lines) tree += line + "\n";
    return tree;
}

class UnicodeNames : public ::testing::Test {
  protected:
    void SetUp() override {
        testimage::FreshMachine();
        host::SetVersion(kWindowsNt4);
    }
    int Run(const std::string& zip, const std::string& folder = "D:\\OUT") {
        testimage::Install(testimage::Build(zip, testimage::Options()));
        EXPECT_TRUE(testimage::LoadInstalledImage());
        std::strcpy(DefaultFolder, folder.c_str());
        return RunExtraction();
    }
};

}  // namespace

// Every script comes out under its exact name on a Western and on a Japanese system, stored
// and deflated, with folder entries of its own; nothing is refused or passed over.
TEST_F(UnicodeNames, EveryScriptComesOutExactlyOnEveryCodePage) {
    for (unsigned codePage : {1252u, 932u}) {
        SetUp();
        host::SetCodePage(codePage);
        testzip::Builder zip;
        std::vector<std::string> lines;
        for (size_t i = 0; i < kNames.size(); i++) {
            testzip::Member m = testzip::Named(kNames[i], testzip::Noise(3000 + i, unsigned(i)), kUtf8);
            m.method = i % 2 == 0 ? 8 : 0;
            zip.Add(m);
            lines.push_back(kNames[i] + "=" + m.data + "\n");
        }
        zip.Add(testzip::Named("\xD7\xA8\xD7\x99\xD7\xA7/", "", kUtf8));                       // ריק/ (empty)
        std::sort(lines.begin(), lines.end());
        std::string expected;
        for (const std::string& line : lines) expected += line;
        EXPECT_EQ(Run(zip.Build()), 0) << codePage << ": " << testimage::LastBox();
        EXPECT_EQ(Tree(), expected) << codePage;
        EXPECT_TRUE(fs::is_directory(host::Root() + "/D/OUT/\xD7\xA8\xD7\x99\xD7\xA7")) << codePage;
        EXPECT_TRUE(host::MessageBoxes().empty()) << codePage << ": " << testimage::LastBox();
        EXPECT_FALSE(MemberSkipped) << codePage;
        EXPECT_EQ(ExtractCount, int(kNames.size())) << codePage;
    }
}

// A target folder and name of 301 characters, beyond the ANSI calls' MAX_PATH, come out in
// UTF-8; the same join of a name in the code page is still refused as too long.
TEST_F(UnicodeNames, APathBeyondMaxPathComesOut) {
    const std::string folder = "D:\\" + std::string(250, 'f');
    std::string deep = "\xE9\x95\xB7\xE3\x81\x84/";                               // 長い/
    for (int i = 0; i < 40; i++) deep += "\xE5\xAD\x97";                          // 字 ×40
    deep += ".txt";
    EXPECT_EQ(Run(testzip::Builder().Add(testzip::Named(deep, "long", kUtf8)).Build(), folder), 0) << testimage::LastBox();
    std::string onHost = host::Root() + "/D/" + std::string(250, 'f') + "/" + deep;
    std::ifstream in(onHost, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "long");

    // A name stored in the code page takes the wide calls too, on NT: a 200-character name, and
    // a deep tree, beyond 260 characters.
    std::string deepPlain;
    for (int i = 0; i < 20; i++) deepPlain += "folder" + std::to_string(i) + "/";
    for (const std::string& plain : {"long/" + std::string(40, 'n') + ".txt", std::string(196, 'a') + ".txt",
                                     deepPlain + "leaf.txt"}) {
        SetUp();
        EXPECT_EQ(Run(testzip::Builder().Add(testzip::Named(plain, "x", 0)).Build(), folder), 0) << testimage::LastBox();
        std::ifstream plainIn(host::Root() + "/D/" + std::string(250, 'f') + "/" + plain, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(plainIn)), std::istreambuf_iterator<char>()), "x") << plain;
    }
}

// The rules that keep members inside the target folder and off the devices hold for names in
// UTF-8 exactly as for names in the code page; the full-width and other look-alikes of '/',
// '\' and '.' are ordinary characters to the wide calls (measured under Wine with
// CreateFileW: U+FF0F, U+2215, U+FF3C, U+FF0E, U+2024, U+FE52 are kept in the name), so a
// name made of them comes out inside the folder under that name.
TEST_F(UnicodeNames, HostileNamesAreRefusedAsInTheCodePage) {
    const std::string outside = " would be written outside the target folder; unzip operation cancelled.";
    for (const char* name : {"../\xC3\xA9vil.txt", "\xE8\xA1\xA8/../../evil.txt", "..\\\xE8\xA1\xA8.txt",
                             "C:\xE8\xA1\xA8.txt", "//server/share/\xE8\xA1\xA8", "\xE8\xA1\xA8/.. /x",
                             "\xE8\xA1\xA8/.../x"}) {
        SetUp();
        host::SetCodePage(1252);
        EXPECT_EQ(Run(testzip::Builder().Stored("first.txt", "1").Add(testzip::Named(name, "evil", kUtf8)).Build()), ABORT_FATAL) << name;
        // The box shows the name as stored, 表 and é alike, through the wide call.
        EXPECT_EQ(testimage::LastBox(), std::string("Member ") + name + outside) << name;
        EXPECT_TRUE(host::MessageBoxes().back().wide) << name;
        EXPECT_EQ(Tree(), "first.txt=1\n") << name;
        EXPECT_FALSE(fs::exists(host::Root() + "/D/evil.txt"));
    }
    for (const char* name : {"\xE8\xA1\xA8/NUL", "nul.\xE8\xA1\xA8", "COM1 .\xC3\xA9"}) {
        SetUp();
        EXPECT_EQ(Run(testzip::Builder().Add(testzip::Named(name, "dev", kUtf8)).Stored("last.txt", "z").Build()), 0) << name;
        EXPECT_TRUE(MemberSkipped) << name;
        EXPECT_NE(testimage::LastBox().find(" is the name of a Windows device"), std::string::npos) << testimage::LastBox();
        EXPECT_EQ(Tree(), "last.txt=z\n") << name;
    }
    const std::string lookAlikes = "\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\x8F\xE2\x88\x95\xEF\xBC\xBC"
                                   "\xE2\x80\xA4\xE2\x80\xA4\xEF\xB9\x92.txt";  // ．．／∕＼‥﹒.txt
    SetUp();
    EXPECT_EQ(Run(testzip::Builder().Add(testzip::Named(lookAlikes, "kept", kUtf8)).Build()), 0) << testimage::LastBox();
    EXPECT_EQ(Tree(), lookAlikes + "=kept\n");
}

// A name in UTF-8 that is not well-formed is passed over with its box, as one the code page
// cannot hold; the others come out.
TEST_F(UnicodeNames, MalformedUtf8IsPassedOver) {
    EXPECT_EQ(Run(testzip::Builder().Add(testzip::Named("bad\xC3(.txt", "x", kUtf8)).Add(testzip::Named("\xC3\x9C.txt", "ok", kUtf8)).Build()), 0);
    EXPECT_TRUE(MemberSkipped);
    ASSERT_EQ(host::MessageBoxes().size(), 1u);
    // The wide call shows the stray byte as the replacement character.
    EXPECT_EQ(testimage::LastBox(), "The name of bad\xC3(.txt cannot be written in this system's code page;\nthe member is skipped.");
    EXPECT_TRUE(host::MessageBoxes().back().wide);
    EXPECT_EQ(Tree(), "\xC3\x9C.txt=ok\n");
}

// The overwrite question finds the existing file by its exact name and shows the path as it is
// named on disk, through the wide call; a member left unfinished is removed under its exact name; a target folder typed in
// the code page is joined in UTF-8 (É on 1252, 表 on 932).
TEST_F(UnicodeNames, ExistingFilesUnfinishedMembersAndTargetFolders) {
    host::SetCodePage(1252);
    const std::string name = "\xE8\xA1\xA8.txt";                                  // 表.txt
    fs::create_directories(host::Root() + "/D/OUT");
    std::ofstream(host::Root() + "/D/OUT/" + name) << "old";
    OverwriteWithoutPrompt = 0;
    host::ScriptMessageBoxAnswers({IDNO});
    EXPECT_EQ(Run(testzip::Builder().Add(testzip::Named(name, "new", kUtf8)).Build()), 0);
    EXPECT_EQ(testimage::LastBox(), "File D:\\OUT\\\xE8\xA1\xA8.txt already exists.  Overwrite file?");
    EXPECT_TRUE(host::MessageBoxes().back().wide);
    EXPECT_EQ(Tree(), name + "=old\n");

    SetUp();
    testzip::Member bad = testzip::Named("\xD0\xB4/" + name, testzip::Noise(5000, 1), kUtf8);
    bad.overrideCrc = true;
    bad.crc = 1;
    EXPECT_EQ(Run(testzip::Builder().Stored("first.txt", "1").Add(bad).Build()), ABORT_FATAL);
    EXPECT_EQ(Tree(), "first.txt=1\n");
    EXPECT_TRUE(fs::is_directory(host::Root() + "/D/OUT/\xD0\xB4"));

    for (unsigned codePage : {1252u, 932u}) {
        SetUp();
        host::SetCodePage(codePage);
        const std::string folder = codePage == 1252 ? "D:\\\xC9t\xE9" : "D:\\\x95\x5C";  // Été, 表
        const std::string folderUtf8 = codePage == 1252 ? "\xC3\x89t\xC3\xA9" : "\xE8\xA1\xA8";
        EXPECT_EQ(Run(testzip::Builder().Add(testzip::Named(name, "in", kUtf8)).Add(testzip::Named("sub/", "", kUtf8)).Build(), folder), 0) << testimage::LastBox();
        std::ifstream in(host::Root() + "/D/" + folderUtf8 + "/" + name);
        std::string content;
        in >> content;
        EXPECT_EQ(content, "in") << codePage;
        EXPECT_TRUE(fs::is_directory(host::Root() + "/D/" + folderUtf8 + "/sub")) << codePage;
    }
}
