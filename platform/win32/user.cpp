// Messages, message boxes, cursors, dialogs, windows, the window class and painting over the
// Win32 user and graphics services.
//
// The logic's DialogProc and WindowProc are plain (cdecl) functions; the system calls stdcall
// ones. Two kinds of thunk sit in between:
//   - dialogs: one stdcall DialogThunk for every dialog, finding the logic's procedure by the
//     dialog's window among the open dialogs. The window is not known before the system sends
//     its first message (WM_SETFONT comes before WM_INITDIALOG), so the first unknown window to
//     arrive is taken by the innermost dialog that has none yet. Modal dialogs nest (a message
//     box or the password dialog over the main dialog): each call keeps its own record on its
//     stack, linked to the outer one, and unlinks it when it returns.
//   - window classes: one stdcall ClassThunk<N> per class slot, each calling ClassProcs[N].
//
// Module state: OpenDialogs, ClassProcs, LastMessage.
#include "platform/win32/win32_backend.h"

#include <assert.h>

// ---- dialog procedure thunk -------------------------------------------------------------

// An open dialog of the logic's: each OsDialogBoxIndirectParam keeps its own on its stack, the
// innermost first in OpenDialogs, each pointing at the one it nests in (modal dialogs nest).
struct OpenDialog {
    DialogProc proc;                        // the dialog's procedure
    HWND window;                            // none until its first message has arrived
    OpenDialog* outer;                      // the dialog it was opened over, or none
};

static OpenDialog* OpenDialogs;             // the innermost open dialog, or none

// The system's dialog procedure for every dialog the logic opens: the procedure of the open
// dialog with this window; a window not known yet is the innermost dialog's while that one has
// none (its first message). FALSE (not handled) when no procedure can be found, which leaves
// the message to the system's dialog handling.
static INT_PTR CALLBACK DialogThunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    OpenDialog* dialog = OpenDialogs;
    while (dialog && dialog->window != window) dialog = dialog->outer;
    if (!dialog && OpenDialogs && !OpenDialogs->window) {
        dialog = OpenDialogs;
        dialog->window = window;
    }
    if (!dialog) {
        return FALSE;
    }
    return dialog->proc(FromHwnd(window), message, wParam, lParam);
}

intptr_t OsDialogBoxIndirectParam(Module instance, const void* dialogTemplate, Window owner,
                                  DialogProc proc, LParam param) {
    OpenDialog opened = {proc, NULL, OpenDialogs};
    OpenDialogs = &opened;
    // The template is the same for both: its texts are UTF-16 either way.
    auto create = (GetVersion() & 0x80000000u) ? DialogBoxIndirectParamA : DialogBoxIndirectParamW;
    INT_PTR result = create(ToHmodule(instance), static_cast<LPCDLGTEMPLATEA>(dialogTemplate), ToHwnd(owner),
                            DialogThunk, param);
    OpenDialogs = opened.outer;
    return result;
}

// ---- window class thunks ----------------------------------------------------------------

// Window procedures that may be registered: the program registers one class, the meter, so
// one slot serves (each slot costs a thunk); another procedure is refused.
constexpr int CLASS_SLOT_COUNT = 1;

static WindowProc ClassProcs[CLASS_SLOT_COUNT];  // the logic's procedure of each slot, or none

template <int Slot>
static LRESULT CALLBACK ClassThunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ClassProcs[Slot](FromHwnd(window), message, wParam, lParam);
}

static const WNDPROC ClassThunks[CLASS_SLOT_COUNT] = {
    ClassThunk<0>,
};

// The slot already serving proc, else a free one (which then serves proc); -1 when all are
// taken by other procedures.
static int ClassSlotFor(WindowProc proc) {
    for (int i = 0; i < CLASS_SLOT_COUNT; i++) {
        if (ClassProcs[i] == proc) {
            return i;
        }
    }
    for (int i = 0; i < CLASS_SLOT_COUNT; i++) {
        if (!ClassProcs[i]) {
            ClassProcs[i] = proc;
            return i;
        }
    }
    return -1;
}

// WNDCLASSA with no icon, no background brush and no menu.
bool OsRegisterClass(const OsWindowClass* windowClass) {
    int slot = ClassSlotFor(windowClass->proc);
    if (slot < 0) {
        return false;
    }
    WNDCLASSA registered;
    ZeroMemory(&registered, sizeof(registered));
    registered.style = windowClass->style;
    registered.lpfnWndProc = ClassThunks[slot];
    registered.cbClsExtra = windowClass->classExtra;
    registered.cbWndExtra = windowClass->windowExtra;
    registered.hInstance = ToHmodule(windowClass->instance);
    registered.hCursor = reinterpret_cast<HCURSOR>(windowClass->cursor);
    registered.lpszClassName = windowClass->className;
    return RegisterClassA(&registered) != 0;
}

LResult OsDefWindowProc(Window window, unsigned message, WParam wParam, LParam lParam) {
    return DefWindowProcA(ToHwnd(window), message, wParam, lParam);
}

// ---- messages, message boxes, cursors, keyboard ------------------------------------------

static MSG LastMessage;                     // the last message OsPeekMessage took, in full

int OsMessageBox(Window owner, const char* text, const char* caption, unsigned flags) {
    return MessageBoxA(ToHwnd(owner), text, caption, flags);
}

int OsMessageBoxUtf8(Window owner, const char* text, const char* caption, unsigned flags) {
    wchar_t wideText[1024];
    wchar_t wideCaption[128];
    if (!MultiByteToWideChar(CP_UTF8, 0, text, -1, wideText, 1024) ||
        !MultiByteToWideChar(CP_UTF8, 0, caption, -1, wideCaption, 128)) {
        return MessageBoxA(ToHwnd(owner), text, caption, flags);
    }
    return MessageBoxW(ToHwnd(owner), wideText, wideCaption, flags);
}

bool OsPeekMessage(OsMessage* message) {
    if (!PeekMessageA(&LastMessage, NULL, 0, 0, PM_REMOVE)) {
        return false;
    }
    message->window = FromHwnd(LastMessage.hwnd);
    message->message = LastMessage.message;
    message->wParam = LastMessage.wParam;
    message->lParam = LastMessage.lParam;
    return true;
}

// The MSG that OsPeekMessage took last, in full (time and cursor position included): message
// must be that one, as it is in the abort poll, the only loop that delivers messages itself.
static const MSG* TakenMessage(const OsMessage* message) {
    assert(ToHwnd(message->window) == LastMessage.hwnd && message->message == LastMessage.message);
    return &LastMessage;
}

void OsTranslateMessage(const OsMessage* message) {
    TranslateMessage(TakenMessage(message));
}

void OsDispatchMessage(const OsMessage* message) {
    DispatchMessageA(TakenMessage(message));
}

LResult OsSendMessage(Window window, unsigned message, WParam wParam, LParam lParam) {
    return SendMessageA(ToHwnd(window), message, wParam, lParam);
}

bool OsPostMessage(Window window, unsigned message, WParam wParam, LParam lParam) {
    return PostMessageA(ToHwnd(window), message, wParam, lParam) != FALSE;
}

// One of the system's cursors, by its resource number (IDC_WAIT, IDC_ARROW).
Cursor OsLoadCursor(int systemCursorId) {
    return reinterpret_cast<Cursor>(LoadCursorA(NULL, MAKEINTRESOURCEA(systemCursorId)));
}

void OsSetCursor(Cursor cursor) {
    SetCursor(reinterpret_cast<HCURSOR>(cursor));
}

short OsGetKeyState(int virtualKey) {
    return GetKeyState(virtualKey);
}

// ---- dialogs and windows ----------------------------------------------------------------

static RECT ToRect(const OsRect& from) {
    RECT to;
    to.left = from.left;
    to.top = from.top;
    to.right = from.right;
    to.bottom = from.bottom;
    return to;
}

bool OsEndDialog(Window dialog, intptr_t result) {
    return EndDialog(ToHwnd(dialog), result) != FALSE;
}

Window OsGetDlgItem(Window dialog, int id) {
    return FromHwnd(GetDlgItem(ToHwnd(dialog), id));
}

// SetDlgItemTextA, GetDlgItemTextA and SetWindowTextA are WM_SETTEXT and WM_GETTEXT sent in
// the code page: sent here through SendDlgItemMessageA and SendMessageA, three imports fewer.
bool OsSetDlgItemText(Window dialog, int id, const char* text) {
    return SendDlgItemMessageA(ToHwnd(dialog), id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != FALSE;
}

// The buffer is emptied first, as GetDlgItemTextA does, so that a failed read leaves "".
unsigned OsGetDlgItemText(Window dialog, int id, char* buffer, int size) {
    if (size > 0) buffer[0] = 0;
    return static_cast<unsigned>(SendDlgItemMessageA(ToHwnd(dialog), id, WM_GETTEXT, static_cast<WPARAM>(size),
                                                     reinterpret_cast<LPARAM>(buffer)));
}

bool OsSetDlgItemTextWide(Window dialog, int id, const uint16_t* text) {
    return SetDlgItemTextW(ToHwnd(dialog), id, reinterpret_cast<const wchar_t*>(text)) != FALSE;
}

unsigned OsGetDlgItemTextWide(Window dialog, int id, uint16_t* buffer, int size) {
    return GetDlgItemTextW(ToHwnd(dialog), id, reinterpret_cast<wchar_t*>(buffer), size);
}

LResult OsSendDlgItemMessage(Window dialog, int id, unsigned message, WParam wParam,
                             LParam lParam) {
    return SendDlgItemMessageA(ToHwnd(dialog), id, message, wParam, lParam);
}

bool OsSetWindowText(Window window, const char* text) {
    return SendMessageA(ToHwnd(window), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != FALSE;
}

unsigned OsGetWindowTextWide(Window window, uint16_t* buffer, int size) {
    return GetWindowTextW(ToHwnd(window), reinterpret_cast<wchar_t*>(buffer), size);
}

// Straight to the default procedure: SetWindowTextW would pass the text through the dialog's
// ANSI procedure, which loses what the code page lacks.
bool OsSetWindowTextWide(Window window, const uint16_t* text) {
    return DefWindowProcW(ToHwnd(window), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != FALSE;
}

bool OsShowWindow(Window window, int command) {
    return ShowWindow(ToHwnd(window), command) != FALSE;
}

bool OsEnableWindow(Window window, bool enable) {
    return EnableWindow(ToHwnd(window), enable ? TRUE : FALSE) != FALSE;
}

bool OsDestroyWindow(Window window) {
    return DestroyWindow(ToHwnd(window)) != FALSE;
}

Window OsGetParent(Window window) {
    return FromHwnd(GetParent(ToHwnd(window)));
}

Window OsGetLastActivePopup(Window window) {
    return FromHwnd(GetLastActivePopup(ToHwnd(window)));
}

static void ToOsRect(const RECT& from, OsRect* to) {
    to->left = from.left;
    to->top = from.top;
    to->right = from.right;
    to->bottom = from.bottom;
}

bool OsGetWindowRect(Window window, OsRect* rect) {
    RECT got;
    if (!GetWindowRect(ToHwnd(window), &got)) {
        return false;
    }
    ToOsRect(got, rect);
    return true;
}

bool OsGetClientRect(Window window, OsRect* rect) {
    RECT got;
    if (!GetClientRect(ToHwnd(window), &got)) {
        return false;
    }
    ToOsRect(got, rect);
    return true;
}

int OsGetSystemMetrics(int index) {
    return GetSystemMetrics(index);
}

// insertAfter none is HWND_TOP, whose value is none as well.
bool OsSetWindowPos(Window window, Window insertAfter, int x, int y, int cx, int cy,
                    unsigned flags) {
    return SetWindowPos(ToHwnd(window), ToHwnd(insertAfter), x, y, cx, cy, flags) != FALSE;
}

bool OsSetForegroundWindow(Window window) {
    return SetForegroundWindow(ToHwnd(window)) != FALSE;
}

Window OsSetActiveWindow(Window window) {
    return FromHwnd(SetActiveWindow(ToHwnd(window)));
}

// rect none: the whole client area.
bool OsInvalidateRect(Window window, const OsRect* rect, bool erase) {
    RECT area = rect ? ToRect(*rect) : RECT{0, 0, 0, 0};
    return InvalidateRect(ToHwnd(window), rect ? &area : NULL, erase ? TRUE : FALSE) != FALSE;
}

bool OsUpdateWindow(Window window) {
    return UpdateWindow(ToHwnd(window)) != FALSE;
}

// Timers without a callback: each tick arrives as WM_TIMER in the window's queue.
uintptr_t OsSetTimer(Window window, uintptr_t id, unsigned milliseconds) {
    return SetTimer(ToHwnd(window), id, milliseconds, NULL);
}

bool OsKillTimer(Window window, uintptr_t id) {
    return KillTimer(ToHwnd(window), id) != FALSE;
}

// ---- window words and painting ----------------------------------------------------------

uint16_t OsGetWindowWord(Window window, int index) {
    return GetWindowWord(ToHwnd(window), index);
}

uint16_t OsSetWindowWord(Window window, int index, uint16_t value) {
    return SetWindowWord(ToHwnd(window), index, value);
}

// The whole PAINTSTRUCT travels in paint->opaque between BeginPaint and EndPaint.
static_assert(sizeof(PAINTSTRUCT) <= sizeof(OsPaint{}.opaque), "OsPaint holds a PAINTSTRUCT");

DeviceContext OsBeginPaint(Window window, OsPaint* paint) {
    PAINTSTRUCT state;
    HDC dc = BeginPaint(ToHwnd(window), &state);
    CopyMemory(paint->opaque, &state, sizeof(state));
    paint->dc = reinterpret_cast<DeviceContext>(dc);
    return paint->dc;
}

void OsEndPaint(Window window, const OsPaint* paint) {
    PAINTSTRUCT state;
    CopyMemory(&state, paint->opaque, sizeof(state));
    EndPaint(ToHwnd(window), &state);
}

DeviceContext OsCreateDisplayDC() {
    return reinterpret_cast<DeviceContext>(CreateDCA("DISPLAY", NULL, NULL, NULL));
}

void OsDeleteDC(DeviceContext dc) {
    DeleteDC(ToHdc(dc));
}

int OsGetDeviceCaps(DeviceContext dc, int index) {
    return GetDeviceCaps(ToHdc(dc), index);
}

// LOGFONTA field for field; the face name is cut to LF_FACESIZE - 1 characters.
Font OsCreateFontIndirect(const OsFontDescription* description) {
    static_assert(sizeof(description->faceName) == LF_FACESIZE, "face name sizes agree");
    LOGFONTA font;
    font.lfHeight = description->height;
    font.lfWidth = description->width;
    font.lfEscapement = description->escapement;
    font.lfOrientation = description->orientation;
    font.lfWeight = description->weight;
    font.lfItalic = description->italic;
    font.lfUnderline = description->underline;
    font.lfStrikeOut = description->strikeOut;
    font.lfCharSet = description->charSet;
    font.lfOutPrecision = description->outPrecision;
    font.lfClipPrecision = description->clipPrecision;
    font.lfQuality = description->quality;
    font.lfPitchAndFamily = description->pitchAndFamily;
    int i = 0;
    for (; i < LF_FACESIZE - 1 && description->faceName[i] != '\0'; i++) {
        font.lfFaceName[i] = description->faceName[i];
    }
    for (; i < LF_FACESIZE; i++) {
        font.lfFaceName[i] = '\0';
    }
    return reinterpret_cast<Font>(CreateFontIndirectA(&font));
}

void* OsSelectObject(DeviceContext dc, void* object) {
    return SelectObject(ToHdc(dc), static_cast<HGDIOBJ>(object));
}

bool OsDeleteObject(void* object) {
    return DeleteObject(static_cast<HGDIOBJ>(object)) != FALSE;
}

uint32_t OsGetSysColor(int index) {
    return GetSysColor(index);
}

uint32_t OsSetBkColor(DeviceContext dc, uint32_t color) {
    return SetBkColor(ToHdc(dc), color);
}

uint32_t OsSetTextColor(DeviceContext dc, uint32_t color) {
    return SetTextColor(ToHdc(dc), color);
}

unsigned OsSetTextAlign(DeviceContext dc, unsigned align) {
    return SetTextAlign(ToHdc(dc), align);
}

bool OsGetTextExtentPoint(DeviceContext dc, const char* text, int length, OsSize* size) {
    SIZE measured;
    if (!GetTextExtentPointA(ToHdc(dc), text, length, &measured)) {
        return false;
    }
    size->cx = measured.cx;
    size->cy = measured.cy;
    return true;
}

// rect none: no rectangle, as ExtTextOutW allows when neither ETO_OPAQUE nor ETO_CLIPPED is
// asked.
bool OsExtTextOut(DeviceContext dc, int x, int y, unsigned options, const OsRect* rect,
                  const uint16_t* text, int length) {
    RECT area = rect ? ToRect(*rect) : RECT{0, 0, 0, 0};
    return ExtTextOutW(ToHdc(dc), x, y, options, rect ? &area : NULL,
                       reinterpret_cast<const wchar_t*>(text), length, NULL) != FALSE;
}
