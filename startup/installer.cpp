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
constexpr uint32_t TEMP_NAME_ROOM = 12;  // "pvk", eight hex digits and the terminator
static const char TempNameFormat[] = "pvk%08lx";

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

// The text being built: its next byte, its last usable byte (the terminator's place), and
// whether something did not fit, which refuses the whole text.
static char* OutAt;
static char* OutEnd;
static bool OutFull;

static void StartOutput(char* out, size_t size) {
    OutAt = out;
    OutEnd = out + size - 1;
    OutFull = false;
}

static void PutChar(char c) {
    if (OutAt == OutEnd) {
        OutFull = true;
        return;
    }
    *OutAt++ = c;
}

static void PutText(const char* text) {
    while (*text != 0) PutChar(*text++);
}

// A path in double quotes: a backslash before the closing quote is doubled, as the system's
// command-line rules read \" as a quote that does not close.
static void PutQuoted(const char* path) {
    PutChar('"');
    PutText(path);
    if (OutAt[-1] == '\\') PutChar('\\');
    PutChar('"');
}

bool BuildRunLine(const char* command, const char* folder, char* program, size_t programSize, char* line,
                  size_t lineSize, size_t* argumentsAt) {
    if (strchr(folder, '"') != nullptr) return false;
    // The program: quoted up to the next quote, or up to the first blank; a plain relative path.
    const char* p = command;
    char end = ' ';
    if (*p == '"') end = *p++;
    if (*p == end || *p == 0 || *p == '/' || *p == '\\') return false;
    StartOutput(program, programSize);
    PutText(folder);
    PutChar('\\');
    for (; *p != end; p++) {
        char c = *p;
        if (c == 0) {
            if (end == '"') return false;
            break;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == ':' || c == '"' || (c == '.' && p[1] == '.')) return false;
        PutChar(c == '/' ? '\\' : c);
    }
    *OutAt = 0;
    if (*p == '"') p++;
    while (*p == ' ') p++;
    // The line: the quoted program, then the arguments as stored, each {folder} (never inside
    // quotes) made the quoted folder.
    StartOutput(line, lineSize);
    PutQuoted(program);
    if (*p != 0) PutChar(' ');
    *argumentsAt = static_cast<size_t>(OutAt - line);
    bool quoted = false;
    const size_t tokenLength = sizeof RUN_FOLDER_TOKEN - 1;
    while (*p != 0) {
        if (strncmp(p, RUN_FOLDER_TOKEN, tokenLength) == 0) {
            if (quoted) return false;
            PutQuoted(folder);
            p += tokenLength;
            continue;
        }
        if (static_cast<unsigned char>(*p) < 0x20) return false;
        if (*p == '"') quoted = !quoted;
        PutChar(*p++);
    }
    *OutAt = 0;
    return !quoted && !OutFull;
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
// target folder, which must fit the folder field. Reports a failure (entry 32 with the last
// name tried). Does not return then.
static void MakeTempFolder() {
    uint32_t baseLength = OsGetTempPathUtf8(TempFolder, sizeof TempFolder - TEMP_NAME_ROOM);
    for (int tries = TEMP_NAME_TRIES; tries > 0 && baseLength != 0; tries--) {
        OsFormat(TempFolder + baseLength, TEMP_NAME_ROOM, TempNameFormat, static_cast<unsigned long>(OsRandom32()));
        if (OsCreateDirectoryUtf8(TempFolder)) {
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
    // The name tried is not ours: nothing is removed at the end.
    OsFormat(MessageBuffer, MESSAGE_BUFFER_SIZE, CatalogText(MSG_CANT_CREATE_FOLDER), TempFolder);
    TempFolder[0] = 0;
    ShowError(MessageBuffer);
}

void PrepareInstaller() {
    if ((SfxConfig.flags & SFX_RUN_PROGRAM) == 0) return;
    Attended = !AutoMode;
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
