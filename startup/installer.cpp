// Installer mode: the decision after the extraction (start the program, wait for its job, clean
// the temporary folder, choose the exit code). The program starts only after every member was
// written and its CRC-32 matched (RunOutcome OUTCOME_UNPACKED), by its full path (no search
// path), in the folder the files went to, through the wide calls. The command line is built here
// from the stored command and the folder, each quoted, so that a folder with blanks cannot
// change what runs.
//
// Fixed buffers: the program's path and its command line (RUN_LINE_SIZE bytes of UTF-8, then
// the same in UTF-16 units), the clean-up walk's path (WALK_PATH_SIZE bytes).
#include "startup/installer.h"

#include <string.h>

#include "base/abort.h"
#include "base/catalog.h"
#include "base/run_state.h"
#include "base/text.h"
#include "extract/output_paths.h"

constexpr size_t RUN_LINE_SIZE = 4096;   // a command line of many {folder}s; the system takes 32,767 units
constexpr size_t WALK_PATH_SIZE = 3 * 1040;  // as long as a joined output path in UTF-8
constexpr int TEMP_NAME_TRIES = 16;      // new random names before the temporary folder gives up
static const char TempNameFormat[] = "%spvk%08lx";

char StoredRunCommand[RUN_COMMAND_SIZE];
static char TempFolder[WALK_PATH_SIZE];  // the temporary folder made by this run (UTF-8), or ""
static JobHandle Job;                   // the job the program runs in, or none
static bool Attended;                   // the run was not unattended before --temp made it so
static bool ProgramRan;                 // the program was started
static uint32_t ProgramExitCode;        // ... and ended with this code
static char WalkPath[WALK_PATH_SIZE];   // the clean-up walk's path, one component per level
static OsFindDataUtf8 WalkFound;        // the entry the walk is looking at
static char RunProgramPath[RUN_LINE_SIZE];    // the program's full path (UTF-8)
static char RunLine[RUN_LINE_SIZE];           // its command line (UTF-8)
static uint16_t WideProgram[RUN_LINE_SIZE];   // the same in UTF-16 for the system
static uint16_t WideLine[RUN_LINE_SIZE];      // the command line, or elevated the arguments alone
static uint16_t WideFolder[FOLDER_BUFFER_UNITS];  // the target folder, the program's current folder

uint32_t InstallerExitCode(int outcome, bool programRan, uint32_t programExitCode) {
    if (programRan) return programExitCode;
    return outcome == OUTCOME_UNPACKED ? 0 : OWN_EXIT_BASE + static_cast<uint32_t>(outcome);
}

// ---- the command line ----------------------------------------------------------------------

// Appends length bytes of text at *at in out (size bytes); false when they do not fit with a
// terminator.
static bool Put(char* out, size_t size, size_t* at, const char* text, size_t length) {
    if (*at + length >= size) return false;
    memcpy(out + *at, text, length);
    *at += length;
    out[*at] = 0;
    return true;
}

// A path in double quotes: a backslash before the closing quote is doubled, as the system's
// command-line rules read "\"" as a quote that does not close.
static bool PutQuoted(char* out, size_t size, size_t* at, const char* path) {
    size_t length = strlen(path);
    bool trailing = length > 0 && path[length - 1] == '\\';
    return Put(out, size, at, "\"", 1) && Put(out, size, at, path, length) &&
           Put(out, size, at, "\\", trailing ? 1 : 0) && Put(out, size, at, "\"", 1);
}

bool BuildRunLine(const char* command, const char* folder, char* program, size_t programSize, char* line,
                  size_t lineSize, size_t* argumentsAt) {
    for (const char* p = command; *p != 0; p++) {
        if (static_cast<unsigned char>(*p) < 0x20) return false;
    }
    if (strchr(folder, '"') != nullptr) return false;
    // The program: quoted up to the next quote, or up to the first blank.
    const char* name = command;
    const char* end;
    if (*name == '"') {
        name++;
        end = strchr(name, '"');
        if (end == nullptr) return false;
    } else {
        end = name + strcspn(name, " ");
    }
    size_t nameLength = static_cast<size_t>(end - name);
    const char* arguments = *end == '"' ? end + 1 : end;
    while (*arguments == ' ') arguments++;
    if (nameLength == 0 || name[0] == '/' || name[0] == '\\') return false;
    for (size_t i = 0; i < nameLength; i++) {
        if (name[i] == ':' || name[i] == '"' || (name[i] == '.' && name[i + 1] == '.')) return false;
    }
    size_t at = 0;
    if (!Put(program, programSize, &at, folder, strlen(folder)) || !Put(program, programSize, &at, "\\", 1) ||
        !Put(program, programSize, &at, name, nameLength)) {
        return false;
    }
    for (char* p = program + strlen(folder); *p != 0; p++) {
        if (*p == '/') *p = '\\';
    }
    at = 0;
    if (!PutQuoted(line, lineSize, &at, program)) return false;
    *argumentsAt = at;
    if (*arguments == 0) return true;
    if (!Put(line, lineSize, &at, " ", 1)) return false;
    *argumentsAt = at;
    // The arguments as stored, each {folder} outside quotes made the quoted folder.
    bool quoted = false;
    const size_t tokenLength = sizeof RUN_FOLDER_TOKEN - 1;
    for (const char* p = arguments; *p != 0;) {
        if (strncmp(p, RUN_FOLDER_TOKEN, tokenLength) == 0) {
            if (quoted || !PutQuoted(line, lineSize, &at, folder)) return false;
            p += tokenLength;
            continue;
        }
        if (*p == '"') quoted = !quoted;
        if (!Put(line, lineSize, &at, p, 1)) return false;
        p++;
    }
    return !quoted;
}

// ---- the clean-up walk ---------------------------------------------------------------------

static bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Removes what lies in the folder WalkPath names (length bytes); returns how many entries
// stayed. A folder that is a link (junction or symbolic link) is removed as the link; what
// it leads to is never entered.
static int RemoveFolderContents(size_t length) {
    FindHandle find = OsFindFirstInFolderUtf8(WalkPath, &WalkFound);
    if (find == nullptr) return 0;  // gone already, or unreadable: removing the folder then tells
    int left = 0;
    do {
        if (IsDotEntry(WalkFound.fileName)) continue;
        size_t nameLength = strlen(WalkFound.fileName);
        if (length + 1 + nameLength >= sizeof WalkPath) {
            left++;
            continue;
        }
        WalkPath[length] = '\\';
        memcpy(WalkPath + length + 1, WalkFound.fileName, nameLength + 1);
        uint32_t attributes = WalkFound.attributes;
        bool removed;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) left += RemoveFolderContents(length + 1 + nameLength);
            removed = OsRemoveDirectoryUtf8(WalkPath);
        } else {
            removed = OsDeleteFileUtf8(WalkPath);
        }
        if (!removed) left++;
        WalkPath[length] = 0;
    } while (OsFindNextFileUtf8(find, &WalkFound));
    OsFindClose(find);
    return left;
}

bool RemoveFolderTree(const char* folder) {
    if (!CopyText(WalkPath, folder, sizeof WalkPath)) return false;
    size_t length = strlen(WalkPath);
    // A file still held open (by a process that left the job, or a scanner) is retried a while.
    for (int round = 0;; round++) {
        RemoveFolderContents(length);
        if (OsRemoveDirectoryUtf8(WalkPath)) return true;
        if (round == CLEANUP_ROUNDS) return false;
        OsSleep(CLEANUP_PAUSE_MS);
    }
}

// ---- start-up's calls ----------------------------------------------------------------------

// Shows "Error %d running command %s" with the system's error code and the stored command, on
// the console too under /auto, and ends the run with OUTCOME_START_FAILED. Does not return.
static void StartFailed(uint32_t error) {
    RunOutcome = OUTCOME_START_FAILED;
    MainDialog = nullptr;  // ended: a box it owned would not show
    OsFormat(MessageBuffer, MESSAGE_BUFFER_SIZE, CatalogText(MSG_RUN_FAILED), error, StoredRunCommand);
    ShowError(MessageBuffer);
}

// A new folder under the user's temporary folder, with a random name, made exclusively: a name
// that exists already is never taken, another is drawn. Its path becomes TempFolder and the
// target folder. Reports a failure (entry 32 with the last name tried). Does not return then.
static void MakeTempFolder() {
    char base[WALK_PATH_SIZE - 16];
    if (OsGetTempPathUtf8(base, sizeof base) == 0) base[0] = 0;
    for (int tries = 0; tries < TEMP_NAME_TRIES; tries++) {
        OsFormat(TempFolder, sizeof TempFolder, TempNameFormat, base, static_cast<unsigned long>(OsRandom32()));
        if (base[0] != 0 && OsCreateDirectoryUtf8(TempFolder)) {
            uint16_t wide[FOLDER_BUFFER_UNITS];
            if (OsMultiByteToWideChar(CP_UTF8, 0, TempFolder, -1, wide, PATH_CAPACITY + 1) != 0) {
                TakeTargetFolder(wide);
                return;
            }
            OsRemoveDirectoryUtf8(TempFolder);  // longer than a target folder may be
            break;
        }
        if (OsGetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    CopyText(DefaultFolder, TempFolder, sizeof DefaultFolder);
    TempFolder[0] = 0;  // nothing of ours to remove
    ShowErrorNaming(MSG_CANT_CREATE_FOLDER, DefaultFolder);
}

void PrepareInstaller() {
    if ((SfxConfig.flags & SFX_RUN_PROGRAM) == 0) return;
    Attended = !AutoMode;
    if (AutoMode && (SfxConfig.flags & SFX_RUN_CONSOLE)) EchoToConsole = true;
    // Without job objects (before Windows 2000) nothing is unpacked: the mode cannot keep its word.
    Job = OsCreateJobWithPort();
    if (Job == nullptr) StartFailed(OsGetLastError());
    if (SfxConfig.flags & SFX_RUN_TEMP) {
        MakeTempFolder();
        AutoMode = true;  // no folder to choose: the dialog unzips by itself and closes
    }
}

// Starts the program and waits until its job is empty (or, where it could not join the job,
// for the program alone). Reports a failure to start. Does not return then.
static void RunProgram() {
    char folder[DEFAULT_FOLDER_SIZE];
    size_t argumentsAt = 0;
    if (FolderInUtf8) {
        CopyText(folder, DefaultFolder, sizeof folder);
    } else {
        RecodeText(CP_ACP, 0, DefaultFolder, CP_UTF8, folder, sizeof folder);
    }
    // Elevated, the system takes the arguments alone and quotes the program itself.
    const bool elevate = (SfxConfig.flags & SFX_RUN_ELEVATE) != 0;
    if (!BuildRunLine(StoredRunCommand, folder, RunProgramPath, RUN_LINE_SIZE, RunLine, RUN_LINE_SIZE, &argumentsAt) ||
        OsMultiByteToWideChar(CP_UTF8, 0, RunProgramPath, -1, WideProgram, RUN_LINE_SIZE) == 0 ||
        OsMultiByteToWideChar(CP_UTF8, 0, RunLine + (elevate ? argumentsAt : 0), -1, WideLine, RUN_LINE_SIZE) == 0 ||
        OsMultiByteToWideChar(CP_UTF8, 0, folder, -1, WideFolder, FOLDER_BUFFER_UNITS) == 0) {
        StartFailed(ERROR_BAD_COMMAND);
    }
    ProcessHandle process;
    bool inJob = false;
    if (elevate) {
        process = OsShellExecuteRunas(OsGetProcAddress(ShellLibrary, "ShellExecuteExW"), WideProgram, WideLine,
                                      WideFolder);
        // Across elevation the job takes the program only when the system lets this process
        // reach it; its children started before that point are not waited for.
        if (process != nullptr) inJob = OsAssignProcessToJob(Job, process);
    } else {
        process = OsCreateProcessInJob(WideProgram, WideLine, WideFolder, Job, &inJob);
    }
    if (process == nullptr) StartFailed(OsGetLastError());
    ProgramRan = true;
    if (!inJob || !OsWaitForJobEmpty(Job)) OsWaitForProcess(process);
    ProgramExitCode = OsGetExitCodeProcess(process);
    OsCloseProcess(process);
}

void FinishInstaller() {
    if ((SfxConfig.flags & SFX_RUN_PROGRAM) != 0 && RunOutcome == OUTCOME_UNPACKED) RunProgram();
}

uint32_t CleanUpInstaller() {
    if (TempFolder[0] != 0 && !RemoveFolderTree(TempFolder)) {
        // Reported, never fatal: the exit code stays the program's. Unattended, no box waits.
        OsFormat(MessageBuffer, MESSAGE_BUFFER_SIZE, CatalogText(MSG_CLEANUP_LEFT), TempFolder);
        if (EchoToConsole) OsWriteConsoleLine(MessageBuffer);
        if (Attended) OsMessageBox(nullptr, MessageBuffer, SfxCaption, MB_OK | MB_ICONEXCLAMATION);
    }
    TempFolder[0] = 0;
    if (Job != nullptr) OsCloseJob(Job);
    Job = nullptr;
    return InstallerExitCode(RunOutcome, ProgramRan, ProgramExitCode);
}

void ResetInstallerState() {
    StoredRunCommand[0] = 0;
    TempFolder[0] = 0;
    Job = nullptr;
    Attended = false;
    ProgramRan = false;
    ProgramExitCode = 0;
}
