// Guards a target folder with characters that the ANSI code page lacks, on Windows NT: given on
// the command line, typed into the folder field or picked with the folder browser, it is read
// through the wide calls and kept in UTF-8, and every member (names stored in the code page as
// well as in UTF-8) comes out under it with its exact name. A folder that the code page holds
// stays in the code page, byte for byte, so names stored in it keep the ANSI calls; Windows 95
// and 98, without the wide calls, get what the ANSI calls give.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "extract/output_paths.h"
#include "tests/unit/ui_test_support.h"

namespace {

constexpr uint16_t kUtf8 = 0x0800;
constexpr uint32_t kWindowsNt4 = 0x00000004;
constexpr uint32_t kWindows98 = 0x80000A04;

// Ελλ 表 😀: Greek, a kanji whose second byte on code page 932 is '\', and an emoji, so that
// neither code page holds the folder.
const std::string kUnicodeFolder = "\xCE\x95\xCE\xBB\xCE\xBB \xE8\xA1\xA8 \xF0\x9F\x98\x80";

enum class Source { CommandLine, Typed, Browsed };
const char* Named(Source s) { return s == Source::CommandLine ? "command line" : s == Source::Typed ? "typed" : "browsed"; }

// One member named in the code page beyond ASCII ("café" on 1252, "表" on 932), one in plain
// ASCII with a folder entry, and one in UTF-8 (Кир/ф.txt).
struct Archive {
    std::string zip;
    std::set<std::string> tree;             // under the folder, in UTF-8
};

Archive MixedNames(unsigned codePage) {
    const bool western = codePage == 1252;
    const std::string inCodePage = western ? "caf\xE9.txt" : "\x95\x5C.txt";
    const std::string inCodePageUtf8 = western ? "caf\xC3\xA9.txt" : "\xE8\xA1\xA8.txt";
    const std::string cyrillic = "\xD0\x9A\xD0\xB8\xD1\x80/\xD1\x84.txt";
    Archive a;
    a.zip = testzip::Builder()
                .Stored(inCodePage, "code page")
                .Stored("sub/", "")
                .Stored("sub/plain.txt", "plain")
                .Add(testzip::Named(cyrillic, "utf-8", kUtf8))
                .Build();
    a.tree = {inCodePageUtf8, "sub", "sub/plain.txt", "\xD0\x9A\xD0\xB8\xD1\x80", cyrillic};
    return a;
}

// Runs the whole program from its entry point with the folder (UTF-8) given by source; the
// Unzip button is pressed (by /auto on the command line), the dialog closed afterwards.
void RunWithFolder(Source source, const std::string& folder) {
    std::string line = "C:\\SETUP.EXE";
    if (source == Source::CommandLine) line += " /auto \"" + folder + "\"";
    host::SetCommandLineUnicode(line);
    if (source == Source::Browsed) host::ScriptBrowseUnicode(folder);
    bool pressed = false;
    host::SetIdleHandler([&](Window dialog) {
        if (source == Source::CommandLine) return false;
        if (pressed) return host::Click(dialog, IDCANCEL);
        pressed = true;
        if (source == Source::Typed) host::TypeUnicodeText(dialog, IDC_FOLDER, folder);
        if (source == Source::Browsed) host::Click(dialog, IDC_BROWSE);
        return host::Click(dialog, IDOK);
    });
    SfxEntry(nullptr);
}

std::set<std::string> TreeUnder(const std::string& folder) {
    std::set<std::string> tree;
    for (const std::string& path : testimage::TreeOfD()) {
        if (path.rfind(folder + "/", 0) == 0) tree.insert(path.substr(folder.size() + 1));
    }
    return tree;
}

// ParseCommandLine on a tail in UTF-8, under a catch point; the abort code.
int ParseUtf8Tail(std::string tail) {
    AbortPoint point;
    ArmAbortPoint(&point);
    if (setjmp(point.jump) == 0) ParseCommandLine(&tail[0], true);
    DisarmAbortPoint(&point);
    return point.code;
}

void Start(unsigned codePage, uint32_t version, const std::string& zip) {
    testimage::FreshMachine();
    host::SetCodePage(codePage);
    host::SetVersion(version);
    testimage::Install(testimage::Build(zip));
}

}  // namespace

TEST(TargetFolder, AnyCharacterFromEverySourceTakesEveryMember) {
    for (unsigned codePage : {1252u, 932u}) {
        for (Source source : {Source::CommandLine, Source::Typed, Source::Browsed}) {
            SCOPED_TRACE(std::to_string(codePage) + ", " + Named(source));
            const Archive archive = MixedNames(codePage);
            Start(codePage, kWindowsNt4, archive.zip);
            RunWithFolder(source, "D:\\" + kUnicodeFolder);
            EXPECT_TRUE(FolderInUtf8);
            EXPECT_EQ(std::string(DefaultFolder), "D:\\" + kUnicodeFolder);
            EXPECT_EQ(TreeUnder(kUnicodeFolder), archive.tree);
            EXPECT_EQ(testimage::TreeOfD().size(), archive.tree.size() + 1) << "nothing beside the folder";
            EXPECT_EQ(ExtractCount, 3) << testimage::LastBox();
            if (source != Source::CommandLine) {
                EXPECT_EQ(testimage::LastBox(), "3 file(s) unzipped successfully");
            }
        }
    }
}

// A folder the code page holds is kept in it, from every source; on NT every member, stored in
// the code page or in UTF-8, is written through the wide calls under the folder in UTF-8 (the
// host keeps ANSI bytes as they are, so a member written through the ANSI calls would land in a
// second folder here). One whose double-byte character has '\' for its second byte (表 on 932),
// which the ANSI calls cannot take, is kept in UTF-8 from the start.
TEST(TargetFolder, OneTheCodePageHoldsStaysInIt) {
    struct Case {
        unsigned codePage;
        const char* utf8;
        const char* ansi;                   // nullptr: taken in UTF-8
    } cases[] = {
        {1252, "\xC3\x89t\xC3\xA9", "\xC9t\xE9"},                      // Été
        {932, "\xE6\x97\xA5\xE6\x9C\xAC", "\x93\xFA\x96\x7B"},          // 日本
        {932, "\xE8\xA1\xA8", nullptr},                               // 表
    };
    for (const Case& c : cases) {
        for (Source source : {Source::CommandLine, Source::Typed, Source::Browsed}) {
            SCOPED_TRACE(std::string(c.utf8) + ", " + Named(source));
            const Archive archive = MixedNames(c.codePage);
            Start(c.codePage, kWindowsNt4, archive.zip);
            RunWithFolder(source, std::string("D:\\") + c.utf8);
            EXPECT_EQ(ExtractCount, 3) << testimage::LastBox();
            if (c.ansi == nullptr) {
                EXPECT_TRUE(FolderInUtf8);
                EXPECT_EQ(TreeUnder(c.utf8), archive.tree);
                continue;
            }
            EXPECT_FALSE(FolderInUtf8);
            EXPECT_EQ(std::string(DefaultFolder), std::string("D:\\") + c.ansi);
            // On NT every member goes through the wide calls: the folder with it, in UTF-8.
            EXPECT_EQ(TreeUnder(c.utf8), archive.tree);
            EXPECT_FALSE(std::filesystem::exists(host::Root() + "/D/" + c.ansi)) << "no second folder in ANSI bytes";
        }
    }
}

// The command line's folder may have PATH_CAPACITY UTF-16 units, whatever their bytes in UTF-8;
// one more is refused, not cut.
TEST(TargetFolder, CommandLineLimitIsInCharacters) {
    std::string longest = "D:\\";
    while (longest.size() < 3 + 3 * (PATH_CAPACITY - 3)) longest += "\xE5\xAD\x97";  // 字
    for (bool fits : {true, false}) {
        SCOPED_TRACE(fits ? "260 units" : "261 units");
        Start(1252, kWindowsNt4, SmallZip());
        ASSERT_TRUE(testimage::LoadInstalledImage());
        const std::string folder = fits ? longest : longest + "x";
        const int code = ParseUtf8Tail("/auto \"" + folder + "\"");
        if (fits) {
            EXPECT_EQ(code, ABORT_NONE);
            EXPECT_TRUE(FolderInUtf8);
            EXPECT_EQ(std::string(DefaultFolder), folder);
        } else {
            EXPECT_NE(code, ABORT_NONE);
            EXPECT_EQ(testimage::LastBox(), "Error in folder name specfied on the command line.");
        }
    }
}

// Windows 98 has the ANSI calls alone: the folder is what they give ('?' for what the code
// page lacks), and it is never taken for one in UTF-8.
TEST(TargetFolder, Windows98GetsTheAnsiFolder) {
    for (Source source : {Source::CommandLine, Source::Typed, Source::Browsed}) {
        SCOPED_TRACE(Named(source));
        Start(1252, kWindows98, SmallZip());
        RunWithFolder(source, "D:\\\xCE\x95 caf\xC3\xA9");   // Ε café
        EXPECT_FALSE(FolderInUtf8);
        EXPECT_STREQ(DefaultFolder, "D:\\? caf\xE9");
    }
}
