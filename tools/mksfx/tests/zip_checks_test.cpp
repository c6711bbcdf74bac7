// Guards what mksfx refuses in an archive: files that are no ZIP, Zip64 and multi-disk
// archives, methods the self-extractor cannot decode, and member names that are too long,
// empty or could lead outside the target folder. Each refusal names the member.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"
#include "tools/mksfx/builder.h"
#include "tools/mksfx/zip_format.h"
#include "tools/mksfx/zip_normaliser.h"
#include "tools/mksfx/zip_reader.h"

using namespace mksfx;
using namespace mksfx_test;

namespace {

// The message BuildSfx refuses zip with, or "" when it builds.
std::string Refusal(const Bytes& zip) {
    try {
        BuildSfx(MakeFakeStub(), zip, BuildOptions{});
        return "";
    } catch (const BuildError& e) {
        return e.what();
    }
}

// True for a name that is well-formed UTF-8 and not plain ASCII: it goes in with bit 11.
bool IsUtf8NotAscii(const std::string& name) {
    bool wide = false;
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > name.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return false;
        wide = wide || length > 1;
        i += length;
    }
    return wide;
}

TestMember Plain(const std::string& name) {
    TestMember m;
    m.name = name;
    m.data = "hello, world\n";
    return m;
}

}  // namespace

TEST(ZipChecks, RefusesWhatTheSelfExtractorCannotTake) {
    TestMember bzip2 = Plain("data.bin");
    bzip2.method = 12;
    TestMember strong = Plain("secret.txt");
    strong.flags = 0x41;
    TestMember aesWithoutField = Plain("aes.txt");  // method 99 but no 0x9901 field to read it by
    aesWithoutField.method = 99;
    aesWithoutField.flags = 0x01;
    TestMember otherLocal = Plain("a.txt");
    otherLocal.localName = "b.txt";
    TestMember folderWithData = Plain("dir/");
    TestMember zip64Size = Plain("big.bin");
    TestZipOptions zip64Locator;
    zip64Locator.zip64Locator = true;
    TestZipOptions multiDisk;
    multiDisk.diskNumber = 1;
    TestZipOptions badCentralSize;
    badCentralSize.centralSizeOverride = 10;
    TestZipOptions zip64Marker;
    zip64Marker.uncompressedOverride = 0xFFFFFFFF;
    const Bytes notZip = {'M', 'Z', 0, 0, 'h', 'e', 'l', 'l', 'o'};

    struct Case {
        const char* what;
        Bytes zip;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"not a zip", notZip, "archive: not a ZIP archive (no end of central directory record found)"},
        {"empty file", Bytes{}, "not a ZIP archive"},
        {"zip64 locator", MakeZip({Plain("a")}, zip64Locator), "Zip64 archive (it has a Zip64 end locator)"},
        {"zip64 size marker", MakeZip({zip64Size}, zip64Marker), "member 1 \"big.bin\" is stored in Zip64 form"},
        {"multi-disk", MakeZip({Plain("a")}, multiDisk), "multi-disk archive"},
        {"bad directory size", MakeZip({Plain("a")}, badCentralSize), "damaged archive"},
        {"bzip2", MakeZip({Plain("ok.txt"), bzip2}),
         "member 2 \"data.bin\" uses compression method 12; the self-extractor takes only stored (0) and "
         "deflated (8) members"},
        {"strong encryption", MakeZip({strong}), "member 1 \"secret.txt\" uses strong encryption"},
        {"AES without its field", MakeZip({aesWithoutField}),
         "member 1 \"aes.txt\" is marked AES-encrypted (method 99) without the encryption field the "
         "self-extractor reads"},
        {"names differ", MakeZip({otherLocal}), "member 1 \"a.txt\" has another name in its local header (\"b.txt\")"},
        {"folder with data", MakeZip({folderWithData}), "member 1 \"dir/\" is a folder entry that holds data"},
        {"no members", MakeZip({}), "the archive holds no members"},
        {"long name", MakeZip({Plain(std::string(201, 'n'))}), "has a name of 201 bytes; the self-extractor takes at most 200"},
        {"parent", MakeZip({Plain("../x")}), "member 1 \"../x\" has a name that leads outside the target folder"},
        {"parent inside", MakeZip({Plain("a\\..\\..\\x")}), "leads outside the target folder"},
        {"drive", MakeZip({Plain("C:x")}), "member 1 \"C:x\" has an absolute name (it starts with a drive letter)"},
        {"absolute", MakeZip({Plain("/abs")}), "member 1 \"/abs\" has an absolute name (it starts with a path separator)"},
        {"unc", MakeZip({Plain("\\\\server\\share\\x")}), "has an absolute name (it starts with a path separator)"},
        {"empty name", MakeZip({Plain("")}), "member 1 \"\" has an empty name"},
    };
    for (const Case& c : cases) {
        const std::string message = Refusal(c.zip);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": got \"" << message << "\"";
    }
}

// The 0x9901 field as the self-extractor reads it. Each extra is exactly as long as given, so
// that the sanitizer build finds any read past it.
TEST(ZipChecks, AesFieldIsReadOnlyWhereItLies) {
    const std::string aes = std::string("\x01\x99\x07\x00\x02\x00" "AE\x03\x08\x00", 11);
    const struct {
        const char* what;
        std::string extra;
        int version;
    } cases[] = {
        {"the field alone", aes, 2},
        {"behind another field", std::string("\x55\x54\x01\x00\x01", 5) + aes, 2},
        {"an empty 0x9901 field at the end", std::string("\x01\x99\x00\x00", 4), 0},
        {"a 0x9901 field of one byte at the end", std::string("\x01\x99\x01\x00\x02", 5), 0},
        {"the field cut short", aes.substr(0, 10), 0},
        {"another vendor", std::string(aes).replace(6, 2, "AX"), 0},
        {"strength 4", std::string(aes).replace(8, 1, "\x04"), 0},
        {"version 3", std::string(aes).replace(4, 1, "\x03"), 0},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> extra(c.extra.begin(), c.extra.end());
        const AesField field = ReadAesField(extra.data(), extra.size());
        EXPECT_EQ(field.version, c.version) << c.what;
        if (c.version != 0) EXPECT_EQ(field.method, 8) << c.what;
    }
}

TEST(ZipChecks, NameRules) {
    struct Case {
        std::string name;
        bool safe;
    };
    const std::vector<Case> cases = {
        {"a.txt", true},
        {std::string(200, 'n'), true},      // the longest name the self-extractor takes
        {std::string(201, 'n'), false},
        {"dir/sub/file", true},
        {"dir\\sub\\file", true},
        {"dir/", true},
        {"./a", true},                      // "." stays in the folder
        {"..a/b", true},                    // dots inside a component are ordinary
        {"..a/b..", false},                 // but Windows drops trailing ones: "b.." is "b"
        {"..", false},
        {"a/../b", false},
        {"a/..", false},
        {"a\\..\\b", false},
        {"a/.../b", false},                 // "..." is two levels up on Windows 95 and 98
        {"a/.. /b", false},                 // Windows drops trailing blanks: ".."
        {"a/. ./b", false},                 // and trailing dots
        {"a/ /b", false},                   // blanks alone, and one dot with them, stay in
        {"a/. /b", false},                  // the folder, but Windows drops them from the end
        // What Windows cannot create as named: characters, dropped ends, devices.
        {"x.", false},
        {"a<b>.txt", false},
        {"q?.txt", false},
        {"dir /f.txt", false},
        {"tab\t.txt", false},
        {"pipe|.txt", false},
        {"quote\".txt", false},
        {"NUL", false},
        {"sub/nul.txt", false},
        {"COM1.log", false},
        {"lpt9", false},
        {"Clock$", false},
        {"NUL .txt", false},                // blanks before the dot do not count
        {"nul/a.txt", false},               // a folder named like a device
        {"com0.txt", true},                 // no such device
        {"console.txt", true},
        {"auxiliary", true},
        {"a.nul", true},
        {"x.y", true},
        {"\\a", false},
        {"/a", false},
        {"c:/a", false},
        {"Z:a", false},
        {"a:b", false},                     // a stream name on Windows
        {"dir/name:stream", false},
        {std::string("a\0b", 3), false},
        {"", false},
        // Windows device names, as the self-extractor skips them (base/member_name.h).
        {"NUL", false},
        {"sub/nul.txt", false},
        {"COM1.log", false},
        {"AUX .c", false},
        {"conout$/x", false},
        {"console.txt", true},
        {"COM10.log", true},
        {"lpt0", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameProblem(c.name).empty(), c.safe) << QuoteName(c.name) << ": " << NameProblem(c.name);
}

// Windows tells names apart neither by case nor by the dots and blanks it drops: two members
// that would be one file are refused, naming both; two folder entries are one folder.
TEST(ZipChecks, RefusesMembersThatWouldBeOneFileOnWindows) {
    struct Case {
        std::vector<std::string> names;
        std::string refusal;                // "" when the archive is taken
    };
    const std::vector<Case> cases = {
        {{"readme.txt", "README.TXT"},
         "archive: member 2 \"README.TXT\" and member 1 \"readme.txt\" would be one file on Windows, which does "
         "not tell names apart by case"},
        {{"Docs/a.txt", "docs/A.txt"}, "archive: member 2 \"docs/A.txt\" and member 1 \"Docs/a.txt\" would be one"},
        {{"a", "a"}, "archive: member 2 \"a\" and member 1 \"a\" would be one file"},
        {{"x", "X/"}, "archive: member 2 \"X/\" and member 1 \"x\" would be one file"},
        {{"docs/", "Docs/", "docs/a.txt"}, ""},
        {{"a.txt", "a.txt.bak", "b/a.txt"}, ""},
        // Beyond ASCII, as Windows' upper-case table folds: UTF-8 names (bit 11) ...
        {{"\xC3\x84pfel.txt", "\xC3\xA4pfel.txt"},
         "archive: member 2 \"\\xC3\\xA4pfel.txt\" and member 1 \"\\xC3\\x84pfel.txt\" would be one file"},
        {{"\xD0\x94\xD0\xBE\xD0\xBA/a.txt", "\xD0\xB4\xD0\xBE\xD0\xBA/a.txt"}, "archive: member 2"},
        {{"\xCE\xA9mega", "\xCF\x89MEGA"}, "archive: member 2"},
        {{"\xEF\xBC\xA1.txt", "\xEF\xBD\x81.txt"}, "archive: member 2"},   // full-width A and a
        // ... and names in the code page (1252 here), without bit 11.
        {{"\xC4pfel.txt", "\xE4pfel.txt"}, "archive: member 2 \"\\xE4pfel.txt\" and member 1 \"\\xC4pfel.txt\""},
        // Windows' table maps one unit to one: the sharp s has no upper case of its own there.
        {{"Stra\xC3\x9F" "e", "STRASSE"}, ""},
        {{"\xD0\x94\xD0\xBE\xD0\xBA/", "\xD0\xB4\xD0\xBE\xD0\xBA/"}, ""},
        {{"\xCF\x83.txt", "\xCF\x84.txt"}, ""},                         // sigma and tau
    };
    for (const Case& c : cases) {
        std::vector<TestMember> members;
        for (const std::string& n : c.names) {
            members.push_back(Plain(n));
            if (IsUtf8NotAscii(n)) members.back().flags |= 0x0800;
            if (n.back() == '/') members.back().data.clear();  // a folder entry holds no data
        }
        const std::string refusal = Refusal(MakeZip(members));
        if (c.refusal.empty())
            EXPECT_EQ(refusal, "") << c.names[0];
        else
            EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
    }
    EXPECT_EQ(WindowsKey("Dir. /a.TXT. "), "DIR/A.TXT");
    EXPECT_EQ(WindowsKey("dir\\sub/"), "DIR/SUB");
    EXPECT_EQ(WindowsKey("\xC3\xA4pfel/\xD1\x8F.txt", true), "\xC3\x84PFEL/\xD0\xAF.TXT");
    EXPECT_EQ(WindowsKey("\xE4pfel", false), "\xC3\x84PFEL");   // 1252 read, the key in UTF-8
}

TEST(ZipChecks, AcceptsNamesOfExactly200Bytes) {
    const std::string name = std::string(196, 'n') + ".txt";
    const BuildResult r = BuildSfx(MakeFakeStub(), MakeZip({Plain(name)}), BuildOptions{});
    EXPECT_EQ(VerifySfx(r.file).members, 1u);
}

TEST(ZipChecks, RefusalMessageNamesTheArchive) {
    try {
        BuildSfx(MakeFakeStub(), MakeZip({Plain("../x")}), BuildOptions{}, "in.zip");
        FAIL() << "built";
    } catch (const BuildError& e) {
        EXPECT_STREQ(e.what(), "in.zip: member 1 \"../x\" has a name that leads outside the target folder (a "
                               "component of dots such as '..')");
    }
}

namespace {

// The archive of one member with its central directory entry stored copies times, each
// pointing at the one local record: the end record counts them all.
Bytes WithRepeatedCentralEntry(const Bytes& zip, int copies) {
    const size_t end = zip.size() - 22;             // no comment
    const size_t central = Get32(&zip[end + 16]);
    const Bytes entry(zip.begin() + central, zip.begin() + end);
    Bytes out(zip.begin(), zip.begin() + central);
    for (int i = 0; i < copies; ++i) out.insert(out.end(), entry.begin(), entry.end());
    Bytes record(zip.begin() + end, zip.end());
    Put16(&record[8], static_cast<uint16_t>(copies));                 // entries on this disk
    Put16(&record[10], static_cast<uint16_t>(copies));                // entries in all
    Put32(&record[12], static_cast<uint32_t>(entry.size() * copies)); // directory size
    out.insert(out.end(), record.begin(), record.end());
    return out;
}

}  // namespace

// Directory entries that share a local record would each be copied: a few hundred bytes could
// become gigabytes. They are refused, naming both members.
TEST(ZipChecks, RefusesEntriesThatShareTheirData) {
    const Bytes bomb = WithRepeatedCentralEntry(MakeZip({Plain("a.txt")}), 3);
    EXPECT_EQ(Refusal(bomb), "archive: member 2 \"a.txt\" shares its local record or data with member 1 \"a.txt\" "
                             "(overlapping entries, the shape of a ZIP bomb); every member must have data of its own");
    EXPECT_EQ(Refusal(WithRepeatedCentralEntry(MakeZip({Plain("a.txt")}), 1)), "");
}

// A comment may hold an end record signature of its own, with fields that look like a
// multi-disk or Zip64 archive: the real end record, with its directory in front, is the one read.
TEST(ZipChecks, EndRecordLookalikeInTheCommentIsNotTheEndRecord) {
    for (uint16_t diskField : {uint16_t(1), uint16_t(0xFFFF)}) {
        std::string lookalike("PK\x05\x06", 4);
        lookalike += std::string(1, static_cast<char>(diskField & 0xFF)) + std::string(1, static_cast<char>(diskField >> 8));
        lookalike += std::string(16, '\0');         // the rest, its own comment length 0
        TestZipOptions o;
        o.comment = lookalike;
        const Bytes zip = MakeZip({Plain("a.txt")}, o);
        EXPECT_EQ(Refusal(zip), "") << diskField;
        const BuildResult r = BuildSfx(MakeFakeStub(), zip, BuildOptions{});
        EXPECT_EQ(VerifySfx(r.file).members, 1u);
        // The comment is kept as it was, lookalike and all.
        const Bytes comment(lookalike.begin(), lookalike.end());
        EXPECT_NE(std::search(r.file.begin(), r.file.end(), comment.begin(), comment.end()), r.file.end());
    }
}

// The self-extractor holds every local header to its directory entry: the flags it acts on,
// the method, the time, the date, the CRC-32, the sizes and the name. Where the two disagree
// on what can be mended without changing a byte of data (the time, the date, the UTF-8 flag),
// the local header takes the directory's value; where mending could break the member (the
// time that a streamed encrypted member's password check reads), the archive is refused with
// the reason; a name flagged UTF-8 must be UTF-8.
TEST(ZipChecks, LocalHeadersAgreeWithTheDirectoryAsTheStubChecks) {
    struct Case {
        const char* what;
        TestMember member;
        std::string refusal;                // "" when the archive is taken (mended)
    };
    TestMember time = Plain("a.txt");
    time.localTime = time.time ^ 0x0020;
    TestMember date = Plain("a.txt");
    date.localDate = date.date + 1;
    TestMember utf8 = Plain("\xC3\xA4.txt");
    utf8.flags = 0x0800;
    utf8.localFlags = 0;
    TestMember notUtf8 = Plain("\xE4.txt");
    notUtf8.flags = 0x0800;
    TestMember checkByte = Plain("s.txt");
    checkByte.data = std::string(12, 'e') + "data";
    checkByte.method = 0;
    checkByte.flags = 0x0009;              // traditional encryption, streamed
    checkByte.localTime = checkByte.time ^ 0x0800;
    TestMember lowTime = checkByte;         // the check byte is the high byte: the low one may mend
    lowTime.localTime = checkByte.time ^ 0x0001;
    const std::vector<Case> cases = {
        {"time", time, ""},
        {"date", date, ""},
        {"UTF-8 flag", utf8, ""},
        {"not UTF-8", notUtf8,
         "archive: member 2 \"\\xE4.txt\" is marked as a UTF-8 name (bit 11), but its name is not UTF-8: the "
         "self-extractor would pass it over"},
        {"check byte", checkByte,
         "archive: member 2 \"s.txt\" has another time in its local header than in the directory, and the password "
         "check of this streamed encrypted member reads it there; the self-extractor would refuse the header, and "
         "taking the directory's time would refuse the password"},
        {"low time", lowTime, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes zip = MakeZip({Plain("first.txt"), c.member});
        EXPECT_EQ(Refusal(zip), c.refusal);
        if (!c.refusal.empty()) continue;
        const BuildResult r = BuildSfx(MakeFakeStub(), zip, BuildOptions{});
        const ZipArchive built = ReadZip(r.file);
        ASSERT_EQ(built.members.size(), 2u);
        const ZipMember& m = built.members[1];
        EXPECT_EQ(Get16(&m.localFixed[kLocalFlags]), m.flags);
        EXPECT_EQ(Get32(&m.localFixed[10]), Get32(&m.central[12]));  // time and date
        const std::string note = "1 local header(s) took the time, date or UTF-8 flag of the directory, which the "
                                 "self-extractor holds them to";
        EXPECT_NE(std::find(r.notes.begin(), r.notes.end(), note), r.notes.end());
    }
}
