// The simulated desktop: windows built from real dialog templates, the message queue, the
// modal loop, message boxes, timers, window classes and the window calls.
//
// Windows are records that live until host::Reset (destroyed ones are kept, flagged), so a
// test can read a dialog's final state after it has ended. A handle is 0x10000 + 4 * index
// of its record, never 0.
//
// The modal loop of OsDialogBoxIndirectParam takes posted messages in order and delivers
// them as the dialog manager would (Escape and Enter become commands; a click on a button
// becomes WM_COMMAND to its dialog; everything else goes to the window's procedure). When
// the queue is empty it paints invalid windows, then asks the test's idle handler for more
// input. A loop with nothing to do ends its dialog with -1 and sets host::Stalled().
//
// The program leaves dialogs through a non-local exit at times (an abort raised inside a
// dialog procedure lands outside the dialog call). The loop therefore keeps all of its state
// in the module state below and none in local objects that would need destroying; and each
// open popup remembers the stack frame of the call that runs it, so a popup whose call has
// been jumped over (its frame at or below the frame of a later call) is found, ended with
// -1 and destroyed the next time the popups are looked at. Frames are compared by
// __builtin_frame_address(0) taken in the entry points themselves: the real stack, where
// the address of a local may not be (AddressSanitizer keeps locals on a stack of its own).
#include "platform/host/host_machine.h"
#include "platform/host/host_internal.h"

#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

namespace {

// Window messages the desktop knows beyond platform/constants.h.
constexpr unsigned kWmDestroy = 0x0002;
constexpr unsigned kWmSetText = 0x000C;
constexpr unsigned kWmGetText = 0x000D;
constexpr unsigned kWmGetTextLength = 0x000E;
constexpr unsigned kEnChange = 0x0300;      // EN_CHANGE notification code
constexpr unsigned kVkReturn = 0x0D;
constexpr unsigned kVkEscape = 0x1B;
constexpr unsigned kVkBack = 0x08;
constexpr uint32_t kWsDisabled = 0x08000000;
constexpr uint32_t kWsClipChildren = 0x02000000;
constexpr int kDefaultEditLimit = 30000;    // a single-line edit without EM_LIMITTEXT
constexpr int kIdleRoundsBeforeStall = 100; // idle answers "more" without doing anything
constexpr long kMessagesBeforeStall = 1000000;

struct ClassInfo {
    host::ClassRecord record;
};

struct DesktopState {
    std::vector<std::unique_ptr<host::WindowInfo>> windows;
    std::vector<Window> dialogs;            // in creation order
    std::vector<Window> popups;             // running dialogs and open boxes, innermost last
    std::vector<uintptr_t> popupFrames;     // the frame of the call running each popup
    std::deque<OsMessage> queue;
    std::function<bool(Window)> idle;
    std::function<void()> peekHook;
    bool stalled = false;
    int menuLoops = 0;                      // menus and move loops the default handling began
    bool altAlone = false;                  // Alt went down with no key since (a tap opens the menu)
    std::vector<host::Timer> timers;
    std::vector<host::TimerCall> timerLog;
    std::deque<int> answers;
    std::vector<host::MessageBoxRecord> boxes;
    std::function<void(const host::MessageBoxRecord&)> boxHook;
    std::vector<host::ClassRecord> classes;
    std::vector<std::string> classNames;    // storage for the records' names
    Window foreground = nullptr, active = nullptr;
    Cursor cursor = nullptr;
    std::map<Cursor, int> cursorIds;
    std::map<int, std::unique_ptr<char>> cursorObjects;
    std::vector<std::unique_ptr<char>> fontObjects;  // dialog fonts from templates
};

DesktopState& Desk() {
    static DesktopState state;
    return state;
}

host::WindowInfo* W(Window window) { return host::Info(window); }

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
    }
    return true;
}

const host::ClassRecord* FindClass(const std::string& name) {
    for (const host::ClassRecord& c : Desk().classes) {
        if (EqualNoCase(c.className, name)) return &c;
    }
    return nullptr;
}

Window NewWindow() {
    DesktopState& d = Desk();
    auto info = std::make_unique<host::WindowInfo>();
    host::WindowInfo& w = *info;
    w.handle = reinterpret_cast<Window>(uintptr_t(0x10000 + 4 * d.windows.size()));
    w.isDialog = false;
    w.parent = nullptr;
    w.id = 0;
    w.style = 0;
    w.unicode = false;
    w.wideSet = false;
    w.visible = false;
    w.enabled = true;
    w.check = 0;
    w.textLimit = 0;
    w.font = nullptr;
    memset(w.extra, 0, sizeof w.extra);
    w.rect = OsRect{0, 0, 0, 0};
    w.destroyed = false;
    w.dialogProc = nullptr;
    w.windowProc = nullptr;
    w.defaultId = 0;
    w.ended = false;
    w.result = 0;
    w.invalid = false;
    w.setWindowPosCount = 0;
    w.posX = w.posY = 0;
    w.posFlags = 0;
    w.insertAfter = nullptr;
    d.windows.push_back(std::move(info));
    return w.handle;
}

bool Live(Window window) {
    host::WindowInfo* w = W(window);
    return w && !w->destroyed;
}

bool IsButton(const host::WindowInfo& w) { return EqualNoCase(w.className, "Button"); }
bool IsEdit(const host::WindowInfo& w) { return EqualNoCase(w.className, "Edit"); }

// IsWindowVisible: the window and every parent shown.
bool ShownOnScreen(Window window) {
    for (host::WindowInfo* w = W(window); w; w = w->isDialog ? nullptr : W(w->parent)) {
        if (w->destroyed || !w->visible) return false;
    }
    return true;
}

void DestroyTree(Window window);

// Drops the popups whose running call has been left by a non-local exit: their frames lie
// at or below `here`, the frame of a call made after them from further up the stack.
void PruneUnwound(uintptr_t here) {
    DesktopState& d = Desk();
    while (!d.popups.empty() && d.popupFrames.back() <= here) {
        Window stale = d.popups.back();
        d.popups.pop_back();
        d.popupFrames.pop_back();
        host::WindowInfo* w = W(stale);
        if (!w->ended) {
            w->ended = true;
            w->result = -1;
        }
        DestroyTree(stale);
    }
}

void PushPopup(Window window, uintptr_t frame) {
    PruneUnwound(frame);
    Desk().popups.push_back(window);
    Desk().popupFrames.push_back(frame);
}

// The popup on top of `window`, if a dialog or box owned by it (directly or through other
// popups) is open; else the window itself. `here` is the frame of the entry point asking.
Window LastActivePopup(Window window, uintptr_t here) {
    DesktopState& d = Desk();
    PruneUnwound(here);
    for (size_t i = d.popups.size(); i-- > 0;) {
        for (Window owner = d.popups[i]; owner; owner = W(owner) ? W(owner)->parent : nullptr) {
            if (owner == window) return d.popups[i];
        }
    }
    return window;
}

void RemoveQueued(Window window) {
    std::deque<OsMessage>& q = Desk().queue;
    for (auto it = q.begin(); it != q.end();) {
        it = it->window == window ? q.erase(it) : it + 1;
    }
}

void Post(Window window, unsigned message, WParam wParam, LParam lParam) {
    Desk().queue.push_back(OsMessage{window, message, wParam, lParam});
}

void DestroyOne(Window window) {
    host::WindowInfo* w = W(window);
    if (!w || w->destroyed) return;
    if (w->windowProc) w->windowProc(window, kWmDestroy, 0, 0);
    w->destroyed = true;
    w->visible = false;
    RemoveQueued(window);
    std::vector<host::Timer>& t = Desk().timers;
    for (auto it = t.begin(); it != t.end();) it = it->window == window ? t.erase(it) : it + 1;
}

// A dialog and its controls go together.
void DestroyTree(Window window) {
    for (auto& info : Desk().windows) {
        if (!info->isDialog && info->parent == window) DestroyOne(info->handle);
    }
    DestroyOne(window);
}

LResult SendTo(Window window, unsigned message, WParam wParam, LParam lParam);

// A click on a button as the button itself handles it: an automatic check box or radio
// button changes its state, then the dialog gets WM_COMMAND (id, BN_CLICKED = 0).
void ButtonClicked(host::WindowInfo& button) {
    unsigned type = button.style & 0x0F;
    if (type == 3 || type == 6) button.check = button.check ? 0 : 1;  // auto check box, 3-state
    if (type == 9) button.check = 1;                                   // auto radio button
    SendTo(button.parent, WM_COMMAND, WParam(button.id & 0xFFFF), LParam(button.handle));
}

int DefaultButtonId(const host::WindowInfo& dialog) {
    if (dialog.defaultId) return dialog.defaultId;
    for (auto& info : Desk().windows) {
        if (info->parent == dialog.handle && !info->destroyed && !info->isDialog && IsButton(*info) &&
            (info->style & 0x0F) == BS_DEFPUSHBUTTON) {
            return info->id;
        }
    }
    return IDOK;
}

LResult TextMessage(host::WindowInfo& w, unsigned message, WParam wParam, LParam lParam) {
    if (message == kWmSetText) {
        w.text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        w.wideSet = false;
        return 1;
    }
    if (message == kWmGetText) {
        char* buffer = reinterpret_cast<char*>(lParam);
        if (!buffer || wParam == 0) return 0;
        host::detail::CopyBounded(buffer, wParam, w.text);
        return LResult(strlen(buffer));
    }
    return LResult(w.text.size());          // WM_GETTEXTLENGTH
}

// The root window of w: the dialog a control lies in, or w itself.
Window RootOf(const host::WindowInfo& w) {
    return w.isDialog || !w.parent ? w.handle : w.parent;
}

// A menu or move loop of the system: the real one runs until the user closes the menu, so the
// one thread waits there. The host counts it and counts it as a stall.
void EnterMenuLoop() {
    Desk().menuLoops++;
    Desk().stalled = true;
}

// The default handling of the keys and clicks that reach the system menu, context menus and
// Close, as DefWindowProc has it (of a control, for its dialog): Alt pressed and released
// alone enters the menu; Alt+Space (here taken as translated to its WM_SYSCHAR) opens the
// system menu; Alt+F4 sends Close; a right button released opens a context menu; the
// system menu's commands run (Close as WM_CLOSE). Returns whether the message was one of these.
bool SystemInput(host::WindowInfo& w, unsigned message, WParam wParam, LParam lParam, LResult* result) {
    DesktopState& d = Desk();
    *result = 0;
    const bool alt = (lParam & 0x20000000) != 0;
    switch (message) {
    case WM_SYSKEYDOWN:
        if (wParam == WParam(VK_MENU)) {
            if (!(lParam & 0x40000000)) d.altAlone = true;
            return true;
        }
        d.altAlone = false;
        if (alt && wParam == WParam(VK_F4)) SendTo(RootOf(w), WM_SYSCOMMAND, WParam(SC_CLOSE), 0);
        if (alt && wParam == WParam(VK_SPACE)) SendTo(RootOf(w), WM_SYSCOMMAND, WParam(SC_KEYMENU), ' ');
        return true;
    case WM_SYSCHAR:
        if (wParam == ' ') SendTo(RootOf(w), WM_SYSCOMMAND, WParam(SC_KEYMENU), ' ');
        return true;
    case WM_SYSKEYUP:
        if (wParam == WParam(VK_MENU) && d.altAlone) SendTo(RootOf(w), WM_SYSCOMMAND, WParam(SC_KEYMENU), 0);
        d.altAlone = false;
        return true;
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP:
        EnterMenuLoop();
        return true;
    case WM_SYSCOMMAND:
        if (!w.isDialog) return false;
        if ((wParam & 0xFFF0) == WParam(SC_CLOSE)) SendTo(w.handle, WM_CLOSE, 0, 0);
        if ((wParam & 0xFFF0) == WParam(SC_KEYMENU)) EnterMenuLoop();
        return true;
    default:
        return false;
    }
}

// What the system's dialog procedure does when the program's returns false.
LResult DefaultDialog(host::WindowInfo& w, unsigned message, WParam wParam, LParam lParam) {
    LResult result;
    if (SystemInput(w, message, wParam, lParam, &result)) return result;
    switch (message) {
    case kWmSetText:
    case kWmGetText:
    case kWmGetTextLength: return TextMessage(w, message, wParam, lParam);
    case WM_SETFONT: w.font = reinterpret_cast<Font>(wParam); return 0;
    case WM_CLOSE: {
        Window cancel = OsGetDlgItem(w.handle, IDCANCEL);
        Post(w.handle, WM_COMMAND, WParam(IDCANCEL), LParam(cancel));
        return 0;
    }
    default:
        if (message == unsigned(DM_SETDEFID)) {
            w.defaultId = int(wParam);
            return 1;
        }
        return 0;
    }
}

// The standard controls (Button, Edit, Static) as their class procedures behave.
LResult StandardControl(host::WindowInfo& w, unsigned message, WParam wParam, LParam lParam) {
    LResult result;
    if (SystemInput(w, message, wParam, lParam, &result)) return result;
    switch (message) {
    case kWmSetText:
    case kWmGetText:
    case kWmGetTextLength: return TextMessage(w, message, wParam, lParam);
    case WM_SETFONT: w.font = reinterpret_cast<Font>(wParam); return 0;
    case WM_LBUTTONUP:
        if (IsButton(w) && w.enabled) ButtonClicked(w);
        return 0;
    case WM_CHAR:
        if (IsEdit(w) && w.enabled) {
            int limit = w.textLimit > 0 ? w.textLimit : kDefaultEditLimit;
            if (wParam == kVkBack) {
                if (!w.text.empty()) w.text.pop_back();
            } else if (wParam >= 0x20 && int(w.text.size()) < limit) {
                w.text += char(wParam);
            }
        }
        return 0;
    default: break;
    }
    if (IsButton(w)) {
        if (message == unsigned(BM_GETCHECK)) return w.check;
        if (message == unsigned(BM_SETCHECK)) {
            w.check = int(wParam);
            return 0;
        }
        if (message == unsigned(BM_SETSTYLE)) {
            w.style = (w.style & 0xFFFF0000u) | uint32_t(wParam & 0xFFFF);
            w.buttonStyles.push_back(int(wParam & 0xFFFF));
            return 0;
        }
        if (message == unsigned(BM_CLICK)) {
            if (w.enabled) ButtonClicked(w);
            return 0;
        }
    }
    if (IsEdit(w) && message == unsigned(EM_LIMITTEXT)) {
        w.textLimit = wParam ? int(wParam) : 0x7FFFFFFE;
        return 0;
    }
    return 0;
}

// SendMessage: straight to the window's procedure, and to the system's default handling
// where the program's procedure leaves a message to it.
LResult SendTo(Window window, unsigned message, WParam wParam, LParam lParam) {
    host::WindowInfo* w = W(window);
    if (!w || w->destroyed) return 0;
    if (w->isDialog) {
        intptr_t handled = w->dialogProc ? w->dialogProc(window, message, wParam, lParam) : 0;
        w = W(window);                      // the procedure may have created windows
        if (handled && message != kWmGetText && message != kWmGetTextLength) return handled;
        return DefaultDialog(*w, message, wParam, lParam);
    }
    if (w->windowProc) return w->windowProc(window, message, wParam, lParam);
    return StandardControl(*w, message, wParam, lParam);
}

// The dialog manager's part of the modal loop (IsDialogMessage): Escape and Enter pressed in
// a dialog become its Cancel and default commands. True when the message was taken.
bool DialogKey(const OsMessage& m) {
    host::WindowInfo* w = W(m.window);
    if (!w || m.message != unsigned(WM_KEYDOWN)) return false;
    host::WindowInfo* dialog = w->isDialog ? w : W(w->parent);
    if (!dialog || !dialog->isDialog) return false;
    if (m.wParam == kVkEscape) {
        Window cancel = OsGetDlgItem(dialog->handle, IDCANCEL);
        SendTo(dialog->handle, WM_COMMAND, WParam(IDCANCEL), LParam(cancel));
        return true;
    }
    if (m.wParam == kVkReturn) {
        // The default button when it exists and is enabled, else IDOK (as Wine's dialog
        // manager does).
        int id = DefaultButtonId(*dialog);
        host::WindowInfo* button = W(OsGetDlgItem(dialog->handle, id));
        if (!button || !button->enabled) id = IDOK;
        SendTo(dialog->handle, WM_COMMAND, WParam(id & 0xFFFF), LParam(OsGetDlgItem(dialog->handle, id)));
        return true;
    }
    return false;
}

// The first window that waits for a paint: visible, invalid, and painted by a procedure of
// the program. Windows the system paints itself (dialogs, standard controls) are validated.
Window NextPaint() {
    for (auto& info : Desk().windows) {
        if (!info->invalid || !ShownOnScreen(info->handle)) continue;
        if (info->windowProc) return info->handle;
        info->invalid = false;
    }
    return nullptr;
}

void PaintNow(Window window) {
    host::WindowInfo* w = W(window);
    if (!w) return;
    w->invalid = false;                     // BeginPaint would validate it
    w->windowProc(window, WM_PAINT, 0, 0);
}

void Invalidate(Window window, bool erase, bool record) {
    host::WindowInfo* w = W(window);
    if (!w || w->destroyed) return;
    w->invalid = true;
    if (record) w->invalidations.push_back(erase);
    if (w->style & kWsClipChildren) return;
    for (auto& info : Desk().windows) {
        if (!info->isDialog && info->parent == window && !info->destroyed) info->invalid = true;
    }
}

// ---- dialog creation --------------------------------------------------------------------

// Builds the dialog window and its controls from the template; WM_SETFONT and WM_CREATE
// are delivered on the way. None when the template or a control cannot be made.
Window CreateDialogWindows(const void* dialogTemplate, Window owner, DialogProc proc) {
    host::DialogTemplate t = host::ParseDialogTemplate(dialogTemplate, 0x10000);
    if (!t.valid) return nullptr;
    for (const host::TemplateItem& item : t.items) {
        if (item.classAtom == 0 && !FindClass(item.className)) return nullptr;
    }
    DesktopState& d = Desk();
    Window dialog = NewWindow();
    {
        host::WindowInfo& w = *W(dialog);
        w.isDialog = true;
        w.parent = owner;
        w.className = t.className.empty() ? "#32770" : t.className;
        w.style = t.style;
        w.text = t.caption;
        w.enabled = !(t.style & kWsDisabled);
        w.rect = OsRect{t.x * 2, t.y * 2, (t.x + t.cx) * 2, (t.y + t.cy) * 2};
        w.dialogProc = proc;
        d.dialogs.push_back(dialog);
    }
    Font dialogFont = nullptr;
    if (t.style & DS_SETFONT) {
        d.fontObjects.push_back(std::make_unique<char>(0));
        dialogFont = reinterpret_cast<Font>(d.fontObjects.back().get());
        W(dialog)->font = dialogFont;
        SendTo(dialog, WM_SETFONT, WParam(dialogFont), 0);
    }
    for (const host::TemplateItem& item : t.items) {
        Window control = NewWindow();
        host::WindowInfo& c = *W(control);
        const host::WindowInfo& dw = *W(dialog);
        c.parent = dialog;
        c.id = item.id;
        c.className = item.classAtom ? host::detail::AtomClassName(item.classAtom) : item.className;
        c.style = item.style;
        c.text = item.title;
        c.visible = (item.style & WS_VISIBLE) != 0;
        c.enabled = !(item.style & kWsDisabled);
        c.font = dialogFont;
        c.rect = OsRect{dw.rect.left + item.x * 2, dw.rect.top + item.y * 2,
                        dw.rect.left + (item.x + item.cx) * 2, dw.rect.top + (item.y + item.cy) * 2};
        if (item.classAtom == 0) {
            c.windowProc = FindClass(item.className)->proc;
            if (c.windowProc(control, WM_CREATE, 0, 0) == -1) {
                DestroyTree(dialog);
                return nullptr;
            }
        }
    }
    return dialog;
}

Window FirstTabStop(Window dialog) {
    for (auto& info : Desk().windows) {
        if (info->parent == dialog && !info->isDialog && !info->destroyed && info->visible &&
            info->enabled && (info->style & WS_TABSTOP)) {
            return info->handle;
        }
    }
    return nullptr;
}

// Delivers one message taken from the queue, as DispatchMessage does.
void Deliver(const OsMessage& m) {
    host::WindowInfo* w = W(m.window);
    if (!w || w->destroyed) return;
    if (m.message == unsigned(WM_PAINT)) {
        if (w->windowProc) {
            PaintNow(m.window);
        } else {
            w->invalid = false;
        }
        return;
    }
    SendTo(m.window, m.message, m.wParam, m.lParam);
}

// Runs the modal loop of `dialog` until it ends. Returns with the dialog ended.
void ModalLoop(Window dialog) {
    DesktopState& d = Desk();
    int idleRounds = 0;
    long delivered = 0;
    while (!W(dialog)->ended) {
        if (!d.queue.empty()) {
            OsMessage m = d.queue.front();
            d.queue.pop_front();
            if (++delivered > kMessagesBeforeStall) break;
            if (!DialogKey(m)) Deliver(m);
            idleRounds = 0;
            continue;
        }
        Window paint = NextPaint();
        if (paint) {
            PaintNow(paint);
            continue;
        }
        if (!d.idle || !d.idle(dialog)) break;
        if (d.queue.empty() && !W(dialog)->ended && ++idleRounds > kIdleRoundsBeforeStall) break;
    }
    host::WindowInfo* w = W(dialog);
    if (!w->ended) {
        d.stalled = true;
        w->ended = true;
        w->result = -1;
    }
}

void RemovePopup(Window window) {
    std::vector<Window>& p = Desk().popups;
    for (size_t i = p.size(); i-- > 0;) {
        if (p[i] == window) {
            p.erase(p.begin() + long(i));
            Desk().popupFrames.erase(Desk().popupFrames.begin() + long(i));
            return;
        }
    }
}

int FirstButtonAnswer(unsigned flags) {
    switch (flags & 0x0F) {
    case 2: return IDABORT;                 // MB_ABORTRETRYIGNORE
    case 3:                                  // MB_YESNOCANCEL
    case 4: return IDYES;                   // MB_YESNO
    case 5: return IDRETRY;                 // MB_RETRYCANCEL
    default: return IDOK;                   // MB_OK, MB_OKCANCEL
    }
}

}  // namespace

// ---- test API ---------------------------------------------------------------------------

namespace host {
namespace detail {

void ResetDesktop() { Desk() = DesktopState{}; }

bool IsKnownWindow(Window window) { return W(window) != nullptr; }

}  // namespace detail

WindowInfo* Info(Window window) {
    uintptr_t v = reinterpret_cast<uintptr_t>(window);
    if (v < 0x10000 || (v - 0x10000) % 4 != 0) return nullptr;
    size_t index = (v - 0x10000) / 4;
    if (index >= Desk().windows.size()) return nullptr;
    return Desk().windows[index].get();
}

Window FindDialog(const std::string& caption) {
    const std::vector<Window>& all = Desk().dialogs;
    for (size_t i = all.size(); i-- > 0;) {
        if (W(all[i])->text == caption) return all[i];
    }
    return nullptr;
}

Window TopDialog() {
    PruneUnwound(uintptr_t(__builtin_frame_address(0)));
    const std::vector<Window>& p = Desk().popups;
    for (size_t i = p.size(); i-- > 0;) {
        if (W(p[i])->isDialog && !W(p[i])->ended && W(p[i])->dialogProc) return p[i];
    }
    return nullptr;
}

std::vector<Window> Dialogs() { return Desk().dialogs; }

WindowInfo* Control(Window dialog, int id) { return W(OsGetDlgItem(dialog, id)); }

bool Stalled() { return Desk().stalled; }
int MenuLoops() { return Desk().menuLoops; }
Window ForegroundWindow() { return Desk().foreground; }
Window ActiveWindow() { return Desk().active; }
Cursor CurrentCursor() { return Desk().cursor; }

int CursorId(Cursor cursor) {
    auto it = Desk().cursorIds.find(cursor);
    return it == Desk().cursorIds.end() ? 0 : it->second;
}

void SetIdleHandler(std::function<bool(Window)> handler) { Desk().idle = std::move(handler); }
void SetPeekHook(std::function<void()> hook) { Desk().peekHook = std::move(hook); }

bool Click(Window dialog, int id) {
    WindowInfo* d = W(dialog);
    WindowInfo* c = Control(dialog, id);
    if (!d || d->destroyed || d->ended || !c || !IsButton(*c) || !c->enabled || !c->visible) {
        return false;
    }
    // A box or dialog it owns is open.
    if (LastActivePopup(dialog, uintptr_t(__builtin_frame_address(0))) != dialog) return false;
    unsigned type = c->style & 0x0F;
    if (type == 3 || type == 6) c->check = c->check ? 0 : 1;
    if (type == 9) c->check = 1;
    Post(dialog, WM_COMMAND, WParam(id & 0xFFFF), LParam(c->handle));
    return true;
}

bool TypeText(Window dialog, int id, const std::string& text) {
    WindowInfo* c = Control(dialog, id);
    if (!c || !IsEdit(*c) || !c->enabled || !c->visible) return false;
    if (LastActivePopup(dialog, uintptr_t(__builtin_frame_address(0))) != dialog) return false;
    size_t limit = size_t(c->textLimit > 0 ? c->textLimit : kDefaultEditLimit);
    c->text = text.substr(0, limit);
    c->wideSet = false;
    Window control = c->handle;
    SendTo(dialog, WM_COMMAND, WParam((kEnChange << 16) | (unsigned(id) & 0xFFFF)), LParam(control));
    return true;
}

// What a Unicode control keeps of wide text, and what the ANSI calls read of it.
void SetWideText(WindowInfo& c, const std::u16string& wide) {
    c.text = detail::NarrowOf(wide, CP_ACP);
    c.wideSet = c.unicode;
    c.wideText = c.unicode ? wide : std::u16string();
}

std::u16string WideText(const WindowInfo& w) { return w.wideSet ? w.wideText : detail::WideOf(w.text, CP_ACP); }

bool TypeUnicodeText(Window dialog, int id, const std::string& utf8) {
    WindowInfo* c = Control(dialog, id);
    if (!c || !IsEdit(*c) || !c->enabled || !c->visible) return false;
    if (LastActivePopup(dialog, uintptr_t(__builtin_frame_address(0))) != dialog) return false;
    size_t limit = size_t(c->textLimit > 0 ? c->textLimit : kDefaultEditLimit);
    SetWideText(*c, detail::WideOf(utf8, CP_UTF8).substr(0, limit));
    SendTo(dialog, WM_COMMAND, WParam((kEnChange << 16) | (unsigned(id) & 0xFFFF)), LParam(c->handle));
    return true;
}

void PostInput(Window window, unsigned message, WParam wParam, LParam lParam) {
    Post(window, message, wParam, lParam);
}

bool FireTimer(Window window, uintptr_t id) {
    for (const Timer& t : Desk().timers) {
        if (t.window == window && t.id == id) {
            Post(window, WM_TIMER, WParam(id), 0);
            return true;
        }
    }
    return false;
}

std::vector<Timer> ActiveTimers() { return Desk().timers; }
const std::vector<TimerCall>& TimerLog() { return Desk().timerLog; }
size_t QueueLength() { return Desk().queue.size(); }

void ScriptMessageBoxAnswers(const std::vector<int>& answers) {
    for (int a : answers) Desk().answers.push_back(a);
}

const std::vector<MessageBoxRecord>& MessageBoxes() { return Desk().boxes; }

void SetMessageBoxHook(std::function<void(const MessageBoxRecord&)> hook) {
    Desk().boxHook = std::move(hook);
}

const std::vector<ClassRecord>& RegisteredClasses() { return Desk().classes; }

}  // namespace host

// ---- dialogs ----------------------------------------------------------------------------

// DialogBoxIndirectParamA: WM_SETFONT (with DS_SETFONT) before the controls exist, the
// controls (WM_CREATE for the program's own classes), WM_INITDIALOG, then the modal loop.
// -1 when the dialog cannot be created.
intptr_t OsDialogBoxIndirectParam(Module, const void* dialogTemplate, Window owner,
                                  DialogProc proc, LParam param) {
    if (!dialogTemplate || !proc) return -1;
    Window dialog = CreateDialogWindows(dialogTemplate, owner, proc);
    if (!dialog) return -1;
    // On Windows NT a Unicode window, its controls too.
    if ((OsGetVersion() & VERSION_NOT_NT) == 0) {
        for (auto& info : Desk().windows) {
            if (info->handle == dialog || info->parent == dialog) info->unicode = true;
        }
    }
    PushPopup(dialog, uintptr_t(__builtin_frame_address(0)));  // this call's place on the stack
    SendTo(dialog, WM_INITDIALOG, WParam(FirstTabStop(dialog)), param);
    if (!W(dialog)->ended) {
        W(dialog)->visible = true;
        Invalidate(dialog, true, false);
        ModalLoop(dialog);
    }
    intptr_t result = W(dialog)->result;
    RemovePopup(dialog);
    DestroyTree(dialog);
    return result;
}

bool OsEndDialog(Window dialog, intptr_t result) {
    host::WindowInfo* w = W(dialog);
    if (!w || !w->isDialog || w->destroyed) return false;
    w->ended = true;
    w->result = result;
    w->visible = false;
    return true;
}

Window OsGetDlgItem(Window dialog, int id) {
    if (!Live(dialog)) return nullptr;
    for (auto& info : Desk().windows) {
        if (info->parent == dialog && !info->isDialog && !info->destroyed && info->id == id) {
            return info->handle;
        }
    }
    return nullptr;
}

bool OsSetDlgItemText(Window dialog, int id, const char* text) {
    Window control = OsGetDlgItem(dialog, id);
    if (!control) return false;
    return SendTo(control, kWmSetText, 0, LParam(text)) != 0;
}

// GetDlgItemTextA: at most size-1 characters and the terminator; the count copied.
unsigned OsGetDlgItemText(Window dialog, int id, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    Window control = OsGetDlgItem(dialog, id);
    if (!control) return 0;
    return unsigned(SendTo(control, kWmGetText, WParam(size), LParam(buffer)));
}

bool OsSetDlgItemTextWide(Window dialog, int id, const uint16_t* text) {
    host::WindowInfo* c = W(OsGetDlgItem(dialog, id));
    if (!c || !text) return false;
    host::SetWideText(*c, std::u16string(reinterpret_cast<const char16_t*>(text)));
    return true;
}

// GetDlgItemTextW: at most size-1 units and the terminator; the count copied.
unsigned OsGetDlgItemTextWide(Window dialog, int id, uint16_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    host::WindowInfo* c = W(OsGetDlgItem(dialog, id));
    if (!c) return 0;
    std::u16string wide = host::WideText(*c).substr(0, size_t(size - 1));
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = 0;
    return unsigned(wide.size());
}

LResult OsSendDlgItemMessage(Window dialog, int id, unsigned message, WParam wParam, LParam lParam) {
    Window control = OsGetDlgItem(dialog, id);
    return control ? SendTo(control, message, wParam, lParam) : 0;
}

bool OsSetWindowText(Window window, const char* text) {
    if (!Live(window)) return false;
    return SendTo(window, kWmSetText, 0, LParam(text)) != 0;
}

// GetWindowTextW: at most size-1 units and the terminator; the count copied.
unsigned OsGetWindowTextWide(Window window, uint16_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    if (!Live(window)) return 0;
    std::u16string wide = host::WideText(*W(window)).substr(0, size_t(size - 1));
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = 0;
    return unsigned(wide.size());
}

// SetWindowTextW: the text exactly, as a wide call sets it.
bool OsSetWindowTextWide(Window window, const uint16_t* text) {
    host::WindowInfo* w = W(window);
    if (!Live(window) || !w || !text) return false;
    w->wideText = std::u16string(reinterpret_cast<const char16_t*>(text));
    w->wideSet = true;
    w->text = host::detail::NarrowOf(w->wideText, CP_ACP);
    return true;
}

// ShowWindow: whether the window was visible before.
bool OsShowWindow(Window window, int command) {
    host::WindowInfo* w = W(window);
    if (!w || w->destroyed) return false;
    bool was = w->visible;
    w->visible = command != SW_HIDE;
    if (w->visible && !was) Invalidate(window, true, false);
    return was;
}

// EnableWindow: true when the window was disabled before.
bool OsEnableWindow(Window window, bool enable) {
    host::WindowInfo* w = W(window);
    if (!w || w->destroyed) return false;
    bool wasDisabled = !w->enabled;
    w->enabled = enable;
    return wasDisabled;
}

bool OsDestroyWindow(Window window) {
    if (!Live(window)) return false;
    DestroyTree(window);
    return true;
}

Window OsGetParent(Window window) {
    host::WindowInfo* w = W(window);
    return w && !w->destroyed ? w->parent : nullptr;
}

Window OsGetLastActivePopup(Window window) {
    return Live(window) ? LastActivePopup(window, uintptr_t(__builtin_frame_address(0))) : nullptr;
}

bool OsGetWindowRect(Window window, OsRect* rect) {
    host::WindowInfo* w = W(window);
    if (!w || w->destroyed || !rect) return false;
    *rect = w->rect;
    return true;
}

bool OsGetClientRect(Window window, OsRect* rect) {
    host::WindowInfo* w = W(window);
    if (!w || w->destroyed || !rect) return false;
    *rect = OsRect{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return true;
}

int OsGetSystemMetrics(int index) {
    if (index == SM_CXSCREEN) return 1024;
    if (index == SM_CYSCREEN) return 768;
    return 0;
}

bool OsSetWindowPos(Window window, Window insertAfter, int x, int y, int cx, int cy,
                    unsigned flags) {
    host::WindowInfo* w = W(window);
    if (!w || w->destroyed) return false;
    constexpr unsigned kNoMove = 0x0002;    // SWP_NOMOVE
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    if (!(flags & SWP_NOSIZE)) {
        width = cx;
        height = cy;
    }
    int left = w->rect.left, top = w->rect.top;
    if (!(flags & kNoMove)) {
        left = x;
        top = y;
    }
    int dx = left - w->rect.left, dy = top - w->rect.top;
    w->rect = OsRect{left, top, left + width, top + height};
    for (auto& info : Desk().windows) {     // controls move with their dialog
        if (!info->isDialog && info->parent == window) {
            info->rect.left += dx;
            info->rect.right += dx;
            info->rect.top += dy;
            info->rect.bottom += dy;
        }
    }
    w->setWindowPosCount++;
    w->posX = x;
    w->posY = y;
    w->posFlags = flags;
    w->insertAfter = insertAfter;
    return true;
}

bool OsSetForegroundWindow(Window window) {
    if (!Live(window)) return false;
    Desk().foreground = window;
    return true;
}

Window OsSetActiveWindow(Window window) {
    if (!Live(window)) return nullptr;
    Window previous = Desk().active;
    Desk().active = window;
    return previous;
}

bool OsInvalidateRect(Window window, const OsRect*, bool erase) {
    if (!Live(window)) return false;
    Invalidate(window, erase, true);
    return true;
}

// UpdateWindow: paints the window, and its children, at once when they are invalid and
// shown; windows the system paints itself are just validated.
bool OsUpdateWindow(Window window) {
    host::WindowInfo* w = W(window);
    if (!w || w->destroyed) return false;
    std::vector<Window> order{window};
    for (auto& info : Desk().windows) {
        if (!info->isDialog && info->parent == window) order.push_back(info->handle);
    }
    for (Window one : order) {
        host::WindowInfo* o = W(one);
        if (!o->invalid || !ShownOnScreen(one)) continue;
        if (o->windowProc) {
            PaintNow(one);
        } else {
            o->invalid = false;
        }
    }
    return true;
}

uintptr_t OsSetTimer(Window window, uintptr_t id, unsigned milliseconds) {
    DesktopState& d = Desk();
    bool fails = (window && !Live(window)) || host::detail::CallFails(host::FaultKind::SetTimer);
    d.timerLog.push_back(host::TimerCall{true, window, id, milliseconds, fails ? 0 : id});
    if (fails) return 0;
    for (host::Timer& t : d.timers) {
        if (t.window == window && t.id == id) {
            t.milliseconds = milliseconds;
            return id;
        }
    }
    d.timers.push_back(host::Timer{window, id, milliseconds});
    return id;
}

// KillTimer also removes the timer's pending WM_TIMER messages.
bool OsKillTimer(Window window, uintptr_t id) {
    DesktopState& d = Desk();
    d.timerLog.push_back(host::TimerCall{false, window, id, 0, 0});
    for (auto it = d.timers.begin(); it != d.timers.end(); ++it) {
        if (it->window == window && it->id == id) {
            d.timerLog.back().result = 1;
            d.timers.erase(it);
            for (auto q = d.queue.begin(); q != d.queue.end();) {
                bool tick = q->window == window && q->message == unsigned(WM_TIMER) && q->wParam == id;
                q = tick ? d.queue.erase(q) : q + 1;
            }
            return true;
        }
    }
    return false;
}

// ---- messages, message boxes, cursors ---------------------------------------------------

// MessageBoxA. The box is a popup owned by `owner` while it is open (so
// OsGetLastActivePopup sees it); its own loop delivers the timer ticks already queued.
// The answer comes from the script, else the first button.
namespace {

int ShowBox(Window owner, const char* text, const char* caption, unsigned flags, bool wide) {
    DesktopState& d = Desk();
    Window box = NewWindow();
    {
        host::WindowInfo& w = *W(box);
        w.isDialog = true;
        w.parent = owner;
        w.className = "#32770";
        w.text = caption ? caption : "Error";
        w.visible = true;
    }
    PushPopup(box, uintptr_t(__builtin_frame_address(0)));
    host::MessageBoxRecord record;
    record.owner = owner;
    record.text = text ? text : "";
    record.caption = caption ? caption : "Error";
    record.flags = flags;
    record.wide = wide;
    record.answer = 0;
    if (d.boxHook) d.boxHook(record);
    for (size_t i = 0; i < d.queue.size();) {
        if (d.queue[i].message == unsigned(WM_TIMER)) {
            OsMessage m = d.queue[i];
            d.queue.erase(d.queue.begin() + long(i));
            Deliver(m);
        } else {
            ++i;
        }
    }
    if (!d.answers.empty()) {
        record.answer = d.answers.front();
        d.answers.pop_front();
    } else {
        record.answer = FirstButtonAnswer(flags);
    }
    d.boxes.push_back(record);
    RemovePopup(box);
    DestroyOne(box);
    return record.answer;
}

}  // namespace

int OsMessageBox(Window owner, const char* text, const char* caption, unsigned flags) {
    return ShowBox(owner, text, caption, flags, false);
}

int OsMessageBoxUtf8(Window owner, const char* text, const char* caption, unsigned flags) {
    return ShowBox(owner, text, caption, flags, true);
}

// PeekMessageA(PM_REMOVE): posted messages first, then a paint for an invalid window.
bool OsPeekMessage(OsMessage* message) {
    DesktopState& d = Desk();
    if (d.peekHook) d.peekHook();
    if (!d.queue.empty()) {
        if (message) *message = d.queue.front();
        d.queue.pop_front();
        return true;
    }
    Window paint = NextPaint();
    if (!paint) return false;
    W(paint)->invalid = false;              // taken as validated, so a poll always ends
    if (message) *message = OsMessage{paint, unsigned(WM_PAINT), 0, 0};
    return true;
}

void OsTranslateMessage(const OsMessage*) {}

void OsDispatchMessage(const OsMessage* message) {
    if (!message) return;
    if (message->message == unsigned(WM_PAINT)) {
        host::WindowInfo* w = W(message->window);
        if (w && !w->destroyed && w->windowProc) w->windowProc(message->window, WM_PAINT, 0, 0);
        return;
    }
    Deliver(*message);
}

LResult OsSendMessage(Window window, unsigned message, WParam wParam, LParam lParam) {
    return SendTo(window, message, wParam, lParam);
}

bool OsPostMessage(Window window, unsigned message, WParam wParam, LParam lParam) {
    if (window && !Live(window)) return false;
    Post(window, message, wParam, lParam);
    return true;
}

Cursor OsLoadCursor(int systemCursorId) {
    DesktopState& d = Desk();
    if (systemCursorId != IDC_ARROW && systemCursorId != IDC_WAIT) return nullptr;
    auto it = d.cursorObjects.find(systemCursorId);
    if (it == d.cursorObjects.end()) {
        it = d.cursorObjects.emplace(systemCursorId, std::make_unique<char>(0)).first;
    }
    Cursor cursor = reinterpret_cast<Cursor>(it->second.get());
    d.cursorIds[cursor] = systemCursorId;
    return cursor;
}

void OsSetCursor(Cursor cursor) { Desk().cursor = cursor; }

// ---- window classes and window words ----------------------------------------------------

bool OsRegisterClass(const OsWindowClass* windowClass) {
    if (!windowClass || !windowClass->className || !windowClass->proc) return false;
    if (FindClass(windowClass->className)) return false;  // already registered
    host::ClassRecord r;
    r.style = windowClass->style;
    r.proc = windowClass->proc;
    r.classExtra = windowClass->classExtra;
    r.windowExtra = windowClass->windowExtra;
    r.instance = windowClass->instance;
    r.cursor = windowClass->cursor;
    r.className = windowClass->className;
    Desk().classes.push_back(r);
    return true;
}

// DefWindowProcA: keeps the window text and validates on WM_PAINT; 0 for the rest.
LResult OsDefWindowProc(Window window, unsigned message, WParam wParam, LParam lParam) {
    host::WindowInfo* w = W(window);
    if (!w || w->destroyed) return 0;
    LResult result;
    if (SystemInput(*w, message, wParam, lParam, &result)) return result;
    switch (message) {
    case kWmSetText:
    case kWmGetText:
    case kWmGetTextLength: return TextMessage(*w, message, wParam, lParam);
    case WM_PAINT: w->invalid = false; return 0;
    default: return 0;
    }
}

namespace {

// Window words exist within the class's window extra bytes (4 at most here).
int ExtraBytes(const host::WindowInfo& w) {
    const host::ClassRecord* c = FindClass(w.className);
    int n = c ? c->windowExtra : 0;
    return n < 4 ? n : 4;
}

}  // namespace

uint16_t OsGetWindowWord(Window window, int index) {
    host::WindowInfo* w = W(window);
    if (!w || w->destroyed || index < 0 || index + 2 > ExtraBytes(*w)) return 0;
    return uint16_t(w->extra[index] | (w->extra[index + 1] << 8));
}

uint16_t OsSetWindowWord(Window window, int index, uint16_t value) {
    host::WindowInfo* w = W(window);
    if (!w || w->destroyed || index < 0 || index + 2 > ExtraBytes(*w)) return 0;
    uint16_t previous = uint16_t(w->extra[index] | (w->extra[index + 1] << 8));
    w->extra[index] = uint8_t(value);
    w->extra[index + 1] = uint8_t(value >> 8);
    return previous;
}
