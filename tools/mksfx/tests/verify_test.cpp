// Guards `mksfx verify`: a self-extractor that unpacks completely passes with every member's
// CRC-32 listed; one that the stub would refuse fails with the stub's own message (a changed
// byte in the stub or in a member, a truncated file, a missing or wrong password).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "tools/mksfx/zip_reader.h"

using namespace mksfx_test;

namespace {

class Verify : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(dir.Path("stub.exe"), MakeFakeStub());
        std::filesystem::create_directories(dir.Path("src/docs/empty"));
        WriteText(dir.Path("src/readme.txt"), std::string(3000, 'r'));
        std::string noise;
        std::mt19937 random(11);
        for (int i = 0; i < 40000; ++i) noise += static_cast<char>(random());
        WriteText(dir.Path("src/docs/data.bin"), noise);
        Build("", "x.exe");
    }

    // Builds a self-extractor of src with the extra mksfx arguments.
    void Build(const std::string& args, const std::string& out) {
        std::string text;
        ASSERT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && " + Quote(MKSFX_PROGRAM) + " -q --stub stub.exe " +
                                 args + " -o " + out + " src",
                             &text),
                  0)
            << text;
    }

    int Run(const std::string& args, std::string* text) {
        return RunCommand("cd " + Quote(dir.Path("")) + " && " + Quote(MKSFX_PROGRAM) + " verify " + args, text);
    }

    // A copy of x.exe with one byte changed at offset, or cut to length bytes.
    void Changed(const std::string& name, size_t offset) {
        Bytes b = ReadBytes(dir.Path("x.exe"));
        b.at(offset) ^= 0x01;
        WriteBytes(dir.Path(name), b);
    }

    // The report with each run of blanks made one blank, so that columns do not matter.
    static std::string Collapsed(const std::string& text) {
        std::string out;
        for (char c : text)
            if (c != ' ' || out.empty() || out.back() != ' ') out += c;
        return out;
    }

    TempDir dir;
};

}  // namespace

TEST_F(Verify, CompleteSelfExtractorPasses) {
    std::string text;
    ASSERT_EQ(Run("x.exe", &text), 0) << text;
    // One line per file: its name, its size and the CRC-32 of what came out.
    const std::string collapsed = Collapsed(text);
    for (const char* name : {"docs/data.bin", "readme.txt"}) {
        const Bytes data = ReadBytes(dir.Path("src/") + name);
        char line[96];
        std::snprintf(line, sizeof line, " \"%s\" %zu bytes CRC-32 %08x ok\n", name, data.size(),
                      ZlibCrc(data, 0, data.size()));
        EXPECT_NE(collapsed.find(line), std::string::npos) << line << text;
    }
    EXPECT_NE(text.find("mksfx verify: signature: none\n"), std::string::npos) << text;
    EXPECT_NE(text.find("mksfx verify: x.exe: 2 file(s), 1 folder entry, 43000 bytes extracted, 2 CRC-32 matches: "
                        "passed\n"),
              std::string::npos)
        << text;
}

// Each damage fails with the message the stub itself would show, and status 1.
TEST_F(Verify, DamageFailsWithTheStubsMessage) {
    const Bytes file = ReadBytes(dir.Path("x.exe"));
    // The first member's data: its local header is the archive's first record.
    const std::string first = "PK\x03\x04";
    const size_t archive = std::search(file.begin(), file.end(), first.begin(), first.end()) - file.begin();
    // The first section's name, the first byte behind the optional header: where the
    // self-checked stretch starts.
    const size_t lfanew = mksfx::Get32(&file[60]);
    Changed("stub.exe.changed", lfanew + 24 + mksfx::Get16(&file[lfanew + 20]));
    Changed("member.exe", archive + 30 + std::string("docs/data.bin").size() + 100);
    // The first local header's name alone ("dobs/data.bin"): the directory says otherwise.
    Changed("name.exe", archive + 30 + 2);
    // Cut where the central directory begins: the end record is gone.
    const std::string central = "PK\x01\x02";
    WriteBytes(dir.Path("cut.exe"), Bytes(file.begin(), std::search(file.begin(), file.end(), central.begin(), central.end())));
    WriteText(dir.Path("plain.exe"), "not a self-extractor");
    struct Case {
        std::string args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"stub.exe.changed", "mksfx verify: the self-extractor showed: Parvok Self-Extractor header corrupt."},
        {"member.exe", "mksfx verify: the self-extractor showed: ZIP damaged: file T:\\OUT\\docs\\data.bin: Bad CRC "},
        {"name.exe", "mksfx verify: the self-extractor showed: Invalid ZIP header."},
        {"cut.exe", "mksfx verify: the self-extractor showed: Zip file is damaged, truncated, or has been changed"},
        {"plain.exe", "mksfx verify: plain.exe: no configuration block; not a self-extractor"},
        {"missing.exe", "mksfx verify: cannot open missing.exe: No such file or directory"},
        {"src", "mksfx verify: src is a folder, not a file"},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(Run(c.args, &text), 1) << c.args;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
    std::string text;
    EXPECT_EQ(Run("", &text), 2) << text;
    EXPECT_EQ(Run("x.exe --frobnicate", &text), 2) << text;
}

// Bytes behind the end record that other zip tools would read as the archive fail with the
// reason: a second archive appended, or a byte of the zero fill changed.
TEST_F(Verify, BytesBehindTheEndRecordFailWithTheReason) {
    const Bytes file = ReadBytes(dir.Path("x.exe"));
    Bytes appended = file;
    const Bytes second = ReadBytes(dir.Path("x.exe"));  // any archive will do: this one is one
    appended.insert(appended.end(), second.begin() + static_cast<ptrdiff_t>(second.size() - 600), second.end());
    WriteBytes(dir.Path("appended.exe"), appended);
    Bytes filled = file;
    ASSERT_EQ(filled.back(), 0) << "the payload section ends in its zero fill";
    filled.back() = 'Z';
    WriteBytes(dir.Path("filled.exe"), filled);
    for (const char* name : {"appended.exe", "filled.exe"}) {
        std::string text;
        EXPECT_EQ(Run(name, &text), 1) << name;
        EXPECT_NE(text.find("that are not the zero fill follow the archive's end record and comment"), std::string::npos)
            << text;
        EXPECT_NE(text.find("the self-extractor showed: Zip file is damaged"), std::string::npos) << text;
    }
}

// The end record's directory size is believed only as far as the file bears it out: a claim
// of almost 4 GiB fails at once with the reason, in little memory.
TEST_F(Verify, DirectorySizeIsCheckedBeforeItIsRead) {
    Bytes b = ReadBytes(dir.Path("x.exe"));
    const std::string end = "PK\x05\x06";
    const size_t at = std::find_end(b.begin(), b.end(), end.begin(), end.end()) - b.begin();
    ASSERT_LT(at, b.size());
    mksfx::Put32(&b[at + 12], 0xFFFFFF00);
    WriteBytes(dir.Path("claims.exe"), b);
    std::string text;
    EXPECT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && " + MemoryLimited(Quote(MKSFX_PROGRAM) + " verify claims.exe"),
                         &text),
              1)
        << text;
    EXPECT_NE(text.find("mksfx verify: claims.exe: the central directory cannot be read\n"), std::string::npos) << text;
}

// Names that Linux takes but Windows does not write as named (in a self-extractor that another
// tool made): verify says what the stub will meet on Windows for each, and fails.
TEST_F(Verify, SaysWhatWindowsMakesOfEachName) {
    struct Case {
        std::string stand;                  // a harmless name of the same length, built first
        std::string name;                   // then written over it in the finished file
        std::string line;                   // the report's line for it
    };
    const std::vector<Case> cases = {
        {"xW", "x.", "\"x.\" FAILS on Windows: Windows drops the dots and blanks at the end"},
        {"x", "x", "\"x\" FAILS on Windows: it is the same file there as \"x.\""},
        {"aXbY.txt", "a<b>.txt", "\"a<b>.txt\" FAILS on Windows: Windows does not allow a character"},
        {"qQ.txt", "q?.txt", "\"q?.txt\" FAILS on Windows: Windows does not allow a character"},
        {"dirZ/f.txt", "dir /f.txt", "\"dir /f.txt\" FAILS on Windows: Windows drops the dots and blanks"},
        {"NUX", "NUL", "\"NUL\" FAILS on Windows: Windows takes the name for a device"},
        {"sub/nux.txt", "sub/nul.txt", "\"sub/nul.txt\" FAILS on Windows: Windows takes the name for a device"},
        {"COMQ.log", "COM1.log", "\"COM1.log\" FAILS on Windows: Windows takes the name for a device"},
        {"tabT.txt", "tab\t.txt", "\"tab\\x09.txt\" FAILS on Windows: Windows does not allow a character"},
        // Case beyond ASCII, folded by Windows' upper-case table (names in UTF-8, bit 11).
        {"\xC3\x84pfel.txt", "\xC3\x84pfel.txt", ""},
        {"\xC3\x9Fpfel.txt", "\xC3\xA4pfel.txt",
         "\"\xC3\xA4pfel.txt\" FAILS on Windows: it is the same file there as \"\xC3\x84pfel.txt\""},
        {"\xD0\x96/x", "\xD0\xB6/x", ""},
        {"\xD0\x96/y", "\xD0\x96/x", "\"\xD0\x96/x\" FAILS on Windows: it is the same file there as \"\xD0\xB6/x\""},
    };
    std::string script = "import zipfile\nz = zipfile.ZipFile('names.zip', 'w')\n";
    for (const Case& c : cases) script += "z.writestr('" + c.stand + "', 'data')\n";
    WriteText(dir.Path("names.py"), script + "z.close()\n");
    std::string text;
    ASSERT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && python3 names.py && " + Quote(MKSFX_PROGRAM) +
                             " -q --stub stub.exe -o names.exe names.zip",
                         &text),
              0)
        << text;
    // Each name stands twice, in its local header and in its directory entry, in this order.
    Bytes b = ReadBytes(dir.Path("names.exe"));
    const mksfx::ZipArchive zip = mksfx::ReadZip(b);
    ASSERT_EQ(zip.members.size(), cases.size());
    size_t central = zip.centralPosition;
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(zip.members[i].name, cases[i].stand);
        const std::string& name = cases[i].name;
        std::copy(name.begin(), name.end(), b.begin() + zip.members[i].localPosition + 30);
        std::copy(name.begin(), name.end(), b.begin() + central + 46);
        central += zip.members[i].central.size();
    }
    WriteBytes(dir.Path("names.exe"), b);
    EXPECT_EQ(Run("names.exe", &text), 1) << text;
    const std::string collapsed = Collapsed(text);
    for (const Case& c : cases)
        if (!c.line.empty()) EXPECT_NE(collapsed.find(c.line), std::string::npos) << c.line << "\n" << text;
}

// The password dialog is answered from --password (or a line of standard input for "-"), for
// AES members (what -P writes) and traditionally encrypted ones alike.
TEST_F(Verify, EncryptedSelfExtractor) {
    for (const char* encryption : {"-P sesame", "-P sesame --zip-crypto"}) {
        SCOPED_TRACE(encryption);
        Build(encryption, "secret.exe");
        struct Case {
            std::string args;
            int status;
            std::string message;
        };
        const std::vector<Case> cases = {
            {"secret.exe --password sesame", 0, "2 CRC-32 matches: passed"},
            {"secret.exe --password - < /dev/null", 1, "mksfx verify: the password is empty"},
            {"secret.exe --password - <<< sesame", 0, "2 CRC-32 matches: passed"},
            {"secret.exe", 1, "the archive is encrypted: give --password PW (or -)"},
            {"secret.exe --password wrong", 1, "the self-extractor showed: Incorrect password specified"},
        };
        for (const Case& c : cases) {
            std::string text;
            EXPECT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && bash -c " +
                                     Quote(Quote(MKSFX_PROGRAM) + " verify " + c.args),
                                 &text),
                      c.status)
                << c.args << "\n" << text;
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        }
    }
}

// UTF-8 names are reported as the stub writes them on Windows NT: exactly, in any script.
TEST_F(Verify, Utf8NamesAsTheStubWritesThem) {
    std::string text;
    ASSERT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && python3 -c \"import zipfile; z = zipfile.ZipFile('u.zip', "
                         "'w'); z.writestr('\xC3\x9C" "bersicht.txt', 'a' * 100); z.close()\" && " +
                             Quote(MKSFX_PROGRAM) + " -q --stub stub.exe -o u.exe u.zip",
                         &text),
              0)
        << text;
    EXPECT_EQ(Run("u.exe", &text), 0) << text;
    ASSERT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && python3 -c \"import zipfile; z = zipfile.ZipFile('v.zip', "
                         "'w'); z.writestr('\xE8\xAA\xAC.txt', 'b'); z.writestr('z.txt', 'c'); z.close()\" && " +
                             Quote(MKSFX_PROGRAM) + " -q --stub stub.exe -o v.exe v.zip",
                         &text),
              0)
        << text;
    EXPECT_EQ(Run("v.exe", &text), 0) << text;
    EXPECT_NE(Collapsed(text).find("\"\xE8\xAA\xAC.txt\" 1 bytes"), std::string::npos) << text;
    EXPECT_NE(Collapsed(text).find("\"z.txt\" 1 bytes"), std::string::npos) << text;
}

// The start-up message of --prompt is a question the user answers, not an error: verify
// answers it as the user who goes on would, lists it, and passes when every file came out.
TEST_F(Verify, StartupPromptIsAnsweredNotCounted) {
    for (const std::string& buttons : {"", " --prompt-buttons yesno", " --prompt-buttons okcancel"}) {
        SCOPED_TRACE(buttons);
        Build("--prompt 'Install the tools?'" + buttons, "prompt.exe");
        std::string text;
        EXPECT_EQ(Run("prompt.exe", &text), 0) << text;
        EXPECT_NE(text.find("mksfx verify: the self-extractor asked: Install the tools?\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("showed"), std::string::npos) << text;
    }
}

// Headers that Windows cannot start a program from fail verify, though the self-check (which
// starts behind the optional header) and the run over the host platform do not see them.
TEST_F(Verify, HeadersWindowsCannotStartFail) {
    const Bytes file = ReadBytes(dir.Path("x.exe"));
    const size_t pe = mksfx::Get32(&file[60]);
    const size_t optional = pe + 24;
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
        int width;                          // 2, 4, or 8: an address of 4 bytes and a size of 40
        std::string message;
    };
    const std::vector<Case> cases = {
        {"mz.exe", 0, 'M' | 'X' << 8, 2, "not an executable (no MZ header)"},
        {"signature.exe", pe, 0x00004550 ^ 0x100, 4, "not a PE executable (no PE signature at e_lfanew)"},
        {"machine.exe", pe + 4, 0x014D, 2, "neither a PE32 (i386) nor a PE32+ (x86-64) executable"},
        {"magic.exe", optional, 0x020B, 2, "neither a PE32 (i386) nor a PE32+ (x86-64) executable"},
        {"imports.exe", optional + 104, 0x7FFF0000, 8, "the import directory lies outside every section"},
        {"entry.exe", optional + 16, 0x7FFF0000, 4, "the entry point lies outside every section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = file;
        if (c.width == 2) mksfx::Put16(&b[c.offset], static_cast<uint16_t>(c.value));
        if (c.width >= 4) mksfx::Put32(&b[c.offset], c.value);
        if (c.width == 8) mksfx::Put32(&b[c.offset + 4], 40);  // a directory entry: address and size
        WriteBytes(dir.Path(c.name), b);
        std::string text;
        EXPECT_EQ(Run(c.name, &text), 1) << text;
        EXPECT_NE(text.find(std::string("mksfx verify: ") + c.name + ": Windows cannot start it: " + c.message + "\n"),
                  std::string::npos)
            << text;
    }
    // The checksum and the certificate entry are a signature's business, not the loader's.
    Bytes b = file;
    mksfx::Put32(&b[optional + 64], 0x12345678);
    WriteBytes(dir.Path("checksum.exe"), b);
    std::string text;
    EXPECT_EQ(Run("checksum.exe", &text), 0) << text;
}

// A self-extractor whose archive kept a Unicode Path field (mksfx moves such names into the
// headers, so the field is put back here under its ID): verify lists the name the stub writes,
// which it also found written, not the header's.
TEST_F(Verify, ListsTheNameAUnicodePathFieldGives) {
    const std::string header = "payload.dll", name = "readme.txt";
    std::string field("\xFE\xCA", 2);       // an ID mksfx passes through; 0x7075 below
    field += static_cast<char>(5 + name.size());
    field += '\0';
    field += '\x01';
    const uint32_t crc = ZlibCrc(Bytes(header.begin(), header.end()), 0, header.size());
    for (int i = 0; i < 4; ++i) field += static_cast<char>(crc >> (8 * i));
    field += name;
    TestMember m;
    m.name = header;
    m.data = "read me\n";
    m.localExtra = m.centralExtra = field;
    WriteBytes(dir.Path("fields.zip"), MakeZip({m}));
    std::string text;
    ASSERT_EQ(RunCommand("cd " + Quote(dir.Path("")) + " && " + Quote(MKSFX_PROGRAM) +
                             " -q --stub stub.exe -o kept.exe fields.zip",
                         &text),
              0)
        << text;
    Bytes file = ReadBytes(dir.Path("kept.exe"));
    int turned = 0;
    for (size_t at = 0; at + 2 <= file.size(); ++at)
        if (file[at] == 0xFE && file[at + 1] == 0xCA && at + 4 < file.size() && file[at + 4] == 1) {
            file[at] = 0x75;
            file[at + 1] = 0x70;
            ++turned;
        }
    ASSERT_EQ(turned, 2) << "the local and the central field";
    WriteBytes(dir.Path("kept.exe"), file);
    ASSERT_EQ(Run("kept.exe", &text), 0) << text;
    EXPECT_NE(Collapsed(text).find(" \"readme.txt\" 8 bytes CRC-32 "), std::string::npos) << text;
    EXPECT_EQ(text.find("payload.dll"), std::string::npos) << text;
}
