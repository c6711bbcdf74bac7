// Guards the abort poll that runs after every write of an extraction: pointer moves keep the
// hourglass and are dropped, a click or key press on the main dialog or one of its controls
// asks "Abort unzip operation?" (and is never delivered), and so does a request to close it
// (Alt+F4, the system menu's Close, WM_CLOSE) and a key pressed with Alt, once; Alt alone,
// right clicks and the keys that would open a menu are dropped, so that no menu loop holds
// the extraction up; input for other windows is dropped,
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

// The keys as the system posts them with Alt: key data bit 29 says Alt is down, bit 30 that
// the key was down before (a repeat), bit 31 that it is being released.
constexpr LParam kAltDown = 0x20000000;
constexpr LParam kRepeat = 0x40000000;
constexpr LParam kReleased = LParam(0xC0000000u);
struct KeyMessage { unsigned message; WParam key; LParam data; };

TEST_F(PollAbortTest, KeysWithAltAskOnceAndNeverOpenAMenu) {
    const KeyMessage altDown = {WM_SYSKEYDOWN, VK_MENU, kAltDown};
    const KeyMessage altUp = {WM_SYSKEYUP, VK_MENU, kReleased};
    struct Case {
        const char* what;
        std::vector<KeyMessage> keys;
        bool asks;
    } cases[] = {
        {"Alt tapped alone", {altDown, {WM_SYSKEYDOWN, VK_MENU, kAltDown | kRepeat}, altUp}, false},
        {"Alt+F4", {altDown, {WM_SYSKEYDOWN, VK_F4, kAltDown}, {WM_SYSKEYUP, VK_F4, kAltDown | kReleased}, altUp}, true},
        {"Alt+F4 held: the repeats do not ask again",
         {altDown, {WM_SYSKEYDOWN, VK_F4, kAltDown}, {WM_SYSKEYDOWN, VK_F4, kAltDown | kRepeat},
          {WM_SYSKEYDOWN, VK_F4, kAltDown | kRepeat}, {WM_SYSKEYUP, VK_F4, kAltDown | kReleased}, altUp},
         true},
        {"Alt+Space", {altDown, {WM_SYSKEYDOWN, VK_SPACE, kAltDown}, {WM_SYSCHAR, ' ', kAltDown},
                       {WM_SYSKEYUP, VK_SPACE, kAltDown | kReleased}, altUp}, true},
        {"a right click on the caption", {{WM_NCRBUTTONDOWN, 2, 0}, {WM_NCRBUTTONUP, 2, 0}}, false},
        {"a right click in the folder field", {{WM_RBUTTONDOWN, 0, 0}, {WM_RBUTTONUP, 0, 0}}, false},
    };
    for (const Case& c : cases) {
        for (int answer : {int(IDNO), int(IDYES)}) {
            SetUp();
            host::ScriptMessageBoxAnswers({answer});
            RunInDialog([&](Window dialog) {
                Window field = OsGetDlgItem(dialog, IDC_FOLDER);
                for (const KeyMessage& k : c.keys) host::PostInput(field, k.message, k.key, k.data);
                host::PostInput(dialog, WM_TIMER, METER_TIMER, 0);
                bool abandon = PollAbort();
                // After the question the rest of the queue is the next poll's, as it would be
                // in the extraction; it neither asks again nor opens anything.
                bool later = PollAbort();
                EXPECT_EQ(abandon, c.asks && answer == IDYES) << c.what;
                EXPECT_FALSE(later) << c.what;
                ASSERT_EQ(host::MessageBoxes().size(), c.asks ? 1u : 0u) << c.what;
                if (c.asks) {
                    EXPECT_EQ(host::MessageBoxes()[0].text, "Abort unzip operation?");
                }
                EXPECT_EQ(host::MenuLoops(), 0) << c.what;
                EXPECT_FALSE(host::Stalled()) << c.what;
                EXPECT_EQ(host::QueueLength(), 0u) << c.what;
                // The dialog was not closed behind the question, and its timer still ticks.
                EXPECT_EQ(Delivered, (std::vector<unsigned>{WM_TIMER})) << c.what;
                EXPECT_FALSE(host::Info(dialog)->ended) << c.what;
            });
        }
    }
}

// The same keys delivered as the system would without the poll's rule: the simulated desktop
// opens its menus then, so the test above would see one.
TEST_F(PollAbortTest, TheDesktopOpensTheMenusThePollKeepsShut) {
    RunInDialog([](Window dialog) {
        Window field = OsGetDlgItem(dialog, IDC_FOLDER);
        OsSendMessage(field, WM_SYSKEYDOWN, VK_MENU, kAltDown);
        OsSendMessage(field, WM_SYSKEYUP, VK_MENU, kReleased);
        EXPECT_EQ(host::MenuLoops(), 1);
        OsSendMessage(field, WM_SYSCHAR, ' ', kAltDown);
        EXPECT_EQ(host::MenuLoops(), 2);
        OsSendMessage(field, WM_RBUTTONUP, 0, 0);
        EXPECT_EQ(host::MenuLoops(), 3);
        OsSendMessage(field, WM_SYSKEYDOWN, VK_F4, kAltDown);
        EXPECT_EQ(host::QueueLength(), 1u);  // Close, posted as IDCANCEL
    });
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
