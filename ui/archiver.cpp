// The hand-off to the full archiver: its open command is read from the registry, its
// arguments are replaced by the program's own path in quotes, and the command is started.
// The self-extractor does not wait for it.
//
// Fixed buffers: the registry value (REGISTRY_VALUE_SIZE bytes) and the command line
// (COMMAND_LINE_SIZE bytes, enough for the whole value, a blank and the quoted path).
// Assumes of the value only that its program part ends at its first blank.
#include <string.h>

#include "base/abort.h"
#include "base/catalog.h"
#include "base/run_state.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "extract/output_paths.h"
#include "extract/spanned_disks.h"
#include "platform/platform.h"
#include "ui/ui.h"

const char ArchiverKey[] = "parvok\\shell\\open\\command";

static const char SpannedExtension[] = ".zip";  // the set's other volumes carry this extension
constexpr unsigned WINEXEC_LAST_ERROR = 31;  // WinExec results above this mean success
constexpr int KEY_DOWN_BIT = 0x8000;         // high bit of GetKeyState

// Starts command, followed by a blank and parameters when parameters is not empty, with
// WinExec (SW_SHOWNORMAL) and returns its result. Shows no message. A command line that
// would not fit COMMAND_LINE_SIZE is not started: the result is then 0, WinExec's own
// "out of resources" value.
unsigned RunCommand(const char* command, const char* parameters) {
    char line[COMMAND_LINE_SIZE];
    bool fits = CopyText(line, command, sizeof line);
    if (parameters && parameters[0]) {
        fits = fits && AppendText(line, " ", sizeof line) && AppendText(line, parameters, sizeof line);
    }
    if (!fits) {
        return 0;
    }
    return OsWinExec(line, SW_SHOWNORMAL);
}

// The not-found message, owned by the main dialog. Returns false.
static bool ArchiverNotFound() {
    OsMessageBox(MainDialog, CatalogText(MSG_ARCHIVER_NOT_FOUND), SfxCaption, MB_OK);
    return false;
}

// Builds the archiver's command line into command (COMMAND_LINE_SIZE bytes) from the
// registry value: the value up to and including its first blank, then SelfPath in double
// quotes. The search for the blank ignores quotes, so a blank inside a quoted program path
// ends the program part. A value without any blank is taken whole and followed by a blank,
// so the file is still passed on and nothing of the program part is rewritten below.
// For a spanned set whose volumes are not named .EXE, the archiver gets the set's .zip volume
// instead: the program's path with the extension of its file name replaced by ".zip" (added
// when it has none; a program path that would then be too long is passed as it is).
static void BuildArchiverCommand(char* command, const char* value) {
    CopyText(command, value, COMMAND_LINE_SIZE);
    char* blank = strchr(command, ' ');
    if (blank) {
        blank[1] = 0;
    } else {
        AppendText(command, " ", COMMAND_LINE_SIZE);
    }
    char path[PATH_CAPACITY + 1];
    if (!ArchiveIsSpanned() || VolumesAreExe() || ReplaceExtension(path, SelfPath, SpannedExtension) != 0) {
        CopyText(path, SelfPath, sizeof path);
    }
    AppendText(command, "\"", COMMAND_LINE_SIZE);
    AppendText(command, path, COMMAND_LINE_SIZE);
    AppendText(command, "\"", COMMAND_LINE_SIZE);
}

// Opens the program's own file in the full archiver. True when the archiver was started;
// false after the not-found message (SHIFT held, no registry value, or one that does not fit
// REGISTRY_VALUE_SIZE) or after a failed launch, which shows nothing.
bool OpenInArchiver() {
    if (OsGetKeyState(VK_SHIFT) & KEY_DOWN_BIT) {
        return ArchiverNotFound();
    }
    char value[REGISTRY_VALUE_SIZE];
    long size = sizeof value;
    if (OsRegQueryClassesRootValue(ArchiverKey, value, &size) != ERROR_SUCCESS) {
        return ArchiverNotFound();
    }
    // The registry need not terminate what it wrote: end the text after the bytes it reports.
    value[size >= 0 && size < REGISTRY_VALUE_SIZE ? size : REGISTRY_VALUE_SIZE - 1] = 0;
    char command[COMMAND_LINE_SIZE];
    BuildArchiverCommand(command, value);
    return RunCommand(command, "") > WINEXEC_LAST_ERROR;
}
