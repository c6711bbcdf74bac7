// Files, folders, drives and file times over the Win32 kernel: the _lopen family keeps its
// HFILE numbers (HFILE_ERROR on failure), everything else is the A-form of the same call.
// No state of its own.
#include "platform/win32/win32_backend.h"

static_assert(sizeof(FileHandle) == sizeof(HFILE), "FileHandle carries an HFILE");

// A file number from _lopen/_lcreat is the value of the kernel handle behind it.
static HANDLE FileHandleToHandle(FileHandle file) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file));
}

FileHandle OsOpenFile(const char* path, int mode) {
    return _lopen(path, mode);
}

FileHandle OsCreateFile(const char* path, int attribute) {
    return _lcreat(path, attribute);
}

int32_t OsReadFile(FileHandle file, void* buffer, uint32_t count) {
    return static_cast<int32_t>(_lread(file, buffer, count));
}

int32_t OsWriteFile(FileHandle file, const void* data, uint32_t count) {
    return static_cast<int32_t>(_lwrite(file, static_cast<LPCCH>(data), count));
}

// _llseek takes a signed distance and gives a signed position, so that a file of 2 GiB or more
// could be neither crossed nor measured (a self-extractor of that size could not start). With a
// high part of 0, SetFilePointer moves by the unsigned 32-bit offset; a position of 4 GiB or
// more (high part set) is not one the program can hold.
uint32_t OsSeekFile(FileHandle file, uint32_t offset, int origin) {
    LONG high = 0;
    DWORD low = SetFilePointer(FileHandleToHandle(file), static_cast<LONG>(offset), &high, static_cast<DWORD>(origin));
    return high == 0 ? low : SEEK_FAILED;
}

void OsCloseFile(FileHandle file) {
    _lclose(file);
}

uint32_t OsGetFileAttributes(const char* path) {
    return GetFileAttributesA(path);
}

// Looks path up and closes the search at once; found receives the first entry's attributes
// and long name (both buffers hold MAX_PATH characters, so the copy cannot overrun).
bool OsFindFirstFile(const char* path, OsFindData* found) {
    static_assert(sizeof(found->fileName) == sizeof(WIN32_FIND_DATAA{}.cFileName),
                  "OsFindData::fileName holds cFileName");
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(path, &data);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);
    found->attributes = data.dwFileAttributes;
    CopyMemory(found->fileName, data.cFileName, sizeof(found->fileName));
    found->fileName[sizeof(found->fileName) - 1] = '\0';
    return true;
}

bool OsDeleteFile(const char* path) {
    return DeleteFileA(path) != FALSE;
}

bool OsCreateDirectory(const char* path) {
    return CreateDirectoryA(path, NULL) != FALSE;
}

uint32_t OsGetCurrentDirectory(uint32_t size, char* buffer) {
    return GetCurrentDirectoryA(size, buffer);
}

bool OsSetCurrentDirectory(const char* path) {
    return SetCurrentDirectoryA(path) != FALSE;
}

uint32_t OsGetWindowsDirectory(char* buffer, uint32_t size) {
    return GetWindowsDirectoryA(buffer, size);
}

unsigned OsGetDriveType(const char* root) {
    return GetDriveTypeA(root);
}

// The label alone: serial number, component length, flags and file system name are not asked.
bool OsGetVolumeLabel(const char* root, char* label, uint32_t size) {
    return GetVolumeInformationA(root, label, size, NULL, NULL, NULL, NULL, 0) != FALSE;
}

static FILETIME ToFiletime(const OsFileTime& time) {
    FILETIME result;
    result.dwLowDateTime = time.low;
    result.dwHighDateTime = time.high;
    return result;
}

static OsFileTime FromFiletime(const FILETIME& time) {
    OsFileTime result;
    result.low = time.dwLowDateTime;
    result.high = time.dwHighDateTime;
    return result;
}

bool OsDosDateTimeToFileTime(uint16_t date, uint16_t time, OsFileTime* out) {
    FILETIME converted;
    if (!DosDateTimeToFileTime(date, time, &converted)) {
        return false;
    }
    *out = FromFiletime(converted);
    return true;
}

bool OsLocalFileTimeToFileTime(const OsFileTime* local, OsFileTime* utc) {
    FILETIME from = ToFiletime(*local);
    FILETIME to;
    if (!LocalFileTimeToFileTime(&from, &to)) {
        return false;
    }
    *utc = FromFiletime(to);
    return true;
}

// A missing time (none given) stays as it is, as with SetFileTime's NULL arguments.
bool OsSetFileTime(FileHandle file, const OsFileTime* creation, const OsFileTime* access,
                   const OsFileTime* write) {
    FILETIME times[3];
    const FILETIME* given[3] = {NULL, NULL, NULL};
    const OsFileTime* asked[3] = {creation, access, write};
    for (int i = 0; i < 3; i++) {
        if (asked[i]) {
            times[i] = ToFiletime(*asked[i]);
            given[i] = &times[i];
        }
    }
    return SetFileTime(FileHandleToHandle(file), given[0], given[1], given[2]) != FALSE;
}

// ---- files named in UTF-8 -------------------------------------------------------------------

// given (UTF-16) in the "\\?\" form, in out (WIDE_PATH_UNITS): GetFullPathNameW makes it whole
// exactly as the ANSI calls would, so that only the length limit changes; a UNC path
// \\server\share becomes \\?\UNC\server\share. A whole path that does not fit gives "", which
// names nothing.
static const WCHAR* LongPath(const WCHAR* given, WCHAR* out) {
    WCHAR* full = out + 6;  // behind the longer prefix, "\\?\UN"
    DWORD length = GetFullPathNameW(given, WIDE_PATH_UNITS - 6, full, NULL);
    if (length == 0 || length >= WIDE_PATH_UNITS - 6) {
        full[0] = 0;
        return full;
    }
    if (full[0] != '\\') {
        CopyMemory(out + 2, L"\\\\?\\", 4 * sizeof(WCHAR));
        return out + 2;
    }
    // A device path (\\.\ or \\?\) is left as it is.
    if (full[2] == '.' || full[2] == '?') return full;
    CopyMemory(out, L"\\\\?\\UN", 6 * sizeof(WCHAR));
    full[0] = 'C';
    return out;
}

// path (UTF-8) as LongPath gives it; a text that is not UTF-8 gives "".
static const WCHAR* WidePath(const char* path, WCHAR* out) {
    WCHAR given[WIDE_PATH_UNITS];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, given, WIDE_PATH_UNITS) == 0) given[0] = 0;
    return LongPath(given, out);
}

// _lcreat's own open: read and write, shared with everyone, created or emptied. The handle
// value is the file number, as _lcreat's is; INVALID_HANDLE_VALUE becomes HFILE_ERROR.
FileHandle OsCreateFileUtf8(const char* path) {
    WCHAR wide[WIDE_PATH_UNITS];
    HANDLE file = CreateFileW(WidePath(path, wide), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    return static_cast<FileHandle>(reinterpret_cast<intptr_t>(file));
}

uint32_t OsGetFileAttributesUtf8(const char* path) {
    WCHAR wide[WIDE_PATH_UNITS];
    return GetFileAttributesW(WidePath(path, wide));
}

bool OsCreateDirectoryUtf8(const char* path) {
    WCHAR wide[WIDE_PATH_UNITS];
    return CreateDirectoryW(WidePath(path, wide), NULL) != FALSE;
}

bool OsDeleteFileUtf8(const char* path) {
    WCHAR wide[WIDE_PATH_UNITS];
    return DeleteFileW(WidePath(path, wide)) != FALSE;
}

// ---- files named in UTF-16: installer mode's temporary folder --------------------------------

static LPCWSTR Wide(const uint16_t* path) {
    return reinterpret_cast<LPCWSTR>(path);
}

const uint16_t* OsLongPath(const uint16_t* path, uint16_t* out) {
    return reinterpret_cast<const uint16_t*>(LongPath(Wide(path), reinterpret_cast<WCHAR*>(out)));
}

static_assert(sizeof(OsFindDataWide) == sizeof(WIN32_FIND_DATAW) &&
                  offsetof(OsFindDataWide, fileName) == offsetof(WIN32_FIND_DATAW, cFileName),
              "the search fills our structure as its own");

FindHandle OsFindFirstFileWide(const uint16_t* pattern, OsFindDataWide* found) {
    HANDLE find = FindFirstFileW(Wide(pattern), reinterpret_cast<WIN32_FIND_DATAW*>(found));
    return find == INVALID_HANDLE_VALUE ? nullptr : reinterpret_cast<FindHandle>(find);
}

bool OsFindNextFileWide(FindHandle find, OsFindDataWide* found) {
    return FindNextFileW(reinterpret_cast<HANDLE>(find), reinterpret_cast<WIN32_FIND_DATAW*>(found)) != FALSE;
}

void OsFindClose(FindHandle find) {
    FindClose(reinterpret_cast<HANDLE>(find));
}

bool OsCreateDirectoryWide(const uint16_t* path) {
    return CreateDirectoryW(Wide(path), NULL) != FALSE;
}

bool OsRemoveDirectoryWide(const uint16_t* path) {
    return RemoveDirectoryW(Wide(path)) != FALSE;
}

bool OsDeleteFileWide(const uint16_t* path) {
    return DeleteFileW(Wide(path)) != FALSE;
}

uint32_t OsGetTempPathWide(uint32_t size, uint16_t* buffer) {
    return GetTempPathW(size, reinterpret_cast<WCHAR*>(buffer));
}
