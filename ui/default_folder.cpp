// The default target folder and the one test applied to folder names.
//
// When the self-extractor names no target folder, the main dialog proposes a temporary
// folder: TMP, else TEMP, else the TEMP folder under the Windows folder (created when missing).
// A folder name must not hold a double-byte character one of whose bytes is a path separator,
// because the path code below splits names at those bytes.
//
// No state of its own. Candidate buffers hold PATH_CAPACITY characters and the terminator.
// Texts are in the system's ANSI code page; double-byte characters are stepped with the
// system's CharNext for that code page.
#include <string.h>

#include "base/catalog.h"
#include "base/run_state.h"
#include "base/text.h"
#include "extract/output_paths.h"
#include "platform/platform.h"
#include "ui/ui.h"

// The environment variables tried, in this order.
static const char TmpVariable[] = "TMP";
static const char TempVariable[] = "TEMP";

// The size given to GetWindowsDirectory: the Windows folder, a separator and "TEMP" must
// then still fit a path.
constexpr uint32_t WINDOWS_FOLDER_SIZE = 250;
static_assert(WINDOWS_FOLDER_SIZE - 1 + 1 + 4 <= PATH_CAPACITY, "Windows folder + \\TEMP fits");

// Reads the environment variable name into buffer. Usable when it is set, not empty, fits
// PATH_CAPACITY characters and has no unsupported characters. A longer value is unusable:
// the system then reports the size it would need and leaves buffer unfilled.
bool EnvFolder(const char* name, char* buffer) {
    uint32_t length = OsGetEnvironmentVariable(name, buffer, PATH_CAPACITY + 1);
    if (length == 0 || length > PATH_CAPACITY) {
        return false;
    }
    return buffer[0] != 0 && !HasUnsupportedChars(buffer);
}

// The TEMP folder under the Windows folder, created when nothing of that name exists.
// Unusable when the Windows folder cannot be read or does not fit WINDOWS_FOLDER_SIZE, when
// the folder cannot be created, or when a file stands in its place.
bool WindowsTempFolder(char* buffer) {
    uint32_t length = OsGetWindowsDirectory(buffer, WINDOWS_FOLDER_SIZE);
    if (length == 0 || length >= WINDOWS_FOLDER_SIZE) {
        return false;  // failed, or too long and buffer unfilled
    }
    AddTrailingSlash(buffer);
    AppendText(buffer, CatalogText(MSG_TEMP_SUBFOLDER), PATH_CAPACITY + 1);
    uint32_t isFolder = 0;
    if (PathExists(buffer, &isFolder) != PATH_FOUND) {
        if (CreateFolder(buffer) != 0) {
            return false;
        }
    } else if (!(isFolder & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    return !HasUnsupportedChars(buffer);
}

// Drops one final '\' from a folder such as D:\TEMP\, but keeps the one of a drive root
// (D:\) and of a text ending in two backslashes (\\).
void RemoveTrailingBackslash(char* text) {
    size_t length = strlen(text);
    if (length > 2 && text[length - 1] == '\\' && text[length - 2] != '\\' && text[length - 2] != ':') {
        text[length - 1] = 0;
    }
}

// Writes the first usable candidate (TMP, TEMP, the Windows folder's TEMP) without its
// trailing backslash into target and returns true; returns false and leaves target
// untouched when none is usable. May create the Windows folder's TEMP.
bool DefaultTempFolder(char* target) {
    char candidate[PATH_CAPACITY + 1];
    if (!EnvFolder(TmpVariable, candidate) && !EnvFolder(TempVariable, candidate) &&
        !WindowsTempFolder(candidate)) {
        return false;
    }
    RemoveTrailingBackslash(candidate);
    CopyText(target, candidate, PATH_CAPACITY + 1);
    return true;
}
