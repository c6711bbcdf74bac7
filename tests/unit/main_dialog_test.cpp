// Guards the main dialog: its initial state (intro text and its 24-character rule, caption,
// centring, Browse button, folder settling, hidden controls, font relay), the Unzip command
// (folder refusals, Close as the default button, the meter at once or by the timer, the
// outcome texts, unattended runs, abandoned extractions), the meter timer's rules, and the
// Help, About, Browse, Run-archiver and Close commands.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "extract/member_output.h"
#include "extract/record_walker.h"
#include "extract/output_paths.h"
#include "platform/host/host_machine.h"
#include "base/abort.h"
#include "startup/catalog.h"
#include "startup/self_image.h"
#include "startup/sfx_main.h"
#include "tests/unit/test_image.h"
#include "tests/unit/ui_test_support.h"
#include "ui/ui.h"

namespace {

// The folder every test starts with; Fresh copies it into DefaultFolder.
const char kTarget[] = "C:\\OUT";
// SmallZip holds one file, a.txt with "alpha", as later tests read back.
const char kSuccessOne[] = "1 file(s) unzipped successfully";

class MainDialogTest : public ::testing::Test {
protected:
    // Every test starts from Fresh with SmallZip and default options; tests that loop call Fresh
    // again for each case.
    void SetUp() override { Fresh(); }

    // A fresh machine and engine with the image around zip, the meter class registered, the
    // shell's three entry points found on a version-4 system, and kTarget as the folder.
    static void Fresh(const std::string& zip = SmallZip(),
                      const testimage::Options& options = testimage::Options()) {
        StartUiTest(zip, options);
        // ASSERT inside this static void helper returns only from Fresh, not from the calling
        // test.
        ASSERT_TRUE(RegisterMeterClass(Instance));
        Module shell = OsLoadLibrary("Shell32.dll");
        ShBrowseForFolderEntry = OsGetProcAddress(shell, "SHBrowseForFolder");
        ShGetMallocEntry = OsGetProcAddress(shell, "SHGetMalloc");
        // The path entry is looked up by its wide name where the system has wide calls, and
        // otherwise by the ANSI name.
        ShGetPathFromIdListEntry =
            OsGetProcAddress(shell, SystemHasWideCalls() ? "SHGetPathFromIDListW" : "SHGetPathFromIDList");
        // Browse is offered only when all three entries exist and VersionAtLeast4 is true, so a
        // test may clear any of them after Fresh.
        VersionAtLeast4 = true;
        // The dialog settles DefaultFolder when it starts, so a test that wants another value sets
        // it after Fresh.
        strcpy(DefaultFolder, kTarget);
    }

    // Runs the dialog; at its first idle moment calls inspect, then presses Close.
    static intptr_t Inspect(const std::function<void(Window dialog)>& inspect) {
        // done makes inspect run only once: the first idle call inspects and presses Close, and
        // any later idle call does nothing and returns false.
        bool done = false;
        intptr_t result = RunMainDialog([&](Window dialog) {
            if (!done) {
                done = true;
                inspect(dialog);
                host::Click(dialog, IDCANCEL);
                return true;
            }
            return false;
        });
        // Fails the test if the dialog ended before its first idle moment, because then inspect
        // never ran.
        EXPECT_TRUE(done);
        return result;
    }

    // Runs the dialog through a list of steps, one per idle moment; Close after the last.
    static intptr_t Steps(std::vector<std::function<void(Window dialog)>> steps) {
        // next runs one step per idle call; the call after the last step presses Close, and from
        // then on next is past steps.size(), so nothing more happens.
        size_t next = 0;
        return RunMainDialog([&](Window dialog) {
            if (next < steps.size()) {
                steps[next++](dialog);
                return true;
            }
            // Close comes one idle moment after the last step, so the checks in a last step see
            // what the step before it left.
            if (next == steps.size()) {
                next++;
                host::Click(dialog, IDCANCEL);
                return true;
            }
            return false;
        });
    }

    // A missing control reads as "<missing>", which matches no expected text, so a control that
    // was never created fails its comparison instead of crashing the test.
    static std::string Text(Window dialog, int id) {
        host::WindowInfo* w = host::Control(dialog, id);
        return w ? w->text : "<missing>";
    }
    // A missing control counts as hidden.
    static bool Visible(Window dialog, int id) {
        host::WindowInfo* w = host::Control(dialog, id);
        return w && w->visible;
    }
};

// ---- initialisation --------------------------------------------------------------------

TEST_F(MainDialogTest, InitialState) {
    // Set before the dialog starts, so the check box has to show 1 when the dialog opens.
    OverwriteWithoutPrompt = 1;
    intptr_t result = Inspect([](Window dialog) {
        host::WindowInfo* d = host::Info(dialog);
        EXPECT_EQ(MainDialog, dialog);
        EXPECT_EQ(d->text, "Parvok Self-Extractor - SETUP.EXE");
        EXPECT_EQ(Text(dialog, IDC_INTRO),
                  "To unzip all files in SETUP.EXE to the specified folder press the Unzip button.");
        EXPECT_EQ(Text(dialog, IDC_FOLDER), kTarget);
        // The folder field is limited to 260 characters.
        EXPECT_EQ(host::Control(dialog, IDC_FOLDER)->textLimit, 260);
        EXPECT_EQ(host::Control(dialog, IDC_OVERWRITE)->check, int(BST_CHECKED));
        EXPECT_FALSE(Visible(dialog, IDC_METER));
        EXPECT_FALSE(Visible(dialog, IDC_RUN_AFTER));
        EXPECT_EQ(Text(dialog, IDC_RUN_AFTER_CMD), "");
        EXPECT_TRUE(Visible(dialog, IDC_STATUS));
        EXPECT_EQ(Text(dialog, IDC_STATUS), "");
        EXPECT_NE(host::Control(dialog, IDC_BROWSE), nullptr);
        // Centred, size kept, top of the z-order, not activated by the move.
        int width = d->rect.right - d->rect.left;
        int height = d->rect.bottom - d->rect.top;
        EXPECT_EQ(d->setWindowPosCount, 1);
        // The host screen is 1024 by 768, so a 576-wide dialog is placed at x = (1024 - 576) / 2 =
        // 224.
        EXPECT_EQ(d->posX, (1024 - width) / 2);
        EXPECT_EQ(d->posY, (768 - height) / 2);
        EXPECT_EQ(d->posFlags, unsigned(SWP_NOSIZE | SWP_NOACTIVATE));
        EXPECT_EQ(d->insertAfter, nullptr);
        EXPECT_EQ(host::ForegroundWindow(), dialog);
        EXPECT_EQ(host::ActiveWindow(), dialog);
        EXPECT_TRUE(host::MessageBoxes().empty());
        EXPECT_EQ(host::QueueLength(), 0u) << "nothing posted outside unattended mode";
    });
    // After Close the dialog ends with 1.
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(host::Stalled());
}

TEST_F(MainDialogTest, OverwriteCheckFollowsTheStartValue) {
    // BST_UNCHECKED is 0 and BST_CHECKED is 1, so the start value compares directly with the check
    // state.
    for (int32_t start : {0, 1}) {
        Fresh();
        OverwriteWithoutPrompt = start;
        Inspect([&](Window dialog) {
            EXPECT_EQ(host::Control(dialog, IDC_OVERWRITE)->check, start);
        });
    }
}

struct NameCase {
    const char* name;                       // the program's file name
    bool inIntro;                           // the intro names it (else "this self-extractor file")
};

TEST_F(MainDialogTest, IntroNamesTheFileUpToTwentyFourCharacters) {
    const NameCase cases[] = {
        {"abcdefghijklmnopqrst.exe", true},    // 24 characters
        {"abcdefghijklmnopqrstu.exe", false},  // 25 characters
        {"a.exe", true},
    };
    for (const NameCase& c : cases) {
        Fresh();
        // Only the part after the last backslash counts toward the limit: 20 letters plus .exe
        // make 24 characters, while the folder adds nothing.
        strcpy(SelfPath, (std::string("C:\\Some Folder\\") + c.name).c_str());
        Inspect([&](Window dialog) {
            // Past 24 characters the intro says "this self-extractor file" in place of the name.
            std::string shown = c.inIntro ? c.name : "this self-extractor file";
            EXPECT_EQ(Text(dialog, IDC_INTRO), "To unzip all files in " + shown +
                                                   " to the specified folder press the Unzip button.")
                << c.name;
            EXPECT_EQ(host::Info(dialog)->text, std::string("Parvok Self-Extractor - ") + c.name)
                << "the caption always holds the whole name";
        });
    }
}

struct CaptionCase {
    uint32_t flags;
    const char* title;
    const char* caption;
};

TEST_F(MainDialogTest, CaptionRules) {
    const CaptionCase cases[] = {
        {0, "", "Parvok Self-Extractor - SETUP.EXE"},
        {0, "My Product", "Parvok Self-Extractor - SETUP.EXE"},  // the title alone changes nothing
        {SFX_TITLE_CAPTION, "My Product", "My Product"},
        {SFX_TITLE_CAPTION, "", "Setup"},
    };
    for (const CaptionCase& c : cases) {
        Fresh();
        // SFX_TITLE_CAPTION makes the title the caption, an empty title under the flag gives
        // "Setup", and without the flag the title is ignored.
        SfxConfig.flags = c.flags;
        strcpy(TitleText, c.title);
        Inspect([&](Window dialog) { EXPECT_EQ(host::Info(dialog)->text, c.caption); });
    }
}

struct BrowseCase {
    const char* name;
    const char* missingEntry;               // nullptr: all three found
    bool version4;
    bool present;
};

TEST_F(MainDialogTest, BrowseNeedsTheShellAndVersionFour) {
    const BrowseCase cases[] = {
        {"all there", nullptr, true, true},
        {"no SHBrowseForFolder", "SHBrowseForFolder", true, false},
        {"no SHGetMalloc", "SHGetMalloc", true, false},
        {"no SHGetPathFromIDList", "SHGetPathFromIDList", true, false},
        {"version below 4", nullptr, false, false},
    };
    for (const BrowseCase& c : cases) {
        Fresh();
        if (c.missingEntry) {
            std::string missing = c.missingEntry;
            // Each entry is cleared after Fresh has looked all three up.
            if (missing == "SHBrowseForFolder") ShBrowseForFolderEntry = nullptr;
            if (missing == "SHGetMalloc") ShGetMallocEntry = nullptr;
            if (missing == "SHGetPathFromIDList") ShGetPathFromIdListEntry = nullptr;
        }
        // Below version 4 all three entries are found, yet Browse is still hidden.
        VersionAtLeast4 = c.version4;
        Inspect([&](Window dialog) {
            EXPECT_EQ(host::Control(dialog, IDC_BROWSE) != nullptr, c.present) << c.name;
            // A Browse command that arrives anyway (posted) does nothing without the shell.
            MainDlgProc(dialog, WM_COMMAND, IDC_BROWSE, 0);
            // In the version case the browser is still called once, because a command that arrives
            // checks only the entries; the version just removes the button.
            EXPECT_EQ(host::BrowseCalls().size(), c.missingEntry ? 0u : 1u) << c.name;
        });
    }
}

struct FolderCase {
    const char* name;
    const char* start;                      // DefaultFolder before the dialog
    const char* tmp;                        // nullptr: TMP not set
    bool windowsUsable;
    const char* shown;
};

TEST_F(MainDialogTest, DefaultFolderIsSettled) {
    const FolderCase cases[] = {
        {"a folder is used as it is", "D:\\Given\\", nullptr, true, "D:\\Given\\"},
        {"dot is the program's folder", ".", nullptr, true, "C:\\DIST"},
        {"empty takes TMP", "", "D:\\Tmp\\", true, "D:\\Tmp"},
        {"empty takes the Windows TEMP", "", nullptr, true, "C:\\WINDOWS\\TEMP"},
        {"empty stays empty without a candidate", "", nullptr, false, ""},
    };
    for (const FolderCase& c : cases) {
        Fresh();
        // The current folder is C:\DIST, which "." resolves to.
        ASSERT_TRUE(OsSetCurrentDirectory("C:\\DIST"));
        // A given folder keeps its trailing backslash, while TMP loses its own when it becomes the
        // folder.
        strcpy(DefaultFolder, c.start);
        if (c.tmp) host::SetEnv("TMP", c.tmp);
        // Points the Windows folder at E:\NOWHERE, so its TEMP is no candidate.
        if (!c.windowsUsable) host::SetWindowsDirectory("E:\\NOWHERE");
        Inspect([&](Window dialog) { EXPECT_EQ(Text(dialog, IDC_FOLDER), c.shown) << c.name; });
        // The settled value is written back into DefaultFolder, not only shown in the field.
        EXPECT_STREQ(DefaultFolder, c.shown) << c.name;
    }
}

TEST_F(MainDialogTest, EastAsianFontReachesOnlyTheIntroAndTheStatusLine) {
    OsFontDescription description{};
    description.height = 14;
    // Any font created through the host will do, since only its handle is compared.
    EastAsianFont = OsCreateFontIndirect(&description);
    ASSERT_NE(EastAsianFont, nullptr);
    Inspect([](Window dialog) {
        EXPECT_EQ(host::Control(dialog, IDC_INTRO)->font, EastAsianFont);
        EXPECT_EQ(host::Control(dialog, IDC_STATUS)->font, EastAsianFont);
        // Every other control keeps its own font.
        for (int id : {int(IDC_FOLDER), int(IDC_FOLDER_LABEL), int(IDOK), int(IDCANCEL), int(IDC_OVERWRITE)}) {
            EXPECT_NE(host::Control(dialog, id)->font, EastAsianFont) << "control " << id;
        }
    });
}

// ---- Unzip: refusals -------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    unsigned codePage;
    const char* folder;
    const char* message;
};

TEST_F(MainDialogTest, RefusedFoldersLeaveCloseAsTheDefaultButton) {
    const RefusalCase cases[] = {
        {"empty folder", 1252, "", "No folder specified."},
        {"trail byte 0x5C", 932, "C:\\\x95\x5C",
         "The selected folder contains unsupported\ncharacters, please choose a different folder."},
    };
    for (const RefusalCase& c : cases) {
        Fresh();
        host::SetCodePage(c.codePage);
        // Windows NT reads the field in UTF-16 and takes such a folder in UTF-8; Windows 98
        // has the ANSI form alone.
        if (c.codePage == 932) host::SetVersion(0x80000A04);
        Steps({
            [&](Window dialog) {
                // On code page 932, 0x95 followed by 0x5C is a lead byte and a trail byte that
                // equals the backslash code.
                host::TypeText(dialog, IDC_FOLDER, c.folder);
                host::Click(dialog, IDC_OVERWRITE);  // checked: taken even though refused
                host::Click(dialog, IDOK);
            },
            [&](Window dialog) {
                ASSERT_EQ(host::MessageBoxes().size(), 1u) << c.name;
                const host::MessageBoxRecord& box = host::MessageBoxes()[0];
                // Both refusals use an OK box with the error icon and the plain caption, without
                // the file name.
                EXPECT_EQ(box.text, c.message);
                EXPECT_EQ(box.caption, "Parvok Self-Extractor");
                EXPECT_EQ(box.flags, unsigned(MB_OK | MB_ICONHAND));
                EXPECT_EQ(box.owner, dialog);
                // The default button moves to Close even though nothing was extracted, and Unzip
                // stays enabled for another try.
                EXPECT_EQ(host::Info(dialog)->defaultId, int(IDCANCEL));
                EXPECT_EQ(host::Control(dialog, IDOK)->buttonStyles, std::vector<int>{BS_PUSHBUTTON});
                EXPECT_EQ(host::Control(dialog, IDCANCEL)->buttonStyles,
                          std::vector<int>{BS_DEFPUSHBUTTON});
                EXPECT_TRUE(host::Control(dialog, IDOK)->enabled) << c.name;
                EXPECT_EQ(OverwriteWithoutPrompt, 1);
                // Nothing was extracted.
                EXPECT_EQ(ExtractCount, 0);
            },
        });
        // Nothing was written under the refused folder; for the empty folder the path checked is
        // \a.txt.
        EXPECT_FALSE(host::Exists(std::string(c.folder) + "\\a.txt"));
    }
}

TEST_F(MainDialogTest, SameBytesOnASingleByteCodePageAreUnzippedInto) {
    // On 1252 the same 0x95 is an ordinary character and not a lead byte, so the folder is
    // accepted.
    host::SetCodePage(1252);
    Steps({[](Window dialog) {
        host::TypeText(dialog, IDC_FOLDER, "C:\\\x95");
        host::Click(dialog, IDOK);
    }});
    // BoxTexts gives the texts of every box shown, and here that is a single success box.
    EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{kSuccessOne});
    // Written through the wide calls, under the folder in UTF-8 (0x95 is U+2022 on 1252).
    EXPECT_EQ(host::ReadFile("C:\\\xE2\x80\xA2\\a.txt"), "alpha");
}

// ---- Unzip: success -----------------------------------------------------------------------

TEST_F(MainDialogTest, SuccessfulUnzipReportsTheCount) {
    // Two members, one stored and one deflated under a subfolder, so the count reads 2.
    Fresh(testzip::Builder().Stored("a.txt", "alpha").Deflated("d/b.txt", "beta beta").Build());
    Steps({
        [](Window dialog) { host::Click(dialog, IDOK); },
        [](Window dialog) {
            ASSERT_EQ(host::MessageBoxes().size(), 1u);
            const host::MessageBoxRecord& box = host::MessageBoxes()[0];
            EXPECT_EQ(box.text, "2 file(s) unzipped successfully");
            EXPECT_EQ(box.flags, unsigned(MB_OK));
            EXPECT_EQ(box.owner, dialog);
            EXPECT_EQ(Text(dialog, IDC_STATUS), "2 file(s) unzipped successfully");
            EXPECT_TRUE(Visible(dialog, IDC_STATUS));
            EXPECT_FALSE(Visible(dialog, IDC_METER));
            // The meter ends at 100 even though it is hidden again.
            EXPECT_EQ(OsSendDlgItemMessage(dialog, IDC_METER, MTR_GETPOS, 0, 0), 100);
            EXPECT_TRUE(host::Control(dialog, IDOK)->enabled);
            // Close stays the default button after a successful unzip.
            EXPECT_EQ(host::Info(dialog)->defaultId, int(IDCANCEL));
            // The meter timer is gone once the extraction has ended.
            EXPECT_TRUE(host::ActiveTimers().empty());
            EXPECT_FALSE(host::Info(dialog)->ended) << "an interactive dialog stays open";
        },
    });
    EXPECT_EQ(host::ReadFile("C:\\OUT\\a.txt"), "alpha");
    EXPECT_EQ(host::ReadFile("C:\\OUT\\d\\b.txt"), "beta beta");
}

TEST_F(MainDialogTest, UnattendedRunClosesWithoutABox) {
    // AutoMode makes the dialog press Unzip itself and close afterwards.
    AutoMode = true;
    Window status = nullptr;
    // The peek hook takes the status line while the dialog still exists, so its text can be read
    // after the dialog has ended.
    host::SetPeekHook([&] {
        if (!status && MainDialog) status = OsGetDlgItem(MainDialog, IDC_STATUS);
    });
    // No user: the dialog must press Unzip and close by itself.
    intptr_t result = RunMainDialog([](Window) { return false; });
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(host::Stalled());
    EXPECT_TRUE(host::MessageBoxes().empty());
    EXPECT_EQ(host::ReadFile("C:\\OUT\\a.txt"), "alpha");
    EXPECT_EQ(ExtractCount, 1);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(host::Info(status)->text, kSuccessOne);  // the record outlives the dialog
}

struct AbandonCase {
    const char* name;
    bool autoMode;
    bool userAbort;                         // the user clicks and confirms; else a bad CRC
};

TEST_F(MainDialogTest, AbandonedExtractionEndsTheDialog) {
    const AbandonCase cases[] = {
        {"bad CRC", false, false},
        {"bad CRC, unattended", true, false},
        {"user confirms the abort", false, true},
    };
    for (const AbandonCase& c : cases) {
        testzip::Member bad;
        bad.name = "a.txt";
        bad.data = "alpha";
        // In the user case the CRC is left correct, so only the confirmed abort can end the
        // extraction.
        bad.overrideCrc = !c.userAbort;
        bad.crc = 0x12345678;
        Fresh(testzip::Builder().Add(bad).Build());
        AutoMode = c.autoMode;
        Window status = nullptr;
        bool clicked = false;
        // The hook acts only while an extraction runs: it records the status line and, in the user
        // case, posts one mouse click and scripts Yes for the confirmation box.
        host::SetPeekHook([&] {
            if (!MainDialog || !ExtractionActive) return;
            status = OsGetDlgItem(MainDialog, IDC_STATUS);
            if (c.userAbort && !clicked) {
                clicked = true;
                host::PostInput(MainDialog, WM_LBUTTONDOWN, 0, 0);
                host::ScriptMessageBoxAnswers({IDYES});
            }
        });
        intptr_t result = RunMainDialog([](Window dialog) {
            host::Click(dialog, IDOK);      // unattended runs have pressed it already
            return true;
        });
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_FALSE(host::Stalled()) << c.name;
        ASSERT_NE(status, nullptr) << c.name;
        EXPECT_EQ(host::Info(status)->text, "Unzip Aborted") << c.name;
        ASSERT_EQ(host::MessageBoxes().size(), 1u) << c.name;
        if (c.userAbort) {
            EXPECT_EQ(host::MessageBoxes()[0].text, "Abort unzip operation?");
        } else {
            // Only the beginning of the damage message is compared.
            EXPECT_EQ(host::MessageBoxes()[0].text.rfind("ZIP damaged: file ", 0), 0u) << c.name;
            EXPECT_EQ(host::MessageBoxes()[0].flags, unsigned(MB_OK | MB_ICONHAND));
        }
        EXPECT_EQ(DeferredAbort, ABORT_NONE) << "an extraction's abort is not start-up's";
    }
}

// An abort outside an extraction (the password dialog's first allocation fails) belongs to
// start-up, but may not cross the system's dialog call: the dialog ends, the code waits in
// DeferredAbort, and the catch point in force afterwards is again the one armed before.
TEST_F(MainDialogTest, AbortOutsideAnExtractionIsRelayedToStartUp) {
    // An encrypted member makes Unzip open the password dialog, and the injected fault hits that
    // dialog's first allocation.
    MemberEncrypted = true;
    host::InjectFault({host::FaultKind::Allocation, "", 0, false, 600});
    AbortPoint outer;
    // outer is armed before the dialog, so it is the catch point in force again once the dialog's
    // own has gone.
    ArmAbortPoint(&outer);
    // setjmp returns 0 on the direct call; the ExtractAbort at the end jumps back here with a
    // nonzero value, and this block is then skipped.
    if (setjmp(outer.jump) == 0) {
        intptr_t result = RunMainDialog([](Window dialog) {
            host::Click(dialog, IDOK);
            return true;
        });
        EXPECT_EQ(result, 1);
        EXPECT_FALSE(host::Stalled());
        // The fatal code waits in DeferredAbort instead of jumping across the system's dialog
        // call.
        EXPECT_EQ(DeferredAbort, ABORT_FATAL);
        ASSERT_EQ(host::MessageBoxes().size(), 1u);
        EXPECT_EQ(host::MessageBoxes()[0].text, "no memory for resources");
        EXPECT_EQ(host::MessageBoxes()[0].flags, unsigned(MB_OK | MB_ICONHAND));
        EXPECT_EQ(ExtractCount, 0);
        EXPECT_FALSE(host::Exists("C:\\OUT\\a.txt"));
        ExtractAbort(ABORT_CANCELLED);      // must land at `outer`, not in a stale dialog frame
    }
    // Disarm runs on both paths: after the jump has landed, and after a normal end.
    DisarmAbortPoint(&outer);
    // The point stores the code of the abort that landed on it.
    EXPECT_EQ(outer.code, ABORT_CANCELLED);
}

TEST_F(MainDialogTest, PostedUnzipNeverStartsASecondExtraction) {
    bool posted = false;
    // During the extraction the hook posts a second Unzip command, and only once.
    host::SetPeekHook([&] {
        if (ExtractionActive && !posted) {
            posted = true;
            OsPostMessage(MainDialog, WM_COMMAND, IDOK, 0);
        }
    });
    Steps({[](Window dialog) { host::Click(dialog, IDOK); }});
    EXPECT_TRUE(posted);
    // Still a single success box, so the posted command did not start another extraction.
    EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{kSuccessOne});
}

// ---- the meter: at once or by the timer -----------------------------------------------------

struct MeterStartCase {
    const char* name;
    uint32_t endRecordOffset;
    uint32_t flags;
    bool failTimer;
    bool atOnce;                            // meter shown at once (no timer pending)
};

TEST_F(MainDialogTest, MeterAtOnceOrByTheTimer) {
    const MeterStartCase cases[] = {
        {"0x7FFFF waits for the timer", 0x7FFFF, 0, false, false},
        {"0x80000 shows it at once", 0x80000, 0, false, true},
        {"0 (not verified) waits", 0, 0, false, false},
        {"above 2 GiB is negative: waits", 0x80000000u, 0, false, false},
        {"spanned: at once whatever its size", 0x100, SFX_SPANNED | SFX_SPAN_EXE, false, true},
        {"no timer to be had: at once", 0x100, 0, true, true},
    };
    for (const MeterStartCase& c : cases) {
        Fresh();
        // 0x80000 is the threshold: an end-record offset from there up shows the meter at once,
        // and anything below waits for the timer; 0x80000000u reads as negative, so it falls
        // below.
        SfxConfig.endRecordOffset = c.endRecordOffset;
        SfxConfig.flags = c.flags;
        if (c.flags & SFX_SPANNED) {
            // The program as a set of one .EXE volume, on disk 1 in drive A:.
            host::InsertDisk('A', host::Root() + "/disk1", "PKBACK# 001");
            host::WriteFile("A:\\SETUP.EXE", host::ReadFile(testimage::kSelfPath));
            strcpy(SelfPath, "A:\\SETUP.EXE");
        }
        // With SetTimer failing there is no timer, so the meter has to show at once.
        if (c.failTimer) host::InjectFault({host::FaultKind::SetTimer});
        bool seen = false;
        // Checks the first look at the queue during extraction: either the 500 ms METER_TIMER is
        // pending on the dialog with the status line shown, or the meter is shown at once instead.
        host::SetPeekHook([&] {
            if (!ExtractionActive || seen) return;
            seen = true;
            bool timer = false;
            for (const host::Timer& t : host::ActiveTimers()) {
                if (t.id == METER_TIMER && t.window == MainDialog && t.milliseconds == 500) timer = true;
            }
            EXPECT_EQ(timer, !c.atOnce) << c.name;
            EXPECT_EQ(Visible(MainDialog, IDC_METER), c.atOnce) << c.name;
            EXPECT_EQ(Visible(MainDialog, IDC_STATUS), !c.atOnce) << c.name;
            EXPECT_EQ(MeterShown, c.atOnce) << c.name;
            // Either way the meter starts at 0 of a range of 100.
            EXPECT_EQ(OsSendDlgItemMessage(MainDialog, IDC_METER, MTR_GETPOS, 0, 0), 0);
            EXPECT_EQ(OsSendDlgItemMessage(MainDialog, IDC_METER, MTR_GETRANGE, 0, 0), 100);
        });
        Steps({[](Window dialog) { host::Click(dialog, IDOK); },
               [&](Window dialog) {
                   // After extraction the timer is gone and the meter hidden, in every case.
                   EXPECT_TRUE(host::ActiveTimers().empty()) << c.name;
                   EXPECT_FALSE(Visible(dialog, IDC_METER)) << c.name;
                   // The status line comes back in the meter's place, showing the outcome.
                   EXPECT_TRUE(Visible(dialog, IDC_STATUS)) << c.name;
                   EXPECT_EQ(Text(dialog, IDC_STATUS), kSuccessOne) << c.name;
               }});
        EXPECT_TRUE(seen) << c.name;
        EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{kSuccessOne}) << c.name;
    }
}

struct TickCase {
    const char* name;
    uint32_t totalSize;                     // SfxConfig's; a third of it decides
    bool shown;
};

// The tick is delivered by the poll after the first full staging buffer is written: every file
// call takes a poll interval, so that every refill and write polls.
TEST_F(MainDialogTest, TimerTickShowsTheMeterBeforeAThirdIsWritten) {
    // first is one staging buffer, and the member is 4096 bytes longer, so the extraction goes on
    // after the tick.
    const uint32_t first = STAGE_BUFFER_SIZE;
    const TickCase cases[] = {
        {"a buffer done, a third is one more byte", 3 * first + 3, true},
        {"a buffer done, exactly a third", 3 * first, false},
        {"a buffer done, the third is truncated to it", 3 * first + 2, false},
        {"total 0", 0, false},
    };
    for (const TickCase& c : cases) {
        Fresh(testzip::Builder().Stored("big.bin", std::string(first + 4096, 'b')).Build());
        // A third is totalSize / 3 truncated: 3 * first + 3 gives first + 1, more than the bytes
        // written, so the meter shows; 3 * first and 3 * first + 2 both give exactly first, and 0
        // gives 0, so it stays hidden.
        SfxConfig.totalSize = c.totalSize;
        host::SetFileCallTime(POLL_INTERVAL_MS * 1000, 0);
        bool fired = false, checked = false;
        host::SetPeekHook([&] {
            if (!ExtractionActive) return;
            // checked runs on the look at the queue that follows the one where the tick was fired.
            if (fired && !checked) {
                // The next look at the queue, after the tick was dispatched.
                checked = true;
                EXPECT_EQ(Visible(MainDialog, IDC_METER), c.shown) << c.name;
                EXPECT_EQ(Visible(MainDialog, IDC_STATUS), !c.shown) << c.name;
                EXPECT_EQ(MeterShown, c.shown) << c.name;
                EXPECT_TRUE(host::ActiveTimers().empty()) << c.name << ": the first tick ends it";
            } else if (!fired && BytesDone == first) {
                fired = host::FireTimer(MainDialog, METER_TIMER);
                EXPECT_TRUE(fired) << c.name;
            }
        });
        Steps({[](Window dialog) { host::Click(dialog, IDOK); }});
        EXPECT_TRUE(checked) << c.name;
        EXPECT_EQ(testimage::BoxTexts(), std::vector<std::string>{kSuccessOne}) << c.name;
    }
}

TEST_F(MainDialogTest, TimerTickWhileABoxIsUpIsPassedOver) {
    // An existing a.txt makes the extraction ask about overwriting, so a box is up during the
    // extraction.
    host::WriteFile("C:\\OUT\\a.txt", "old");
    host::SetFileCallTime(POLL_INTERVAL_MS * 1000, 0);  // every file call is followed by a poll
    bool fired = false;
    host::SetMessageBoxHook([&](const host::MessageBoxRecord& box) {
        if (box.text.find("already exists") != std::string::npos) {
            fired = host::FireTimer(MainDialog, METER_TIMER);  // delivered while the box is up
        }
    });
    bool checked = false;
    host::SetPeekHook([&] {
        if (!fired || checked || !ExtractionActive) return;
        checked = true;
        EXPECT_FALSE(Visible(MainDialog, IDC_METER));
        EXPECT_EQ(host::ActiveTimers().size(), 1u) << "the timer keeps running";
        EXPECT_EQ(host::QueueLength(), 0u) << "the tick was delivered during the box";
    });
    Steps({[](Window dialog) { host::Click(dialog, IDOK); }});
    EXPECT_TRUE(fired);
    EXPECT_TRUE(checked);
    // a.txt now holds the new content, so the box was answered with overwrite.
    EXPECT_EQ(host::ReadFile("C:\\OUT\\a.txt"), "alpha");
}

TEST_F(MainDialogTest, TicksOutsideAnExtractionOrOfOtherTimersChangeNothing) {
    Inspect([](Window dialog) {
        // A meter tick with no extraction running changes nothing.
        MainDlgProc(dialog, WM_TIMER, METER_TIMER, 0);
        // 70 is any timer id other than the meter's.
        MainDlgProc(dialog, WM_TIMER, 70, 0);
        EXPECT_FALSE(Visible(dialog, IDC_METER));
        EXPECT_TRUE(Visible(dialog, IDC_STATUS));
        EXPECT_FALSE(MeterShown);
    });
    // During an extraction, another timer's tick is ignored.
    Fresh();
    bool ticked = false;
    host::SetPeekHook([&] {
        if (ExtractionActive && !ticked) {
            ticked = true;
            MainDlgProc(MainDialog, WM_TIMER, 70, 0);
            EXPECT_FALSE(Visible(MainDialog, IDC_METER));
            // The meter timer is still the only one active, so the foreign tick did not end it.
            EXPECT_EQ(host::ActiveTimers().size(), 1u);
        }
    });
    Steps({[](Window dialog) { host::Click(dialog, IDOK); }});
    EXPECT_TRUE(ticked);
}

// ---- the other commands ------------------------------------------------------------------

TEST_F(MainDialogTest, HelpAndAbout) {
    // The Help text has to name the file in full, even though this name is longer than 24
    // characters.
    strcpy(SelfPath, "C:\\A Folder\\a-rather-long-self-extractor.exe");
    Steps({[](Window dialog) {
        host::Click(dialog, IDC_HELP);
        host::Click(dialog, IDC_ABOUT);
    }});
    // Help comes first, then About, in the order of the clicks.
    ASSERT_EQ(host::MessageBoxes().size(), 2u);
    const host::MessageBoxRecord& help = host::MessageBoxes()[0];
    EXPECT_EQ(help.text.rfind("To unzip all files in a-rather-long-self-extractor.exe press the "
                              "\"Unzip\" button.",
                              0),
              0u)
        << help.text;
    EXPECT_EQ(help.flags, unsigned(MB_OK));
    EXPECT_EQ(help.owner, MainDialog);
    EXPECT_EQ(help.caption, "Parvok Self-Extractor");
    const host::MessageBoxRecord& about = host::MessageBoxes()[1];
    EXPECT_EQ(about.text.rfind("This self-extracting Zip file was created by", 0), 0u);
    EXPECT_EQ(about.flags, unsigned(MB_OK));
    EXPECT_EQ(about.owner, MainDialog);
}

TEST_F(MainDialogTest, BrowsePutsTheChosenFolderIntoTheField) {
    host::ScriptBrowse("D:\\Picked");
    Steps({[](Window dialog) { host::Click(dialog, IDC_BROWSE); },
           [](Window dialog) { EXPECT_EQ(Text(dialog, IDC_FOLDER), "D:\\Picked"); }});
    ASSERT_EQ(host::BrowseCalls().size(), 1u);
    const host::BrowseCall& call = host::BrowseCalls()[0];
    EXPECT_EQ(call.owner, MainDialog);
    EXPECT_TRUE(call.rootNone);
    EXPECT_TRUE(call.hasDisplayBuffer);
    EXPECT_EQ(call.title, "Unzip to Folder:");
    EXPECT_EQ(call.flags, 9u);
    // The chosen item is freed once through the shell allocator, and the allocator is released
    // once.
    EXPECT_EQ(host::ShellFreeCount(), 1);
    EXPECT_EQ(host::ShellReleaseCount(), 1);
}

// The browser opens at the folder in the field, or at its nearest parent that exists, so that
// an immediate OK keeps the target; in UTF-8, so that any name is kept. Windows 98 keeps the
// shell's own choice.
TEST_F(MainDialogTest, BrowseOpensAtTheFolderInTheField) {
    struct Case {
        const char* what;
        uint32_t version;
        std::string field;                  // typed, in UTF-8
        const char* start;                  // nullptr: none given
    } cases[] = {
        {"an existing folder", 4, "C:\\DIST", "C:\\DIST"},
        {"one still to be made", 4, "C:\\DIST\\new\\deeper\\", "C:\\DIST"},
        {"only the drive exists", 4, "C:\\none\\x", "C:\\"},
        {"no such drive", 4, "Q:\\x\\y", nullptr},
        {"an empty field", 4, "", nullptr},
        {"a name outside the code page", 4, "C:\\\xE8\xA1\xA8\\new", "C:\\\xE8\xA1\xA8"},
        {"Windows 98", 0x80000A04u, "C:\\DIST\\new", nullptr},
    };
    for (const Case& c : cases) {
        Fresh();
        host::SetVersion(c.version);
        // The folder whose name lies outside the code page is made in every case, but only its own
        // case types it.
        host::MakeFolder("C:\\\xE8\xA1\xA8");
        // Each browse is cancelled, since only the start folder it was given matters.
        host::ScriptBrowseCancel();
        Steps({[&](Window dialog) {
                   host::TypeUnicodeText(dialog, IDC_FOLDER, c.field);
                   host::Click(dialog, IDC_BROWSE);
               },
               [](Window) {}});
        ASSERT_EQ(host::BrowseCalls().size(), 1u) << c.what;
        const host::BrowseCall& call = host::BrowseCalls()[0];
        // No start folder is given when neither the field nor any parent exists, when the field is
        // empty, and on Windows 98.
        EXPECT_EQ(call.hasStart, c.start != nullptr) << c.what;
        if (c.start) {
            EXPECT_EQ(call.startFolder, c.start) << c.what;
        }
    }
}

struct BrowseFailCase {
    const char* name;
    bool failMalloc, cancel, failPath;
    size_t browseCalls;
    int frees, releases;
};

TEST_F(MainDialogTest, BrowseThatYieldsNothingLeavesTheField) {
    const BrowseFailCase cases[] = {
        {"no allocator", true, false, false, 0, 0, 0},
        {"cancelled", false, true, false, 1, 0, 1},
        {"no file-system path", false, false, true, 1, 1, 1},
    };
    for (const BrowseFailCase& c : cases) {
        Fresh();
        // Without an allocator the browser never opens, so nothing is freed or released.
        if (c.failMalloc) host::InjectFault({host::FaultKind::ShellAllocator});
        if (c.cancel) {
            // A cancelled browse returns no item, so nothing is freed, yet the allocator is still
            // released.
            host::ScriptBrowseCancel();
        } else {
            host::ScriptBrowse("D:\\Picked");
        }
        // The path conversion fails after a pick, so the item is still freed and the allocator
        // released.
        if (c.failPath) host::InjectFault({host::FaultKind::PathFromIdList});
        Steps({[](Window dialog) { host::Click(dialog, IDC_BROWSE); },
               [&](Window dialog) { EXPECT_EQ(Text(dialog, IDC_FOLDER), kTarget) << c.name; }});
        EXPECT_EQ(host::BrowseCalls().size(), c.browseCalls) << c.name;
        EXPECT_EQ(host::ShellFreeCount(), c.frees) << c.name;
        EXPECT_EQ(host::ShellReleaseCount(), c.releases) << c.name;
    }
}

TEST_F(MainDialogTest, RunArchiverEndsTheDialogOnlyWhenStarted) {
    // The archiver's open command is read from the classes root, with %1 standing for the
    // program's own path.
    host::SetClassesRootValue("parvok\\shell\\open\\command", "C:\\Parvok\\parvok.exe \"%1\"");
    intptr_t result = RunMainDialog([](Window dialog) {
        host::Click(dialog, IDC_RUN_ARCHIVER);
        return true;
    });
    // Starting the archiver ends the dialog with 1.
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(host::Stalled());
    ASSERT_EQ(host::Launches().size(), 1u);
    // The program's own path, C:\DIST\SETUP.EXE, stands quoted where %1 was.
    EXPECT_EQ(host::Launches()[0].commandLine, "C:\\Parvok\\parvok.exe \"C:\\DIST\\SETUP.EXE\"");

    Fresh();                                // nothing registered: the message, and the dialog stays
    Steps({[](Window dialog) { host::Click(dialog, IDC_RUN_ARCHIVER); },
           [](Window dialog) { EXPECT_FALSE(host::Info(dialog)->ended); }});
    ASSERT_EQ(host::MessageBoxes().size(), 1u);
    EXPECT_EQ(host::MessageBoxes()[0].text.rfind("Parvok not found on your system.", 0), 0u);
    EXPECT_EQ(host::MessageBoxes()[0].owner, MainDialog);
}

TEST_F(MainDialogTest, CloseAndUnknownCommands) {
    intptr_t result = RunMainDialog([](Window dialog) {
        MainDlgProc(dialog, WM_COMMAND, 999, 0);            // ignored
        // A high word of 1 makes this a notification from the Unzip button rather than a press, so
        // nothing starts.
        MainDlgProc(dialog, WM_COMMAND, (1u << 16) | IDOK, 0);  // a notification, not Unzip
        EXPECT_FALSE(host::Info(dialog)->ended);
        EXPECT_TRUE(host::MessageBoxes().empty());
        host::Click(dialog, IDCANCEL);
        return true;
    });
    EXPECT_EQ(result, 1);
    // Neither command started an extraction.
    EXPECT_EQ(ExtractCount, 0);
}

}  // namespace
