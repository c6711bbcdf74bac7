// Guards the abort poll that runs after every write of an extraction: pointer moves keep the
// hourglass and are dropped, a click or key press on the main dialog or one of its controls
// asks "Abort unzip operation?" (and is never delivered), and so does a request to close it
// (Alt+F4, the system menu's Close, WM_CLOSE); input for other windows is dropped,
// and everything else reaches its window. Also the abort chain: an abort lands at the
// innermost catch point, and the one outside is in force again afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "test_image.h"
#include "test_zip.h"

namespace {

std::vector<unsigned> Delivered;            // messages that reached the test dialog's procedure
std::function<void(Window)> Scenario;       // run once the dialog is up

intptr_t ProbeDlgProc(Window window, unsigned message, WParam wParam, LParam lParam) {
    if (message == WM_INITDIALOG) {
        MainDialog = window;
        return true;
    }
    if (message == WM_TIMER || message == WM_COMMAND || message == WM_USER + 7) Delivered.push_back(message);
    return false;
}

class PollAbortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::Reset();
        testimage::ResetEngine();
        Delivered.clear();
        testimage::Install(testimage::Build(testzip::Builder().Stored("a", "a").Build()));
        ASSERT_TRUE(testimage::LoadInstalledImage());
        ASSERT_TRUE(RegisterMeterClass(Instance));
    }
    // Runs scenario inside a dialog made from the main template, as an extraction would.
    void RunInDialog(std::function<void(Window)> scenario) {
        Scenario = scenario;
        bool ran = false;
        host::SetIdleHandler([&](Window dialog) {
            if (ran) return false;
            ran = true;
            Scenario(dialog);
            OsEndDialog(dialog, 1);
            return true;
        });
        OsDialogBoxIndirectParam(Instance, CatalogText(MSG_MAIN_TEMPLATE), nullptr, ProbeDlgProc, 0);
        EXPECT_TRUE(ran);
    }
};

TEST_F(PollAbortTest, PointerMovesKeepTheHourglassAndAreDropped) {
    RunInDialog([](Window dialog) {
        OsSetCursor(ArrowCursor);
        host::PostInput(dialog, WM_MOUSEMOVE, 0, 0);
        host::PostInput(dialog, WM_SETCURSOR, 0, 0);
        host::PostInput(dialog, WM_NCMOUSEMOVE, 0, 0);
        EXPECT_FALSE(PollAbort());
        EXPECT_EQ(host::CursorId(host::CurrentCursor()), IDC_WAIT);
        EXPECT_EQ(host::QueueLength(), 0u);
        EXPECT_TRUE(host::MessageBoxes().empty());
    });
}

TEST_F(PollAbortTest, UserActionsOnTheDialogAsk) {
    struct Case { const char* what; unsigned message; WParam wParam; LParam lParam; bool onControl; } cases[] = {
        {"click on Close", WM_LBUTTONDOWN, 0, 0, true},
        {"double click on the dialog", WM_LBUTTONDBLCLK, 0, 0, false},
        {"click on the caption", WM_NCLBUTTONDOWN, 0, 0, false},
        {"double click on the caption", WM_NCLBUTTONDBLCLK, 0, 0, false},
        {"key press in the folder field", WM_KEYDOWN, 0, 0, true},
        {"list key", WM_VKEYTOITEM, 0, 0, true},
        {"character with bit 31 set", WM_CHAR, 0, LParam(0x80000000u), true},
        {"Alt+F4 in the folder field", WM_SYSKEYDOWN, 0x73, LParam(0x20000000u), true},
        {"Close in the system menu", WM_SYSCOMMAND, SC_CLOSE, 0, false},
        {"Close in the system menu, by keyboard", WM_SYSCOMMAND, SC_CLOSE | 3, 0, false},
        {"a request to close the dialog", WM_CLOSE, 0, 0, false},
    };
    for (const Case& c : cases) {
        for (int answer : {int(IDNO), int(IDYES)}) {
            SetUp();
            host::ScriptMessageBoxAnswers({answer});
            RunInDialog([&](Window dialog) {
                Window target = c.onControl ? OsGetDlgItem(dialog, IDCANCEL) : dialog;
                host::PostInput(target, c.message, c.wParam, c.lParam);
                host::PostInput(dialog, WM_USER + 7, 0, 0);   // left for the next poll
                EXPECT_EQ(PollAbort(), answer == IDYES) << c.what;
                ASSERT_EQ(host::MessageBoxes().size(), 1u) << c.what;
                const host::MessageBoxRecord& box = host::MessageBoxes()[0];
                EXPECT_EQ(box.text, "Abort unzip operation?");
                EXPECT_EQ(box.caption, "Parvok Self-Extractor");
                EXPECT_EQ(box.flags, 0x124u);
                EXPECT_EQ(box.owner, dialog);
                EXPECT_EQ(host::QueueLength(), 1u) << c.what;
                EXPECT_TRUE(Delivered.empty()) << c.what;
            });
        }
    }
}

TEST_F(PollAbortTest, OtherInputIsDroppedAndTheRestDelivered) {
    RunInDialog([](Window dialog) {
        host::PostInput(dialog, WM_CHAR, 'x', 0);            // a character, bit 31 clear
        host::PostInput(dialog, WM_KEYUP, 0, 0);             // releasing a key
        host::PostInput(dialog, WM_TIMER, METER_TIMER, 0);
        host::PostInput(dialog, WM_COMMAND, IDCANCEL, 0);    // a posted command
        EXPECT_FALSE(PollAbort());
        EXPECT_TRUE(host::MessageBoxes().empty());
        EXPECT_EQ(Delivered, (std::vector<unsigned>{WM_TIMER, WM_COMMAND}));
        EXPECT_EQ(host::QueueLength(), 0u);
    });
}

TEST_F(PollAbortTest, ClicksOnOtherWindowsAreDropped) {
    RunInDialog([](Window dialog) {
        Window main = MainDialog;
        MainDialog = reinterpret_cast<Window>(0x1234);       // the dialog is not the main one
        host::PostInput(dialog, WM_LBUTTONDOWN, 0, 0);
        host::PostInput(OsGetDlgItem(dialog, IDOK), WM_KEYDOWN, 0, 0);
        EXPECT_FALSE(PollAbort());
        EXPECT_TRUE(host::MessageBoxes().empty());
        MainDialog = main;
    });
}

TEST(AbortChain, LandsAtTheInnermostPointThenTheOuterIsInForce) {
    host::Reset();
    testimage::ResetEngine();
    AbortPoint outer, inner;
    volatile int landedOuter = 0;
    ArmAbortPoint(&outer);
    if (setjmp(outer.jump) == 0) {
        ArmAbortPoint(&inner);
        if (setjmp(inner.jump) == 0) ExtractAbort(ABORT_CANCELLED);
        DisarmAbortPoint(&inner);
        EXPECT_EQ(inner.code, ABORT_CANCELLED);
        AbortFatal();
    } else {
        landedOuter = outer.code;
    }
    DisarmAbortPoint(&outer);
    EXPECT_EQ(landedOuter, ABORT_FATAL);
    EXPECT_TRUE(host::MessageBoxes().empty());
}

}  // namespace
