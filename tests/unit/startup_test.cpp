// Guards start-up: the command tail, the AUTO/NOAUTO switch, "-info", the version and
// completeness checks, the start-up message, and every start-up failure with its exact text,
// icon and buttons and no owner. The self-image checks themselves are in self_image_test.cpp.
#include <gtest/gtest.h>

#include "ui/ui.h"

#include <cstring>

#include "test_image.h"
#include "test_zip.h"

namespace {

using testimage::kDamaged;
using testimage::kHeaderCorrupt;

class Startup : public ::testing::Test {
  protected:
    void SetUp() override {
        host::Reset();
        testimage::ResetEngine();
        zip_ = testzip::Builder().Stored("a.txt", "alpha").Build();
    }
    // Runs the whole program on the installed image with the given tail; returns its result.
    int Run(const std::string& tail) {
        tail_ = tail;
        return SfxMain(nullptr, &tail_[0]);
    }
    const host::MessageBoxRecord& OnlyBox() {
        EXPECT_EQ(host::MessageBoxes().size(), 1u);
        return host::MessageBoxes().at(0);
    }
    std::string zip_;
    std::string tail_;
};

TEST(CommandTail, FollowsTheProgramName) {
    struct Case { const char* line; const char* tail; } cases[] = {
        {"C:\\SETUP.EXE /auto", "/auto"},
        {"\"C:\\My Setup.exe\" -info", " -info"},       // the blank after the quote stays
        {"\"C:\\My Setup.exe\"", ""},
        {"C:\\SETUP.EXE", ""},
        {"\"C:\\unterminated /auto", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        EXPECT_STREQ(CommandTail(&line[0]), c.tail) << c.line;
    }
}

TEST_F(Startup, CommandLineTable) {
    struct Case {
        const char* tail;
        bool autoBefore;
        bool autoAfter;
        const char* folder;                 // DefaultFolder afterwards (was "D:\\Keep")
    } cases[] = {
        {"/auto \"D:\\Out Dir\" -x", false, true, "D:\\Out Dir"},
        {"/auto D:\\Out Dir -x", false, true, "D:\\Out Dir -x"},
        {"/noauto", true, false, "D:\\Keep"},
        {"/no", true, true, "D:\\Keep"},
        {"D:\\my-dir /auto", false, false, "D:\\Keep"},
        {"-Auto", false, true, "D:\\Keep"},
        {"/AUTOX", false, true, "X"},
        {"/auto   ", false, true, "D:\\Keep"},
        {"", false, false, "D:\\Keep"},
        {"/auto \"D:\\Quoted", false, true, "D:\\Quoted"},
        // A folder straight after the keyword: only its letters are folded.
        {"/autoZ:\\tmp\\x", false, true, "Z:\\TMP\\X"},
        {"/auto1:\\a-b_c.d", false, true, "1:\\A-B_C.D"},
    };
    testimage::Install(testimage::Build(zip_));
    ASSERT_TRUE(testimage::LoadInstalledImage());
    for (const Case& c : cases) {
        AutoMode = c.autoBefore;
        std::strcpy(DefaultFolder, "D:\\Keep");
        std::string tail = c.tail;
        ParseCommandLine(&tail[0]);
        EXPECT_EQ(AutoMode, c.autoAfter) << c.tail;
        EXPECT_STREQ(DefaultFolder, c.folder) << c.tail;
    }
}

// Under code page 932 the second byte of a character may be a letter's or a backslash's byte
// (0x83 0x61 is a katakana, 0x95 0x5C a kanji): folding the switch word leaves it alone.
TEST_F(Startup, FoldingTheSwitchWordKeepsDoubleByteCharacters) {
    host::SetCodePage(932);
    testimage::Install(testimage::Build(zip_));
    ASSERT_TRUE(testimage::LoadInstalledImage());
    std::string tail = "/autod:\\\x83\x61\x95\x5c";
    ParseCommandLine(&tail[0]);
    EXPECT_TRUE(AutoMode);
    EXPECT_STREQ(DefaultFolder, "D:\\\x83\x61\x95\x5c");
}

TEST_F(Startup, AutoFolderLongerThanAPathIsRefusedNotCut) {
    testimage::Install(testimage::Build(zip_));
    std::string tail = "/auto " + std::string(261, 'x');
    EXPECT_EQ(Run(tail), 3);                // unattended, and nothing was unpacked
    const host::MessageBoxRecord& box = OnlyBox();
    EXPECT_EQ(box.text, "Error in folder name specfied on the command line.");
    EXPECT_EQ(box.flags, unsigned(MB_OK | MB_ICONHAND));
    EXPECT_TRUE(host::Dialogs().empty());
}

TEST_F(Startup, InfoShowsTheInfoTextAndEnds) {
    testimage::Options o;
    o.info = "Built for the demo.";
    testimage::Install(testimage::Build(zip_, o));
    for (const char* tail : {" -info", "/auto C:\\x-information", "-info"}) {
        SetUp();
        testimage::Install(testimage::Build(zip_, o));
        EXPECT_EQ(Run(tail), 0);
        const host::MessageBoxRecord& box = OnlyBox();
        EXPECT_EQ(box.text, "Built for the demo.") << tail;
        EXPECT_EQ(box.caption, "Parvok Self-Extractor");
        EXPECT_EQ(box.flags, unsigned(MB_OK));
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_TRUE(host::Dialogs().empty());
    }
}

TEST_F(Startup, FailuresBeforeTheDialog) {
    struct Case {
        const char* what;
        uint32_t version;
        uint16_t completeMark;
        bool breakEntryPoint;
        const char* text;
        unsigned flags;
    } cases[] = {
        {"entry point", 0x4, 0xFFFF, true, kDamaged, MB_OK | MB_ICONHAND},
        {"Windows 3.x", 0x80000A03, 0xFFFF, false,
         "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT", MB_OK},
        {"incomplete", 0x4, 0, false,
         "This is an incomplete self-extractor;\nplease re-create the file and try again.",
         MB_OK | MB_ICONHAND},
    };
    for (const Case& c : cases) {
        SetUp();
        testimage::Options o;
        o.completeMark = c.completeMark;
        std::string image = testimage::Build(zip_, o);
        if (c.breakEntryPoint) {
            testimage::Put32At(image, testimage::kLfanew + 40, 0x999);
            o.selfCrc = false;              // the self-check would catch it first
            image = testimage::Build(zip_, o);
            testimage::Put32At(image, testimage::kLfanew + 40, 0x999);
        }
        testimage::Install(image);
        host::SetVersion(c.version);
        EXPECT_EQ(Run(""), 0) << c.what;
        const host::MessageBoxRecord& box = OnlyBox();
        EXPECT_EQ(box.text, c.text) << c.what;
        EXPECT_EQ(box.flags, c.flags) << c.what;
        EXPECT_EQ(box.caption, "Parvok Self-Extractor");
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_TRUE(host::Dialogs().empty()) << c.what;
        EXPECT_EQ(host::OpenFileCount(), 0) << c.what;
    }
}

TEST_F(Startup, VersionRule) {
    struct Case { uint32_t version; bool goesOn; bool atLeast4; } cases[] = {
        {0x00000003, true, false},          // NT 3.x: goes on, no folder browser
        {0x00000004, true, true},
        {0x1DB10106, true, true},
        {0xC0000A04, true, true},           // Windows 98
        {0x80000A03, false, false},         // Win32s on 3.x
    };
    for (const Case& c : cases) {
        SetUp();
        testimage::Options o;
        o.prompt = "Go on?";
        o.flags = SFX_PROMPT_BUTTONS;
        testimage::Install(testimage::Build(zip_, o));
        host::SetVersion(c.version);
        host::ScriptMessageBoxAnswers({IDNO});
        Run("");
        ASSERT_EQ(host::MessageBoxes().size(), 1u);
        EXPECT_EQ(host::MessageBoxes()[0].text == "Go on?", c.goesOn) << std::hex << c.version;
        if (c.goesOn) {
            EXPECT_EQ(VersionAtLeast4, c.atLeast4) << std::hex << c.version;
        }
    }
}

TEST_F(Startup, PromptButtonsAndCaption) {
    struct Case {
        uint32_t flags;
        const char* title;
        unsigned buttons;
        const char* caption;
    } cases[] = {
        {0, "", MB_OK, "Parvok Self-Extractor"},
        {SFX_PROMPT_OKCANCEL, "", MB_OK, "Parvok Self-Extractor"},
        {SFX_PROMPT_BUTTONS, "", MB_YESNO, "Parvok Self-Extractor"},
        {SFX_PROMPT_BUTTONS | SFX_PROMPT_OKCANCEL, "", MB_OKCANCEL, "Parvok Self-Extractor"},
        {SFX_HAS_TITLE, "My Setup", MB_OK, "My Setup"},
        {SFX_HAS_TITLE, "", MB_OK, "Parvok Self-Extractor"},
        {0, "Ignored Title", MB_OK, "Parvok Self-Extractor"},
    };
    for (const Case& c : cases) {
        SetUp();
        testimage::Options o;
        o.prompt = "Install the demo?";
        o.title = c.title;
        o.flags = c.flags;
        testimage::Install(testimage::Build(zip_, o));
        host::ScriptMessageBoxAnswers({int(c.buttons == MB_OK ? IDOK : IDCANCEL), int(IDNO)});
        host::SetIdleHandler([](Window) { return false; });
        Run("");
        ASSERT_GE(host::MessageBoxes().size(), 1u);
        const host::MessageBoxRecord& box = host::MessageBoxes()[0];
        EXPECT_EQ(box.text, "Install the demo?");
        EXPECT_EQ(box.flags, c.buttons | unsigned(MB_TASKMODAL)) << c.flags;
        EXPECT_EQ(box.caption, c.caption) << c.flags;
        EXPECT_EQ(box.owner, nullptr);
        // OK alone always goes on to the dialog; No and Cancel end the program.
        EXPECT_EQ(!host::Dialogs().empty(), c.buttons == MB_OK) << c.flags;
    }
}

TEST_F(Startup, NoPromptWithoutPromptText) {
    testimage::Options o;
    o.flags = SFX_PROMPT_BUTTONS;
    testimage::Install(testimage::Build(zip_, o));
    host::SetIdleHandler([](Window) { return false; });
    Run("");
    for (const host::MessageBoxRecord& box : host::MessageBoxes()) EXPECT_NE(box.owner, nullptr);
    EXPECT_FALSE(host::Dialogs().empty());
}

TEST_F(Startup, EastAsianFontOnlyOnItsCodePages) {
    for (unsigned cp : {1252u, 949u, 932u, 874u}) {
        SetUp();
        testimage::Install(testimage::Build(zip_));
        host::SetCodePage(cp);
        Run(" -info");
        bool eastAsian = cp != 1252;
        EXPECT_EQ(EastAsianFont != nullptr, eastAsian) << cp;
        if (eastAsian) {
            ASSERT_FALSE(host::Fonts().empty());
            const OsFontDescription& f = host::Fonts()[0].description;
            EXPECT_EQ(f.height, 14);
            EXPECT_EQ(f.charSet, SHIFTJIS_CHARSET);
            EXPECT_EQ(f.clipPrecision, 18);
            EXPECT_EQ(f.quality, 2);
            EXPECT_EQ(f.pitchAndFamily, 2);
            EXPECT_STREQ(f.faceName, "Helv");
        }
    }
}

// The display's scale: the East-Asian font keeps its 14 pixels at 96 pixels per inch and grows
// with the display (rounded to the nearest pixel), as the meter's 6 points do.
TEST_F(Startup, FontsFollowTheDisplayScale) {
    struct Case { int dpi; int eastAsian; int meter; } cases[] = {
        {96, 14, -8}, {120, 18, -10}, {144, 21, -12}, {192, 28, -16},
    };
    for (const Case& c : cases) {
        SetUp();
        testimage::Install(testimage::Build(zip_));
        host::SetCodePage(932);
        host::SetLogPixelsY(c.dpi);
        Run(" -info");
        ASSERT_FALSE(host::Fonts().empty()) << c.dpi;
        EXPECT_EQ(host::Fonts()[0].description.height, c.eastAsian) << c.dpi;
        EXPECT_EQ(ScaleFromStandardDpi(14, c.dpi), c.eastAsian) << c.dpi;
        EXPECT_EQ(c.dpi * -6 / 72, c.meter) << "the meter's 6 points at " << c.dpi;
    }
    EXPECT_EQ(ScaleFromStandardDpi(14, 0), 14) << "a display that cannot be measured";
}

TEST_F(Startup, PreparesTheProcess) {
    testimage::Install(testimage::Build(zip_), "C:\\DIST\\SETUP.EXE");
    Run(" -info");
    EXPECT_EQ(host::ErrorMode(), 0x8001u);
    char folder[300];
    OsGetCurrentDirectory(sizeof folder, folder);
    EXPECT_STREQ(folder, "C:\\DIST");       // "." later means the program's folder
    EXPECT_STREQ(SelfPath, "C:\\DIST\\SETUP.EXE");
    EXPECT_EQ(host::LiveAllocations(), 0);  // everything released on the way out
    EXPECT_EQ(host::OpenFileCount(), 0);
    EXPECT_EQ(host::ShellLibrariesLoaded(), 0);
}

TEST_F(Startup, AbortInsideTheDialogEndsTheProgram) {
    testimage::Options o;
    o.flags = SFX_ASK_PASSWORD;
    o.folder = "C:\\OUT";
    testimage::Install(testimage::Build(zip_, o));
    host::InjectFault({host::FaultKind::Allocation, "", 0, false, 600});  // the password dialog's template
    int clicks = 0;
    host::SetIdleHandler([&](Window dialog) { return clicks++ == 0 && host::Click(dialog, IDOK); });
    EXPECT_EQ(Run(""), 0);
    const host::MessageBoxRecord& box = OnlyBox();
    EXPECT_EQ(box.text, "no memory for resources");
    EXPECT_EQ(box.flags, unsigned(MB_OK | MB_ICONHAND));
    EXPECT_FALSE(host::Stalled());
    EXPECT_EQ(DeferredAbort, ABORT_NONE);
    EXPECT_FALSE(host::Exists("C:\\OUT\\a.txt"));
    EXPECT_EQ(host::LiveAllocations(), 0);
    EXPECT_EQ(host::OpenFileCount(), 0);
}

// An unattended run tells its caller whether everything came out: 0 when it did, 1 when the
// user cancelled, 2 when the extraction stopped, 3 when none ran to its end (the program's own
// file failed its checks before the command line was even read), 4 when it ran to its end but
// passed over a member whose name this system cannot hold. An interactive run ends with
// 0 whatever happened, since no caller reads it.
TEST_F(Startup, ExitCodeTellsAnUnattendedCallerHowTheRunEnded) {
    enum Fault { NONE, BAD_MEMBER_CRC, EXISTING_FILE, DAMAGED_SELF, PROMPT, DEVICE_NAME };
    struct Case {
        const char* what;
        const char* tail;
        Fault fault;
        uint32_t flags;
        std::vector<int> answers;
        int exitCode;
    } cases[] = {
        {"unpacked", "/auto D:\\OUT", NONE, 0, {}, 0},
        {"a damaged member", "/auto D:\\OUT", BAD_MEMBER_CRC, 0, {}, 2},
        {"Cancel at the overwrite question", "/auto D:\\OUT", EXISTING_FILE, 0, {IDCANCEL}, 1},
        {"No at the overwrite question", "/auto D:\\OUT", EXISTING_FILE, 0, {IDNO}, 0},
        {"own file damaged", "-Auto D:\\OUT", DAMAGED_SELF, 0, {}, 3},
        {"own file damaged, unattended by the builder's flag", "", DAMAGED_SELF, SFX_AUTO, {}, 3},
        {"own file damaged, flag overridden by /noauto", "/noauto", DAMAGED_SELF, SFX_AUTO, {}, 0},
        {"own file damaged, interactive", "", DAMAGED_SELF, 0, {}, 0},
        {"start-up message declined", "/auto D:\\OUT", PROMPT, SFX_PROMPT_BUTTONS, {IDNO}, 1},
        {"-info", "/auto D:\\OUT -info", NONE, 0, {}, 0},
        {"a damaged member, interactive", "", BAD_MEMBER_CRC, 0, {}, 0},
        {"a member skipped for its name", "/auto D:\\OUT", DEVICE_NAME, 0, {}, 4},
    };
    for (const Case& c : cases) {
        testimage::FreshMachine();
        testzip::Member m;
        m.name = "a.txt";
        m.data = "alpha";
        m.overrideCrc = c.fault == BAD_MEMBER_CRC;
        m.crc = 0x1234;
        testimage::Options o;
        o.flags = c.flags;
        o.folder = "D:\\OUT";
        if (c.fault == PROMPT) o.prompt = "Go on?";
        testzip::Builder builder;
        builder.Add(m);
        if (c.fault == DEVICE_NAME) builder.Stored("aux.c", "x");
        std::string image = testimage::Build(builder.Build(), o);
        if (c.fault == DAMAGED_SELF) image[testimage::kConfigAt - 8] ^= 1;  // a stub byte: header corrupt
        testimage::Install(image);
        if (c.fault == EXISTING_FILE) host::WriteFile("D:\\OUT\\a.txt", "old");
        host::ScriptMessageBoxAnswers(c.answers);
        // An interactive run is unzipped once by the user; an unattended one by itself.
        int clicks = 0;
        host::SetIdleHandler([&](Window dialog) { return clicks++ == 0 && host::Click(dialog, IDOK); });
        EXPECT_EQ(Run(c.tail), c.exitCode) << c.what;
        EXPECT_FALSE(host::Stalled()) << c.what;
    }
}

TEST_F(Startup, FailedStartupAllocationEndsQuietly) {
    testimage::Install(testimage::Build(zip_));
    host::InjectFault({host::FaultKind::Allocation, "", 1, true});  // the second block: InfoText
    EXPECT_EQ(Run(""), 0);
    EXPECT_TRUE(host::MessageBoxes().empty());
    EXPECT_EQ(host::LiveAllocations(), 0);
}

}  // namespace
