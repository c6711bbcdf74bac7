// Guards the disk changes of a spanned set over a simulated removable drive whose disk (label
// and files) a test swaps while a prompt box is up: the label table, the missing-disk
// question and the insert request with their exact texts, icons and buttons, Abort and Cancel
// ending the operation with no further message, the drive and volume file names formed from
// the program's path (network paths and double-byte names too), and the end of the numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "extract/spanned_disks.h"
#include "test_image.h"
#include "test_zip.h"

namespace {

constexpr char kMissing2[] =
    "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number 2.";
constexpr unsigned kMissingFlags = 0x22;    // MB_ICONQUESTION | MB_ABORTRETRYIGNORE
constexpr unsigned kInsertFlags = 0x01;     // MB_OKCANCEL, no icon

class SpannedDisks : public ::testing::Test {
  protected:
    void SetUp() override {
        host::Reset();
        testimage::ResetEngine();
        // A plain image gives the catalogue; the set's flags and the program's path follow.
        testimage::Install(testimage::Build(testzip::Builder().Stored("a", "a").Build()));
        ASSERT_TRUE(testimage::LoadInstalledImage());
        OsCloseFile(ArchiveFile);
        ArchiveFile = 0;
        SfxConfig.flags |= SFX_SPANNED;
        std::strcpy(SelfPath, "A:\\SETUP.EXE");
        ResetSpannedState();
    }
    // A disk: its own folder with a volume file holding its name, in drive A:.
    void Insert(const std::string& label, const std::string& name = "SETUP.ZIP") {
        const std::string dir = host::Root() + "/disk-" + std::to_string(disks++);
        host::InsertDisk('A', dir, label);
        host::WriteFile("A:\\" + name, "volume on " + label);
    }
    // SwitchDisk under a catch point; returns the abort code (ABORT_NONE when it returned).
    int Switch(uint16_t wanted, bool exe = false) {
        AbortPoint point;
        ArmAbortPoint(&point);
        if (setjmp(point.jump) == 0) SwitchDisk(wanted, exe);
        DisarmAbortPoint(&point);
        return point.code;
    }
    // What the open volume file holds.
    std::string OpenVolume() {
        char buffer[64] = {};
        if (ArchiveFile == 0) return "(none)";
        OsReadFile(ArchiveFile, buffer, sizeof buffer - 1);
        return buffer;
    }
    int disks = 0;
};

}  // namespace

// ReadDiskNumber on the labels a drive can hold.
TEST_F(SpannedDisks, LabelTable) {
    struct Case {
        const char* label;
        uint16_t number;
    };
    const Case cases[] = {
        {"PKBACK# 001", 1},
        {"PKBACK# 12", 12},
        {"PKBACK# 002", 2},
        {"PKBACK#.004", 4},
        {"PKBACK# 2nd", 2},                 // digits up to the first that is not one
        {"PKBACK# disk 7", 7},              // characters before the first digit are passed
        {"PKBACK# 65534", 65534},
        {"PKBACK# 65536", 0},               // modulo 65,536
        {"PKBACK# 70000", 4464},
        {"PKBACK# 123456789012345678901", 27701},  // past 16 bits on the way, modulo 65,536
        {"PKBACK# 65535", NO_DISK},         // the number that means "none"
        {"PKBACK#001", NO_DISK},            // no separator
        {"PKBACK#", NO_DISK},
        {"PKBACK# ", NO_DISK},              // a separator with no digit after it
        {"PKBACK#.x", NO_DISK},
        {"pkback# 001", NO_DISK},           // case counts
        {"PKBACK 001", NO_DISK},
        {"DATA", NO_DISK},
        {"", NO_DISK},
    };
    for (const Case& c : cases) {
        host::SetVolumeLabel('A', c.label);
        if (disks == 0) Insert(c.label);
        EXPECT_EQ(ReadDiskNumber("A:\\"), c.number) << '"' << c.label << '"';
    }
    // No disk, or an unreadable one.
    host::InjectFault({host::FaultKind::VolumeLabel, "A:"});
    EXPECT_EQ(ReadDiskNumber("A:\\"), NO_DISK);
    host::UnmapDrive('A');
    EXPECT_EQ(ReadDiskNumber("A:\\"), NO_DISK);
}

// The right disk: no question, the volume file opened at once (the one open before closed).
TEST_F(SpannedDisks, RightDiskOpensAtOnce) {
    Insert("PKBACK# 002");
    ArchiveFile = OsOpenFile("C:\\DIST\\SETUP.EXE", OF_READ);
    const int open = host::OpenFileCount();
    EXPECT_EQ(Switch(2), ABORT_NONE);
    EXPECT_TRUE(host::MessageBoxes().empty());
    EXPECT_EQ(CurrentDisk, 2);
    EXPECT_EQ(host::OpenFileCount(), open);
    EXPECT_EQ(OpenVolume(), "volume on PKBACK# 002");
    // The same disk asked for again is read again, from its first byte.
    EXPECT_EQ(Switch(2), ABORT_NONE);
    EXPECT_EQ(OpenVolume(), "volume on PKBACK# 002");
    EXPECT_EQ(host::OpenFileCount(), open);
}

// Another disk of the set: the insert request, while which the user swaps the disks.
TEST_F(SpannedDisks, AnotherDiskOfTheSetGetsTheInsertRequest) {
    Insert("PKBACK# 003");
    uint16_t duringBox = 0;
    host::SetMessageBoxHook([&](const host::MessageBoxRecord&) {
        duringBox = CurrentDisk;
        Insert("PKBACK# 002");
    });
    host::ScriptMessageBoxAnswers({IDOK});
    EXPECT_EQ(Switch(2), ABORT_NONE);
    ASSERT_EQ(host::MessageBoxes().size(), 1u);
    const host::MessageBoxRecord& box = host::MessageBoxes()[0];
    EXPECT_EQ(box.text, "Please insert disk 2 in drive A:.");
    EXPECT_EQ(box.caption, "Parvok Self-Extractor");
    EXPECT_EQ(box.flags, kInsertFlags);
    EXPECT_EQ(box.owner, MainDialog);
    EXPECT_EQ(duringBox, 3);                // the disk read, until the right one is
    EXPECT_EQ(CurrentDisk, 2);
    EXPECT_EQ(OpenVolume(), "volume on PKBACK# 002");
}

// The prompts as each answer leads on: texts, flags and what follows each.
TEST_F(SpannedDisks, PromptsAndAnswers) {
    struct Step {
        int answer;
        const char* insert;                 // the disk inserted while the box is up, or none
    };
    struct Case {
        const char* name;
        const char* label;                  // in the drive first; "" = no readable disk
        uint16_t wanted;
        std::vector<Step> steps;
        std::vector<std::string> texts;     // every box, in order
        std::vector<unsigned> flags;
        int code;
        const char* volume;                 // what the opened volume holds
        uint16_t current;
    };
    const std::string insert2 = "Please insert disk 2 in drive A:.";
    const Case cases[] = {
        {"DATA: Retry, then Ignore takes the disk for the wanted one", "DATA", 2,
         {{IDRETRY, nullptr}, {IDIGNORE, nullptr}}, {kMissing2, kMissing2}, {kMissingFlags, kMissingFlags},
         ABORT_NONE, "volume on DATA", 2},
        {"no disk: Retry after inserting the right one", "", 2, {{IDRETRY, "PKBACK# 002"}},
         {kMissing2}, {kMissingFlags}, ABORT_NONE, "volume on PKBACK# 002", 2},
        {"no disk: Retry finds another disk of the set", "", 2,
         {{IDRETRY, "PKBACK# 001"}, {IDOK, "PKBACK# 002"}}, {kMissing2, insert2}, {kMissingFlags, kInsertFlags},
         ABORT_NONE, "volume on PKBACK# 002", 2},
        {"Abort ends the operation, no further message", "PKBACK#", 2, {{IDABORT, nullptr}}, {kMissing2},
         {kMissingFlags}, ABORT_FATAL, "(none)", 1},
        {"a box that could not be shown gives up as Abort", "DATA", 2, {{0, nullptr}}, {kMissing2},
         {kMissingFlags}, ABORT_FATAL, "(none)", 1},
        {"Cancel at the insert request ends the operation", "PKBACK# 003", 2, {{IDCANCEL, nullptr}}, {insert2},
         {kInsertFlags}, ABORT_FATAL, "(none)", 3},
        {"OK with the wrong disk still in: asked again", "PKBACK# 003", 2,
         {{IDOK, nullptr}, {IDOK, "PKBACK#.002"}}, {insert2, insert2}, {kInsertFlags, kInsertFlags}, ABORT_NONE,
         "volume on PKBACK#.002", 2},
        {"the last disk of the set", "PKBACK# 003", LAST_DISK, {{IDCANCEL, nullptr}},
         {"Please insert last disk of set in drive A:."}, {kInsertFlags}, ABORT_FATAL, "(none)", 3},
        {"a number of 65535 is no disk of the set", "PKBACK# 65535", 2, {{IDRETRY, "PKBACK# 002"}},
         {kMissing2}, {kMissingFlags}, ABORT_NONE, "volume on PKBACK# 002", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Insert(c.label);
        if (std::string(c.label).empty()) host::InjectFault({host::FaultKind::VolumeLabel, "A:"});
        std::vector<int> answers;
        for (const Step& s : c.steps) answers.push_back(s.answer);
        host::ScriptMessageBoxAnswers(answers);
        size_t shown = 0;
        host::SetMessageBoxHook([&](const host::MessageBoxRecord&) {
            if (shown < c.steps.size() && c.steps[shown].insert) Insert(c.steps[shown].insert);
            ++shown;
        });
        EXPECT_EQ(Switch(c.wanted), c.code);
        std::vector<std::string> texts;
        std::vector<unsigned> flags;
        for (const host::MessageBoxRecord& box : host::MessageBoxes()) {
            texts.push_back(box.text);
            flags.push_back(box.flags);
            EXPECT_EQ(box.caption, "Parvok Self-Extractor");
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(OpenVolume(), c.volume);
        EXPECT_EQ(CurrentDisk, c.current);
    }
}

// The volume file: .EXE or .ZIP in place of the program's extension, on the program's drive.
TEST_F(SpannedDisks, DriveAndVolumeNames) {
    struct Case {
        const char* self;
        bool exe;
        const char* root;
        const char* drive;
        const char* volume;
        unsigned codePage;
    };
    const Case cases[] = {
        {"E:\\DIST\\SETUP.EXE", false, "E:\\", "E:", "E:\\DIST\\SETUP.ZIP", 1252},
        {"A:\\SETUP.EXE", true, "A:\\", "A:", "A:\\SETUP.EXE", 1252},
        {"A:\\setup.exe", false, "A:\\", "A:", "A:\\setup.ZIP", 1252},
        {"A:\\my.setup.exe", false, "A:\\", "A:", "A:\\my.setup.ZIP", 1252},
        // A '.' in a folder's name is no extension; a name without one gets it appended.
        {"A:\\DIST.V1\\SETUP", false, "A:\\", "A:", "A:\\DIST.V1\\SETUP.ZIP", 1252},
        {"A:\\SETUP", true, "A:\\", "A:", "A:\\SETUP.EXE", 1252},
        // A network path: the share stands for the drive.
        {"\\\\SRV\\DISKS\\SET\\SETUP.EXE", false, "\\\\SRV\\DISKS\\", "\\\\SRV\\DISKS", "\\\\SRV\\DISKS\\SET\\SETUP.ZIP",
         1252},
        // A double-byte character whose trail byte is '\' (0x5C) is neither a separator nor
        // the end of the extension's search.
        {"A:\\SETUP.\x95\x5C", false, "A:\\", "A:", "A:\\SETUP.ZIP", 932},
        {"A:\\\x95\x5C.EXE", false, "A:\\", "A:", "A:\\\x95\x5C.ZIP", 932},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.self);
        host::SetCodePage(c.codePage);
        std::strcpy(SelfPath, c.self);
        char root[PATH_CAPACITY + 1], drive[PATH_CAPACITY + 1], volume[PATH_CAPACITY + 1];
        SelfDrive(root, drive);
        EXPECT_STREQ(root, c.root);
        EXPECT_STREQ(drive, c.drive);
        ASSERT_EQ(VolumeFileName(volume, c.exe), 0);
        EXPECT_STREQ(volume, c.volume);
    }
    // A name that the extension would make too long is not cut: it cannot be opened.
    std::string longPath = "A:\\" + std::string(PATH_CAPACITY - 4, 'n');
    std::strcpy(SelfPath, longPath.c_str());
    char volume[PATH_CAPACITY + 1];
    EXPECT_EQ(VolumeFileName(volume, false), 1);
    Insert("PKBACK# 002");
    EXPECT_EQ(Switch(2), ABORT_FATAL);
    ASSERT_EQ(host::MessageBoxes().size(), 1u);
    EXPECT_EQ(host::MessageBoxes()[0].text, testimage::kHeaderCorrupt);
}

// A network share as the drive: its label is read, and prompts name the share.
TEST_F(SpannedDisks, NetworkShare) {
    host::MapShare("SRV", "DISKS", host::Root() + "/share");
    host::SetShareLabel("SRV", "DISKS", "PKBACK# 003");
    host::WriteFile("\\\\SRV\\DISKS\\SETUP.ZIP", "share volume");
    std::strcpy(SelfPath, "\\\\SRV\\DISKS\\SETUP.EXE");
    host::SetMessageBoxHook([](const host::MessageBoxRecord&) { host::SetShareLabel("SRV", "DISKS", "PKBACK# 002"); });
    EXPECT_EQ(Switch(2), ABORT_NONE);
    ASSERT_EQ(host::MessageBoxes().size(), 1u);
    EXPECT_EQ(host::MessageBoxes()[0].text, "Please insert disk 2 in drive \\\\SRV\\DISKS.");
    EXPECT_EQ(OpenVolume(), "share volume");
}

// A disk of the set without its volume file, and one whose file is held open for writing.
TEST_F(SpannedDisks, VolumeFileThatCannotBeOpened) {
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held open for writing" : "missing");
        SetUp();
        Insert("PKBACK# 002", held ? "SETUP.ZIP" : "OTHER.ZIP");
        if (held) host::HoldOpenForWriting("A:\\SETUP.ZIP", true);
        EXPECT_EQ(Switch(2), ABORT_FATAL);
        ASSERT_EQ(host::MessageBoxes().size(), 1u);
        EXPECT_EQ(host::MessageBoxes()[0].text, testimage::kHeaderCorrupt);
        EXPECT_EQ(ArchiveFile, 0);
    }
}

// The next disk; past the highest number a label can give, the set has ended: a read error.
TEST_F(SpannedDisks, NextDiskAndTheEndOfTheNumbers) {
    Insert("PKBACK# 006");
    CurrentDisk = 5;
    AbortPoint point;
    ArmAbortPoint(&point);
    if (setjmp(point.jump) == 0) SwitchToNextDisk(8);
    DisarmAbortPoint(&point);
    EXPECT_EQ(point.code, ABORT_NONE);
    EXPECT_EQ(CurrentDisk, 6);
    EXPECT_TRUE(host::MessageBoxes().empty());

    CurrentDisk = HIGHEST_DISK;
    ArmAbortPoint(&point);
    if (setjmp(point.jump) == 0) SwitchToNextDisk(8);
    DisarmAbortPoint(&point);
    EXPECT_EQ(point.code, ABORT_FATAL);
    ASSERT_EQ(host::MessageBoxes().size(), 1u);
    EXPECT_EQ(host::MessageBoxes()[0].text,
              "Error reading A:\\SETUP.EXE.  Possible cause: bad disk or file transfer error. <8>");
}
