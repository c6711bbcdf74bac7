// Error reporting and abort: the message functions every part uses, the catch-point chain of
// ExtractAbort, and PollAbort, the message pump that keeps the main dialog alive during an
// extraction and lets the user abandon it.
#include "base/abort.h"

#include <assert.h>

#include "base/catalog.h"
#include "base/run_state.h"
#include "base/text.h"

const char SfxCaption[] = "Parvok Self-Extractor";
// Two blanks after the full stop and after the colon, no final full stop.
const char HeaderCorruptText[] =
    "Parvok Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char NoMemoryForResourcesText[] = "no memory for resources";
const char NotEnoughMemoryText[] = "not enough memory";

Cursor WaitCursor;
Cursor ArrowCursor;

static AbortPoint* CurrentPoint;  // the catch point in force, or none
static uint32_t LastPollTick;     // tick count at the end of the last timed poll
static bool PollDue;              // the next timed poll runs whatever the time

// The question box of the abort poll: Yes/No, question mark, No as default.
constexpr unsigned ABORT_QUESTION_FLAGS = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
static_assert(ABORT_QUESTION_FLAGS == 0x124, "the abort question is box type 0x124");

void ArmAbortPoint(AbortPoint* point) {
    point->outer = CurrentPoint;
    point->code = ABORT_NONE;
    CurrentPoint = point;
}

void DisarmAbortPoint(AbortPoint* point) {
    // An abort lands at the innermost point, so that one is always the one disarmed.
    assert(CurrentPoint == point);
    CurrentPoint = point->outer;
}

void ExtractAbort(int code) {
    AbortPoint* point = CurrentPoint;
    assert(point != nullptr && code != ABORT_NONE);
    // The point stays armed for its catcher, which disarms it; on arrival it is the one in
    // force, exactly as after a fresh arming.
    point->code = code;
    longjmp(point->jump, 1);
}

void ShowError(const char* text) {
    if (EchoToConsole) OsWriteConsoleLine(text);
    OsMessageBox(MainDialog, text, SfxCaption, MB_OK | MB_ICONHAND);
    ExtractAbort(ABORT_FATAL);
}

// The catalogue's texts are ASCII, so a text formatted with a name in UTF-8 is UTF-8 whole.
int ShowNameBox(const char* text, unsigned flags) {
    return ShownNameInUtf8 ? OsMessageBoxUtf8(MainDialog, text, SfxCaption, flags)
                           : OsMessageBox(MainDialog, text, SfxCaption, flags);
}

void ShowNamedError(const char* text) {
    ShowNameBox(text, MB_OK | MB_ICONHAND);
    ExtractAbort(ABORT_FATAL);
}

void ShowErrorNaming(int message, const char* name) {
    OsFormat(MessageBuffer, MESSAGE_BUFFER_SIZE, CatalogText(message), name);
    ShowNamedError(MessageBuffer);
}

void HeaderCorrupt() {
    ShowError(HeaderCorruptText);
}

void AbortFatal() {
    ExtractAbort(ABORT_FATAL);
}

bool AskOkCancel(const char* text, bool warning) {
    unsigned flags = MB_OKCANCEL | (warning ? MB_ICONEXCLAMATION : 0);
    return OsMessageBox(MainDialog, text, SfxCaption, flags) == IDOK;
}

// What the poll does with a message of the queue.
enum PollAction {
    POLL_DISPATCH,  // translated and dispatched: timer ticks, paints, posted commands
    POLL_DROP,      // never delivered
    POLL_ASK,       // on the dialog: "Abort unzip operation?", and never delivered
};

constexpr LParam KEY_WAS_DOWN = 0x40000000;  // key messages: a repeat of a key held down

// Alt, Shift and Ctrl alone do nothing yet; the key pressed with them is what acts.
static bool IsModifierKey(WParam key) {
    return key == VK_MENU || key == VK_SHIFT || key == VK_CONTROL;
}

// The user acts on a window by a click, a key press or a request to close it; delivered
// during an extraction, a close would end the dialog while the extraction went on unseen.
// Alt+F4 asks once, on F4 (Alt alone asks nothing), and Alt+Space likewise, its key then
// dropped. What would open a menu is dropped: the system menu (Alt released alone, Alt+Space
// translated) and the context menus of right clicks would run a loop of their own that held
// the extraction up until the menu closed.
static const uint16_t AskingMessages[] = {  // a click, a key or a close on the dialog
    WM_VKEYTOITEM, WM_NCLBUTTONDOWN, WM_NCLBUTTONDBLCLK, WM_KEYDOWN, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_CLOSE, 0};
static const uint16_t MenuMessages[] = {    // what would open a menu
    WM_SYSKEYUP, WM_SYSCHAR, WM_SYSDEADCHAR, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_NCRBUTTONDOWN, WM_NCRBUTTONUP, 0};

static bool IsOneOf(unsigned message, const uint16_t* list) {
    for (; *list; list++) {
        if (*list == message) return true;
    }
    return false;
}

static PollAction ActionFor(const OsMessage& message) {
    switch (message.message) {
    case WM_SYSKEYDOWN:
        return IsModifierKey(message.wParam) || (message.lParam & KEY_WAS_DOWN) ? POLL_DROP : POLL_ASK;
    case WM_SYSCOMMAND:
        // Close from the system menu; the low four bits are the system's own.
        return (message.wParam & 0xFFF0) == SC_CLOSE ? POLL_ASK : POLL_DISPATCH;
    case WM_CHAR:
        // Bit 31 set: the key is being released (auto-repeat and releases come this way).
        // A plain character is dropped.
        return (message.lParam & 0x80000000u) != 0 ? POLL_ASK : POLL_DROP;
    default:
        if (IsOneOf(message.message, AskingMessages)) return POLL_ASK;
        return IsOneOf(message.message, MenuMessages) ? POLL_DROP : POLL_DISPATCH;
    }
}

bool PollAbort() {
    OsMessage message;
    while (OsPeekMessage(&message)) {
        switch (message.message) {
        case WM_SETCURSOR:
        case WM_NCMOUSEMOVE:
        case WM_MOUSEMOVE:
            // The pointer stays an hourglass over the dialog throughout the extraction.
            OsSetCursor(WaitCursor);
            continue;
        default:
            break;
        }
        PollAction action = ActionFor(message);
        if (action == POLL_DROP) continue;
        if (action == POLL_ASK) {
            bool ours = MainDialog != nullptr &&
                        (message.window == MainDialog || OsGetParent(message.window) == MainDialog);
            if (!ours) continue;
            // The message that led to the question is never delivered, whatever the answer.
            int answer =
                OsMessageBox(MainDialog, CatalogText(MSG_ABORT_QUESTION), SfxCaption, ABORT_QUESTION_FLAGS);
            return answer == IDYES;
        }
        OsTranslateMessage(&message);
        OsDispatchMessage(&message);
    }
    return false;
}

// The interval is measured from the end of the last poll, so that the time a question box
// stood open does not count. Tick counts wrap after 49.7 days; unsigned differences do not
// mind.
bool PollAbortWhenDue() {
    if (!PollDue && OsGetTickCount() - LastPollTick < POLL_INTERVAL_MS) return false;
    bool abandon = PollAbort();
    PollDue = false;
    LastPollTick = OsGetTickCount();
    return abandon;
}

void MakePollDue() {
    PollDue = true;
}

void LoadAbortCursors() {
    WaitCursor = OsLoadCursor(IDC_WAIT);
    ArrowCursor = OsLoadCursor(IDC_ARROW);
}

void ResetAbortState() {
    CurrentPoint = nullptr;
    LastPollTick = 0;
    PollDue = false;
    WaitCursor = nullptr;
    ArrowCursor = nullptr;
}
