// The program's one way of failing: show one box, then leave through ExtractAbort to the catch
// point in force. There are exactly two catch points: start-up's (SfxMain) and the extraction
// driver's (RunExtraction); the main dialog procedure holds a third only as a relay, because no
// non-local exit may cross a frame of the operating system (see MainDlgProc).
//
// The exit is setjmp/longjmp over our own frames only. Code between a raise and its catch point
// keeps no object with a destructor, and every local that a catching function changes after
// arming is volatile.
#pragma once

#include <setjmp.h>
#include <stdint.h>

#include "platform/platform.h"

enum AbortCode {
    ABORT_NONE = 0,       // at a catch point: nothing was raised
    ABORT_CANCELLED = 1,  // Cancel at the overwrite question
    ABORT_FATAL = 2,      // every reported failure and confirmed abandonment
};

// A catch point, armed in the catching function's own frame with the one idiom
//     AbortPoint point;
//     ArmAbortPoint(&point);
//     if (setjmp(point.jump) == 0) { ...work that may abort... }
//     DisarmAbortPoint(&point);
// after which point.code is ABORT_NONE, or the code of the abort that arrived.
struct AbortPoint {
    jmp_buf jump;
    AbortPoint* outer;  // the point that is in force again after this one
    volatile int code;  // ABORT_NONE until an abort arrives here
};

// Makes point the catch point in force, with no abort arrived yet.
void ArmAbortPoint(AbortPoint* point);
// Gives the catch point in force back to the one that was armed before point.
void DisarmAbortPoint(AbortPoint* point);

// Leaves through the catch point in force with code. Does not return.
[[noreturn]] void ExtractAbort(int code);
// Error box (stop icon, OK) owned by MainDialog, then ExtractAbort(ABORT_FATAL). Does not return.
[[noreturn]] void ShowError(const char* text);
// A box owned by MainDialog whose text names the current member or folder in the encoding of
// ShownNameInUtf8: through the wide call when that is UTF-8. The box's result.
int ShowNameBox(const char* text, unsigned flags);
// ShowError for a text that names the current member or folder (ShowNameBox). Does not return.
[[noreturn]] void ShowNamedError(const char* text);
// ShowNamedError with catalogue entry message formatted with name (its one %s, as messages
// show it: ShownNameInUtf8) into MessageBuffer. Does not return.
[[noreturn]] void ShowErrorNaming(int message, const char* name);
// ShowError with the header-corrupt text. Does not return.
[[noreturn]] void HeaderCorrupt();
// ExtractAbort(ABORT_FATAL) without a message. Does not return.
[[noreturn]] void AbortFatal();
// OK/Cancel box owned by MainDialog, exclamation icon when warning; true on OK.
bool AskOkCancel(const char* text, bool warning);
// Empties the message queue; true when the user has just confirmed "Abort unzip operation?".
bool PollAbort();

// The extraction polls by time, not by bytes: a poll empties the queue, which under a real
// window system costs round trips to it, so polling after every piece of input or output
// would cost more than the work itself. Every POLL_INTERVAL_MS is often enough for a click or
// a key to be answered within a tenth of a second, and for the dialog to keep painting.
constexpr uint32_t POLL_INTERVAL_MS = 50;
// PollAbort when POLL_INTERVAL_MS have passed since the last poll (or none has run since
// MakePollDue); false otherwise. Reads the tick count; writes LastPollTick.
bool PollAbortWhenDue();
// The next PollAbortWhenDue polls at once: an extraction starts with a poll at its first
// piece of output.
void MakePollDue();

// The caption of every message box.
extern const char SfxCaption[];
// Plain texts that must exist when the catalogue does not.
extern const char HeaderCorruptText[];
extern const char NoMemoryForResourcesText[];
extern const char NotEnoughMemoryText[];

// Wait and arrow cursors, loaded by start-up through LoadAbortCursors.
extern Cursor WaitCursor;
extern Cursor ArrowCursor;
void LoadAbortCursors();

void ResetAbortState();  // for tests: no catch point armed
