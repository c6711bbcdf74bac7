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
#include "tools/mksfx/crc32.h"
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
        // The superscript port numbers ¹ ² ³, which Windows takes for devices too: in UTF-8, and
        // as the bytes of the Western code page.
        {"COM\xC2\xB9", false},
        {"com\xC2\xB2.txt", false},
        {"LPT\xC2\xB3 .log", false},
        {"sub/Lpt\xC2\xB9/x", false},
        {"COM\xB3.txt", false},
        {"COM\xC2\xB4", true},            // an acute accent, no number
        {"COM\xC2\xB9\xC2\xB9", true},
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

namespace {

// A Unicode Path field (0x7075): version, the CRC-32 of nameForCrc, then name in UTF-8.
std::string UnicodePath(const std::string& name, const std::string& nameForCrc, uint8_t version = 1) {
    std::string field("\x75\x70", 2);
    const uint16_t size = static_cast<uint16_t>(5 + name.size());
    field += static_cast<char>(size & 0xFF);
    field += static_cast<char>(size >> 8);
    field += static_cast<char>(version);
    const uint32_t crc = Crc32(reinterpret_cast<const uint8_t*>(nameForCrc.data()), nameForCrc.size());
    for (int i = 0; i < 4; ++i) field += static_cast<char>(crc >> (8 * i));
    return field + name;
}

// The 0x9901 field: version, "AE", strength, the method under the encryption.
std::string AesExtra(uint16_t version, uint8_t strength, uint16_t method) {
    return std::string("\x01\x99\x07\x00", 4) + static_cast<char>(version) + '\0' + "AE" + static_cast<char>(strength) +
           static_cast<char>(method) + '\0';
}

TestMember WithFields(const std::string& name, const std::string& local, const std::string& central) {
    TestMember m = Plain(name);
    m.localExtra = local;
    m.centralExtra = central;
    return m;
}

bool HoldsField(const Bytes& extra, uint16_t id) {
    for (size_t at = 0; at + 4 <= extra.size(); at += 4 + Get16(&extra[at + 2]))
        if (Get16(&extra[at]) == id) return true;
    return false;
}

}  // namespace

// The self-extractor takes a member's name from a valid Unicode Path field, and compares the
// AES and Unicode Path fields of local and central records: mksfx refuses, with the reason,
// what the self-extractor would refuse or what other tools would read as another archive, and
// checks the name the field gives as the name.
TEST(ZipChecks, RefusesExtraFieldsThatToolsWouldReadApart) {
    const std::string field = UnicodePath("readme.txt", "payload.dll");
    TestMember aesMember = WithFields("secret.txt", AesExtra(2, 3, 0), AesExtra(2, 3, 8));
    aesMember.method = 99;
    aesMember.flags = 0x01;
    TestMember utf8Flagged = WithFields("payload.dll", field, field);
    utf8Flagged.flags = 0x0800;
    struct Case {
        const char* what;
        TestMember member;
        const char* message;
    } cases[] = {
        {"the AES field says stored locally, Deflate in the directory", aesMember,
         "member 2 \"secret.txt\" has another AES field (0x9901) in its local header than in the central directory"},
        {"a Unicode Path field in the local header alone", WithFields("payload.dll", field, ""),
         "has another Unicode Path field (0x7075) in its local header than in the central directory"},
        {"Unicode Path fields with other names",
         WithFields("payload.dll", field, UnicodePath("readme.exe", "payload.dll")),
         "has another Unicode Path field (0x7075)"},
        {"two Unicode Path fields", WithFields("payload.dll", field + field, field + field),
         "has two Unicode Path fields (0x7075) in one record"},
        {"bit 11 and a field with another name", utf8Flagged, "is marked as a UTF-8 name (bit 11) but its Unicode Path"},
        {"a field whose name climbs out",
         WithFields("payload.dll", UnicodePath("../evil.txt", "payload.dll"), UnicodePath("../evil.txt", "payload.dll")),
         "member 2 \"payload.dll\" has a name that leads outside the target folder (a component of dots such as "
         "'..') (the name its Unicode Path field gives: \"../evil.txt\")"},
        {"a field that names a device",
         WithFields("payload.dll", UnicodePath("COM\xC2\xB9.txt", "payload.dll"),
                    UnicodePath("COM\xC2\xB9.txt", "payload.dll")),
         "has a name that Windows takes for a device"},
        {"a field whose name is too long",
         WithFields("payload.dll", UnicodePath(std::string(300, 'n'), "x"), UnicodePath(std::string(300, 'n'), "x")),
         "has a name of 300 bytes"},
        {"a field whose name is not UTF-8",
         WithFields("payload.dll", UnicodePath("\xE9t\xE9.txt", "payload.dll"), UnicodePath("\xE9t\xE9.txt", "payload.dll")),
         "from a Unicode Path field (0x7075), which is not UTF-8"},
    };
    for (const Case& c : cases) {
        const std::string message = Refusal(MakeZip({Plain("first.txt"), c.member}));
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": got \"" << message << "\"";
    }
    // Two members that the fields make one file on Windows.
    const std::string message = Refusal(MakeZip(
        {Plain("readme.txt"), WithFields("payload.dll", UnicodePath("README.TXT", "payload.dll"),
                                         UnicodePath("README.TXT", "payload.dll"))}));
    EXPECT_NE(message.find("would be one file on Windows"), std::string::npos) << message;
}

// The copy stores the name a Unicode Path field gives in its headers, in UTF-8 with bit 11,
// and keeps no such field, so that tools that do not read it list the same name; a stale field
// goes too and leaves the header's name; other fields stay.
TEST(ZipChecks, UnicodePathNamesGoIntoTheHeaders) {
    const std::string ue = "\xC3\x9C" "bersicht.txt";  // Übersicht.txt
    const std::string other("UT\x05\x00\x01\x02\x03\x04\x05", 9);
    const Bytes input = MakeZip({
        WithFields("payload.dll", other + UnicodePath("readme.txt", "payload.dll"), UnicodePath("readme.txt", "payload.dll")),
        WithFields("Ubersicht.txt", UnicodePath(ue, "Ubersicht.txt"), UnicodePath(ue, "Ubersicht.txt") + other),
        WithFields("kept.txt", UnicodePath("stale.txt", "other.txt"), UnicodePath("stale.txt", "other.txt")),
        Plain("plain.txt"),
    });
    const NormalisedZip out = NormaliseZip(input, ReadZip(input), 1000);
    EXPECT_EQ(out.unicodeNamesTaken, 2u);
    Bytes placed(1000, 0);
    placed.insert(placed.end(), out.bytes.begin(), out.bytes.end());
    const ZipArchive copy = ReadZip(placed);
    ASSERT_EQ(copy.members.size(), 4u);
    const std::vector<std::string> names = {"readme.txt", ue, "kept.txt", "plain.txt"};
    const std::vector<bool> utf8 = {true, true, false, false};
    for (size_t i = 0; i < names.size(); ++i) {
        const ZipMember& m = copy.members[i];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(m.name, names[i]);
        EXPECT_EQ(m.localName, names[i]);
        EXPECT_EQ((m.flags & 0x0800) != 0, utf8[i]);
        EXPECT_EQ((Get16(&m.localFixed[6]) & 0x0800) != 0, utf8[i]);
        const Bytes central(m.central.begin() + 46 + static_cast<std::ptrdiff_t>(m.name.size()),
                            m.central.begin() + 46 + static_cast<std::ptrdiff_t>(m.name.size()) + Get16(&m.central[30]));
        EXPECT_FALSE(HoldsField(m.localExtra, 0x7075));
        EXPECT_FALSE(HoldsField(central, 0x7075));
    }
    EXPECT_TRUE(HoldsField(copy.members[0].localExtra, 0x5455)) << "other fields stay";
    // The copy passes the checks again.
    EXPECT_EQ(Refusal(placed), "");
}
