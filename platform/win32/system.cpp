// Process, environment, code page, formatting, memory, registry and the shell library over
// Win32. The shell's entry points are found at run time (the program imports nothing from
// Shell32.dll), so the calls through them adapt the calling convention here.
// No state of its own.
#include "platform/win32/win32_backend.h"

#include <shlobj.h>
#include <stdarg.h>
#include <string.h>

// ---- process, environment, code page ----------------------------------------------------

// A module of none is the program itself.
uint32_t OsGetModuleFileName(Module module, char* buffer, uint32_t size) {
    return GetModuleFileNameA(ToHmodule(module), buffer, size);
}

const char* OsGetCommandLine() {
    return GetCommandLineA();
}

const uint16_t* OsGetCommandLineWide() {
    return reinterpret_cast<const uint16_t*>(GetCommandLineW());
}

unsigned OsSetErrorMode(unsigned mode) {
    return SetErrorMode(mode);
}

uint32_t OsGetVersion() {
    return GetVersion();
}

unsigned OsGetACP() {
    return GetACP();
}

uint32_t OsGetTickCount() {
    return GetTickCount();
}

uint32_t OsGetEnvironmentVariable(const char* name, char* buffer, uint32_t size) {
    return GetEnvironmentVariableA(name, buffer, size);
}

void OsOemToCharBuff(char* text, uint32_t length) {
    OemToCharBuffA(text, text, length);
}

static_assert(sizeof(WCHAR) == sizeof(uint16_t), "UTF-16 units are 16 bits");

int OsMultiByteToWideChar(unsigned codePage, unsigned flags, const char* text, int length,
                          uint16_t* wide, int wideSize) {
    return MultiByteToWideChar(codePage, flags, text, length, reinterpret_cast<WCHAR*>(wide), wideSize);
}

int OsWideCharToMultiByte(unsigned codePage, unsigned flags, const uint16_t* wide, int length,
                          char* text, int size, bool* usedDefault) {
    BOOL defaulted = FALSE;
    int written = WideCharToMultiByte(codePage, flags, reinterpret_cast<const WCHAR*>(wide), length, text, size,
                                      nullptr, usedDefault ? &defaulted : nullptr);
    if (usedDefault) *usedDefault = defaulted != FALSE;
    return written;
}

const char* OsCharNext(const char* text) {
    return CharNextA(text);
}

// The size of wvsprintfA's own output limit: it never writes more than this, terminator
// included, so a scratch of this size cannot overrun whatever the arguments.
constexpr int FORMAT_SCRATCH_SIZE = 1024;

// wsprintfA into a scratch of the system's own limit, then at most size - 1 characters and a
// terminator into buffer. Returns the number of characters in buffer, terminator not counted;
// with size 0 nothing is written and the result is 0.
int OsFormat(char* buffer, size_t size, const char* format, ...) {
    char scratch[FORMAT_SCRATCH_SIZE];
    va_list arguments;
    va_start(arguments, format);
    wvsprintfA(scratch, format, arguments);
    va_end(arguments);
    scratch[FORMAT_SCRATCH_SIZE - 1] = '\0';
    if (size == 0) {
        return 0;
    }
    size_t length = 0;
    while (length + 1 < size && scratch[length] != '\0') {
        buffer[length] = scratch[length];
        length++;
    }
    buffer[length] = '\0';
    return static_cast<int>(length);
}

unsigned OsWinExec(const char* commandLine, unsigned show) {
    return WinExec(commandLine, show);
}

long OsRegQueryClassesRootValue(const char* subKey, char* value, long* size) {
    static_assert(sizeof(long) == sizeof(LONG), "size is a LONG");
    return RegQueryValueA(HKEY_CLASSES_ROOT, subKey, value, reinterpret_cast<PLONG>(size));
}

// ---- memory -----------------------------------------------------------------------------

void* OsLocalAlloc(uint32_t size) {
    return LocalAlloc(LPTR, size);
}

void OsLocalFree(void* block) {
    LocalFree(block);
}

// The global blocks come from the local heap too, which on 32-bit Windows is the same heap:
// a fixed block's handle is its address, locking it is that address and unlocking it nothing.
// Nothing outside the program takes these handles, so four imports fewer.
void* OsGlobalAllocFixed(uint32_t size) {
    return LocalAlloc(LPTR, size);
}

void OsGlobalFreeFixed(void* block) {
    LocalFree(block);
}

MemoryHandle OsGlobalAllocMovable(uint32_t size) {
    return static_cast<MemoryHandle>(LocalAlloc(LPTR, size));
}

void* OsGlobalLock(MemoryHandle memory) {
    return memory;
}

void OsGlobalUnlock(MemoryHandle memory) {}

void OsGlobalFree(MemoryHandle memory) {
    LocalFree(memory);
}

// ---- shell library ----------------------------------------------------------------------

typedef HRESULT(WINAPI* ShGetMallocCall)(IMalloc** allocator);
typedef LPITEMIDLIST(WINAPI* ShBrowseForFolderCall)(LPBROWSEINFOA info);
typedef BOOL(WINAPI* ShGetPathFromIdListCall)(LPCITEMIDLIST list, LPSTR path);

// Entry points travel as void*; GetProcAddress's FARPROC and the typed pointers below are
// function pointers of the same size, converted through an integer of that size.
template <typename Call>
static Call EntryAs(void* entry) {
    return reinterpret_cast<Call>(reinterpret_cast<uintptr_t>(entry));
}

// From the system folder by its full path, which no search order can redirect. The names are
// the program's own, far shorter than LIBRARY_NAME_ROOM.
constexpr int LIBRARY_NAME_ROOM = 32;

Module OsLoadLibrary(const char* name) {
    char path[MAX_PATH + LIBRARY_NAME_ROOM];
    UINT folderLength = GetSystemDirectoryA(path, MAX_PATH);
    if (folderLength == 0 || folderLength >= MAX_PATH) return nullptr;
    strcat(strcat(path, "\\"), name);
    return FromHmodule(LoadLibraryA(path));
}

// The one library freed is Shell32, at the run's end, just before the process ends, which
// releases it anyway: nothing to call.
void OsFreeLibrary(Module module) {}

void* OsGetProcAddress(Module module, const char* name) {
    return reinterpret_cast<void*>(
        reinterpret_cast<uintptr_t>(GetProcAddress(ToHmodule(module), name)));
}

long OsCallSHGetMalloc(void* entry, ShellAllocator* allocator) {
    IMalloc* found = NULL;
    HRESULT result = EntryAs<ShGetMallocCall>(entry)(&found);
    *allocator = reinterpret_cast<ShellAllocator>(found);
    return result;
}

// The browser's callback: once the browser is up, it selects the start folder. It sends that
// one message and nothing else, so nothing of the program runs inside it and no abort can
// cross it. A folder the shell cannot find leaves the browser at its own choice. The message
// is the browser's own (above WM_USER), which the system passes on unchanged whichever
// character set the sending call has: SendMessageA carries the UTF-16 path as well.
static int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM path) {
    if (message == BFFM_INITIALIZED) SendMessageA(window, BFFM_SETSELECTIONW, TRUE, path);
    return 0;
}

// BROWSEINFOA with no image index wanted; the chosen folder's display name goes to
// info->displayName (MAX_PATH characters), as the shell requires. The start folder goes to
// the callback in UTF-16.
ItemList OsCallSHBrowseForFolder(void* entry, OsBrowseInfo* info) {
    BROWSEINFOA browse;
    ZeroMemory(&browse, sizeof(browse));
    browse.hwndOwner = ToHwnd(info->owner);
    browse.pidlRoot = reinterpret_cast<LPCITEMIDLIST>(info->root);
    browse.pszDisplayName = info->displayName;
    browse.lpszTitle = info->title;
    browse.ulFlags = info->flags;
    wchar_t start[MAX_PATH + 1];
    if (info->startFolder && MultiByteToWideChar(CP_UTF8, 0, info->startFolder, -1, start, MAX_PATH + 1)) {
        browse.lpfn = BrowseCallback;
        browse.lParam = reinterpret_cast<LPARAM>(start);
    }
    return reinterpret_cast<ItemList>(EntryAs<ShBrowseForFolderCall>(entry)(&browse));
}

bool OsCallSHGetPathFromIDList(void* entry, ItemList list, char* path) {
    return EntryAs<ShGetPathFromIdListCall>(entry)(reinterpret_cast<LPCITEMIDLIST>(list),
                                                    path) != FALSE;
}

// SHGetPathFromIDListW takes the same arguments; only its buffer holds UTF-16.
bool OsCallSHGetPathFromIDListWide(void* entry, ItemList list, uint16_t* path) {
    return OsCallSHGetPathFromIDList(entry, list, reinterpret_cast<char*>(path));
}

void OsShellFree(ShellAllocator allocator, void* block) {
    reinterpret_cast<IMalloc*>(allocator)->Free(block);
}

void OsShellRelease(ShellAllocator allocator) {
    reinterpret_cast<IMalloc*>(allocator)->Release();
}
