// The only door from the logic (startup/, extract/, decode/, ui/) to the operating system.
//
// Each function is a thin wrapper over one Win32 call, named Os<Call> and keeping that call's
// semantics (results, error values, buffer-size rules), so that the logic reads like the
// Win32 program it is. Two backends implement it: platform/win32 maps every call 1:1 onto
// the real system; platform/host simulates the files, drives, desktop, registry and
// environment for the unit tests. No policy lives here.
//
// Types are opaque handles of our own; values are the Win32 ones (platform/constants.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/constants.h"

// ---- handle and value types -------------------------------------------------------------

typedef int32_t FileHandle;                 // HFILE: HFILE_ERROR (-1) on failure, 0 = none open
typedef struct OsWindow_* Window;           // HWND
typedef struct OsModule_* Module;           // HINSTANCE / HMODULE
typedef struct OsFont_* Font;               // HFONT
typedef struct OsCursor_* Cursor;           // HCURSOR
typedef struct OsDeviceContext_* DeviceContext;  // HDC
typedef struct OsMemory_* MemoryHandle;     // HGLOBAL of a movable block
typedef uintptr_t WParam;
typedef intptr_t LParam;
typedef intptr_t LResult;

// Procedures the system calls. The backends adapt the calling convention (stdcall on i686).
typedef intptr_t (*DialogProc)(Window window, unsigned message, WParam wParam, LParam lParam);
typedef LResult (*WindowProc)(Window window, unsigned message, WParam wParam, LParam lParam);

struct OsMessage {                          // MSG, the fields the abort poll looks at
    Window window;
    unsigned message;
    WParam wParam;
    LParam lParam;
};

struct OsRect {                             // RECT
    int32_t left, top, right, bottom;
};

struct OsSize {                             // SIZE
    int32_t cx, cy;
};

struct OsFileTime {                         // FILETIME: 100 ns units since 1601-01-01
    uint32_t low, high;
};

struct OsFindData {                         // the parts of WIN32_FIND_DATAA the logic reads
    uint32_t attributes;
    char fileName[260];
};

struct OsFontDescription {                         // LOGFONTA, field for field
    int32_t height, width, escapement, orientation, weight;
    uint8_t italic, underline, strikeOut, charSet;
    uint8_t outPrecision, clipPrecision, quality, pitchAndFamily;
    char faceName[32];
};

struct OsWindowClass {                      // WNDCLASSA
    unsigned style;
    WindowProc proc;
    int classExtra;
    int windowExtra;
    Module instance;
    Cursor cursor;                          // no icon, no background brush, no menu
    const char* className;
};

struct OsPaint {                            // PAINTSTRUCT, as far as the meter uses it
    DeviceContext dc;
    alignas(8) uint8_t opaque[72];          // the rest belongs to the backend (PAINTSTRUCT:
                                            // 64 bytes on i686, 72 on x86-64)
};

// ---- files (_lopen family, FindFirstFileA, folders, times) -------------------------------

FileHandle OsOpenFile(const char* path, int mode);                   // _lopen
FileHandle OsCreateFile(const char* path, int attribute);            // _lcreat
int32_t OsReadFile(FileHandle file, void* buffer, uint32_t count);   // _lread; -1 on failure
int32_t OsWriteFile(FileHandle file, const void* data, uint32_t count);  // _lwrite; -1 on failure
// _llseek, with the offset and the position unsigned: from the start (origin 0), forward from
// the current position (1) or from the end (2), anywhere below 4 GiB; SEEK_FAILED on failure.
uint32_t OsSeekFile(FileHandle file, uint32_t offset, int origin);
constexpr uint32_t SEEK_FAILED = 0xFFFFFFFFu;
void OsCloseFile(FileHandle file);                                    // _lclose
bool OsFindFirstFile(const char* path, OsFindData* found);           // FindFirstFileA + FindClose
// GetFileAttributesA; INVALID_FILE_ATTRIBUTES when nothing of that name exists. One look-up of
// the name, where a search may read the whole folder.
uint32_t OsGetFileAttributes(const char* path);
bool OsCreateDirectory(const char* path);                             // CreateDirectoryA
bool OsDeleteFile(const char* path);                                  // DeleteFileA
uint32_t OsGetCurrentDirectory(uint32_t size, char* buffer);         // GetCurrentDirectoryA
bool OsSetCurrentDirectory(const char* path);                         // SetCurrentDirectoryA
uint32_t OsGetWindowsDirectory(char* buffer, uint32_t size);         // GetWindowsDirectoryA
unsigned OsGetDriveType(const char* root);                            // GetDriveTypeA
bool OsGetVolumeLabel(const char* root, char* label, uint32_t size); // GetVolumeInformationA
bool OsDosDateTimeToFileTime(uint16_t date, uint16_t time, OsFileTime* out);
bool OsLocalFileTimeToFileTime(const OsFileTime* local, OsFileTime* utc);
bool OsSetFileTime(FileHandle file, const OsFileTime* creation, const OsFileTime* access,
                   const OsFileTime* write);

// ---- files named in UTF-8 (the wide calls of Windows NT) ---------------------------------
// The path is UTF-8 and reaches the system as UTF-16 in the "\\?\" form: made whole as the
// ANSI calls make it (relative to the current folder, "." and ".." folded, trailing dots and
// blanks dropped) and then taken as it stands, up to 32,767 characters. A path that is not
// UTF-8 names nothing. Windows 95 and 98 lack these calls.
FileHandle OsCreateFileUtf8(const char* path);          // CreateFileW as _lcreat(path, 0) opens
uint32_t OsGetFileAttributesUtf8(const char* path);     // GetFileAttributesW; INVALID_FILE_ATTRIBUTES
bool OsCreateDirectoryUtf8(const char* path);           // CreateDirectoryW
bool OsDeleteFileUtf8(const char* path);                // DeleteFileW

// ---- installer mode: folders in UTF-16, a program run in a job (Windows 2000 and later) --
// Paths are UTF-16 and reach the system as they stand.

struct OsFindDataWide {                     // WIN32_FIND_DATAW, field for field
    uint32_t attributes;
    OsFileTime creation, access, write;
    uint32_t sizeHigh, sizeLow;
    uint32_t reserved0, reserved1;
    uint16_t fileName[260];
    uint16_t alternateName[14];
};
typedef struct OsFind_* FindHandle;         // a search handle; none on failure
typedef struct OsJob_* JobHandle;           // a job object with its completion port; none on failure

// Room for a path in the "\\?\" form: a joined output path in UTF-16 (never more units than
// its UTF-8 bytes) and the "\\?\UNC" prefix.
constexpr int WIDE_PATH_UNITS = 1040;
// path made whole (GetFullPathNameW, as the UTF-8 calls above make theirs) in the "\\?\" form
// that reaches names of any length, in out (WIDE_PATH_UNITS units); returns where in out it
// begins, at "" when it does not fit.
const uint16_t* OsLongPath(const uint16_t* path, uint16_t* out);
FindHandle OsFindFirstFileWide(const uint16_t* pattern, OsFindDataWide* found);  // FindFirstFileW
bool OsFindNextFileWide(FindHandle find, OsFindDataWide* found);                 // FindNextFileW
void OsFindClose(FindHandle find);
bool OsCreateDirectoryWide(const uint16_t* path);   // CreateDirectoryW; see OsGetLastError
bool OsRemoveDirectoryWide(const uint16_t* path);   // RemoveDirectoryW: an empty folder, or a link
bool OsDeleteFileWide(const uint16_t* path);        // DeleteFileW
// GetTempPathW (a whole path with its trailing backslash) into size units: its length without
// the terminator; 0, or size or more, when it failed or did not fit.
uint32_t OsGetTempPathWide(uint32_t size, uint16_t* buffer);
uint32_t OsGetLastError();
void OsSleep(uint32_t milliseconds);
uint32_t OsRandom32();                      // RtlGenRandom: 32 bits from the system's generator
// CreateJobObjectW with its notifications going to a new completion port
// (JobObjectAssociateCompletionPortInformation). None where the system has no job objects
// (see OsGetLastError). The job lives as long as the process.
JobHandle OsCreateJobWithPort();
// Starts program (a full path) with its current folder folder, puts it into job and waits
// until no process of the job remains (JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO), or, where it could
// not join the job, until the program has ended; *exitCode is then its exit code. Without
// runas: CreateProcessW(program, commandLine), suspended until it is in the job, so that
// every process it starts is in it too; commandLine is changed by the call, as CreateProcessW
// may. With runas (ShellExecuteExW, found in the shell library): the "runas" verb with
// arguments alone, SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC, shown
// normally; the program joins the job only once it runs, where the system lets it. False
// when it did not start (see OsGetLastError).
bool OsRunInJob(JobHandle job, const uint16_t* program, uint16_t* commandLine, const uint16_t* arguments,
                const uint16_t* folder, void* runas, uint32_t* exitCode);
// text and a line break to the standard error handle, when the process has one.
void OsWriteConsoleLine(const char* text);

// ---- process, environment, code page ----------------------------------------------------

uint32_t OsGetModuleFileName(Module module, char* buffer, uint32_t size);  // GetModuleFileNameA
const char* OsGetCommandLine();                                       // GetCommandLineA
const uint16_t* OsGetCommandLineWide();                               // GetCommandLineW (NT)
unsigned OsSetErrorMode(unsigned mode);
uint32_t OsGetVersion();
constexpr uint32_t VERSION_NOT_NT = 0x80000000u;  // GetVersion: Windows 95 and 98, not NT
unsigned OsGetACP();
uint32_t OsGetTickCount();                  // GetTickCount: milliseconds, wrapping at 2^32
uint32_t OsGetEnvironmentVariable(const char* name, char* buffer, uint32_t size);
void OsOemToCharBuff(char* text, uint32_t length);                   // in place
// MultiByteToWideChar: text of length bytes (-1: up to and with its terminator) in codePage
// into at most wideSize UTF-16 units; the units written, 0 on failure (with
// MB_ERR_INVALID_CHARS: also for a sequence that the code page does not allow).
int OsMultiByteToWideChar(unsigned codePage, unsigned flags, const char* text, int length,
                          uint16_t* wide, int wideSize);
// WideCharToMultiByte with the system's default character: length UTF-16 units (-1: up to
// and with the terminator) into at most size bytes; the bytes written, 0 on failure.
// *usedDefault (when given) tells whether some unit had no character of its own.
int OsWideCharToMultiByte(unsigned codePage, unsigned flags, const uint16_t* wide, int length,
                          char* text, int size, bool* usedDefault);
const char* OsCharNext(const char* text);                             // CharNextA
int OsFormat(char* buffer, size_t size, const char* format, ...);     // wsprintfA, never past size
unsigned OsWinExec(const char* commandLine, unsigned show);
long OsRegQueryClassesRootValue(const char* subKey, char* value, long* size);  // RegQueryValueA

// ---- memory -----------------------------------------------------------------------------

void* OsLocalAlloc(uint32_t size);          // LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT); none on failure
void OsLocalFree(void* block);
void* OsGlobalAllocFixed(uint32_t size);    // GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT)
void OsGlobalFreeFixed(void* block);
MemoryHandle OsGlobalAllocMovable(uint32_t size);  // GMEM_MOVEABLE | GMEM_ZEROINIT
void* OsGlobalLock(MemoryHandle memory);
void OsGlobalUnlock(MemoryHandle memory);
void OsGlobalFree(MemoryHandle memory);

// ---- cryptography (CryptoAPI, the AES provider) -----------------------------------------

typedef uintptr_t CryptKey;                 // HCRYPTKEY; 0 = none
constexpr uint32_t AES_BLOCK_SIZE = 16;
constexpr uint32_t AES_MAX_KEY_SIZE = 32;

// CryptImportKey of a PLAINTEXTKEYBLOB: length (at most AES_MAX_KEY_SIZE) bytes of key for the
// AES algorithm, into the AES provider's verify context (CryptAcquireContextA with PROV_RSA_AES
// and CRYPT_VERIFYCONTEXT, acquired by the first call and kept for the run), then set to ECB
// (KP_MODE). 0 on failure, as where the system has no AES provider (Windows 95, 98, ME, 2000).
CryptKey OsCryptImportKey(unsigned algorithm, const void* key, uint32_t length);
void OsCryptDestroyKey(CryptKey key);
// AES of count whole blocks in place, each on its own (ECB): one CryptEncrypt, not the last of
// its message (Final FALSE), so no padding is added.
void OsAesEncryptBlocks(CryptKey key, uint8_t* blocks, uint32_t count);

// ---- shell library (looked up at run time) ----------------------------------------------

typedef struct OsItemList_* ItemList;       // LPITEMIDLIST
typedef struct OsShellAllocator_* ShellAllocator;  // IMalloc*

struct OsBrowseInfo {                       // BROWSEINFOA
    Window owner;
    ItemList root;
    char* displayName;
    const char* title;
    unsigned flags;
    // The folder the browser opens at, in UTF-8 (BFFM_SETSELECTIONW from the backend's own
    // callback once it is up, BFFM_INITIALIZED), or none for the shell's own choice. NT only.
    const char* startFolder;
};

// A system library by its file name ("Shell32.dll"), loaded from the system folder only.
Module OsLoadLibrary(const char* name);
void OsFreeLibrary(Module module);
void* OsGetProcAddress(Module module, const char* name);
// Calls through entry points found with OsGetProcAddress, adapting the calling convention.
long OsCallSHGetMalloc(void* entry, ShellAllocator* allocator);
ItemList OsCallSHBrowseForFolder(void* entry, OsBrowseInfo* info);
bool OsCallSHGetPathFromIDList(void* entry, ItemList list, char* path);
bool OsCallSHGetPathFromIDListWide(void* entry, ItemList list, uint16_t* path);  // MAX_PATH units
void OsShellFree(ShellAllocator allocator, void* block);              // IMalloc::Free
void OsShellRelease(ShellAllocator allocator);                        // IMalloc::Release

// ---- messages, message boxes, cursors, keyboard ------------------------------------------

int OsMessageBox(Window owner, const char* text, const char* caption, unsigned flags);
// MessageBoxW with the text and caption given in UTF-8 (at most 1,023 and 127 UTF-16 units;
// a longer text goes through MessageBoxA as it stands). Windows NT only.
int OsMessageBoxUtf8(Window owner, const char* text, const char* caption, unsigned flags);
bool OsPeekMessage(OsMessage* message);     // PeekMessageA(any window, PM_REMOVE)
// TranslateMessage and DispatchMessageA of the message OsPeekMessage took last (only that one:
// the system gets its MSG in full, time and cursor position included).
void OsTranslateMessage(const OsMessage* message);
void OsDispatchMessage(const OsMessage* message);
LResult OsSendMessage(Window window, unsigned message, WParam wParam, LParam lParam);
bool OsPostMessage(Window window, unsigned message, WParam wParam, LParam lParam);
Cursor OsLoadCursor(int systemCursorId);
void OsSetCursor(Cursor cursor);
short OsGetKeyState(int virtualKey);

// ---- dialogs and windows ----------------------------------------------------------------

// On Windows NT the dialog is a Unicode window (DialogBoxIndirectParamW), so that its edit
// fields hold any character; on Windows 95 and 98 an ANSI one.
intptr_t OsDialogBoxIndirectParam(Module instance, const void* dialogTemplate, Window owner,
                                  DialogProc proc, LParam param);
bool OsEndDialog(Window dialog, intptr_t result);
Window OsGetDlgItem(Window dialog, int id);
bool OsSetDlgItemText(Window dialog, int id, const char* text);
unsigned OsGetDlgItemText(Window dialog, int id, char* buffer, int size);
bool OsSetDlgItemTextWide(Window dialog, int id, const uint16_t* text);               // NT only
unsigned OsGetDlgItemTextWide(Window dialog, int id, uint16_t* buffer, int size);    // NT only
LResult OsSendDlgItemMessage(Window dialog, int id, unsigned message, WParam wParam, LParam lParam);
bool OsSetWindowText(Window window, const char* text);
unsigned OsGetWindowTextWide(Window window, uint16_t* buffer, int size);  // NT only
bool OsSetWindowTextWide(Window window, const uint16_t* text);  // NT only: exactly, past an ANSI window procedure
bool OsShowWindow(Window window, int command);
bool OsEnableWindow(Window window, bool enable);
bool OsDestroyWindow(Window window);
Window OsGetParent(Window window);
Window OsGetLastActivePopup(Window window);
bool OsGetWindowRect(Window window, OsRect* rect);
bool OsGetClientRect(Window window, OsRect* rect);
int OsGetSystemMetrics(int index);
bool OsSetWindowPos(Window window, Window insertAfter, int x, int y, int cx, int cy,
                    unsigned flags);      // insertAfter 0 = HWND_TOP
bool OsSetForegroundWindow(Window window);
Window OsSetActiveWindow(Window window);
bool OsInvalidateRect(Window window, const OsRect* rect, bool erase);
bool OsUpdateWindow(Window window);
uintptr_t OsSetTimer(Window window, uintptr_t id, unsigned milliseconds);  // no callback
bool OsKillTimer(Window window, uintptr_t id);

// ---- window class and painting ----------------------------------------------------------

bool OsRegisterClass(const OsWindowClass* windowClass);
LResult OsDefWindowProc(Window window, unsigned message, WParam wParam, LParam lParam);
uint16_t OsGetWindowWord(Window window, int index);
uint16_t OsSetWindowWord(Window window, int index, uint16_t value);
DeviceContext OsBeginPaint(Window window, OsPaint* paint);
void OsEndPaint(Window window, const OsPaint* paint);
DeviceContext OsCreateDisplayDC();          // CreateDCA("DISPLAY", ...)
void OsDeleteDC(DeviceContext dc);
int OsGetDeviceCaps(DeviceContext dc, int index);
Font OsCreateFontIndirect(const OsFontDescription* description);
void* OsSelectObject(DeviceContext dc, void* object);   // font in, previous font out
bool OsDeleteObject(void* object);
uint32_t OsGetSysColor(int index);
uint32_t OsSetBkColor(DeviceContext dc, uint32_t color);
uint32_t OsSetTextColor(DeviceContext dc, uint32_t color);
unsigned OsSetTextAlign(DeviceContext dc, unsigned align);
bool OsGetTextExtentPoint(DeviceContext dc, const char* text, int length, OsSize* size);
// ExtTextOutW: length UTF-16 units (Windows 95 and 98 have this wide call as well).
bool OsExtTextOut(DeviceContext dc, int x, int y, unsigned options, const OsRect* rect,
                  const uint16_t* text, int length);
