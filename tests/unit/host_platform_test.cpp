// Guards the simulated platform where other tests rely on it being faithful to Win32: the
// dialog template parser, _lopen's share modes, the buffer-size rules of the string calls,
// DOS time conversion, path resolution, the modal loop (delivery, clicks, nested dialogs,
// stall detection), message boxes, painting records and fault injection.
#include <gtest/gtest.h>

#include <setjmp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/host_machine.h"
#include "platform/platform.h"

namespace {

// Fixture that gives each test a fresh simulated machine, so files, faults, logs and registered
// classes left by one test never reach the next; a test that needs a second fresh start calls
// host::Reset itself.
class HostPlatformTest : public ::testing::Test {
protected:
    void SetUp() override { host::Reset(); }
};

// Writes a standard DLGTEMPLATE field by field.
class TemplateWriter {
public:
    // Stores the low byte first, as the template format stores every field: 0x0102 appends 0x02
    // then 0x01.
    void Word(uint16_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    // Low word first, so a DWORD becomes four little-endian bytes.
    void Dword(uint32_t v) {
        Word(uint16_t(v));
        Word(uint16_t(v >> 16));
    }
    // Each byte becomes the UTF-16 unit of the same value, with no code-page conversion, so the
    // strings given here stay ASCII; a zero unit ends the string.
    void Text(const std::string& s) {
        for (char c : s) Word(uint8_t(c));
        Word(0);
    }
    // Pads with zeros to a four-byte boundary, which each item template must start on.
    void Align() {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    // One DLGITEMTEMPLATE with a class atom (0x80 Button, 0x81 Edit, 0x82 Static).
    void ItemAtom(uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy, uint16_t id,
                  uint16_t atom, const std::string& title) {
        // The 0xFFFF marker tells the parser that the next word is a predefined class atom rather
        // than a class name.
        ItemHeader(style, x, y, cx, cy, id);
        Word(0xFFFF);
        Word(atom);
        Text(title);
        Word(0);                            // no creation data
    }
    // One DLGITEMTEMPLATE naming its class.
    void ItemNamed(uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy, uint16_t id,
                   const std::string& className, const std::string& title) {
        // With no 0xFFFF marker, the parser reads the class as a zero-terminated UTF-16 name,
        // which is how a registered class is named.
        ItemHeader(style, x, y, cx, cy, id);
        Text(className);
        Text(title);
        // A creation-data size of zero ends the item.
        Word(0);
    }
    // The template built so far; callers read it once every field has been written.
    std::vector<uint8_t> bytes;

private:
    // Aligns before writing, so callers never pad between items; signed coordinates are stored as
    // raw 16-bit words, so negative values keep their two's-complement bits.
    void ItemHeader(uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy, uint16_t id) {
        Align();
        Dword(style);
        Dword(0);                           // extended style
        Word(uint16_t(x));
        Word(uint16_t(y));
        Word(uint16_t(cx));
        Word(uint16_t(cy));
        Word(id);
    }
};

// DS_SETFONT makes the header carry the point size and face name after the caption; without it the
// parser would not read them.
constexpr uint32_t kDialogStyle = uint32_t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
// Controls must be WS_CHILD; WS_VISIBLE matters because clicks reach only enabled, visible
// buttons.
constexpr uint32_t kChild = uint32_t(WS_CHILD | WS_VISIBLE);
// Ids the tests use to find controls; the static text, 104, is used as a literal.
constexpr uint16_t kEditId = 101;
constexpr uint16_t kCheckId = 102;
constexpr uint16_t kMeterId = 103;

// A dialog like the program's: caption, 8-point font, OK, Cancel, an edit field, a check
// box, a static text and a control of a registered class.
std::vector<uint8_t> SampleTemplate(bool withMeter) {
    // The item count written below must match the number of ItemAtom and ItemNamed calls, 6 with
    // the meter and 5 without, or the parser reads past or short of the items.
    TemplateWriter w;
    w.Dword(kDialogStyle);                  // style
    w.Dword(0);                             // extended style
    w.Word(withMeter ? 6 : 5);              // item count
    w.Word(10);                             // x
    w.Word(20);                             // y
    w.Word(200);                            // cx
    w.Word(100);                            // cy
    w.Word(0);                              // no menu
    w.Word(0);                              // standard dialog class
    w.Text("Sample");                       // caption
    w.Word(8);                              // point size
    w.Text("MS Sans Serif");                // face
    // The default push button is the one Enter triggers until DM_SETDEFID names another.
    w.ItemAtom(kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 70, 50, 14, IDOK, 0x80, "&OK");
    w.ItemAtom(kChild | WS_TABSTOP, 70, 70, 50, 14, IDCANCEL, 0x80, "Cancel");
    w.ItemAtom(kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 10, 30, 180, 12, kEditId, 0x81, "start");
    w.ItemAtom(kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 10, 50, 100, 10, kCheckId, 0x80, "&Check");
    w.ItemAtom(kChild | SS_LEFT, 10, 5, 180, 20, 104, 0x82, "Intro");
    // The meter's class is given by name, so the dialog can be created only after a class of that
    // name is registered; HostDesktopTest registers "Meter", so the lookup ignores case.
    if (withMeter) w.ItemNamed(kChild, 10, 85, 180, 10, kMeterId, "meter", "");
    return w.bytes;
}

// The sample covers every field kind the parser reads: caption, font, class atoms and a named
// class.
TEST_F(HostPlatformTest, ParsesAHandBuiltTemplateFieldByField) {
    std::vector<uint8_t> bytes = SampleTemplate(true);
    // The byte count is passed so the parser can reject a template that runs past the end instead
    // of reading beyond it.
    host::DialogTemplate t = host::ParseDialogTemplate(bytes.data(), bytes.size());
    ASSERT_TRUE(t.valid) << t.error;
    EXPECT_EQ(t.style, kDialogStyle);
    EXPECT_EQ(t.caption, "Sample");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.faceName, "MS Sans Serif");
    EXPECT_EQ(t.x, 10);
    EXPECT_EQ(t.cy, 100);
    // size is the number of bytes the parser consumed; matching the whole buffer shows nothing
    // trailed the last item and no field was skipped.
    EXPECT_EQ(t.size, bytes.size());
    ASSERT_EQ(t.items.size(), 6u);
    // One row per item in template order; atom 0 marks the item whose class is named and has no
    // atom.
    struct Expected {
        uint16_t id;
        const char* className;
        uint16_t atom;
        const char* title;
        int16_t x, cy;
    } expected[] = {
        {IDOK, "Button", 0x80, "&OK", 10, 14},
        {IDCANCEL, "Button", 0x80, "Cancel", 70, 14},
        {kEditId, "Edit", 0x81, "start", 10, 12},
        {kCheckId, "Button", 0x80, "&Check", 10, 10},
        {104, "Static", 0x82, "Intro", 10, 20},
        {kMeterId, "meter", 0, "", 10, 10},
    };
    for (size_t i = 0; i < t.items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.items[i].id, expected[i].id);
        EXPECT_EQ(t.items[i].className, expected[i].className);
        EXPECT_EQ(t.items[i].classAtom, expected[i].atom);
        EXPECT_EQ(t.items[i].title, expected[i].title);
        EXPECT_EQ(t.items[i].x, expected[i].x);
        EXPECT_EQ(t.items[i].cy, expected[i].cy);
    }
    // Style is checked for one item only, to show that item styles pass through unchanged.
    EXPECT_EQ(t.items[0].style, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON);
}

TEST_F(HostPlatformTest, RejectsTruncatedAndExtendedTemplates) {
    std::vector<uint8_t> bytes = SampleTemplate(false);
    // Dropping 3 bytes cuts the last item's creation-data word and half of its title terminator.
    EXPECT_FALSE(host::ParseDialogTemplate(bytes.data(), bytes.size() - 3).valid);
    // The fixed header is 18 bytes (two DWORDs and five words), so 17 bytes end inside cy.
    EXPECT_FALSE(host::ParseDialogTemplate(bytes.data(), 17).valid);
    // Version 1 followed by 0xFFFF is the DLGTEMPLATEEX signature; the parser refuses that layout
    // even though 40 bytes would hold a header.
    std::vector<uint8_t> extended = {1, 0, 0xFF, 0xFF};
    extended.resize(40);
    EXPECT_FALSE(host::ParseDialogTemplate(extended.data(), extended.size()).valid);
}

// ---- files ------------------------------------------------------------------------------

TEST_F(HostPlatformTest, LopenShareModesAgainstOtherOpeners) {
    // Contents don't matter; the file only has to exist for each open.
    host::WriteFile("C:\\data.bin", "abc");
    struct Case {
        const char* what;
        bool heldByOther;                   // another program writes to it
        int ownOpenMode;                    // -1: we hold no handle of our own
        int mode;
        // Whether the second open, with mode, is expected to succeed.
        bool opens;
    } cases[] = {
        {"deny write, nobody else", false, -1, OF_READ | OF_SHARE_DENY_WRITE, true},
        {"deny write, other writer", true, -1, OF_READ | OF_SHARE_DENY_WRITE, false},
        {"deny none, other writer", true, -1, OF_READ | OF_SHARE_DENY_NONE, true},
        {"deny write, own reader", false, OF_READ | OF_SHARE_DENY_NONE, OF_READ | OF_SHARE_DENY_WRITE, true},
        {"deny write, own writer", false, 2 | OF_SHARE_DENY_NONE, OF_READ | OF_SHARE_DENY_WRITE, false},
        {"write, own deny-write reader", false, OF_READ | OF_SHARE_DENY_WRITE, 1 | OF_SHARE_DENY_NONE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set on every pass, including to false, so a writer held for one case does not carry into
        // the next.
        host::HoldOpenForWriting("C:\\data.bin", c.heldByOther);
        // Our own handle is opened first, so the second open is checked both ways: its deny flags
        // against that handle's access, and that handle's deny flags against its own access.
        FileHandle own = c.ownOpenMode >= 0 ? OsOpenFile("C:\\data.bin", c.ownOpenMode) : 0;
        if (c.ownOpenMode >= 0) {
            ASSERT_NE(own, HFILE_ERROR);
        }
        FileHandle f = OsOpenFile("C:\\data.bin", c.mode);
        EXPECT_EQ(f != HFILE_ERROR, c.opens);
        if (f != HFILE_ERROR) OsCloseFile(f);
        // own stays 0 when no handle of our own was taken, so nothing is closed then.
        if (own > 0) OsCloseFile(own);
        // Both handles are closed by now; a nonzero count would mean a failed open kept a slot or
        // a close was missed.
        EXPECT_EQ(host::OpenFileCount(), 0);
    }
}

TEST_F(HostPlatformTest, FilesReadWriteSeekAndShortWrites) {
    // No folders are created along the way, so creating inside a missing folder fails.
    EXPECT_EQ(OsCreateFile("C:\\missing\\x.txt", 0), HFILE_ERROR);
    FileHandle f = OsCreateFile("C:\\out\\..\\x.txt", 0);  // folded before lookup, as Win32 does
    ASSERT_NE(f, HFILE_ERROR);
    EXPECT_EQ(OsWriteFile(f, "hello", 5), 5);
    // Origin 0 counts from the start and the new offset is returned; reading from offset 1 of
    // "hello" leaves 4 bytes.
    EXPECT_EQ(OsSeekFile(f, 1, 0), 1u);
    char buf[8] = {};
    // A request for 8 returns only the 4 that remain; the buffer was zeroed so they read as a
    // string.
    EXPECT_EQ(OsReadFile(f, buf, 8), 4);
    EXPECT_STREQ(buf, "ello");
    // Origin 2 counts from the end: offset 0 from the end of "hello" is 5.
    EXPECT_EQ(OsSeekFile(f, 0, 2), 5u);
    host::InjectFault({host::FaultKind::Write, "", 3});
    // An untargeted budget of 3 bytes lets "123" through and reports 3, a short write the caller
    // has to notice.
    EXPECT_EQ(OsWriteFile(f, "12345", 5), 3);
    OsCloseFile(f);
    // host::ReadFile also accepts forward slashes, so the file created through the folded path is
    // found at the root.
    EXPECT_EQ(host::ReadFile("C:/x.txt"), "hello123");
    // The fault targets the absolute name yet hits an open by relative name, so faults are matched
    // on resolved paths.
    host::InjectFault({host::FaultKind::Read, "C:\\x.txt"});
    f = OsOpenFile("x.txt", OF_READ);        // relative to the current folder C:\ .
    ASSERT_NE(f, HFILE_ERROR);
    // The open still succeeds; only the read fails.
    EXPECT_EQ(OsReadFile(f, buf, 1), -1);
    OsCloseFile(f);
    EXPECT_EQ(OsReadFile(f, buf, 1), -1);    // closed handle
    host::SetReadOnly("C:\\x.txt", true);
    // A read-only file can be neither recreated nor opened with mode 2, but it can still be opened
    // for reading.
    EXPECT_EQ(OsCreateFile("C:\\x.txt", 0), HFILE_ERROR);
    EXPECT_EQ(OsOpenFile("C:\\x.txt", 2), HFILE_ERROR);
    f = OsOpenFile("C:\\x.txt", OF_READ);
    EXPECT_NE(f, HFILE_ERROR);
    OsCloseFile(f);
}

TEST_F(HostPlatformTest, FindFirstFileFoldersAndCurrentDirectory) {
    // MakeFolder creates Dir as well as Sub, which the files below rely on.
    host::MakeFolder("C:\\Dir\\Sub");
    host::WriteFile("C:\\Dir\\LongName.txt", "x");
    OsFindData found;
    ASSERT_TRUE(OsFindFirstFile("C:\\Dir\\LongName.txt", &found));
    // 0x20 is the archive attribute an ordinary file reports; 0x10 below is the directory
    // attribute.
    EXPECT_EQ(found.attributes, 0x20u);
    EXPECT_STREQ(found.fileName, "LongName.txt");
    ASSERT_TRUE(OsFindFirstFile("C:/Dir/Sub", &found));
    EXPECT_EQ(found.attributes, 0x10u);
    // For FindFirstFile a trailing separator names no entry, unlike OsGetFileAttributes, which
    // takes it to mean a folder.
    EXPECT_FALSE(OsFindFirstFile("C:\\Dir\\Sub\\", &found));
    EXPECT_FALSE(OsFindFirstFile("C:\\Dir\\Missing", &found));
    ASSERT_TRUE(OsFindFirstFile("c:\\dir\\LONGNAME.TXT", &found));     // any case
    EXPECT_STREQ(found.fileName, "LongName.txt");
    // The name matches in any case, and fileName always comes back spelled as stored.
    ASSERT_TRUE(OsFindFirstFile("C:\\Dir\\longname.TXT", &found));     // the folder as stored
    EXPECT_STREQ(found.fileName, "LongName.txt");
    EXPECT_FALSE(OsFindFirstFile("C:\\Dir\\Sub\\NEW.TXT", &found));    // an empty folder, noted
    host::WriteFile("C:\\Dir\\Sub\\New.txt", "x");                      // then changed behind our back
    // The new file is found, so a lookup that missed earlier is not remembered.
    ASSERT_TRUE(OsFindFirstFile("C:\\Dir\\Sub\\NEW.TXT", &found));
    EXPECT_STREQ(found.fileName, "New.txt");
    // Once a short name is set, lookups by it reach the same entry, and fileName still reports the
    // long name.
    host::SetShortName("C:\\Dir\\LongName.txt", "LONGNA~1.TXT");
    ASSERT_TRUE(OsFindFirstFile("C:\\Dir\\longna~1.txt", &found));
    EXPECT_STREQ(found.fileName, "LongName.txt");
    FileHandle f = OsOpenFile("C:\\DIR\\LONGNA~1.TXT", OF_READ | OF_SHARE_DENY_WRITE);
    ASSERT_NE(f, HFILE_ERROR);
    // The writer is held under one spelling and the failing open below uses another, so share
    // checks compare resolved files, not names.
    host::HoldOpenForWriting("C:\\Dir\\LongName.txt", true);  // same file, other spelling
    EXPECT_EQ(OsOpenFile("c:/dir/longname.txt", OF_READ | OF_SHARE_DENY_WRITE), HFILE_ERROR);
    OsCloseFile(f);
    // Q: is not mapped, so every lookup on it fails.
    EXPECT_FALSE(OsFindFirstFile("Q:\\Dir", &found));

    EXPECT_FALSE(OsCreateDirectory("C:\\Dir\\Sub"));       // exists
    EXPECT_FALSE(OsCreateDirectory("C:\\Nope\\New"));      // parent missing
    // A trailing separator is accepted when creating a folder.
    EXPECT_TRUE(OsCreateDirectory("C:\\Dir\\New\\"));
    EXPECT_TRUE(host::IsFolder("C:\\Dir\\New"));

    char buf[16];
    // When the path fits, its length without the terminator is returned: "C:\" is 3.
    EXPECT_EQ(OsGetCurrentDirectory(sizeof buf, buf), 3u);
    EXPECT_STREQ(buf, "C:\\");
    ASSERT_TRUE(OsSetCurrentDirectory("Dir\\Sub\\"));
    // The trailing separator is dropped when stored: "C:\Dir\Sub" is 10 characters.
    EXPECT_EQ(OsGetCurrentDirectory(sizeof buf, buf), 10u);
    EXPECT_STREQ(buf, "C:\\Dir\\Sub");
    // 10 bytes hold the 10 characters but not the terminator, so the size needed, 11, is returned,
    // the same rule GetEnvironmentVariable follows below.
    EXPECT_EQ(OsGetCurrentDirectory(10, buf), 11u);        // no room for the terminator
    // Relative names now resolve against C:\Dir\Sub, so ".." reaches C:\Dir.
    EXPECT_TRUE(OsFindFirstFile("..\\LongName.txt", &found));
    // Only a folder can become the current directory.
    EXPECT_FALSE(OsSetCurrentDirectory("C:\\Dir\\LongName.txt"));
}

// The existence check a member's overwrite question and folder creation use: one name, no
// search, so a trailing separator asks for a folder and a wildcard matches nothing.
TEST_F(HostPlatformTest, FileAttributesLookUpOneName) {
    host::MakeFolder("C:\\Dir\\Sub");
    host::WriteFile("C:\\Dir\\LongName.txt", "x");
    host::SetShortName("C:\\Dir\\LongName.txt", "LONGNA~1.TXT");
    const struct {
        const char* path;
        bool exists;
    } cases[] = {
        {"C:\\Dir\\LongName.txt", true},  {"c:/dir/LONGNAME.TXT", true},   {"C:\\Dir\\longna~1.txt", true},
        {"C:\\Dir\\Sub", true},           {"C:\\Dir\\Sub\\", true},       {"C:\\", true},
        {"C:\\Dir\\LongName.txt\\", false}, {"C:\\Dir\\Missing", false},   {"C:\\Dir\\Long*.txt", false},
        {"C:\\Dir\\?ongName.txt", false}, {"Q:\\Dir", false},              {"C:\\Missing\\Sub", false},
    };
    // Each failure message names its path, because one loop covers all twelve cases.
    for (const auto& c : cases) EXPECT_EQ(OsGetFileAttributes(c.path) != INVALID_FILE_ATTRIBUTES, c.exists) << c.path;
    // The attributes agree with the ones FindFirstFile reports for the same entries.
    EXPECT_EQ(OsGetFileAttributes("C:\\Dir\\Sub"), 0x10u);
    EXPECT_EQ(OsGetFileAttributes("C:\\Dir\\LongName.txt"), 0x20u);
}

// A FIFO under the host folder (one a user hands to mksfx verify as a volume, say) is no file
// on a Windows disk: opening it fails at once instead of waiting for a writer.
TEST_F(HostPlatformTest, OpenRefusesWhatIsNoFileOnTheHost) {
    host::MakeFolder("C:\\Dir");
    // mkfifo acts on the host side; HostPath turns the Windows name into the host file name under
    // the machine's root.
    ASSERT_EQ(mkfifo(host::HostPath("C:\\Dir\\pipe.zip").c_str(), 0600), 0);
    // The open must fail at once; a blocking open with no writer would hang the test.
    EXPECT_EQ(OsOpenFile("C:\\Dir\\pipe.zip", OF_READ), HFILE_ERROR);
    host::WriteFile("C:\\Dir\\file.zip", "data");
    FileHandle file = OsOpenFile("C:\\Dir\\file.zip", OF_READ);
    ASSERT_NE(file, HFILE_ERROR);
    char buffer[8];
    // A 4-byte file read with an 8-byte buffer gives 4, so the ordinary file beside the pipe opens
    // as usual.
    EXPECT_EQ(OsReadFile(file, buffer, sizeof buffer), 4);
    OsCloseFile(file);
}

TEST_F(HostPlatformTest, DrivesSharesAndVolumeLabels) {
    // Drive A is backed by a folder under the machine's root; its label is set separately from its
    // files.
    host::MapDrive('A', host::Root() + "/floppy1", DRIVE_REMOVABLE);
    host::SetVolumeLabel('A', "PKBACK# 001");
    host::MapShare("server", "share", host::Root() + "/share");
    EXPECT_EQ(OsGetDriveType("C:\\"), unsigned(DRIVE_FIXED));
    EXPECT_EQ(OsGetDriveType("a:\\"), unsigned(DRIVE_REMOVABLE));
    EXPECT_EQ(OsGetDriveType("Q:\\"), unsigned(DRIVE_NO_ROOT_DIR));
    // 4 is DRIVE_REMOTE, the type a UNC share root reports.
    EXPECT_EQ(OsGetDriveType("\\\\server\\share\\"), 4u);
    char label[32];
    ASSERT_TRUE(OsGetVolumeLabel("A:\\", label, sizeof label));
    EXPECT_STREQ(label, "PKBACK# 001");
    // "PKBACK# 001" needs 12 bytes with its terminator, so a 5-byte buffer makes the call fail
    // rather than truncate.
    EXPECT_FALSE(OsGetVolumeLabel("A:\\", label, 5));
    host::WriteFile("A:\\PACK.ZIP", "disk 1");
    // The fault stands for a drive with no disk: label calls fail and its files cannot be reached,
    // but the drive keeps its type.
    host::InjectFault({host::FaultKind::VolumeLabel, "A:"});
    EXPECT_FALSE(OsGetVolumeLabel("A:\\", label, sizeof label));
    EXPECT_EQ(OsOpenFile("A:\\PACK.ZIP", OF_READ), HFILE_ERROR);  // no disk, no files
    EXPECT_EQ(OsGetDriveType("A:\\"), unsigned(DRIVE_REMOVABLE));
    // After InsertDisk, A: is backed by another folder and the label call succeeds again,
    // returning the new label.
    host::InsertDisk('A', host::Root() + "/floppy2", "PKBACK# 002");
    ASSERT_TRUE(OsGetVolumeLabel("A:\\", label, sizeof label));
    EXPECT_STREQ(label, "PKBACK# 002");
    EXPECT_FALSE(OsGetVolumeLabel("Q:\\", label, sizeof label));

    EXPECT_TRUE(OsCreateDirectory("\\\\server\\share\\dir"));
    EXPECT_TRUE(host::IsFolder("//server/share/dir"));
    EXPECT_EQ(host::HostPath("\\\\server\\share\\dir"), host::Root() + "/share/dir");
    // A server that was never mapped yields an empty host path.
    EXPECT_EQ(host::HostPath("\\\\other\\share\\dir"), "");
    // A share has a volume label only when given one, and answers only at its root.
    EXPECT_FALSE(OsGetVolumeLabel("\\\\server\\share\\", label, sizeof label));
    host::SetShareLabel("server", "share", "PKBACK# 004");
    ASSERT_TRUE(OsGetVolumeLabel("\\\\server\\share\\", label, sizeof label));
    EXPECT_STREQ(label, "PKBACK# 004");
    // Below the root no label is returned, even after the share has been given one.
    EXPECT_FALSE(OsGetVolumeLabel("\\\\server\\share\\dir\\", label, sizeof label));
}

TEST_F(HostPlatformTest, DeleteFileRules) {
    host::WriteFile("C:\\GONE.TXT", "x");
    // Names match regardless of case.
    EXPECT_TRUE(OsDeleteFile("c:\\gone.txt"));
    EXPECT_FALSE(host::Exists("C:\\GONE.TXT"));
    EXPECT_FALSE(OsDeleteFile("C:\\GONE.TXT"));           // missing
    // C:\WINDOWS exists as a folder on a fresh machine, and this call does not delete folders.
    EXPECT_FALSE(OsDeleteFile("C:\\WINDOWS"));            // a folder
    host::WriteFile("C:\\OPEN.TXT", "x");
    FileHandle open = OsOpenFile("C:\\OPEN.TXT", OF_READ);
    // A file with an open handle cannot be deleted until the handle is closed.
    EXPECT_FALSE(OsDeleteFile("C:\\OPEN.TXT"));           // still open
    OsCloseFile(open);
    host::SetReadOnly("C:\\OPEN.TXT", true);
    // The read-only flag also blocks deletion; once it is cleared the same file can be deleted.
    EXPECT_FALSE(OsDeleteFile("C:\\OPEN.TXT"));
    host::SetReadOnly("C:\\OPEN.TXT", false);
    EXPECT_TRUE(OsDeleteFile("C:\\OPEN.TXT"));
}

TEST_F(HostPlatformTest, DosDateTimeToFileTimeValues) {
    // Each row gives the DOS date and time, whether conversion succeeds, and the 64-bit FILETIME
    // in 100 ns ticks since 1601. For the first row, 0x2A43 holds a year field of 21 (1980 + 21 =
    // 2001), month 2 and day 3; 0x20A3 holds hour 4, minute 5 and a seconds field of 3, counted in
    // two-second steps, so 6.
    struct Case {
        uint16_t date, time;
        bool ok;
        uint64_t fileTime;
    } cases[] = {
        {0x2A43, 0x20A3, true, 0x01C08D967DB50500ULL},   // 2001-02-03 04:05:06
        {0x0021, 0x0000, true, 0x01A8E79FE1D58000ULL},   // 1980-01-01 00:00:00
        {0xFF9F, 0xBF7D, true, 0x023868B866D29300ULL},   // 2107-12-31 23:59:58
        {0x285D, 0x6000, true, 0x01BF82AC81016000ULL},   // 2000-02-29 12:00:00
        {0x2A5D, 0x0000, false, 0},                      // 2001-02-29
        {0x2A03, 0x0000, false, 0},                      // month 0
        {0x2BA3, 0x0000, false, 0},                      // month 13
        {0x2A40, 0x0000, false, 0},                      // day 0
        {0x2A43, 0xC000, false, 0},                      // hour 24
        {0x2A43, 0x0780, false, 0},                      // minute 60
        {0x2A43, 0x001E, false, 0},                      // second 60
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.date << " " << c.time);
        // Zeroed so that nothing stale remains; a failed conversion's output is not checked.
        OsFileTime t{};
        EXPECT_EQ(OsDosDateTimeToFileTime(c.date, c.time, &t), c.ok);
        if (c.ok) {
            // high and low are joined into one 64-bit value to compare with the table.
            EXPECT_EQ((uint64_t(t.high) << 32) | t.low, c.fileTime);
        }
    }
}

TEST_F(HostPlatformTest, LocalTimeBiasAndSetFileTime) {
    OsFileTime local{};
    // The date and time of the first table row, taken here as local time.
    ASSERT_TRUE(OsDosDateTimeToFileTime(0x2A43, 0x20A3, &local));
    // A negative bias puts local time ahead of UTC, so UTC = local + bias, one hour earlier.
    host::SetTimeZoneBiasMinutes(-60);      // one hour east of UTC
    OsFileTime utc{};
    ASSERT_TRUE(OsLocalFileTimeToFileTime(&local, &utc));
    uint64_t l = (uint64_t(local.high) << 32) | local.low, u = (uint64_t(utc.high) << 32) | utc.low;
    // One hour is 3600 s × 10,000,000 ticks per second = 36,000,000,000.
    EXPECT_EQ(l - u, 36000000000ULL);

    FileHandle f = OsCreateFile("C:\\t.txt", 0);
    ASSERT_NE(f, HFILE_ERROR);
    // A handle from OsCreateFile has write access, which SetFileTime requires.
    ASSERT_TRUE(OsSetFileTime(f, &utc, &utc, &utc));
    OsCloseFile(f);
    struct stat st;
    ASSERT_EQ(stat(host::HostPath("C:\\t.txt").c_str(), &st), 0);
    // 2001-02-03 04:05:06 read as UTC is 981173106 Unix seconds; subtracting the hour of bias
    // gives the UTC write time that reaches the host file.
    EXPECT_EQ(st.st_mtime, 981173106 - 3600);
    // ".." above the root stays at the root, so this spelling names the same file.
    std::vector<host::FileTimes> times = host::FileTimesOf("c:\\..\\t.txt");
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0].write.low, utc.low);
    EXPECT_TRUE(times[0].hasCreation && times[0].hasAccess && times[0].hasWrite);

    // An OF_READ handle has no write access, so SetFileTime is refused.
    f = OsOpenFile("C:\\t.txt", OF_READ);   // no write access: SetFileTime fails
    EXPECT_FALSE(OsSetFileTime(f, &utc, &utc, &utc));
    OsCloseFile(f);
}

// ---- process ----------------------------------------------------------------------------

TEST_F(HostPlatformTest, EnvironmentVariableSizeRules) {
    host::SetEnv("TMP", "C:\\TEMP");        // 7 characters
    host::SetEnv("EMPTY", "");
    // Result is the length without terminator when the value fits, otherwise the size needed
    // including it, and then the buffer is left alone.
    struct Case {
        const char* name;
        uint32_t size;
        uint32_t result;
        const char* buffer;                 // what the buffer holds afterwards
    } cases[] = {
        {"TMP", 261, 7, "C:\\TEMP"},
        {"TMP", 8, 7, "C:\\TEMP"},
        {"TMP", 7, 8, "untouched"},         // no room for the terminator: size needed
        {"TMP", 0, 8, "untouched"},
        {"EMPTY", 261, 0, ""},
        {"MISSING", 261, 0, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.size);
        char buffer[300];
        // A sentinel, so a call that must not write is caught.
        strcpy(buffer, "untouched");
        EXPECT_EQ(OsGetEnvironmentVariable(c.name, buffer, c.size), c.result);
        // EMPTY and MISSING both return 0; only the buffer tells them apart, emptied for one and
        // left untouched for the other.
        EXPECT_STREQ(buffer, c.buffer);
    }
}

TEST_F(HostPlatformTest, WindowsFolderModuleNameAndRegistry) {
    char buf[16];
    // "C:\WINDOWS" is 10 characters; with a 10-byte buffer the 11 needed is returned.
    EXPECT_EQ(OsGetWindowsDirectory(buf, sizeof buf), 10u);
    EXPECT_STREQ(buf, "C:\\WINDOWS");
    EXPECT_EQ(OsGetWindowsDirectory(buf, 10), 11u);
    host::SetModuleFileName("D:\\Setup\\pack.exe");
    // The 17-character name does not fit in 16 bytes; the call truncates instead of failing and
    // returns the buffer size, 16.
    EXPECT_EQ(OsGetModuleFileName(nullptr, buf, sizeof buf), 17u - 1);
    EXPECT_STREQ(buf, "D:\\Setup\\pack.e");  // cut to size-1 and terminated

    host::SetClassesRootValue("parvok\\shell\\open\\command", "C:\\P\\parvok.exe \"%1\"");
    char value[261];
    long size = sizeof value;
    // 0 means success; size comes back as the bytes written including the terminator, 20
    // characters plus one.
    EXPECT_EQ(OsRegQueryClassesRootValue("parvok\\shell\\open\\command", value, &size), 0);
    EXPECT_STREQ(value, "C:\\P\\parvok.exe \"%1\"");
    EXPECT_EQ(size, 21);
    size = 20;
    // A size of 20 is one byte short, giving 234 (ERROR_MORE_DATA); a missing key gives 2
    // (ERROR_FILE_NOT_FOUND).
    EXPECT_EQ(OsRegQueryClassesRootValue("parvok\\shell\\open\\command", value, &size), 234);
    size = sizeof value;
    EXPECT_EQ(OsRegQueryClassesRootValue("missing", value, &size), 2);
}

TEST_F(HostPlatformTest, CharNextStepsOverLeadBytesOfTheCodePage) {
    // Bytes at offsets 0 to 4 and the terminator at 5; each list holds the offset after each
    // OsCharNext call, with the last one repeated to show that stepping stops at the terminator.
    const char text[] = "a\x81\x5C" "b\xE0";
    struct Case {
        unsigned codePage;
        std::vector<int> steps;             // offsets visited from the start
    } cases[] = {
        {1252, {1, 2, 3, 4, 5, 5}},
        {932, {1, 3, 4, 5, 5}},             // 0x81 leads; 0xE0 before the terminator is one byte
        {936, {1, 3, 4, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        // The code page is machine state: OsGetACP reports it, and OsCharNext uses it to tell
        // which bytes lead.
        host::SetCodePage(c.codePage);
        EXPECT_EQ(OsGetACP(), c.codePage);
        const char* p = text;
        for (int expected : c.steps) {
            // Under 932 and 936 the step from offset 1 goes straight to 3, so the 0x5C trail byte,
            // a backslash in ASCII, is never visited on its own.
            p = OsCharNext(p);
            EXPECT_EQ(p - text, expected);
        }
    }
}

TEST_F(HostPlatformTest, OemToCharAndFormatBounds) {
    char text[] = "\x82t\x8E\xB3";
    // Converts the first 4 bytes in place; the expected string shows which bytes change and that
    // the 't' is left alone.
    OsOemToCharBuff(text, 4);
    EXPECT_STREQ(text, "\xE9t\xC4\xB3");
    char small[6];
    // At most size - 1 characters and a terminator are written, and the count written, 5, is
    // returned rather than the 9 that "12-abcdef" would need.
    EXPECT_EQ(OsFormat(small, sizeof small, "%d-%s", 12, "abcdef"), 5);
    EXPECT_STREQ(small, "12-ab");
    std::vector<char> big(3000);
    std::string longText(2000, 'x');
    // Output stops at 1023 characters even with a 3000-byte buffer, the wsprintf limit of a
    // 1024-byte buffer.
    EXPECT_EQ(OsFormat(big.data(), big.size(), "%s", longText.c_str()), 1023);
}

TEST_F(HostPlatformTest, AllocationFaultsAndAccounting) {
    void* a = OsLocalAlloc(16);
    ASSERT_NE(a, nullptr);
    // Local allocations come back zero-filled; the last of the 16 bytes is checked.
    EXPECT_EQ(static_cast<char*>(a)[15], 0);
    // A once-fault with count 1: one more allocation of any kind succeeds, the next one fails, and
    // then the fault disarms itself.
    host::InjectFault({host::FaultKind::Allocation, "", 1, true});
    void* b = OsGlobalAllocFixed(8);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(OsLocalAlloc(8), nullptr);    // the second from the arming
    // The once-fault was used up by the failure above, so this allocation succeeds.
    MemoryHandle m = OsGlobalAllocMovable(600);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(OsGlobalLock(m), nullptr);
    // Each lock is counted and has to be unlocked before the free for the count to return to 0.
    EXPECT_EQ(host::LockCount(), 1);
    // a, b and m are live; the failed allocation is not counted.
    EXPECT_EQ(host::LiveAllocations(), 3);
    OsGlobalUnlock(m);
    OsGlobalFree(m);
    OsLocalFree(a);
    OsGlobalFreeFixed(b);
    EXPECT_EQ(host::LiveAllocations(), 0);
    EXPECT_EQ(host::LockCount(), 0);
    // From now on an allocation of size 600 fails; count 0 without once means there is no
    // countdown.
    host::InjectFault({host::FaultKind::Allocation, "", 0, false, 600});
    EXPECT_EQ(OsLocalAlloc(600), nullptr);
}

TEST_F(HostPlatformTest, ShellBrowserScript) {
    // The library name matches in any case, as the later shell32.dll call shows.
    Module shell = OsLoadLibrary("Shell32.dll");
    ASSERT_NE(shell, nullptr);
    void* browse = OsGetProcAddress(shell, "SHBrowseForFolder");
    void* getMalloc = OsGetProcAddress(shell, "SHGetMalloc");
    void* getPath = OsGetProcAddress(shell, "SHGetPathFromIDList");
    ASSERT_TRUE(browse && getMalloc && getPath);
    ShellAllocator allocator = nullptr;
    // Zero is S_OK.
    ASSERT_EQ(OsCallSHGetMalloc(getMalloc, &allocator), 0);
    char display[512];
    OsBrowseInfo info{nullptr, nullptr, display, "Unzip to Folder:", 9};
    // With no folder scripted the browser reports cancel with a null item list; the call is still
    // logged.
    EXPECT_EQ(OsCallSHBrowseForFolder(browse, &info), nullptr);   // cancelled by default
    host::ScriptBrowse("D:\\Target\\Here");
    ItemList list = OsCallSHBrowseForFolder(browse, &info);
    ASSERT_NE(list, nullptr);
    char path[260];
    ASSERT_TRUE(OsCallSHGetPathFromIDList(getPath, list, path));
    EXPECT_STREQ(path, "D:\\Target\\Here");
    // The item list is freed through the allocator and the allocator released, each counted once.
    OsShellFree(allocator, list);
    OsShellRelease(allocator);
    // Both browses, the cancelled one and the answered one, are logged in order with the title and
    // flags taken from info.
    ASSERT_EQ(host::BrowseCalls().size(), 2u);
    EXPECT_EQ(host::BrowseCalls()[1].title, "Unzip to Folder:");
    EXPECT_EQ(host::BrowseCalls()[1].flags, 9u);
    EXPECT_EQ(host::ShellFreeCount(), 1);
    EXPECT_EQ(host::ShellReleaseCount(), 1);

    // Removing one entry keeps the library loadable; SetShellAvailable(false) then makes loading
    // fail altogether.
    host::RemoveShellEntry("SHGetMalloc");
    EXPECT_EQ(OsGetProcAddress(shell, "SHGetMalloc"), nullptr);
    host::SetShellAvailable(false);
    EXPECT_EQ(OsLoadLibrary("shell32.dll"), nullptr);
}

// ---- fault injection --------------------------------------------------------------------

// One call of the kind each fault names, on a machine set up for it by PrepareFaultProbes;
// true when it succeeds. Each opens and releases what it needs, so it can be repeated.
bool ProbeRead() {
    FileHandle f = OsOpenFile("C:\\probe.txt", OF_READ);
    char c;
    bool ok = f != HFILE_ERROR && OsReadFile(f, &c, 1) == 1;
    OsCloseFile(f);
    return ok;
}

bool ProbeWrite() {
    // Mode 2 opens for writing; the probe writes a single byte, so a budget of one byte lets
    // exactly one probe through.
    FileHandle f = OsOpenFile("C:\\probe.txt", 2);
    bool ok = f != HFILE_ERROR && OsWriteFile(f, "w", 1) == 1;
    OsCloseFile(f);
    return ok;
}

// Only the open is tested; closing the returned handle is part of every probe.
bool ProbeOpen() {
    FileHandle f = OsOpenFile("C:\\probe.txt", OF_READ);
    OsCloseFile(f);
    return f != HFILE_ERROR;
}

bool ProbeVolumeLabel() {
    char label[16];
    return OsGetVolumeLabel("A:\\", label, sizeof label);
}

// Allocates and frees at once, so repeated probes leave no live allocations behind.
bool ProbeAllocation() {
    void* block = OsLocalAlloc(16);
    OsLocalFree(block);
    return block != nullptr;
}

// The allocation has to succeed for the lock to be what fails; the handle is freed either way.
bool ProbeGlobalLock() {
    MemoryHandle m = OsGlobalAllocMovable(16);
    bool ok = OsGlobalLock(m) != nullptr;
    if (ok) OsGlobalUnlock(m);
    OsGlobalFree(m);
    return ok;
}

// Loads the library again on each call; the probes never unload it.
void* ShellEntry(const char* name) { return OsGetProcAddress(OsLoadLibrary("Shell32.dll"), name); }

bool ProbeShellAllocator() {
    ShellAllocator allocator = nullptr;
    return OsCallSHGetMalloc(ShellEntry("SHGetMalloc"), &allocator) == 0;
}

// Gets a non-null list only because PrepareFaultProbes scripts a browse, so an armed fault fails
// the path call alone.
bool ProbePathFromIdList() {
    OsBrowseInfo info{nullptr, nullptr, nullptr, "", 0};
    ItemList list = OsCallSHBrowseForFolder(ShellEntry("SHBrowseForFolder"), &info);
    char path[260];
    return OsCallSHGetPathFromIDList(ShellEntry("SHGetPathFromIDList"), list, path);
}

// Timer id 7 with no window; success means the same id comes back.
bool ProbeSetTimer() {
    bool ok = OsSetTimer(nullptr, 7, 100) == 7;
    OsKillTimer(nullptr, 7);
    return ok;
}

bool ProbeCreateFont() {
    OsFontDescription description{};
    Font font = OsCreateFontIndirect(&description);
    if (font) OsDeleteObject(font);
    return font != nullptr;
}

bool ProbeTextExtent() {
    DeviceContext dc = OsCreateDisplayDC();
    OsSize size;
    bool ok = OsGetTextExtentPoint(dc, "ab", 2, &size);
    OsDeleteDC(dc);
    return ok;
}

// Resets first so every case starts unarmed; C:\other.txt and drive B: give the file and label
// faults a target the probes never touch.
void PrepareFaultProbes() {
    host::Reset();
    host::WriteFile("C:\\probe.txt", "probe");
    host::WriteFile("C:\\other.txt", "other");
    host::MapDrive('A', host::Root() + "/floppy", DRIVE_REMOVABLE);
    host::MapDrive('B', host::Root() + "/floppy2", DRIVE_REMOVABLE);
    host::ScriptBrowse("C:\\WINDOWS");
}

TEST_F(HostPlatformTest, EachFaultFailsTheCallItNamesUntilClearedOrReset) {
    struct Case {
        host::FaultKind kind;
        const char* name;
        bool (*call)();
        const char* target;                 // the probe's target, spelled another way
        const char* other;                  // a target the probe does not touch
    };
    const Case cases[] = {
        {host::FaultKind::Read, "Read", ProbeRead, "c:/PROBE.TXT", "C:\\other.txt"},
        {host::FaultKind::Write, "Write", ProbeWrite, "c:/PROBE.TXT", "C:\\other.txt"},
        {host::FaultKind::Open, "Open", ProbeOpen, "c:/PROBE.TXT", "C:\\other.txt"},
        {host::FaultKind::VolumeLabel, "VolumeLabel", ProbeVolumeLabel, "a:", "B:"},
        {host::FaultKind::Allocation, "Allocation", ProbeAllocation, nullptr, nullptr},
        {host::FaultKind::GlobalLock, "GlobalLock", ProbeGlobalLock, nullptr, nullptr},
        {host::FaultKind::ShellAllocator, "ShellAllocator", ProbeShellAllocator, nullptr, nullptr},
        {host::FaultKind::PathFromIdList, "PathFromIdList", ProbePathFromIdList, nullptr, nullptr},
        {host::FaultKind::SetTimer, "SetTimer", ProbeSetTimer, nullptr, nullptr},
        {host::FaultKind::CreateFont, "CreateFont", ProbeCreateFont, nullptr, nullptr},
        {host::FaultKind::TextExtent, "TextExtent", ProbeTextExtent, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareFaultProbes();
        // Each probe has to pass on a fresh machine, or a failure while armed would prove nothing.
        EXPECT_TRUE(c.call()) << "unarmed";

        // Untargeted and without a count, the fault fails every call until it is cleared.
        host::InjectFault({c.kind});
        EXPECT_FALSE(c.call());
        EXPECT_FALSE(c.call()) << "and every later call";
        // ClearFault disarms this kind only.
        host::ClearFault(c.kind);
        EXPECT_TRUE(c.call()) << "cleared";

        host::InjectFault({c.kind, "", 1, true});  // one call (Write: byte) goes, then one fails
        EXPECT_TRUE(c.call());
        EXPECT_FALSE(c.call());
        EXPECT_TRUE(c.call()) << "a once-fault disarms itself";

        if (c.target) {
            // Armed only on other.txt or B:, so the probe's own target is unaffected.
            host::InjectFault({c.kind, c.other});
            EXPECT_TRUE(c.call()) << "armed on another target";
            // Another spelling of the same target still matches, so targets are compared after
            // path resolution.
            host::InjectFault({c.kind, c.target});
            EXPECT_FALSE(c.call()) << "armed on its target";
        } else {
            // Kinds with no file or drive reject a target by throwing, and nothing is armed.
            EXPECT_THROW(host::InjectFault({c.kind, "C:\\probe.txt"}), std::invalid_argument);
            // Armed untargeted so the Reset check that follows has a fault to clear.
            host::InjectFault({c.kind});
        }
        // PrepareFaultProbes starts with host::Reset, which must drop every armed fault.
        PrepareFaultProbes();
        EXPECT_TRUE(c.call()) << "Reset disarms";
    }
}

TEST_F(HostPlatformTest, FaultsOnSizesAndCountsStackUp) {
    // Size faults of 600 and 8 plus a countdown of 2 once: an allocation fails if its size is
    // armed or the countdown has run out.
    host::InjectFault({host::FaultKind::Allocation, "", 0, false, 600});
    host::InjectFault({host::FaultKind::Allocation, "", 0, false, 8});
    host::InjectFault({host::FaultKind::Allocation, "", 0, false, 600});  // the same: replaces
    host::InjectFault({host::FaultKind::Allocation, "", 2, true});
    // Fails because of its size, but still uses up one of the countdown's two calls.
    EXPECT_EQ(OsLocalAlloc(600), nullptr);          // counted by the countdown too: 1 left
    void* a = OsLocalAlloc(16);
    // The second counted call, which goes through.
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(OsGlobalAllocMovable(16), nullptr);   // the third from the arming
    // The once-fault is spent; this one fails because of the size-8 fault.
    EXPECT_EQ(OsLocalAlloc(8), nullptr);
    // With the countdown gone and 16 not armed, allocations succeed again.
    void* b = OsLocalAlloc(16);
    EXPECT_NE(b, nullptr);
    OsLocalFree(a);
    OsLocalFree(b);
    // Clearing the kind also drops its size faults, so 600 now succeeds.
    host::ClearFault(host::FaultKind::Allocation);
    MemoryHandle m = OsGlobalAllocMovable(600);
    EXPECT_NE(m, nullptr);
    OsGlobalFree(m);

    // Writes: each armed budget counts the bytes written to its files; the tightest wins.
    FileHandle f = OsCreateFile("C:\\a.txt", 0);
    FileHandle g = OsCreateFile("C:\\b.txt", 0);
    // The untargeted budget of 6 counts bytes written to any file; the b.txt budget of 2 counts
    // only writes to that file.
    host::InjectFault({host::FaultKind::Write, "", 6});
    host::InjectFault({host::FaultKind::Write, "C:\\b.txt", 2});
    EXPECT_EQ(OsWriteFile(f, "abc", 3), 3);
    // Both budgets apply to b.txt, with 2 left there and 3 overall, so 2 bytes go and the overall
    // budget drops to 1.
    EXPECT_EQ(OsWriteFile(g, "abc", 3), 2);
    // 3 + 2 bytes used leave 1 of the overall 6, so one byte goes.
    EXPECT_EQ(OsWriteFile(f, "abc", 3), 1);
    // With the budget exhausted the write returns 0, without an error.
    EXPECT_EQ(OsWriteFile(f, "abc", 3), 0);
    OsCloseFile(f);
    OsCloseFile(g);
    // a.txt holds "abc" from the first write and "a" from the second.
    EXPECT_EQ(host::ReadFile("C:\\a.txt"), "abca");

    // A drive whose label calls run out loses its files with its label.
    host::MapDrive('A', host::Root() + "/floppy", DRIVE_REMOVABLE);
    host::WriteFile("A:\\PACK.ZIP", "disk");
    // Count 1 on a label fault: one label call goes through, then the drive acts as if it had no
    // disk.
    host::InjectFault({host::FaultKind::VolumeLabel, "A:", 1});
    FileHandle h = OsOpenFile("A:\\PACK.ZIP", OF_READ);
    EXPECT_NE(h, HFILE_ERROR) << "not counted, and the label call still to come";
    OsCloseFile(h);
    char label[16];
    EXPECT_TRUE(OsGetVolumeLabel("A:\\", label, sizeof label));
    // After the one allowed label call the disk is gone: its files cannot be opened and the next
    // label call fails.
    EXPECT_EQ(OsOpenFile("A:\\PACK.ZIP", OF_READ), HFILE_ERROR);
    EXPECT_FALSE(OsGetVolumeLabel("A:\\", label, sizeof label));
}

// ---- desktop ----------------------------------------------------------------------------

struct Delivered {
    // One record per message a recording procedure receives, in arrival order and across all
    // windows.
    Window window;
    unsigned message;
    WParam wParam;
};
// Shared by RecordingProc and MeterProc and cleared in HostDesktopTest::SetUp; tests read it once
// the modal loop has returned.
std::vector<Delivered> gDelivered;
// -1 until WM_SETFONT arrives; then 1 if the OK button already existed and 0 if it did not.
int gControlsAtSetFont = -1;

// Dialog procedure for every sample dialog: OK and Cancel end the dialog with id + 40, so OK gives
// 41 and Cancel 42, results that are told apart from a stall's -1.
intptr_t RecordingProc(Window window, unsigned message, WParam wParam, LParam lParam) {
    gDelivered.push_back(Delivered{window, message, wParam});
    if (message == WM_SETFONT) gControlsAtSetFont = OsGetDlgItem(window, IDOK) ? 1 : 0;
    if (message == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) {
        OsEndDialog(window, intptr_t(wParam) + 40);
    }
    // Returns TRUE only for WM_INITDIALOG; every other message is reported as not handled.
    return message == WM_INITDIALOG;
}

// Procedure of the registered meter class: draws one text run per WM_PAINT and passes every other
// message to OsDefWindowProc.
LResult MeterProc(Window window, unsigned message, WParam wParam, LParam lParam) {
    gDelivered.push_back(Delivered{window, message, wParam});
    if (message == WM_PAINT) {
        OsPaint paint;
        DeviceContext dc = OsBeginPaint(window, &paint);
        OsRect r{0, 0, 10, 10};
        // The text goes out as UTF-16 units, and each paint adds exactly one record to
        // host::TextOuts.
        OsExtTextOut(dc, 5, 0, ETO_OPAQUE, &r, reinterpret_cast<const uint16_t*>(u"meter"), 5);
        OsEndPaint(window, &paint);
        return 0;
    }
    return OsDefWindowProc(window, message, wParam, lParam);
}

// Keeps only the messages for one window, in their original order.
std::vector<unsigned> MessagesTo(Window window) {
    std::vector<unsigned> out;
    for (const Delivered& d : gDelivered) {
        if (d.window == window) out.push_back(d.message);
    }
    return out;
}

class HostDesktopTest : public HostPlatformTest {
protected:
    // The base SetUp resets the machine, which also drops registered classes, so the meter class
    // is registered after it in every test.
    void SetUp() override {
        HostPlatformTest::SetUp();
        gDelivered.clear();
        gControlsAtSetFont = -1;
        // The 4 here are the extra window bytes that OsSetWindowWord and OsGetWindowWord use.
        OsWindowClass meter{CS_HREDRAW | CS_VREDRAW, MeterProc, 0, 4, nullptr, nullptr, "Meter"};
        ASSERT_TRUE(OsRegisterClass(&meter));
    }
    intptr_t Run(bool withMeter = true) {
        std::vector<uint8_t> bytes = SampleTemplate(withMeter);
        // Runs the whole modal loop and returns only when the dialog ends, stalls or cannot be
        // created.
        return OsDialogBoxIndirectParam(nullptr, bytes.data(), nullptr, RecordingProc, 7);
    }
};

TEST_F(HostDesktopTest, CreationOrderFontBeforeControlsThenInit) {
    Window seen = nullptr;
    // The loop hands the idle handler the topmost dialog; the handler's return tells the loop
    // whether it acted.
    host::SetIdleHandler([&](Window dialog) {
        seen = dialog;
        // Click reports whether the click was taken; Cancel ends the dialog with 42.
        return host::Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(Run(), 42);
    // The dialog ended through Cancel, not because the loop gave up.
    EXPECT_FALSE(host::Stalled());
    ASSERT_EQ(seen, host::FindDialog("Sample"));
    EXPECT_EQ(gControlsAtSetFont, 0);       // WM_SETFONT came before the controls
    std::vector<unsigned> toDialog = MessagesTo(seen);
    ASSERT_GE(toDialog.size(), 3u);
    // The font arrives first, WM_INITDIALOG once every control exists, and then the Cancel
    // command.
    EXPECT_EQ(toDialog[0], unsigned(WM_SETFONT));
    EXPECT_EQ(toDialog[1], unsigned(WM_INITDIALOG));
    EXPECT_EQ(toDialog[2], unsigned(WM_COMMAND));
    Window meter = nullptr;
    // The id check below confirms that the last WM_CREATE logged belongs to the meter.
    for (const Delivered& d : gDelivered) {
        if (d.message == WM_CREATE) meter = d.window;
    }
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(host::Info(meter)->id, kMeterId);
    // Info still answers after the window is destroyed and marks it destroyed.
    EXPECT_TRUE(host::Info(seen)->destroyed);
    EXPECT_EQ(host::Control(seen, IDOK), nullptr);  // gone with the dialog
}

TEST_F(HostDesktopTest, ModalLoopWithoutScriptStallsWithMinusOne) {
    // With no idle handler there is nothing to produce input, so the loop gives up with -1 and
    // sets Stalled.
    EXPECT_EQ(Run(), -1);
    EXPECT_TRUE(host::Stalled());
    host::Reset();
    // Reset clears the stall flag together with the rest of the machine.
    EXPECT_FALSE(host::Stalled());
    int calls = 0;
    // A handler that claims to act but changes nothing must still end in a stall instead of
    // looping forever; calls > 1 shows it was asked more than once.
    host::SetIdleHandler([&](Window) { return ++calls > 0; });  // claims more, does nothing
    gDelivered.clear();
    // Reset dropped the registration made in SetUp, so the class is registered again or the dialog
    // could not be created.
    OsWindowClass meter{3, MeterProc, 0, 4, nullptr, nullptr, "Meter"};
    OsRegisterClass(&meter);
    EXPECT_EQ(Run(), -1);
    EXPECT_TRUE(host::Stalled());
    EXPECT_GT(calls, 1);
}

TEST_F(HostDesktopTest, ButtonClickBecomesCommandOnlyWhenEnabledAndVisible) {
    int step = 0;
    host::SetIdleHandler([&](Window dialog) {
        // Each idle call runs the next step; the dialog ends during the loop after step 1, so the
        // default branch is only a guard.
        switch (step++) {
        case 0:
            OsEnableWindow(OsGetDlgItem(dialog, IDOK), false);
            // A disabled button takes no click, neither from host::Click nor from BM_CLICK.
            EXPECT_FALSE(host::Click(dialog, IDOK));
            OsSendDlgItemMessage(dialog, IDOK, BM_CLICK, 0, 0);  // disabled: ignored
            EXPECT_FALSE(host::Info(dialog)->ended);
            // Clicking an auto check box both toggles it and sends its WM_COMMAND.
            EXPECT_TRUE(host::Click(dialog, kCheckId));          // auto check box toggles
            return true;
        case 1:
            EXPECT_EQ(OsSendDlgItemMessage(dialog, kCheckId, BM_GETCHECK, 0, 0), BST_CHECKED);
            OsEnableWindow(OsGetDlgItem(dialog, IDOK), true);
            // Posted rather than sent, so the click is handled when the loop next takes from the
            // queue and then becomes WM_COMMAND with IDOK, ending with 41.
            OsPostMessage(OsGetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
            return true;
        default: return false;
        }
    });
    EXPECT_EQ(Run(), 41);
    Window dialog = host::FindDialog("Sample");
    std::vector<WParam> commands;
    for (const Delivered& d : gDelivered) {
        if (d.window == dialog && d.message == WM_COMMAND) commands.push_back(d.wParam);
    }
    // wParam is the bare control id, since a click's notification code in the high word is zero;
    // the attempts on the disabled button left no command.
    EXPECT_EQ(commands, (std::vector<WParam>{kCheckId, IDOK}));
}

TEST_F(HostDesktopTest, EscapeAndEnterGoThroughTheDialogManager) {
    host::SetIdleHandler([&](Window dialog) {
        // DM_SETDEFID makes Cancel the default button in place of OK.
        OsSendMessage(dialog, DM_SETDEFID, IDCANCEL, 0);
        // 0x0D is the Enter key code; sent as input to the edit control, it is turned by the
        // dialog manager into a command for the default button.
        host::PostInput(OsGetDlgItem(dialog, kEditId), WM_KEYDOWN, 0x0D, 0);
        return true;
    });
    EXPECT_EQ(Run(), 42);                   // Enter pressed the default button, now Cancel
}

TEST_F(HostDesktopTest, TextRulesOfControls) {
    host::SetIdleHandler([&](Window dialog) {
        // EM_LIMITTEXT bounds typing only; host::TypeText stops after 5 characters and still
        // reports true.
        OsSendDlgItemMessage(dialog, kEditId, EM_LIMITTEXT, 5, 0);
        EXPECT_TRUE(host::TypeText(dialog, kEditId, "abcdefgh"));
        char buf[4];
        // A 4-byte buffer takes 3 characters, and the return counts the characters copied, not the
        // full text.
        EXPECT_EQ(OsGetDlgItemText(dialog, kEditId, buf, sizeof buf), 3u);
        EXPECT_STREQ(buf, "abc");
        EXPECT_EQ(host::Control(dialog, kEditId)->text, "abcde");
        // An unknown id returns 0 and still empties the buffer.
        EXPECT_EQ(OsGetDlgItemText(dialog, 999, buf, sizeof buf), 0u);
        EXPECT_STREQ(buf, "");
        // Text set by the program is not held to the typing limit.
        EXPECT_TRUE(OsSetDlgItemText(dialog, kEditId, "longer than the limit"));
        EXPECT_EQ(host::Control(dialog, kEditId)->text, "longer than the limit");
        // BM_SETSTYLE calls are logged with the style given, and BS_PUSHBUTTON is 0.
        OsSendDlgItemMessage(dialog, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, 1);
        EXPECT_EQ(host::Control(dialog, IDOK)->buttonStyles, std::vector<int>{0});
        // A destroyed control can no longer be found by its id.
        EXPECT_TRUE(OsDestroyWindow(OsGetDlgItem(dialog, 104)));
        EXPECT_EQ(OsGetDlgItem(dialog, 104), nullptr);
        // Ending the dialog from inside the handler makes the loop return 5.
        OsEndDialog(dialog, 5);
        return true;
    });
    EXPECT_EQ(Run(), 5);
}

TEST_F(HostDesktopTest, MessageBoxesAnswerFromScriptThenFirstButtonAndShowAsPopups) {
    // Scripted answers are used in order for the first boxes; once they run out each box answers
    // with its first button.
    host::ScriptMessageBoxAnswers({IDNO});
    Window popupDuringBox = nullptr;
    // The hook runs while the box is showing, so it captures the popup state during the box.
    host::SetMessageBoxHook([&](const host::MessageBoxRecord& box) {
        popupDuringBox = OsGetLastActivePopup(box.owner);
    });
    host::SetIdleHandler([&](Window dialog) {
        // Before any box is shown, the dialog is its own last active popup.
        EXPECT_EQ(OsGetLastActivePopup(dialog), dialog);
        EXPECT_EQ(OsMessageBox(dialog, "Abort?", "Cap", 0x124), IDNO);
        // While the box showed, the last active popup was neither the dialog nor null, so the box
        // counts as a popup of its owner.
        EXPECT_NE(popupDuringBox, dialog);
        EXPECT_NE(popupDuringBox, nullptr);
        // The script is used up, and Yes is the first button of MB_YESNO.
        EXPECT_EQ(OsMessageBox(dialog, "Sure?", "Cap", MB_YESNO), IDYES);
        EXPECT_EQ(OsMessageBox(nullptr, "Done", "Cap", MB_OK), IDOK);
        EXPECT_EQ(OsMessageBox(nullptr, "Disk", "Cap", MB_ABORTRETRYIGNORE), IDABORT);
        OsEndDialog(dialog, 1);
        return true;
    });
    Run();
    // Each box is recorded with its owner, text, caption, flags and answer, in call order.
    const std::vector<host::MessageBoxRecord>& boxes = host::MessageBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].owner, host::FindDialog("Sample"));
    EXPECT_EQ(boxes[0].text, "Abort?");
    EXPECT_EQ(boxes[0].caption, "Cap");
    EXPECT_EQ(boxes[0].flags, 0x124u);
    EXPECT_EQ(boxes[0].answer, IDNO);
    // A null owner is recorded as given.
    EXPECT_EQ(boxes[2].owner, nullptr);
}

TEST_F(HostDesktopTest, NestedDialogOwnsThePopupAndReturnsItsResult) {
    std::vector<uint8_t> inner = SampleTemplate(false);
    int outerStep = 0;
    intptr_t innerResult = 0;
    host::SetIdleHandler([&](Window dialog) {
        // Only the nested dialog has a parent, the owner passed to OsDialogBoxIndirectParam.
        if (host::Info(dialog)->parent) {   // the nested one
            EXPECT_EQ(OsGetLastActivePopup(host::Info(dialog)->parent), dialog);
            // While the inner dialog runs, its owner takes no clicks.
            EXPECT_FALSE(host::Click(host::Info(dialog)->parent, IDCANCEL));  // owner blocked
            return host::Click(dialog, IDOK);
        }
        if (outerStep++ == 0) {
            // Called from the outer idle handler, the inner modal loop runs to its end before this
            // returns 41.
            innerResult = OsDialogBoxIndirectParam(nullptr, inner.data(), dialog, RecordingProc, 0);
            // Once the inner dialog has ended, the outer one is on top again.
            EXPECT_EQ(host::TopDialog(), dialog);
            return true;
        }
        return host::Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(Run(), 42);
    EXPECT_EQ(innerResult, 41);
    // Both dialogs remain in host::Dialogs after they have ended.
    EXPECT_EQ(host::Dialogs().size(), 2u);
    EXPECT_FALSE(host::Stalled());
}

TEST_F(HostDesktopTest, TimersQueueAndPaintOfCustomControls) {
    host::SetIdleHandler([&](Window dialog) {
        Window meter = OsGetDlgItem(dialog, kMeterId);
        // On success the id given comes back.
        EXPECT_EQ(OsSetTimer(dialog, 69, 500), 69u);
        // FireTimer queues a WM_TIMER only for a timer that is set; 70 never was.
        EXPECT_TRUE(host::FireTimer(dialog, 69));
        EXPECT_FALSE(host::FireTimer(dialog, 70));
        // Firing does not use up the timer.
        EXPECT_EQ(host::ActiveTimers().size(), 1u);
        OsMessage m{};
        // The queued WM_TIMER waits until taken; dispatching it delivers it to the dialog
        // procedure, which the end of the test counts.
        EXPECT_TRUE(OsPeekMessage(&m));
        EXPECT_EQ(m.message, unsigned(WM_TIMER));
        OsDispatchMessage(&m);
        EXPECT_TRUE(OsKillTimer(dialog, 69));
        EXPECT_FALSE(OsKillTimer(dialog, 69));
        host::InjectFault({host::FaultKind::SetTimer});
        // Under the fault SetTimer returns 0.
        EXPECT_EQ(OsSetTimer(dialog, 69, 500), 0u);
        const std::vector<host::TimerCall>& log = host::TimerLog();
        // Each set and kill is logged with its result: the set, the kill, the failed second kill
        // and the failed set.
        EXPECT_EQ(log.size(), 4u);
        // Guarded so that a wrong count does not index past the end.
        if (log.size() == 4) {
            EXPECT_TRUE(log[0].set && log[0].milliseconds == 500 && log[0].result == 69);
            EXPECT_TRUE(!log[1].set && log[1].result == 1);
            EXPECT_TRUE(!log[2].set && log[2].result == 0);
            EXPECT_TRUE(log[3].set && log[3].result == 0);
        }

        // Emptied so the counts below reflect only the paints that follow.
        host::ClearPaintLog();
        EXPECT_TRUE(OsInvalidateRect(meter, nullptr, false));
        // Invalidating alone draws nothing; UpdateWindow delivers WM_PAINT, and MeterProc draws
        // one text run.
        EXPECT_TRUE(OsUpdateWindow(meter));
        EXPECT_EQ(host::TextOuts().size(), 1u);
        OsShowWindow(meter, SW_HIDE);
        OsInvalidateRect(meter, nullptr, false);
        OsUpdateWindow(meter);               // hidden: no paint
        EXPECT_EQ(host::TextOuts().size(), 1u);
        // Both invalidations are recorded with their erase flag, false, including the one on the
        // hidden window.
        EXPECT_EQ(host::Info(meter)->invalidations, (std::vector<bool>{false, false}));
        // Returns the previous word, 0 in a new window; offset 2 covers bytes 2 and 3 of the 4
        // extra bytes.
        EXPECT_EQ(OsSetWindowWord(meter, 2, 0x1234), 0);
        EXPECT_EQ(OsGetWindowWord(meter, 2), 0x1234);
        // A word at offset 4 would take bytes 4 and 5, past the end, so 0 comes back.
        EXPECT_EQ(OsGetWindowWord(meter, 4), 0);  // beyond the 4 extra bytes
        OsEndDialog(dialog, 3);
        return true;
    });
    EXPECT_EQ(Run(), 3);
    Window dialog = host::FindDialog("Sample");
    std::vector<unsigned> toDialog = MessagesTo(dialog);
    // Only the WM_TIMER dispatched by hand reached the dialog; firing queued no others.
    EXPECT_EQ(std::count(toDialog.begin(), toDialog.end(), unsigned(WM_TIMER)), 1);
}

// Target of JumpingProc's longjmp, set by setjmp in the test that uses it.
jmp_buf gJump;

intptr_t JumpingProc(Window window, unsigned message, WParam wParam, LParam lParam) {
    // Leaves the dialog procedure, and the modal loop that called it, without returning;
    // RecordingProc never sees this OK command.
    if (message == WM_COMMAND && wParam == IDOK) longjmp(gJump, 1);
    return RecordingProc(window, message, wParam, lParam);
}

// The program's abort leaves a dialog procedure by longjmp, across the dialog call. The
// dialog it left is ended and destroyed when the desktop is next looked at.
TEST_F(HostDesktopTest, DialogLeftByANonLocalExitIsDroppedAfterwards) {
    std::vector<uint8_t> bytes = SampleTemplate(false);
    host::SetIdleHandler([](Window dialog) { return host::Click(dialog, IDOK); });
    // volatile so its value can be relied on after longjmp returns into this frame.
    volatile int jumped = 0;
    // setjmp returns 0 on the direct call and 1 when JumpingProc jumps back.
    if (setjmp(gJump) == 0) {
        OsDialogBoxIndirectParam(nullptr, bytes.data(), nullptr, JumpingProc, 0);
    } else {
        jumped = 1;
    }
    ASSERT_EQ(jumped, 1);
    // Looking at the desktop drops the abandoned dialog, so none is on top.
    EXPECT_EQ(host::TopDialog(), nullptr);
    Window left = host::FindDialog("Sample");
    ASSERT_NE(left, nullptr);
    EXPECT_TRUE(host::Info(left)->destroyed);
    // Its result is -1, because no EndDialog call set one.
    EXPECT_EQ(host::Info(left)->result, -1);
    Window seen = nullptr;
    host::SetIdleHandler([&](Window dialog) {
        seen = host::TopDialog();
        EXPECT_EQ(OsGetLastActivePopup(dialog), dialog);
        return host::Click(dialog, IDCANCEL);
    });
    // A new dialog runs normally over the dropped one; Run(false) leaves out the meter.
    EXPECT_EQ(Run(false), 42);
    // The handler saw the new dialog, and FindDialog now returns it rather than the old one with
    // the same caption.
    EXPECT_NE(seen, left);
    EXPECT_EQ(seen, host::FindDialog("Sample"));
}

TEST_F(HostDesktopTest, UnregisteredCustomClassFailsTheDialog) {
    // Resetting again drops the meter class registered in SetUp.
    host::Reset();
    std::vector<uint8_t> bytes = SampleTemplate(true);
    // The named class cannot be found, so creation fails with -1 and no dialog is recorded.
    EXPECT_EQ(OsDialogBoxIndirectParam(nullptr, bytes.data(), nullptr, RecordingProc, 0), -1);
    EXPECT_TRUE(host::Dialogs().empty());
}

TEST_F(HostPlatformTest, PaintRecordsColoursAndFonts) {
    DeviceContext display = OsCreateDisplayDC();
    // The display context reports 96 pixels per logical inch vertically.
    EXPECT_EQ(OsGetDeviceCaps(display, LOGPIXELSY), 96);
    OsDeleteDC(display);
    // Each created device context is counted until it is deleted.
    EXPECT_EQ(host::LiveDeviceContexts(), 0);
    OsFontDescription description{};
    description.height = -8;
    description.charSet = SHIFTJIS_CHARSET;
    strcpy(description.faceName, "MS Sans Serif");
    Font font = OsCreateFontIndirect(&description);
    ASSERT_NE(font, nullptr);
    // Each created font is recorded with a copy of its description.
    ASSERT_EQ(host::Fonts().size(), 1u);
    EXPECT_EQ(host::Fonts()[0].description.height, -8);
    DeviceContext dc = OsCreateDisplayDC();
    void* old = OsSelectObject(dc, font);
    // Selecting returns what the context held before, and selecting that back returns the font.
    EXPECT_EQ(old, host::SystemFont());     // a fresh context holds the stock font
    EXPECT_EQ(OsSelectObject(dc, old), font);
    OsDeleteDC(dc);
    // Deleting a context does not delete the font selected into it.
    EXPECT_FALSE(host::Fonts()[0].deleted);
    EXPECT_TRUE(OsDeleteObject(font));
    EXPECT_TRUE(host::Fonts()[0].deleted);
    EXPECT_FALSE(OsDeleteObject(font));     // only once
    // The system colours for highlight and highlight text are different values.
    EXPECT_NE(OsGetSysColor(COLOR_HIGHLIGHT), OsGetSysColor(COLOR_HIGHLIGHTTEXT));
    host::InjectFault({host::FaultKind::CreateFont});
    // Under the CreateFont fault the call returns null.
    EXPECT_EQ(OsCreateFontIndirect(&description), nullptr);
}

}  // namespace
