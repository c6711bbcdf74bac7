// Smoke test of the Win32 backend (platform/win32) under Wine, without the engine: written like
// the logic, through platform/platform.h only, and linked with platform/win32/*.cpp and the C
// runtime's start-up code (for printf); its WinMain at the end calls the SfxEntry below. (The
// stub itself has no C runtime start-up: the backend's StubEntry is its entry point.)
//
// Opens a dialog from a hand-built template with a plain DialogProc (run.sh types into the edit
// and presses Return), opens a nested dialog from inside it, asks a Yes/No box, pumps the queue
// through OsPeekMessage/OsDispatchMessage, paints a control of a registered class, then
// exercises files, formatting, memory, registry and the shell entry points. The thunks that
// adapt the calling convention are what this guards first: the dialog procedure must see the
// dialog's very first message (WM_SETFONT, before WM_INITDIALOG), a nested modal dialog must
// get its own procedure and leave the outer one bound.
//
// Prints one "ok|FAIL name=value" line per check; the exit code is the number of failures.
#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

static int Failures;

static void Check(const char* name, bool ok, long long value) {
    printf("%s %s=%lld\n", ok ? "ok  " : "FAIL", name, value);
    if (!ok) Failures++;
}

// ---- template builder ----
static uint16_t Words[1024];
static int WordCount;
static void Word(unsigned w) { Words[WordCount++] = (uint16_t)w; }
static void Dword(uint32_t d) { Word(d & 0xFFFF); Word(d >> 16); }
static void Text(const char* s) { while (*s) Word((unsigned char)*s++); Word(0); }
static void Align4() { if (WordCount & 1) Word(0); }
static const void* Header(uint32_t style, int items, int cx, int cy, const char* title) {
    WordCount = 0;
    Dword(style); Dword(0); Word(items); Word(10); Word(10); Word(cx); Word(cy);
    Word(0); Word(0); Text(title);
    Word(8); Text("MS Sans Serif");
    return Words;
}
static void Item(uint32_t style, int x, int y, int cx, int cy, int id, unsigned atom, const char* cls, const char* text) {
    Align4();
    Dword(style | WS_CHILD | WS_VISIBLE); Dword(0);
    Word(x); Word(y); Word(cx); Word(cy); Word(id);
    if (cls) Text(cls); else { Word(0xFFFF); Word(atom); }
    Text(text); Word(0);
}
static const void* BuildDialog(const char* title, bool withMeter) {
    const void* t = Header(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                           withMeter ? 5 : 4, 200, 80, title);
    Item(SS_LEFT, 8, 8, 180, 10, 102, 0x82, NULL, "Unzip to folder:");
    Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 8, 20, 180, 12, 100, 0x81, NULL, "");
    Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 80, 60, 50, 14, IDOK, 0x80, NULL, "OK");
    Item(BS_PUSHBUTTON | WS_TABSTOP, 140, 60, 50, 14, IDCANCEL, 0x80, NULL, "Cancel");
    if (withMeter) Item(0, 8, 40, 180, 12, 103, 0, "smokemeter", "");
    return t;
}

// ---- a registered class ----
static int MeterCreates, MeterPaints;
static void Check(const char* name, bool ok, long long value);
static LResult MeterProc(Window w, unsigned message, WParam wParam, LParam lParam) {
    if (message == WM_CREATE) {
        MeterCreates++;
        OsSetWindowWord(w, 0, 100);
        OsSetWindowWord(w, 2, 70000 & 0xFFFF);
        return 0;
    }
    if (message == WM_PAINT) {
        OsPaint paint;
        DeviceContext dc = OsBeginPaint(w, &paint);
        OsRect r;
        OsGetClientRect(w, &r);
        OsSize size = {0, 0};
        bool measured = OsGetTextExtentPoint(dc, "X", 1, &size);
        OsSetBkColor(dc, OsGetSysColor(COLOR_HIGHLIGHT));
        OsSetTextColor(dc, OsGetSysColor(COLOR_HIGHLIGHTTEXT));
        OsSetTextAlign(dc, TA_CENTER);
        if (measured && OsExtTextOut(dc, r.right / 2, 0, ETO_OPAQUE | ETO_CLIPPED, &r, reinterpret_cast<const uint16_t*>(u"Unzipping"), 9)) MeterPaints++;
        OsEndPaint(w, &paint);
        return 0;
    }
    if (message == WM_GETDLGCODE) return DLGC_STATIC;
    return OsDefWindowProc(w, message, wParam, lParam);
}

// ---- dialog procedures ----
static int NestedSetFonts, NestedInits;
static intptr_t NestedProc(Window d, unsigned message, WParam wParam, LParam lParam) {
    if (message == WM_SETFONT) NestedSetFonts++;
    if (message == WM_INITDIALOG) { NestedInits++; OsSetDlgItemText(d, 100, "nested"); return 1; }
    if (message == WM_COMMAND && (wParam & 0xFFFF) == IDOK) { OsEndDialog(d, 42); return 1; }
    return 0;
}

// Window calls on the dialog and its controls while it initialises.
static void WindowChecks(Window d) {
    Window meter = OsGetDlgItem(d, 103);
    Check("window_word", meter && OsGetWindowWord(meter, 0) == 100 && OsGetWindowWord(meter, 2) == 4464,
          OsGetWindowWord(meter, 2));
    Check("set_window_word_old", OsSetWindowWord(meter, 2, 50) == 4464, 0);
    Check("get_parent", OsGetParent(meter) == d, 0);
    OsSendDlgItemMessage(d, 100, EM_LIMITTEXT, 260, 0);
    OsSetDlgItemText(d, 103, "");
    Check("meter_dlgcode", OsSendMessage(meter, WM_GETDLGCODE, 0, 0) == DLGC_STATIC, 0);
    OsRect rect;
    Check("window_rect", OsGetWindowRect(d, &rect) && rect.right > rect.left, rect.right - rect.left);
    Check("set_window_pos", OsSetWindowPos(d, NULL, 20, 30, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE), 0);
    OsRect moved;
    OsGetWindowRect(d, &moved);
    Check("moved", moved.left == 20 && moved.top == 30 && moved.right - moved.left == rect.right - rect.left, moved.left);
    Check("enable_window", !OsEnableWindow(OsGetDlgItem(d, IDCANCEL), false), 0);
    Check("enable_again_was_disabled", OsEnableWindow(OsGetDlgItem(d, IDCANCEL), true), 0);
    Check("show_hidden_was_visible", OsShowWindow(OsGetDlgItem(d, 102), SW_HIDE), 0);
    Check("show_again_was_hidden", !OsShowWindow(OsGetDlgItem(d, 102), SW_SHOW), 0);
    Check("set_window_text", OsSetWindowText(OsGetDlgItem(d, 102), "Unzip to:"), 0);
    Check("last_active_popup", OsGetLastActivePopup(d) == d, 0);
    int before = MeterPaints;
    OsShowWindow(d, SW_SHOW);
    OsInvalidateRect(meter, NULL, false);
    OsUpdateWindow(meter);
    Check("update_paints", MeterPaints == before + 1, MeterPaints - before);
    OsSetForegroundWindow(d);
    OsSetActiveWindow(d);
}

static int OuterSetFontsBeforeInit, OuterInits, Timers, UserMessages;
static bool SawInit;
static char Typed[261];
static intptr_t NestedResult;
static int BoxResult;
static Window Outer;
static intptr_t OuterProc(Window d, unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_SETFONT:
        if (!SawInit) OuterSetFontsBeforeInit++;
        return 0;
    case WM_INITDIALOG:
        SawInit = true; OuterInits++; Outer = d;
        Check("init_param", lParam == 1234, lParam);
        OsSetDlgItemText(d, 100, "C:\\unzipped");
        {
            char text[32];
            unsigned n = OsGetDlgItemText(d, 100, text, sizeof text);
            Check("get_dlg_item_text", n == 11 && strcmp(text, "C:\\unzipped") == 0, n);
            n = OsGetDlgItemText(d, 100, text, 4);
            Check("get_dlg_item_text_cut", n == 3 && strcmp(text, "C:\\") == 0, n);
        }
        OsSetTimer(d, 1, 30);
        WindowChecks(d);
        return 1;
    case WM_TIMER:
        Timers++;
        return 1;
    case WM_USER + 5:
        UserMessages++;
        return 1;
    case WM_COMMAND:
        if ((wParam & 0xFFFF) == IDOK) {
            OsKillTimer(d, 1);
            OsGetDlgItemText(d, 100, Typed, sizeof Typed);
            NestedResult = OsDialogBoxIndirectParam(NULL, BuildDialog("Parvok Nested", false), d, NestedProc, 0);
            // the outer binding must have survived the nested dialog
            OsPostMessage(d, WM_USER + 5, 0, 0);
            OsMessage m;
            while (OsPeekMessage(&m)) { OsTranslateMessage(&m); OsDispatchMessage(&m); }
            BoxResult = OsMessageBox(d, "Continue?", "Parvok Question", MB_YESNO | MB_ICONQUESTION);
            OsEndDialog(d, 7);
            return 1;
        }
        if ((wParam & 0xFFFF) == IDCANCEL) { OsEndDialog(d, 2); return 1; }
        return 0;
    }
    return 0;
}

static void FileChecks() {
    char dir[261];
    uint32_t n = OsGetCurrentDirectory(sizeof dir, dir);
    Check("cwd_length", n > 0 && n < sizeof dir, n);
    FileHandle f = OsCreateFile("smoke_file.bin", 0);
    Check("lcreat", f != HFILE_ERROR && f != 0, f);
    Check("lwrite", OsWriteFile(f, "0123456789", 10) == 10, 0);
    OsCloseFile(f);
    f = OsOpenFile("smoke_file.bin", OF_READ | OF_SHARE_DENY_WRITE);
    Check("lopen", f != HFILE_ERROR, f);
    Check("llseek_end", OsSeekFile(f, 0, 2) == 10u, 0);
    Check("llseek_set", OsSeekFile(f, 4, 0) == 4u, 0);
    char buf[8] = {0};
    int32_t got = OsReadFile(f, buf, 8);
    Check("lread", got == 6 && memcmp(buf, "456789", 6) == 0, got);
    OsCloseFile(f);
    f = OsOpenFile("smoke_file.bin", OF_READ | OF_SHARE_DENY_NONE);
    OsFileTime local, utc;
    // 2001-02-03 04:05:06: date (21 << 9) | (2 << 5) | 3, time (4 << 11) | (5 << 5) | 3
    bool conv = OsDosDateTimeToFileTime((21 << 9) | (2 << 5) | 3, (4 << 11) | (5 << 5) | 3, &local) &&
                OsLocalFileTimeToFileTime(&local, &utc);
    Check("dos_time", conv, local.high);
    Check("set_file_time", OsSetFileTime(f, &utc, &utc, &utc), 0);
    OsCloseFile(f);
    Check("lopen_missing", OsOpenFile("no_such_file.bin", OF_READ) == HFILE_ERROR, 0);
    OsFindData found;
    Check("find_first", OsFindFirstFile("SMOKE_~1.BIN", &found) || OsFindFirstFile("smoke_file.bin", &found), 0);
    Check("find_name", strcmp(found.fileName, "smoke_file.bin") == 0, found.attributes);
    Check("find_missing", !OsFindFirstFile("no_such_*.bin", &found), 0);
    Check("mkdir", OsCreateDirectory("smoke_dir"), 0);
    Check("mkdir_again", !OsCreateDirectory("smoke_dir"), 0);
    Check("dir_attr", OsFindFirstFile("smoke_dir", &found) && (found.attributes & FILE_ATTRIBUTE_DIRECTORY), found.attributes);
    char windows[261];
    Check("windir", OsGetWindowsDirectory(windows, sizeof windows) > 0, 0);
    printf("     windows=%s\n", windows);
    Check("drive_c", OsGetDriveType("C:\\") == DRIVE_FIXED, OsGetDriveType("C:\\"));
    Check("drive_q", OsGetDriveType("Q:\\") == DRIVE_NO_ROOT_DIR, OsGetDriveType("Q:\\"));
    char label[32];
    Check("label_c", OsGetVolumeLabel("C:\\", label, sizeof label), 0);
}

static void SystemChecks() {
    char path[261];
    uint32_t n = OsGetModuleFileName(NULL, path, sizeof path);
    Check("module_name", n > 4 && strcmp(path + n - 4, ".exe") == 0, n);
    printf("     module=%s\n     cmdline=%s\n", path, OsGetCommandLine());
    Check("version", OsGetVersion() != 0, OsGetVersion());
    Check("acp", OsGetACP() != 0, OsGetACP());
    OsSetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    Check("error_mode", OsSetErrorMode(0) == (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX), 0);
    char env[261];
    Check("env_tmp", OsGetEnvironmentVariable("TMP", env, sizeof env) > 0, 0);
    Check("env_missing", OsGetEnvironmentVariable("PARVOK_NO_SUCH_VAR", env, sizeof env) == 0, 0);
    char small[8];
    int k = OsFormat(small, sizeof small, "%s-%d", "abcdef", 12345);
    Check("format_bounded", k == 7 && strcmp(small, "abcdef-") == 0, k);
    char big[64];
    k = OsFormat(big, sizeof big, "%d file(s) %s", 3, "unzipped");
    Check("format_full", k == 18 && strcmp(big, "3 file(s) unzipped") == 0, k);
    Check("format_zero", OsFormat(big, 0, "abc") == 0, 0);
    const char* t = "ab";
    Check("char_next", OsCharNext(t) == t + 1, 0);
    char oem[4] = {'\x81', 'a', 0, 0};
    OsOemToCharBuff(oem, 2);
    Check("oem_to_char", (unsigned char)oem[0] == 0xFC && oem[1] == 'a', (unsigned char)oem[0]);
    char value[64];
    long size = sizeof value;
    Check("reg_missing", OsRegQueryClassesRootValue("parvok_no_such_key\\shell\\open\\command", value, &size) == 2, 0);
    size = sizeof value;
    long r = OsRegQueryClassesRootValue("parvok\\shell\\open\\command", value, &size);
    Check("reg_value", r == ERROR_SUCCESS && size == 12 && strcmp(value, "unpack \"%1\"") == 0, size);
    char tiny[4];
    size = sizeof tiny;
    r = OsRegQueryClassesRootValue("parvok\\shell\\open\\command", tiny, &size);
    Check("reg_too_small", r == 234, r);   // ERROR_MORE_DATA
    // memory
    char* a = (char*)OsLocalAlloc(100);
    Check("local_alloc_zero", a && a[0] == 0 && a[99] == 0, 0);
    OsLocalFree(a);
    char* g = (char*)OsGlobalAllocFixed(5000);
    Check("global_fixed_zero", g && g[4999] == 0, 0);
    OsGlobalFreeFixed(g);
    MemoryHandle h = OsGlobalAllocMovable(1024);
    char* p = (char*)OsGlobalLock(h);
    Check("global_movable", h && p && p[1023] == 0, 0);
    OsGlobalUnlock(h);
    OsGlobalFree(h);
    // shell
    Module shell = OsLoadLibrary("Shell32.dll");
    Check("shell_loaded", shell != NULL, 0);
    void* getMalloc = OsGetProcAddress(shell, "SHGetMalloc");
    void* getPath = OsGetProcAddress(shell, "SHGetPathFromIDList");
    void* browse = OsGetProcAddress(shell, "SHBrowseForFolder");
    Check("shell_entries", getMalloc && getPath && browse, 0);
    Check("shell_missing_entry", OsGetProcAddress(shell, "NoSuchEntry") == NULL, 0);
    ShellAllocator allocator = NULL;
    long hr = OsCallSHGetMalloc(getMalloc, &allocator);
    Check("sh_get_malloc", hr == 0 && allocator != NULL, hr);
    // An item list of the desktop is the empty list (two zero bytes), allocated by the shell.
    // SHGetPathFromIDList gives the desktop folder for it.
    typedef void* (__stdcall * AllocCall)(void* self, size_t);
    void** vtable = *(void***)allocator;
    void* list = ((AllocCall)vtable[3])(allocator, 2);
    memset(list, 0, 2);
    char folder[261] = {0};
    bool gotPath = OsCallSHGetPathFromIDList(getPath, (ItemList)list, folder);
    Check("sh_get_path", gotPath && folder[0] != 0, gotPath);
    printf("     desktop=%s\n", folder);
    OsShellFree(allocator, list);
    OsShellRelease(allocator);
    OsFreeLibrary(shell);
    Check("cursor", OsLoadCursor(IDC_WAIT) != NULL && OsLoadCursor(IDC_ARROW) != NULL, 0);
    OsSetCursor(OsLoadCursor(IDC_ARROW));
    Check("metrics", OsGetSystemMetrics(SM_CXSCREEN) > 0, OsGetSystemMetrics(SM_CXSCREEN));
    Check("key_state", (OsGetKeyState(VK_SHIFT) & 0x8000) == 0, OsGetKeyState(VK_SHIFT));
    DeviceContext dc = OsCreateDisplayDC();
    int dpi = dc ? OsGetDeviceCaps(dc, LOGPIXELSY) : 0;
    Check("display_dc", dc && dpi > 0, dpi);
    OsFontDescription description;
    memset(&description, 0, sizeof description);
    description.height = -8; description.charSet = SHIFTJIS_CHARSET;
    strcpy(description.faceName, "MS Sans Serif");
    Font font = OsCreateFontIndirect(&description);
    void* old = OsSelectObject(dc, font);
    Check("font", font && old, 0);
    OsDeleteObject(OsSelectObject(dc, old));
    OsDeleteDC(dc);
}

int SfxEntry(Module instance) {
    OsWindowClass wc = {CS_HREDRAW | CS_VREDRAW, MeterProc, 0, 4, instance, OsLoadCursor(IDC_ARROW), "SmokeMeter"};
    Check("register_class", OsRegisterClass(&wc), 0);
    Check("register_again_fails", !OsRegisterClass(&wc), 0);
    intptr_t r = OsDialogBoxIndirectParam(instance, BuildDialog("Parvok Smoke Dialog", true), NULL, OuterProc, 1234);
    Check("dialog_result", r == 7, r);
    Check("outer_setfont_before_init", OuterSetFontsBeforeInit == 1, OuterSetFontsBeforeInit);
    Check("outer_inits", OuterInits == 1, OuterInits);
    Check("timers", Timers > 0, Timers);
    Check("typed", strcmp(Typed, "C:\\dest dir") == 0, 0);
    printf("     typed=[%s]\n", Typed);
    Check("nested_result", NestedResult == 42, NestedResult);
    Check("nested_setfont", NestedSetFonts == 1 && NestedInits == 1, NestedSetFonts);
    Check("dispatched_user_message", UserMessages == 1, UserMessages);
    Check("message_box", BoxResult == IDYES, BoxResult);
    Check("meter_created", MeterCreates == 1, MeterCreates);
    Check("meter_painted", MeterPaints > 0, MeterPaints);
    FileChecks();
    SystemChecks();
    printf("failures=%d\n", Failures);
    return Failures;
}

// The C runtime's start-up code calls WinMain (stdcall on i686); the instance is the module.
extern "C" int __attribute__((stdcall)) WinMain(void* instance, void*, char*, int) {
    return SfxEntry(reinterpret_cast<Module>(instance));
}
