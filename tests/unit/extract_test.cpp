// Guards the extraction engine on the host: the record walk and its signature table, every
// read-error location code, the refill and staging arithmetic, the CRC message, output paths
// and folders (drive, UNC, traversal refusals), the overwrite question, file times, and real
// archives extracted byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <set>

#include "test_deflate.h"
#include "test_image.h"
#include "test_zip.h"
#include "tools/mksfx/zip_normaliser.h"

namespace {

const std::string kTarget = "D:\\OUT";

class Extract : public ::testing::Test {
  protected:
    void SetUp() override {
        testimage::FreshMachine();
    }
    // Installs an image of zip, loads it and runs one extraction into folder.
    int Run(const std::string& zip, const std::string& folder = kTarget,
            testimage::Options o = testimage::Options()) {
        testimage::Install(testimage::Build(zip, o));
        EXPECT_TRUE(testimage::LoadInstalledImage());
        std::strcpy(DefaultFolder, folder.c_str());
        return RunExtraction();
    }
};

TEST_F(Extract, StoredAndDeflatedMembersWithFoldersAndTimes) {
    std::string big(70000, '\0');
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>((i * 31) ^ (i >> 7));
    std::string zip = testzip::Builder()
                          .Stored("readme.txt", "hello\r\n")
                          .Folder("docs/")
                          .Folder("docs/empty/")
                          .Deflated("docs/big.bin", big)
                          .Stored("empty.txt", "")
                          .Build();
    EXPECT_EQ(Run(zip), 0);
    EXPECT_TRUE(host::MessageBoxes().empty()) << testimage::LastBox();
    EXPECT_EQ(host::ReadFile("D:\\OUT\\readme.txt"), "hello\r\n");
    EXPECT_EQ(host::ReadFile("D:\\OUT\\docs\\big.bin"), big);
    EXPECT_TRUE(host::Exists("D:\\OUT\\empty.txt"));
    EXPECT_TRUE(host::IsFolder("D:\\OUT\\docs\\empty"));
    EXPECT_EQ(ExtractCount, 3);             // folder entries do not count
    EXPECT_EQ(host::OpenFileCount(), 1);    // only the program's own file stays open
    OsFileTime expected;
    ASSERT_TRUE(OsDosDateTimeToFileTime(testzip::kDate, testzip::kTime, &expected));
    std::vector<host::FileTimes> times = host::FileTimesOf("D:\\OUT\\readme.txt");
    ASSERT_EQ(times.size(), 1u);
    EXPECT_TRUE(times[0].hasCreation && times[0].hasAccess && times[0].hasWrite);
    EXPECT_EQ(times[0].write.low, expected.low);
    EXPECT_EQ(times[0].write.high, expected.high);
    EXPECT_EQ(times[0].creation.low, expected.low);
}

TEST_F(Extract, LocalTimeBecomesUtc) {
    host::SetTimeZoneBiasMinutes(-60);      // one hour east of UTC
    EXPECT_EQ(Run(testzip::Builder().Stored("a", "x").Build()), 0);
    OsFileTime local;
    OsDosDateTimeToFileTime(testzip::kDate, testzip::kTime, &local);
    uint64_t l = (uint64_t(local.high) << 32) | local.low;
    host::FileTimes t = host::FileTimesOf("D:\\OUT\\a").at(0);
    uint64_t w = (uint64_t(t.write.high) << 32) | t.write.low;
    EXPECT_EQ(l - w, 3600ull * 10000000ull);
}

TEST_F(Extract, TimeFieldsAreForcedIntoRange) {
    testzip::Member m;
    m.name = "t.txt";
    m.data = "t";
    m.time = (31 << 11) | (61 << 5) | 31;   // hour 31, minute 61, 62 seconds
    m.date = (20 << 9) | (14 << 5) | 0;     // 2000, month 14, day 0
    EXPECT_EQ(Run(testzip::Builder().Add(m).Build()), 0);
    OsFileTime expected;
    ASSERT_TRUE(OsDosDateTimeToFileTime((20 << 9) | (12 << 5) | 1, (23 << 11) | (59 << 5) | 29, &expected));
    host::FileTimes t = host::FileTimesOf("D:\\OUT\\t.txt").at(0);
    EXPECT_EQ(t.write.low, expected.low);
    EXPECT_EQ(t.write.high, expected.high);
}

TEST_F(Extract, ImpossibleDateLeavesTheTimeAlone) {
    testzip::Member m;
    m.name = "feb.txt";
    m.data = "f";
    m.date = (20 << 9) | (2 << 5) | 30;     // 30 February 2000
    EXPECT_EQ(Run(testzip::Builder().Add(m).Build()), 0);
    EXPECT_TRUE(host::FileTimesOf("D:\\OUT\\feb.txt").empty());
    EXPECT_EQ(host::ReadFile("D:\\OUT\\feb.txt"), "f");
}

TEST_F(Extract, SignatureTable) {
    std::string zip = testzip::Builder().Stored("a.txt", "alpha").Build();
    struct Case { const char* what; std::string archive; bool ok; } cases[] = {
        // The marker counts in the archive's offsets, as it does where old tools wrote it.
        {"single-disk marker first", "PK00" + testimage::Relocate(zip, 4), true},
        {"spanning signature outside a spanned set", "PK\x07\x08" + zip, false},
        {"garbage", "JUNK" + zip, false},
    };
    for (const Case& c : cases) {
        SetUp();
        testimage::Options o;
        o.checkEndRecord = false;
        EXPECT_EQ(Run(c.archive, kTarget, o), c.ok ? 0 : ABORT_FATAL) << c.what;
        if (!c.ok) {
            EXPECT_EQ(testimage::LastBox(), "Invalid ZIP header.  Possible cause: file transfer error.");
        }
    }
}

// A file cut short, found by the check against the central directory that comes before the
// walk: a record that runs past the file's end is a failed read of the member's data (2) or of
// the directory (6, the name 1, the end record 7); with no whole local header left the check
// looks for the end record at once.
TEST_F(Extract, ReadErrorLocationCodes) {
    std::string zip = testzip::Builder().Stored("abcdef.txt", std::string(3000, 'z')).Build();
    size_t central = zip.find("PK\x01\x02");
    size_t end = zip.find("PK\x05\x06");
    struct Case { const char* what; size_t keep; int code; } cases[] = {
        {"signature", 2, 7},
        {"local header", 10, 7},
        {"name", 30 + 3, 2},
        {"member data", 30 + 10 + 100, 2},
        {"central header", central + 10, 6},
        {"central name", central + 46 + 2, 1},
        {"end record", end + 10, 7},
        {"no end record at all", end, 7},
    };
    for (const Case& c : cases) {
        SetUp();
        testimage::Options o;
        o.checkEndRecord = false;
        o.relocate = false;
        testimage::Build(zip, o);
        const std::string placed = testimage::Relocate(zip, SfxConfig.archiveOffset);
        EXPECT_EQ(Run(placed.substr(0, c.keep), kTarget, o), ABORT_FATAL) << c.what;
        char expected[600];
        std::snprintf(expected, sizeof expected,
                      "Error reading %s.  Possible cause: bad disk or file transfer error. <%d>",
                      testimage::kSelfPath, c.code);
        EXPECT_EQ(testimage::LastBox(), expected) << c.what;
        EXPECT_EQ(host::MessageBoxes().back().flags, unsigned(MB_OK | MB_ICONHAND));
    }
}

TEST_F(Extract, NameLengths) {
    std::string name200 = std::string(196, 'n') + ".txt";
    EXPECT_EQ(Run(testzip::Builder().Stored(name200, "ok").Build(), "D:\\O"), 0);
    EXPECT_EQ(host::ReadFile("D:\\O\\" + name200), "ok");
    SetUp();
    std::string name201 = std::string(197, 'n') + ".txt";
    EXPECT_EQ(Run(testzip::Builder().Stored("first", "1").Stored(name201, "no").Build()), ABORT_FATAL);
    EXPECT_EQ(testimage::LastBox(), "Zip contains filenames longer than are allowed by\nWindows. Parvok "
                         "Self-Extractor cannot process this\nZip file.");
    EXPECT_FALSE(host::Exists("D:\\OUT\\first"));   // found before anything is written
    SetUp();
    EXPECT_EQ(Run(testzip::Builder().Stored("", "x").Build()), ABORT_FATAL);
    EXPECT_EQ(testimage::LastBox(), "Invalid ZIP header.  Possible cause: file transfer error.");
}

TEST_F(Extract, OutputPathJoins) {
    struct Case { const char* folder; const char* name; const char* path; } cases[] = {
        {"D:\\OUT", "docs/a.txt", "D:\\OUT\\docs\\a.txt"},
        {"D:\\OUT\\", "/a.txt", "D:\\OUT\\a.txt"},
        {"D:/OUT/", "x\\y.txt", "D:\\OUT\\x\\y.txt"},
        {"\\\\server\\share\\dir", "x/y.txt", "\\\\server\\share\\dir\\x\\y.txt"},
    };
    for (const Case& c : cases) {
        SetUp();
        host::MapShare("server", "share", host::Root() + "/share");
        EXPECT_EQ(Run(testzip::Builder().Stored(c.name, "data").Build(), c.folder), 0) << testimage::LastBox();
        EXPECT_EQ(host::ReadFile(c.path), "data") << c.path;
        EXPECT_STREQ(DisplayName, c.path);
    }
    EXPECT_TRUE(host::IsFolder("\\\\server\\share\\dir\\x"));
}

TEST_F(Extract, MissingDriveIsRefusedBeforeAnythingIsWritten) {
    EXPECT_EQ(Run(testzip::Builder().Stored("a.txt", "x").Build(), "Q:\\ITEMS"), ABORT_FATAL);
    EXPECT_EQ(testimage::LastBox(), "Drive Q is not a valid drive, unzip operation cancelled.");
    // The drive is checked once an extraction, not once: a drive gone since the last run is
    // refused again.
    const std::string two = testzip::Builder().Stored("a.txt", "x").Stored("b.txt", "y").Build();
    EXPECT_EQ(Run(two, "D:\\ITEMS"), 0) << testimage::LastBox();
    host::UnmapDrive('D');
    EXPECT_EQ(Run(two, "D:\\ITEMS"), ABORT_FATAL);
    EXPECT_EQ(testimage::LastBox(), "Drive D is not a valid drive, unzip operation cancelled.");
}

TEST_F(Extract, FolderThatCannotBeCreated) {
    host::WriteFile("D:\\OUT", "a file where the target folder should be");
    EXPECT_EQ(Run(testzip::Builder().Stored("docs/a.txt", "x").Build()), ABORT_FATAL);
    EXPECT_EQ(testimage::LastBox(), "Could not create \"D:\\OUT\\docs\" - unzip operation cancelled.");
    // A file where a member's folder should be is found, so the member file itself fails.
    SetUp();
    host::WriteFile("D:\\OUT\\docs", "a file in the way");
    EXPECT_EQ(Run(testzip::Builder().Stored("docs/a.txt", "x").Build()), ABORT_FATAL);
    EXPECT_EQ(testimage::LastBox(), "Can't create output file: D:\\OUT\\docs\\a.txt");
}

// MakeFolders passes over the folders the previous member's path found or made. Every member
// must still land when its path leaves that folder at any depth, shares only a prefix of a
// folder's name, or comes back to an earlier folder.
TEST_F(Extract, FoldersAlongThePreviousMembersPathAreStillMadeWhereThePathsPart) {
    const char* names[] = {"a/b/c/x.txt", "a/b/c/y.txt", "a/b/d/x.txt", "a/bb/x.txt", "a/b/x.txt",
                           "a/e/f/g/x.txt", "h/x.txt", "a/b/c/z.txt", "top.txt"};
    testzip::Builder builder;
    for (const char* name : names) builder.Stored(name, name);
    EXPECT_EQ(Run(builder.Build()), 0) << testimage::LastBox();
    for (const char* name : names) {
        std::string path = kTarget + "\\" + name;
        for (char& ch : path) ch = ch == '/' ? '\\' : ch;
        EXPECT_EQ(host::ReadFile(path), name) << path;
    }
}

// What MakeFolders remembers lasts one extraction: a folder that went away between two
// extractions from the same image is made again.
TEST_F(Extract, TheNextExtractionChecksEveryFolderAgain) {
    std::string zip = testzip::Builder().Stored("docs/sub/a.txt", "1").Stored("docs/sub/b.txt", "2").Build();
    EXPECT_EQ(Run(zip), 0) << testimage::LastBox();
    std::filesystem::remove_all(host::Root() + "/D/OUT/docs");
    ASSERT_FALSE(host::IsFolder("D:\\OUT\\docs"));
    EXPECT_EQ(RunExtraction(), 0) << testimage::LastBox();
    EXPECT_EQ(host::ReadFile("D:\\OUT\\docs\\sub\\a.txt"), "1");
    EXPECT_EQ(host::ReadFile("D:\\OUT\\docs\\sub\\b.txt"), "2");
}

TEST_F(Extract, NamesLeadingOutsideTheTargetAreRefused) {
    for (const char* name : {"../evil.txt", "docs/../../evil.txt", "..\\evil.txt", "C:evil.txt",
                             "C:\\evil.txt", "//server/share/evil.txt", "\\\\evil.txt", "docs/.."}) {
        SetUp();
        std::string zip = testzip::Builder().Stored("first.txt", "1").Stored(name, "evil").Build();
        EXPECT_EQ(Run(zip), ABORT_FATAL) << name;
        EXPECT_EQ(testimage::LastBox(), std::string("Member ") + name +
                                 " would be written outside the target folder; unzip operation cancelled.");
        EXPECT_EQ(host::ReadFile("D:\\OUT\\first.txt"), "1") << "members before it stay";
        EXPECT_FALSE(host::Exists("D:\\evil.txt"));
        EXPECT_FALSE(host::Exists("C:\\evil.txt"));
    }
    SetUp();
    EXPECT_EQ(Run(testzip::Builder().Stored("dots..name/a..b", "ok").Build()), 0);
}

// On NT a name stored in the code page goes through the wide calls in the \\?\ form, which
// have no limit of 260 characters; Windows 95 and 98 keep the limit, and a joined path beyond it
// is refused, never cut.
TEST_F(Extract, JoinedPathBeyondMaxPathComesOutOnNtAlone) {
    std::string folder = "D:\\" + std::string(250, 'f');
    std::string name = std::string(20, 'n');
    EXPECT_EQ(Run(testzip::Builder().Stored(name, "x").Build(), folder), 0) << testimage::LastBox();
    EXPECT_EQ(host::ReadFile(folder + "\\" + name), "x");

    SetUp();
    host::SetVersion(0x80000A04);  // Windows 98
    EXPECT_EQ(Run(testzip::Builder().Stored(name, "x").Build(), folder), ABORT_FATAL);
    EXPECT_EQ(testimage::LastBox(), "The output path for " + name + " is too long; unzip operation cancelled.");
}

TEST_F(Extract, OverwriteQuestion) {
    struct Case { int answer; int result; const char* content; int count; } cases[] = {
        {IDYES, 0, "new", 2},
        {IDNO, 0, "old", 1},
        {IDCANCEL, ABORT_CANCELLED, "old", 0},
    };
    for (const Case& c : cases) {
        SetUp();
        host::WriteFile("D:\\OUT\\a.txt", "old");
        host::ScriptMessageBoxAnswers({c.answer});
        std::string zip = testzip::Builder().Stored("a.txt", "new").Stored("b.txt", "b").Build();
        EXPECT_EQ(Run(zip), c.result);
        ASSERT_EQ(host::MessageBoxes().size(), 1u);
        const host::MessageBoxRecord& box = host::MessageBoxes()[0];
        EXPECT_EQ(box.text, "File D:\\OUT\\a.txt already exists.  Overwrite file?");
        EXPECT_EQ(box.flags, unsigned(MB_YESNOCANCEL));
        EXPECT_EQ(box.caption, "Parvok Self-Extractor");
        EXPECT_EQ(host::ReadFile("D:\\OUT\\a.txt"), c.content);
        EXPECT_EQ(host::Exists("D:\\OUT\\b.txt"), c.answer != IDCANCEL);
        EXPECT_EQ(ExtractCount, c.count);
    }
    SetUp();
    host::WriteFile("D:\\OUT\\a.txt", "old");
    OverwriteWithoutPrompt = 1;
    testimage::Install(testimage::Build(testzip::Builder().Stored("a.txt", "new").Build()));
    ASSERT_TRUE(testimage::LoadInstalledImage());
    OverwriteWithoutPrompt = 1;
    std::strcpy(DefaultFolder, "D:\\OUT");
    EXPECT_EQ(RunExtraction(), 0);
    EXPECT_TRUE(host::MessageBoxes().empty());
    EXPECT_EQ(host::ReadFile("D:\\OUT\\a.txt"), "new");
}

TEST_F(Extract, CrcMismatchNamesThePathAndBothValues) {
    testzip::Member m;
    m.name = "bad.txt";
    m.data = "payload";
    m.overrideCrc = true;
    m.crc = 0x0000ABCD;
    EXPECT_EQ(Run(testzip::Builder().Add(m).Build()), ABORT_FATAL);
    char expected[300];
    std::snprintf(expected, sizeof expected,
                  "ZIP damaged: file D:\\OUT\\bad.txt: Bad CRC %08x (should be 0000abcd).  "
                  "Possible cause: file transfer error.", testzip::Crc("payload"));
    EXPECT_EQ(testimage::LastBox(), expected);
    EXPECT_FALSE(host::Exists("D:\\OUT\\bad.txt"));   // a damaged file must not pass for the member
}

TEST_F(Extract, UnsupportedMethodLeavesNoFile) {
    testzip::Member m;
    m.name = "b.bz2";
    m.method = 12;
    m.rawPayload = true;
    m.payload = "BZh91AY";
    EXPECT_EQ(Run(testzip::Builder().Add(m).Build()), ABORT_FATAL);
    EXPECT_EQ(testimage::LastBox(), "Unsupported compression method");
    EXPECT_FALSE(host::Exists("D:\\OUT\\b.bz2"));
    EXPECT_EQ(host::OpenFileCount(), 1);    // the member file was closed by the driver
}

TEST_F(Extract, DataDescriptorsArePassedOver) {
    testzip::Member a;
    a.name = "a.txt";
    a.data = "first";
    a.flags = 8;
    testzip::Member f;
    f.name = "dir/";
    f.flags = 8;
    EXPECT_EQ(Run(testzip::Builder().Add(a).Add(f).Stored("b.txt", "second").Build()), 0) << testimage::LastBox();
    EXPECT_EQ(host::ReadFile("D:\\OUT\\b.txt"), "second");
}

TEST_F(Extract, FolderEntryWithDataIsPassedOver) {
    testzip::Member f;
    f.name = "dir/";
    f.rawPayload = true;
    f.payload = "stray bytes";
    f.uncompressedOverride = 11;
    EXPECT_EQ(Run(testzip::Builder().Add(f).Stored("dir/b.txt", "b").Build()), 0) << testimage::LastBox();
    EXPECT_EQ(host::ReadFile("D:\\OUT\\dir\\b.txt"), "b");
}

TEST_F(Extract, WriteFailureNamesTheFile) {
    host::InjectFault({host::FaultKind::Write, "", 1000});
    EXPECT_EQ(Run(testzip::Builder().Stored("big.bin", std::string(5000, 'b')).Build()), ABORT_FATAL);
    EXPECT_EQ(testimage::LastBox(), "Error writing to D:\\OUT\\big.bin.  Possible cause: disk full.");
}

// The input side on its own: refills of at most IN_BUFFER_SIZE bytes (SPANNED_REFILL_SIZE in a
// spanned set, whose spanned tests cover it), never past the member's data.
TEST_F(Extract, RefillArithmetic) {
    const uint32_t size = 2 * IN_BUFFER_SIZE + 904;
    std::string zip = testzip::Builder().Stored("m", std::string(size, 'm')).Stored("n", "n").Build();
    testimage::Install(testimage::Build(zip));
    ASSERT_TRUE(testimage::LoadInstalledImage());
    uint32_t dataAt = SfxConfig.archiveOffset + 30 + 1;
    OsSeekFile(ArchiveFile, dataAt, 0);
    MemberInfo.compressedSize = size;
    InAvail = 0;
    std::vector<int32_t> refills;
    uint16_t byte = 0;
    uint32_t delivered = 0;
    int32_t before = InAvail;
    while (NextByte(&byte)) {
        if (InAvail > before) refills.push_back(InAvail + 1);
        before = InAvail;
        delivered++;
    }
    EXPECT_EQ(delivered, size);
    EXPECT_EQ(refills, (std::vector<int32_t>{int32_t(IN_BUFFER_SIZE), int32_t(IN_BUFFER_SIZE), 904}));
    EXPECT_EQ(OsSeekFile(ArchiveFile, 0, 1), dataAt + size);
    EXPECT_EQ(NextByte(&byte), 0);          // and again, without touching the file
    EXPECT_EQ(OsSeekFile(ArchiveFile, 0, 1), dataAt + size);
}

TEST_F(Extract, MemoryInputNeverReachesTheArchive) {
    testimage::Install(testimage::Build(testzip::Builder().Stored("m", "archive bytes").Build()));
    ASSERT_TRUE(testimage::LoadInstalledImage());
    MemberInfo.compressedSize = 9;          // the unread rest of an abandoned member
    const uint8_t block[3] = {1, 2, 3};
    SetMemoryInput(block, 3);
    MemoryMode = true;
    uint16_t byte = 0;
    int delivered = 0;
    while (NextByte(&byte)) delivered++;
    MemoryMode = false;
    EXPECT_EQ(delivered, 3);
    EXPECT_EQ(byte, 3);
}

// FlushWindow with 1,000 bytes staged and a window's worth more than the buffer has room for:
// one full buffer is written and counted, the rest stays staged.
TEST_F(Extract, StagingArithmetic) {
    testimage::Install(testimage::Build(testzip::Builder().Stored("m", "x").Build()));
    ASSERT_TRUE(testimage::LoadInstalledImage());
    const uint32_t room = STAGE_BUFFER_SIZE - 1000;
    const uint32_t more = room + 1904;
    OutputFile = OsCreateFile("D:\\stage.bin", 0);
    OutCur = StageBuffer;
    std::memset(StageBuffer, 'a', 1000);
    OutCur += 1000;
    StageCount = 1000;
    CrcValue = 0xFFFFFFFFu;
    MemberInfo.uncompressedSize = more;     // the member may hand over that much
    for (uint32_t i = 0; i < WINDOW_SIZE; i++) SlideWindow[i] = 'b';
    for (uint32_t left = more; left > 0;) {
        uint32_t piece = left < WINDOW_SIZE ? left : WINDOW_SIZE;
        FlushWindow(uint16_t(piece));
        left -= piece;
    }
    EXPECT_EQ(StageCount, 1904u);
    EXPECT_EQ(BytesDone, STAGE_BUFFER_SIZE);
    OsCloseFile(OutputFile);
    OutputFile = 0;
    EXPECT_EQ(host::ReadFile("D:\\stage.bin"), std::string(1000, 'a') + std::string(room, 'b'));
}

// ---- damaged and crafted records ---------------------------------------------------------

using testimage::TreeOfD;

// The local record of one stored member, as it would stand inside another member's data.
std::string LocalRecordOf(const std::string& name, const std::string& data) {
    std::string zip = testzip::Builder().Stored(name, data).Build();
    return zip.substr(0, zip.find("PK\x01\x02"));
}

const char kInvalidHeader[] = "Invalid ZIP header.  Possible cause: file transfer error.";

// A NUL among a name's stored bytes would cut it short (to nothing, when it comes first, which
// once made the walker create the target path again inside the target): such a record is
// damaged. Nothing of it is created; the members before it stay.
TEST_F(Extract, NamesWithANulAreRefused) {
    for (const std::string& name : {std::string(1, '\0'), std::string("a\0b.txt", 7), std::string("dir/\0", 5)}) {
        SetUp();
        std::string zip = testzip::Builder().Stored("first.txt", "1").Stored(name, "payload").Build();
        EXPECT_EQ(Run(zip), ABORT_FATAL) << testing::PrintToString(name);
        EXPECT_EQ(testimage::LastBox(), kInvalidHeader);
        EXPECT_EQ(TreeOfD(), (std::set<std::string>{"OUT", "OUT/first.txt"}));
    }
}

// Pass-overs go forward only and stay inside the archive. A folder entry whose compressed size
// has its top bit set once seeked backwards onto its own header, for ever; a size past the end
// of the file is a damaged archive too. Both are read errors in the member's data (code 2),
// found before anything is written.
TEST_F(Extract, PassOversThatWouldLeaveTheArchiveAreReadErrors) {
    for (uint32_t size : {0x80000010u, 0xFFFFFFF0u, 5000u}) {
        SetUp();
        testzip::Member folder;
        folder.name = "dir/";
        folder.compressedOverride = size;
        testimage::Options o;
        o.checkEndRecord = false;
        std::string zip = testzip::Builder().Add(folder).Stored("b.txt", "b").Build();
        EXPECT_EQ(Run(zip, kTarget, o), ABORT_FATAL) << size;
        char expected[600];
        std::snprintf(expected, sizeof expected,
                      "Error reading %s.  Possible cause: bad disk or file transfer error. <2>", testimage::kSelfPath);
        EXPECT_EQ(testimage::LastBox(), expected) << size;
        EXPECT_FALSE(host::Exists("D:\\OUT\\b.txt"));
    }
}

// The compressed size of a deflated member counts all of its data, whether or not its stream
// uses it: the walk goes on behind that size. A record hidden inside it (listed in no central
// directory) is never extracted, and padding behind the stream loses no later member.
TEST_F(Extract, ADeflatedMembersWholeCompressedSizeIsPassedOver) {
    // The stream is a few bytes; what follows it reaches past the first 2,048-byte refill, where
    // the walk once took up again.
    const std::string stream = testzip::Deflate(std::string(3000, 'v'));
    const std::string toRefillEnd(2048 - stream.size(), 'f');
    struct Case {
        const char* what;
        std::string tail;                   // behind the member's stream, within its size
    } cases[] = {
        {"a hidden local record", toRefillEnd + LocalRecordOf("hidden.txt", "secret")},
        {"padding", std::string(5000, 'p')},
    };
    for (const Case& c : cases) {
        SetUp();
        testzip::Member visible;
        visible.name = "visible.txt";
        visible.data = std::string(3000, 'v');
        visible.method = 8;
        visible.rawPayload = true;
        visible.payload = stream + c.tail;
        std::string zip = testzip::Builder().Add(visible).Stored("after.txt", "after").Build();
        EXPECT_EQ(Run(zip), 0) << c.what << ": " << testimage::LastBox();
        EXPECT_EQ(host::ReadFile("D:\\OUT\\visible.txt"), visible.data) << c.what;
        EXPECT_EQ(host::ReadFile("D:\\OUT\\after.txt"), "after") << c.what;
        EXPECT_FALSE(host::Exists("D:\\OUT\\hidden.txt")) << c.what;
        EXPECT_EQ(ExtractCount, 2) << c.what;
    }
}

// A member's output stops at the uncompressed size its header declared: a stream that goes on
// (a few kilobytes of Deflate can stand for gigabytes) is reported as damaged; the members
// before it stay, the damaged one does not.
TEST_F(Extract, OutputPastTheDeclaredSizeIsDamage) {
    struct Case {
        const char* what;
        uint16_t method;
        std::string data;
        uint32_t declared;
    } cases[] = {
        {"deflated", 8, std::string(200000, 'x'), 1000},
        {"deflated, nothing declared", 8, "abc", 0},
        {"stored", 0, "0123456789", 4},
    };
    for (const Case& c : cases) {
        SetUp();
        testzip::Member m;
        m.name = "big.txt";
        m.data = c.data;
        m.method = c.method;
        m.uncompressedOverride = c.declared;
        EXPECT_EQ(Run(testzip::Builder().Stored("first.txt", "1").Add(m).Build()), ABORT_FATAL) << c.what;
        EXPECT_EQ(testimage::LastBox(), "ZIP damaged: file D:\\OUT\\big.txt holds more data than its header declares.  "
                             "Possible cause: file transfer error.") << c.what;
        EXPECT_FALSE(host::Exists("D:\\OUT\\big.txt")) << c.what;
        EXPECT_EQ(host::ReadFile("D:\\OUT\\first.txt"), "1") << c.what;
        EXPECT_EQ(host::OpenFileCount(), 1) << c.what;  // the member file was closed by the driver
    }
}

const char kDamagedMember[] =
    "ZIP damaged: file D:\\OUT\\bad.bin: its data are invalid or end too early.  Possible cause: "
    "file transfer error.";

// A member whose data the decoder refuses, or whose output falls short of its declared size,
// is damaged whatever its CRC says: each stream the decoder refuses, in a member that declares
// 65,536 bytes with a CRC of 0 (what an empty output gives), once passed as an empty file.
TEST_F(Extract, DecoderErrorsAndShortOutputAreDamage) {
    struct Case {
        std::string what;
        uint16_t method;
        std::string payload;
        uint32_t declared;
        uint32_t crc;
    };
    std::vector<Case> cases;
    for (const testdeflate::StreamCase& c : testdeflate::EdgeCases()) {
        if (c.result != 0) cases.push_back({c.name, 8, std::string(c.stream.begin(), c.stream.end()), 65536, 0});
    }
    const std::string text(5000, 't');
    const std::string stream = testzip::Deflate(text);
    cases.push_back({"a stream cut short", 8, stream.substr(0, stream.size() / 2), 65536, 0});
    cases.push_back({"a whole stream of less than declared", 8, stream, 5001, testzip::Crc(text)});
    cases.push_back({"stored data of less than declared", 0, text, 5001, testzip::Crc(text)});
    cases.push_back({"no data where some are declared", 0, "", 1, 0});
    for (const Case& c : cases) {
        SetUp();
        testzip::Member m;
        m.name = "bad.bin";
        m.method = c.method;
        m.rawPayload = true;
        m.payload = c.payload;
        m.uncompressedOverride = c.declared;
        m.overrideCrc = true;
        m.crc = c.crc;
        std::string zip = testzip::Builder().Stored("first.txt", "1").Add(m).Stored("after.txt", "a").Build();
        EXPECT_EQ(Run(zip), ABORT_FATAL) << c.what;
        EXPECT_EQ(testimage::LastBox(), kDamagedMember) << c.what;
        EXPECT_EQ(host::ReadFile("D:\\OUT\\first.txt"), "1") << c.what;
        EXPECT_FALSE(host::Exists("D:\\OUT\\after.txt")) << c.what;
        EXPECT_EQ(host::OpenFileCount(), 1) << c.what;
    }
}

// One rule for a run that ends early, however it ends: the member being written, or found
// damaged, is removed (under its name a part or a damaged copy would pass for the member); the
// members finished before it stay as they were written, times and all. A file the member
// replaced is gone either way: the overwrite answer already gave it up.
TEST_F(Extract, ARunThatEndsEarlyRemovesTheMemberItWasWriting) {
    enum Ending { BAD_CRC, BAD_STREAM, OVERRUN, DISK_FULL, UNKNOWN_METHOD };
    struct Case { const char* what; Ending ending; bool replacing; } cases[] = {
        {"bad CRC", BAD_CRC, false},
        {"bad CRC, replacing a file", BAD_CRC, true},
        {"invalid stream", BAD_STREAM, false},
        {"more data than declared", OVERRUN, false},
        {"disk full", DISK_FULL, false},
        {"unsupported method", UNKNOWN_METHOD, false},
    };
    const std::string data = testzip::Noise(6000, 3);
    for (const Case& c : cases) {
        SetUp();
        testzip::Member m;
        m.name = "sub/bad.bin";
        m.data = data;
        m.overrideCrc = c.ending == BAD_CRC;
        m.crc = 1;
        if (c.ending == BAD_STREAM) {
            m.method = 8;
            m.rawPayload = true;
            m.payload = "\x07";                // block type 3
        }
        if (c.ending == OVERRUN) m.uncompressedOverride = 100;
        if (c.ending == UNKNOWN_METHOD) m.method = 12, m.rawPayload = true, m.payload = data;
        std::string zip = testzip::Builder().Stored("first.txt", "1").Add(m).Stored("last.txt", "z").Build();
        testimage::Options o;
        if (c.ending == DISK_FULL) host::InjectFault({host::FaultKind::Write, "", 1});
        if (c.replacing) host::WriteFile("D:\\OUT\\sub\\bad.bin", "old");
        EXPECT_EQ(Run(zip, kTarget, o), ABORT_FATAL) << c.what;   // Yes to replace the old file
        EXPECT_EQ(TreeOfD(), (std::set<std::string>{"OUT", "OUT/first.txt", "OUT/sub"})) << c.what << ": " << testimage::LastBox();
        EXPECT_EQ(host::ReadFile("D:\\OUT\\first.txt"), "1") << c.what;
        EXPECT_EQ(host::FileTimesOf("D:\\OUT\\first.txt").size(), 1u) << c.what;
        EXPECT_EQ(host::OpenFileCount(), 1) << c.what;
    }
}

// A name Windows takes for a device (in any folder, with any extension) would write to the
// device, or find it and ask to overwrite it: the member is named in a box and passed over, the
// others still come out, and the pass notes a skipped member. Names that only look alike are
// ordinary files.
TEST_F(Extract, DeviceNamesAreSkippedWithAMessageAndTheOthersComeOut) {
    struct Case { const char* name; bool device; } cases[] = {
        {"NUL", true}, {"sub/nul.txt", true}, {"COM1.log", true}, {"AUX.c", true}, {"CONIN$", true},
        {"CON", true}, {"lpt9", true}, {"aux .c", true}, {"Prn.x.y", true}, {"nul/inside.txt", true},
        {"Con/", true}, {"console.txt", false}, {"COM10.log", false}, {"lpt0", false}, {"xnul", false},
        {"nu.l", false},
        // The superscript port numbers ¹ ² ³, in UTF-8 (bit 11 set) and as the bytes of code page 1252.
        {"COM\xC2\xB9", true}, {"com\xC2\xB2.txt", true}, {"LPT\xC2\xB3 .log", true}, {"sub/lpt\xC2\xB9", true},
        {"COM\xB2.txt", true}, {"LPT\xB9", true}, {"COM\xC2\xB9\xC2\xB9", false}, {"COM\xC2\xB4", false},
        {"LPT\xC2\xBC", false},
    };
    for (const Case& c : cases) {
        SetUp();
        host::SetCodePage(1252);
        const bool utf8 = std::strstr(c.name, "\xC2") != nullptr;
        std::string zip = testzip::Builder().Stored("first.txt", "1").Add(testzip::Named(c.name, "data", utf8 ? 0x0800 : 0)).Stored("last.txt", "z").Build();
        EXPECT_EQ(Run(zip), 0) << c.name << ": " << testimage::LastBox();
        EXPECT_EQ(host::ReadFile("D:\\OUT\\first.txt"), "1") << c.name;
        EXPECT_EQ(host::ReadFile("D:\\OUT\\last.txt"), "z") << c.name;
        EXPECT_EQ(MemberSkipped, c.device) << c.name;
        if (c.device) {
            ASSERT_EQ(host::MessageBoxes().size(), 1u) << c.name;
            // On NT the box shows the name exactly, through the wide call: in UTF-8 here, where
            // code page 1252's B2, B3 and B9 are U+00B2, U+00B3 and U+00B9.
            std::string shown;
            for (const char* p = c.name; *p != 0; p++) {
                if (!utf8 && (*p & 0x80)) shown += '\xC2';
                shown += *p;
            }
            EXPECT_EQ(testimage::LastBox(), shown + " is the name of a Windows device, not of a file;\nthe member is skipped.");
            EXPECT_EQ(host::MessageBoxes()[0].flags, unsigned(MB_OK | MB_ICONEXCLAMATION));
            EXPECT_EQ(TreeOfD(), (std::set<std::string>{"OUT", "OUT/first.txt", "OUT/last.txt"})) << c.name;
        } else {
            EXPECT_TRUE(host::MessageBoxes().empty()) << c.name;
        }
    }
}

// A name part ending in a dot or blank (a hand-made archive: mksfx refuses them) would be
// written without it, as another member's name or half-way: the member is named in a box and
// passed over like a device name, the others still come out, and the pass notes a skipped
// member. "." alone is the folder itself.
TEST_F(Extract, NamesEndingInADotOrBlankAreSkippedWithAMessage) {
    struct Case { const char* name; uint16_t flags; bool skipped; } cases[] = {
        {"x.", 0, true}, {"x ", 0, true}, {"x..", 0, true}, {"d\xC3\xA9 /f.txt", 0x0800, true}, {"dir./f.txt", 0, true},
        {"dir./", 0, true}, {"sub/x.", 0, true}, {"./x.txt", 0, false}, {"x.y", 0, false}, {" x", 0, false},
    };
    for (const Case& c : cases) {
        SetUp();
        host::SetCodePage(1252);
        std::string zip = testzip::Builder().Stored("x", "first").Add(testzip::Named(c.name, "data", c.flags)).Stored("last.txt", "z").Build();
        EXPECT_EQ(Run(zip), 0) << c.name << ": " << testimage::LastBox();
        EXPECT_EQ(host::ReadFile("D:\\OUT\\x"), "first") << c.name;
        EXPECT_EQ(host::ReadFile("D:\\OUT\\last.txt"), "z") << c.name;
        EXPECT_EQ(MemberSkipped, c.skipped) << c.name;
        if (!c.skipped) continue;
        ASSERT_EQ(host::MessageBoxes().size(), 1u) << c.name;
        std::string shown = c.name;  // exactly, through the wide call
        EXPECT_EQ(testimage::LastBox(), shown + " has a name part that ends in a dot or a blank, which Windows drops;\nthe "
                                                 "member is skipped.");
        EXPECT_EQ(host::MessageBoxes()[0].flags, unsigned(MB_OK | MB_ICONEXCLAMATION));
        EXPECT_EQ(TreeOfD(), (std::set<std::string>{"OUT", "OUT/x", "OUT/last.txt"})) << c.name;
    }
}

// A self-extractor of 2 GiB or more (mksfx writes them up to 4 GiB): the end record's offset,
// the file's length and a pass-over all lie beyond 2 GiB, where signed seek results once made
// it refuse to start. The big member's data is a hole in a sparse file; the user declines to
// replace it, so its 2.2 GB are passed over, not written.
TEST_F(Extract, ASelfExtractorOf2GiBOrMoreStartsAndIsCrossed) {
    const uint32_t big = 0x88000000u;          // the big member's size, stored
    testzip::Member m;
    m.name = "big.bin";
    m.rawPayload = true;                         // its data: the hole below, all zeros
    m.uncompressedOverride = big;
    m.compressedOverride = big;
    m.overrideCrc = true;
    m.crc = 0;
    const std::string zip = testzip::Builder().Stored("first.txt", "1").Add(m).Stored("last.txt", "z").Build();
    testimage::Options o;
    o.selfCrc = false;
    std::string image = testimage::Build(zip, o);
    const size_t hole = image.find("big.bin") + 7;   // the big member's data begin here
    SfxConfig.endRecordOffset += big;           // the end record lies behind the hole
    // So do the last member's local header and the directory, as their offsets say.
    const size_t lastEntry = image.rfind("PK\x01\x02"), endRecord = image.rfind("PK\x05\x06");
    testimage::Put32At(image, lastEntry + 42, testimage::Get32At(image, lastEntry + 42) + big);
    testimage::Put32At(image, endRecord + 16, testimage::Get32At(image, endRecord + 16) + big);
    testimage::Install(image.substr(0, hole));
    const int fd = ::open(host::HostPath(testimage::kSelfPath).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string rest = image.substr(hole);
    ASSERT_EQ(::pwrite(fd, rest.data(), rest.size(), off_t(hole) + big), ssize_t(rest.size()));
    ::close(fd);
    host::WriteFile("D:\\OUT\\big.bin", "keep");
    host::ScriptMessageBoxAnswers({IDNO});
    const SfxConfigBlock config = SfxConfig;
    ASSERT_TRUE(testimage::LoadInstalledImage()) << testimage::LastBox();
    SfxConfig = config;
    std::strcpy(DefaultFolder, "D:\\OUT");
    EXPECT_EQ(RunExtraction(), 0) << testimage::LastBox();
    EXPECT_EQ(host::ReadFile("D:\\OUT\\first.txt"), "1");
    EXPECT_EQ(host::ReadFile("D:\\OUT\\big.bin"), "keep");
    EXPECT_EQ(host::ReadFile("D:\\OUT\\last.txt"), "z");
    std::filesystem::remove(host::HostPath(testimage::kSelfPath));
}

// Components made only of dots and blanks that hold two or more dots can climb out of their
// folder on Windows; the stub refuses what mksfx refuses, by the same rule.
TEST_F(Extract, DottedComponentsAreRefusedLikeTheBuilderRefusesThem) {
    for (const char* name : {"a/.../x.txt", "a/.. /.. /x.txt", "a/. ./x.txt", "....\\x.txt"}) {
        SetUp();
        EXPECT_EQ(Run(testzip::Builder().Stored(name, "x").Build()), ABORT_FATAL) << name;
        EXPECT_EQ(testimage::LastBox(), std::string("Member ") + name +
                                 " would be written outside the target folder; unzip operation cancelled.");
        EXPECT_NE(mksfx::NameProblem(name).find("leads outside the target folder"), std::string::npos) << name;
    }
    SetUp();
    EXPECT_EQ(Run(testzip::Builder().Stored("./a. b/c .txt", "ok").Build()), 0) << testimage::LastBox();
    EXPECT_EQ(mksfx::NameProblem("./a. b/c .txt"), "");
}

}  // namespace
