// Placeholder bodies for the simulated platform, replaced area by area by the real
// simulation (files, process, memory, shell, desktop).
#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Gives every platform call a body that does no real system work, so the logic links and runs
// without an operating system. Most file, folder, library, shell, window and dialog calls report
// failure or return empty handles, which sends callers down their error paths. Memory calls are
// the exception: they hand out zero-filled blocks from the C heap. A few calls return fixed values
// that let layout code go on, such as a 1024 by 768 screen, 96 from device caps, a 6 by 13 text
// cell and code page 1252. No state is kept between calls.
FileHandle OsOpenFile(const char*, int) { return HFILE_ERROR; }
FileHandle OsCreateFile(const char*, int) { return HFILE_ERROR; }
int32_t OsReadFile(FileHandle, void*, uint32_t) { return -1; }
int32_t OsWriteFile(FileHandle, const void*, uint32_t) { return -1; }
int32_t OsSeekFile(FileHandle, int32_t, int) { return -1; }
void OsCloseFile(FileHandle) {}
bool OsFindFirstFile(const char*, OsFindData*) { return false; }
bool OsCreateDirectory(const char*) { return false; }
uint32_t OsGetCurrentDirectory(uint32_t size, char* buffer) { return 0; }
bool OsSetCurrentDirectory(const char*) { return false; }
uint32_t OsGetWindowsDirectory(char*, uint32_t) { return 0; }
unsigned OsGetDriveType(const char*) { return DRIVE_NO_ROOT_DIR; }
bool OsGetVolumeLabel(const char*, char*, uint32_t) { return false; }
bool OsDosDateTimeToFileTime(uint16_t, uint16_t, OsFileTime*) { return false; }
// Copies the local time into utc unchanged and reports success, so any conversion acts as if local
// time were UTC.
bool OsLocalFileTimeToFileTime(const OsFileTime* local, OsFileTime* utc) { *utc = *local; return true; }
bool OsSetFileTime(FileHandle, const OsFileTime*, const OsFileTime*, const OsFileTime*) { return false; }

uint32_t OsGetModuleFileName(Module, char*, uint32_t) { return 0; }
const char* OsGetCommandLine() { return ""; }
unsigned OsSetErrorMode(unsigned) { return 0; }
uint32_t OsGetVersion() { return 0; }
unsigned OsGetACP() { return 1252; }
uint32_t OsGetEnvironmentVariable(const char*, char*, uint32_t) { return 0; }
void OsOemToCharBuff(char*, uint32_t) {}
// Steps one byte, treating every character as single-byte; at the terminator it stays put, so a
// loop that walks with it stops there.
const char* OsCharNext(const char* text) { return *text ? text + 1 : text; }
int OsFormat(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // vsnprintf writes at most size - 1 characters plus a terminator and returns the length the
    // whole text would need: "hello" into size 4 leaves "hel" and returns 5.
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}
unsigned OsWinExec(const char*, unsigned) { return 0; }
long OsRegQueryClassesRootValue(const char*, char*, long*) { return 2; }

// A size of 0 is raised to 1 so calloc still returns a block to free later; the block is
// zero-filled, and the call gives null when the heap fails.
void* OsLocalAlloc(uint32_t size) { return calloc(1, size ? size : 1); }
void OsLocalFree(void* block) { free(block); }
void* OsGlobalAllocFixed(uint32_t size) { return calloc(1, size ? size : 1); }
void OsGlobalFreeFixed(void* block) { free(block); }
// The handle is the block pointer itself, so OsGlobalLock returns it as it is, unlock does
// nothing, and OsGlobalFree releases it with free.
MemoryHandle OsGlobalAllocMovable(uint32_t size) { return (MemoryHandle)calloc(1, size ? size : 1); }
void* OsGlobalLock(MemoryHandle memory) { return memory; }
void OsGlobalUnlock(MemoryHandle) {}
void OsGlobalFree(MemoryHandle memory) { free(memory); }

Module OsLoadLibrary(const char*) { return nullptr; }
void OsFreeLibrary(Module) {}
void* OsGetProcAddress(Module, const char*) { return nullptr; }
long OsCallSHGetMalloc(void*, ShellAllocator*) { return -1; }
ItemList OsCallSHBrowseForFolder(void*, OsBrowseInfo*) { return nullptr; }
bool OsCallSHGetPathFromIDList(void*, ItemList, char*) { return false; }
void OsShellFree(ShellAllocator, void*) {}
void OsShellRelease(ShellAllocator) {}

// No box is shown; the caller sees IDOK as if the user had confirmed.
int OsMessageBox(Window, const char*, const char*, unsigned) { return IDOK; }
// The queue is always empty, so a loop that polls for messages ends at once.
bool OsPeekMessage(OsMessage*) { return false; }
void OsTranslateMessage(const OsMessage*) {}
void OsDispatchMessage(const OsMessage*) {}
LResult OsSendMessage(Window, unsigned, WParam, LParam) { return 0; }
bool OsPostMessage(Window, unsigned, WParam, LParam) { return false; }
Cursor OsLoadCursor(int) { return nullptr; }
void OsSetCursor(Cursor) {}
short OsGetKeyState(int) { return 0; }

intptr_t OsDialogBoxIndirectParam(Module, const void*, Window, DialogProc, LParam) { return -1; }
bool OsEndDialog(Window, intptr_t) { return false; }
Window OsGetDlgItem(Window, int) { return nullptr; }
bool OsSetDlgItemText(Window, int, const char*) { return false; }
// Writes an empty string only when there is room for it; with size 0 the buffer is left untouched.
unsigned OsGetDlgItemText(Window, int, char* buffer, int size) { if (size > 0) buffer[0] = 0; return 0; }
LResult OsSendDlgItemMessage(Window, int, unsigned, WParam, LParam) { return 0; }
bool OsSetWindowText(Window, const char*) { return false; }
bool OsShowWindow(Window, int) { return false; }
bool OsEnableWindow(Window, bool) { return false; }
bool OsDestroyWindow(Window) { return false; }
Window OsGetParent(Window) { return nullptr; }
// Returns the window itself, as if it had no popup of its own.
Window OsGetLastActivePopup(Window window) { return window; }
bool OsGetWindowRect(Window, OsRect*) { return false; }
bool OsGetClientRect(Window, OsRect*) { return false; }
// Only the screen width and height have values; every other index gives 0.
int OsGetSystemMetrics(int index) { return index == SM_CXSCREEN ? 1024 : index == SM_CYSCREEN ? 768 : 0; }
bool OsSetWindowPos(Window, Window, int, int, int, int, unsigned) { return false; }
bool OsSetForegroundWindow(Window) { return false; }
Window OsSetActiveWindow(Window) { return nullptr; }
bool OsInvalidateRect(Window, const OsRect*, bool) { return false; }
bool OsUpdateWindow(Window) { return false; }
// Returns id as if the timer were set, but no timer message can arrive, because OsPeekMessage
// never returns one.
uintptr_t OsSetTimer(Window, uintptr_t id, unsigned) { return id; }
bool OsKillTimer(Window, uintptr_t) { return false; }

bool OsRegisterClass(const OsWindowClass*) { return false; }
LResult OsDefWindowProc(Window, unsigned, WParam, LParam) { return 0; }
uint16_t OsGetWindowWord(Window, int) { return 0; }
uint16_t OsSetWindowWord(Window, int, uint16_t) { return 0; }
// Stores null in paint->dc and returns that same null, so the caller gets no device context from
// either place.
DeviceContext OsBeginPaint(Window, OsPaint* paint) { return paint->dc = nullptr; }
void OsEndPaint(Window, const OsPaint*) {}
DeviceContext OsCreateDisplayDC() { return nullptr; }
void OsDeleteDC(DeviceContext) {}
int OsGetDeviceCaps(DeviceContext, int) { return 96; }
Font OsCreateFontIndirect(const OsFontSpec*) { return nullptr; }
void* OsSelectObject(DeviceContext, void*) { return nullptr; }
bool OsDeleteObject(void*) { return false; }
uint32_t OsGetSysColor(int) { return 0; }
uint32_t OsSetBkColor(DeviceContext, uint32_t) { return 0; }
uint32_t OsSetTextColor(DeviceContext, uint32_t) { return 0; }
unsigned OsSetTextAlign(DeviceContext, unsigned) { return 0; }
// Each character counts 6 wide, and the line is 13 high: a length of 5 gives 30 by 13.
bool OsGetTextExtentPoint(DeviceContext, const char*, int length, OsSize* size) { size->cx = 6 * length; size->cy = 13; return true; }
// Reports success without drawing anything.
bool OsExtTextOut(DeviceContext, int, int, unsigned, const OsRect*, const char*, int) { return true; }
