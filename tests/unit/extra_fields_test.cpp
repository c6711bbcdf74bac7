// Guards the extra fields that change what a member is: the Unicode Path field (0x7075) that
// Info-ZIP and several Windows archivers write instead of setting bit 11, and the AES field
// (0x9901). A valid Unicode Path field names the member as unzip, 7-Zip and bsdtar name it, and
// every name check holds for that name; a stale one (its CRC-32 is not the header name's) is
// ignored; the local and central fields must say the same, or nothing is written at all.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/extra_fields.h"
#include "test_aes.h"
#include "test_crypt.h"
#include "test_image.h"
#include "test_zip.h"

namespace {

constexpr uint16_t kUtf8 = 0x0800;
constexpr uint32_t kWindowsNt4 = 0x00000004;
constexpr uint32_t kWindows98 = 0x80000A04;
const char kInvalidHeader[] = "Invalid ZIP header.  Possible cause: file transfer error.";

// A Unicode Path field: version, the CRC-32 of nameForCrc, then name (UTF-8).
std::string UnicodePath(const std::string& name, const std::string& nameForCrc, uint8_t version = 1) {
    std::string field;
    testzip::Put16(field, 0x7075);
    testzip::Put16(field, static_cast<uint16_t>(5 + name.size()));
    field.push_back(static_cast<char>(version));
    testzip::Put32(field, testzip::Crc(nameForCrc));
    return field + name;
}

// A stored member whose header says headerName and whose extra field is extra (both records).
testzip::Member WithExtra(const std::string& headerName, const std::string& data, const std::string& extra,
                          uint16_t flags = 0) {
    testzip::Member m = testzip::Named(headerName, data, flags);
    m.extra = extra;
    return m;
}

// The files under D: (folders left out), as paths relative to it.
std::set<std::string> FilesOfD() {
    std::set<std::string> files;
    const std::filesystem::path root = host::Root() + "/D";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.insert(std::filesystem::relative(entry.path(), root).generic_string());
    return files;
}

class UnicodePathField : public ::testing::Test {
  protected:
    void SetUp() override {
        testimage::FreshMachine();
        host::SetVersion(kWindowsNt4);
        host::SetCodePage(1252);
    }
    int Run(const std::string& zip) {
        testimage::Install(testimage::Build(zip, testimage::Options()));
        EXPECT_TRUE(testimage::LoadInstalledImage());
        std::strcpy(DefaultFolder, "D:\\OUT");
        return RunExtraction();
    }
};

}  // namespace

// The name that comes out for each field, beside a member without one; on NT and on Windows 98
// (there the UTF-8 name goes through the code page).
TEST_F(UnicodePathField, AValidFieldNamesTheMember) {
    const std::string ue = "\xC3\x9C" "bersicht.txt";  // Übersicht.txt
    struct Case {
        const char* what;
        testzip::Member member;
        std::string written;                    // the file under D:\OUT
    } cases[] = {
        {"a valid field", WithExtra("payload.dll", "x", UnicodePath("readme.txt", "payload.dll")), "readme.txt"},
        {"a valid field beside others",
         WithExtra("payload.dll", "x", std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9) +
                                           UnicodePath("docs/readme.txt", "payload.dll") + std::string("ux\x00\x00", 4)),
         "docs/readme.txt"},
        {"a name in the code page made UTF-8", WithExtra("Ubersicht.txt", "x", UnicodePath(ue, "Ubersicht.txt")), ue},
        {"a stale field: its CRC is another name's",
         WithExtra("payload.dll", "x", UnicodePath("readme.txt", "other.dll")), "payload.dll"},
        {"version 2", WithExtra("payload.dll", "x", UnicodePath("readme.txt", "payload.dll", 2)), "payload.dll"},
        {"a field too short for its head", WithExtra("payload.dll", "x", std::string("up\x03\x00\x01\x00\x00", 7)),
         "payload.dll"},
        {"bit 11 set: the header's own name is UTF-8",
         WithExtra("payload.dll", "x", UnicodePath("readme.txt", "payload.dll"), kUtf8), "payload.dll"},
    };
    for (uint32_t version : {kWindowsNt4, kWindows98}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            SetUp();
            host::SetVersion(version);
            EXPECT_EQ(Run(testzip::Builder().Add(c.member).Stored("last.txt", "z").Build()), 0) << testimage::LastBox();
            EXPECT_TRUE(host::MessageBoxes().empty()) << testimage::LastBox();
            std::string written = c.written;
            for (char& ch : written)
                if (ch == '/') ch = '\\';
            // Windows 98 writes Ü as the code page's byte.
            if (version == kWindows98 && written == ue) written = "\xDC" "bersicht.txt";
            EXPECT_EQ(host::ReadFile("D:\\OUT\\" + written), "x");
            EXPECT_EQ(host::ReadFile("D:\\OUT\\last.txt"), "z");
        }
    }
}

// The name of the field is the one every check sees: one leading outside the target folder
// stops the extraction, a device name or a name part ending in a dot is passed over, while the
// harmless header name would have passed; a name the field makes empty, one with a NUL, one
// too long and two fields in one record are damage.
TEST_F(UnicodePathField, EveryNameCheckHoldsForTheFieldsName) {
    const std::string outside = " would be written outside the target folder; unzip operation cancelled.";
    struct Case {
        const char* what;
        std::string extra;
        int code;
        std::string box;                        // the last box (its start for a skipped member)
        std::set<std::string> tree;             // what D: holds afterwards
    } cases[] = {
        {"a name that climbs out", UnicodePath("../evil.txt", "harmless.txt"), ABORT_FATAL,
         "Member ../evil.txt" + outside, {"OUT/first.txt"}},
        {"a share", UnicodePath("//server/share/evil.txt", "harmless.txt"), ABORT_FATAL,
         "Member //server/share/evil.txt" + outside, {"OUT/first.txt"}},
        {"a drive letter", UnicodePath("C:evil.txt", "harmless.txt"), ABORT_FATAL,
         "Member C:evil.txt" + outside, {"OUT/first.txt"}},
        {"a device", UnicodePath("sub/NUL.txt", "harmless.txt"), 0, "sub/NUL.txt is the name of a Windows device",
         {"OUT/first.txt", "OUT/last.txt"}},
        {"a superscript port", UnicodePath("COM\xC2\xB9", "harmless.txt"), 0, "COM\xC2\xB9 is the name of a Windows device",
         {"OUT/first.txt", "OUT/last.txt"}},
        {"a part ending in a dot", UnicodePath("x.", "harmless.txt"), 0, "x. has a name part that ends in a dot",
         {"OUT/first.txt", "OUT/last.txt"}},
        {"an empty name", UnicodePath("", "harmless.txt"), ABORT_FATAL, kInvalidHeader, {"OUT/first.txt"}},
        {"a NUL in the name", UnicodePath(std::string("a\0b.txt", 7), "harmless.txt"), ABORT_FATAL, kInvalidHeader,
         {"OUT/first.txt"}},
        {"a name of 201 bytes", UnicodePath(std::string(201, 'n'), "harmless.txt"), ABORT_FATAL,
         "Zip contains filenames longer than are allowed by\nWindows. Parvok Self-Extractor cannot process this\n"
         "Zip file.",
         {"OUT/first.txt"}},
        {"two fields", UnicodePath("a.txt", "harmless.txt") + UnicodePath("a.txt", "harmless.txt"), ABORT_FATAL,
         kInvalidHeader, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const std::string zip = testzip::Builder()
                                    .Stored("first.txt", "1")
                                    .Add(WithExtra("harmless.txt", "evil", c.extra))
                                    .Stored("last.txt", "z")
                                    .Build();
        EXPECT_EQ(Run(zip), c.code);
        EXPECT_EQ(testimage::LastBox().substr(0, c.box.size()), c.box);
        EXPECT_EQ(FilesOfD(), c.tree);
        EXPECT_FALSE(host::Exists("D:\\evil.txt"));
        EXPECT_FALSE(host::Exists("D:\\OUT\\harmless.txt"));
    }
}

// The local header and the directory entry must give one name: a field in one record alone,
// or fields that name other names, are refused before anything is written; a stale field on
// one side only names nothing either way, but still differs, and is refused too.
TEST_F(UnicodePathField, LocalAndCentralFieldsMustAgree) {
    const std::string field = UnicodePath("readme.txt", "payload.dll");
    struct Case {
        const char* what;
        std::string local, central;
    } cases[] = {
        {"only the local header has it", field, ""},
        {"only the directory has it", "", field},
        {"another name in the directory", field, UnicodePath("readme.exe", "payload.dll")},
        {"a stale field in the directory", field, UnicodePath("readme.txt", "other.dll")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        testzip::Member m = WithExtra("payload.dll", "x", c.local);
        m.ownCentralExtra = true;
        m.centralExtra = c.central;
        EXPECT_EQ(Run(testzip::Builder().Stored("first.txt", "1").Add(m).Build()), ABORT_FATAL);
        EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{kInvalidHeader});
        EXPECT_TRUE(testimage::TreeOfD().empty());
    }
    // Fields that agree, with other fields that differ between the records (as Info-ZIP writes
    // its time field), are fine.
    SetUp();
    testzip::Member m = WithExtra("payload.dll", "x", std::string("UT\x05\x00\x03\x01\x02\x03\x04", 9) + field);
    m.ownCentralExtra = true;
    m.centralExtra = field + std::string("UT\x01\x00\x03", 5);
    EXPECT_EQ(Run(testzip::Builder().Add(m).Build()), 0) << testimage::LastBox();
    EXPECT_EQ(host::ReadFile("D:\\OUT\\readme.txt"), "x");
}

// The rule on its own, as mksfx applies it too: which field is kept, and the name's length.
TEST(ExtraFieldRule, WhatIsKeptAndWhatNames) {
    const std::string field = UnicodePath("readme.txt", "payload.dll");
    ExtraFields fields;
    ClearExtraFields(&fields);
    uint8_t* slot = ExtraFieldSlot(&fields, 0x7075, static_cast<uint32_t>(field.size() - 4));
    ASSERT_EQ(slot, fields.unicode);
    std::memcpy(slot, field.data() + 4, field.size() - 4);
    EXPECT_EQ(UnicodePathLength(fields, testzip::Crc("payload.dll")), 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fields.unicode) + UNICODE_PATH_HEAD, 10), "readme.txt");
    EXPECT_EQ(UnicodePathLength(fields, testzip::Crc("other.dll")), -1);
    EXPECT_EQ(ExtraFieldSlot(&fields, 0x7075, UNICODE_PATH_LIMIT + 1), nullptr);
    EXPECT_EQ(fields.unicodeFields, 2);
    EXPECT_GT(UnicodePathLength(fields, 0), MAX_STORED_NAME) << "too long, whatever its CRC";
    EXPECT_EQ(ExtraFieldSlot(&fields, 0x9901, 8), nullptr) << "an AES field of another size";
    EXPECT_EQ(ExtraFieldSlot(&fields, 0x9901, 7), fields.aes);
    EXPECT_EQ(ExtraFieldSlot(&fields, 0x5455, 7), nullptr);
}

namespace {
class AesField : public testcrypt::EncryptedExtraction {};
}  // namespace

// The AES field of the local header and of the directory entry must say the same: a local
// field that says "stored" over a central one that says Deflate once wrote the raw Deflate
// stream as the file (AE-2 stores no CRC to catch it) while other tools wrote the text. Every
// difference is refused before anything, the member before it included, is written.
TEST_F(AesField, LocalAndCentralFieldsMustAgree) {
    const std::string text(3000, 't');
    struct Case {
        const char* what;
        std::string local, central;             // the two fields (the data is deflated, AES-256)
        int code;
        bool sizedAsStored = false;             // the uncompressed size is the Deflate stream's
    } cases[] = {
        {"the same field", testaes::AesExtra(2, 3, 8), testaes::AesExtra(2, 3, 8), 0},
        {"the local field says stored", testaes::AesExtra(2, 3, 0), testaes::AesExtra(2, 3, 8), ABORT_FATAL},
        {"the local field says stored, and the size fits that reading", testaes::AesExtra(2, 3, 0),
         testaes::AesExtra(2, 3, 8), ABORT_FATAL, true},
        {"the local field says Deflate, the directory stored", testaes::AesExtra(2, 3, 8), testaes::AesExtra(2, 3, 0),
         ABORT_FATAL},
        {"another strength", testaes::AesExtra(2, 3, 8), testaes::AesExtra(2, 1, 8), ABORT_FATAL},
        {"another version", testaes::AesExtra(2, 3, 8), testaes::AesExtra(1, 3, 8), ABORT_FATAL},
        {"no field in the directory", testaes::AesExtra(2, 3, 8), "", ABORT_FATAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        testzip::Member m = testaes::AesMember("secret.txt", text, "pw", 3, 8, 2);
        m.extra = c.local;
        m.ownCentralExtra = true;
        m.centralExtra = c.central;
        if (c.sizedAsStored) m.uncompressedOverride = static_cast<uint32_t>(testzip::Deflate(text).size());
        UsePassword("pw");
        EXPECT_EQ(Run(testzip::Builder().Stored("first.txt", "1").Add(m).Build()), c.code);
        if (c.code == 0) {
            EXPECT_EQ(host::ReadFile("D:\\OUT\\secret.txt"), text);
            continue;
        }
        EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{kInvalidHeader});
        EXPECT_TRUE(testimage::TreeOfD().empty());
    }
}
