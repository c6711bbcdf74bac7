// Installer mode: the decision after the extraction (start the program, wait for its job, clean
// the temporary folder, choose the exit code). The program starts only after every member was
// written and its CRC-32 matched (RunOutcome OUTCOME_UNPACKED), by its full path (no search
// path), in the folder the files went to, through the wide calls. The command line is built here
// from the stored command and the folder, each quoted, so that a folder with blanks cannot
// change what runs. Everything the system gets is built in UTF-16 from the start.
//
// Fixed buffers: the command, the folder, the program's path and its command line
// (RUN_LINE_UNITS units each), the temporary folder (a target folder's length) and the
// clean-up walk's path (WIDE_PATH_UNITS units, in the "\\?\" form).
#include "startup/installer.h"

#include <string.h>

#include "base/abort.h"
#include "base/catalog.h"
#include "base/run_state.h"
#include "base/text.h"
#include "extract/output_paths.h"

constexpr size_t RUN_LINE_UNITS = 4096;  // a command line of many {folder}s; the system takes 32,767
constexpr int TEMP_NAME_TRIES = 16;      // new random names before the temporary folder gives up
constexpr uint32_t TEMP_NAME_UNITS = 11;  // "pvk" and eight hex digits
// GetTempPathW's folder and the new name within a target folder's length.
constexpr uint32_t TEMP_PATH_ROOM = PATH_CAPACITY + 1 - TEMP_NAME_UNITS;

char StoredRunCommand[RUN_COMMAND_SIZE];
static uint16_t TempFolder[PATH_CAPACITY + 1];  // the temporary folder made by this run, or ""
static JobHandle Job;                   // the job the program runs in, or none
static bool Attended;                   // the run was not unattended before --temp made it so
static bool ProgramRan;                 // the program was started
static uint32_t ProgramExitCode;        // ... and ended with this code
static uint16_t WalkPath[WIDE_PATH_UNITS];  // the clean-up walk's path, one component per level
static const uint16_t* WalkStart;       // where in WalkPath the path begins, behind its prefix
static OsFindDataWide WalkFound;        // the entry the walk is looking at
static uint16_t WideCommand[RUN_COMMAND_SIZE];    // the stored command
static uint16_t WideFolder[FOLDER_BUFFER_UNITS];  // the target folder, the program's current folder
static uint16_t WideLine[RUN_LINE_UNITS];         // the command line
static uint16_t WideProgram[RUN_LINE_UNITS];      // the program's full path

uint32_t InstallerExitCode(int outcome, bool programRan, uint32_t programExitCode) {
    if (programRan) return programExitCode;
    return outcome == OUTCOME_UNPACKED ? 0 : OWN_EXIT_BASE + static_cast<uint32_t>(outcome);
}

// ---- the command line ----------------------------------------------------------------------

// The line being built: its next unit, its last usable unit (the terminator's place), and
// whether something did not fit or could run something else than the command says, which
// refuses the whole line.
static uint16_t* OutAt;
static uint16_t* OutEnd;
static bool OutRefused;

static void PutChar(uint16_t c) {
    if (OutAt == OutEnd) {
        OutRefused = true;
        return;
    }
    *OutAt++ = c;
}

// An opening quote and the folder, which must not hold a quote: one would end the quoting.
static void PutQuoteAndFolder(const uint16_t* folder) {
    PutChar('"');
    for (; *folder != 0; folder++) {
        if (*folder == '"') OutRefused = true;
        PutChar(*folder);
    }
}

static bool AtFolderToken(const uint16_t* p) {
    for (const char* token = RUN_FOLDER_TOKEN; *token != 0; token++, p++) {
        if (*p != static_cast<uint8_t>(*token)) return false;
    }
    return true;
}

bool BuildRunLine(const uint16_t* command, const uint16_t* folder, uint16_t* line, uint16_t* program, size_t size,
                  size_t* argumentsAt) {
    OutAt = line;
    OutEnd = line + size - 1;
    OutRefused = false;
    // The program: quoted up to the next quote, or up to the first blank; a plain relative
    // path, joined to the folder, in quotes.
    const uint16_t* p = command;
    uint16_t end = ' ';
    if (*p == '"') end = *p++;
    if (*p == '/' || *p == '\\') return false;
    PutQuoteAndFolder(folder);
    PutChar('\\');
    uint16_t* relative = OutAt;
    for (; *p != end && *p != 0; p++) {
        uint16_t c = *p;
        if (c < 0x20 || c == ':' || c == '"' || (c == '.' && p[1] == '.')) return false;
        PutChar(c == '/' ? '\\' : c);
    }
    if (OutAt == relative || (end == '"' && *p++ != '"')) return false;  // empty, or unterminated
    size_t programLength = static_cast<size_t>(OutAt - line) - 1;
    PutChar('"');
    while (*p == ' ') p++;
    if (*p != 0) PutChar(' ');
    *argumentsAt = static_cast<size_t>(OutAt - line);
    // The arguments as stored, each {folder} (never inside quotes) made the quoted folder, a
    // backslash before its closing quote doubled, as the system's command-line rules read \"
    // as a quote that does not close.
    bool quoted = false;
    while (*p != 0) {
        if (AtFolderToken(p)) {
            if (quoted) return false;
            PutQuoteAndFolder(folder);
            if (OutAt[-1] == '\\') PutChar('\\');
            PutChar('"');
            p += sizeof RUN_FOLDER_TOKEN - 1;
            continue;
        }
        if (*p < 0x20) return false;
        if (*p == '"') quoted = !quoted;
        PutChar(*p++);
    }
    *OutAt = 0;
    // The program's full path: the line's first quoted part.
    memcpy(program, line + 1, programLength * sizeof *program);
    program[programLength] = 0;
    return !quoted && !OutRefused;
}

// ---- the clean-up walk ---------------------------------------------------------------------

static bool IsDotEntry(const uint16_t* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Removes what lies in the folder whose path in WalkPath ends at end, and leaves the path
// ending there again. A folder that is a link (junction or symbolic link) is removed as the
// link; what it leads to is never entered. A name too long for WalkPath stays, and with it
// its folder, which tells.
static void RemoveFolderContents(uint16_t* end) {
    end[0] = '\\';
    end[1] = '*';
    end[2] = 0;
    FindHandle find = OsFindFirstFileWide(WalkStart, &WalkFound);
    if (find != nullptr) {  // else gone already, or unreadable: removing the folder then tells
        do {
            const uint16_t* name = WalkFound.fileName;
            if (IsDotEntry(name)) continue;
            uint16_t* at = end + 1;
            while (*name != 0 && at < WalkPath + WIDE_PATH_UNITS - 3) *at++ = *name++;  // "\*" and 0 behind
            if (*name != 0) continue;
            *at = 0;
            uint32_t attributes = WalkFound.attributes;
            if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) RemoveFolderContents(at);
                OsRemoveDirectoryWide(WalkStart);
            } else {
                OsDeleteFileWide(WalkStart);
            }
        } while (OsFindNextFileWide(find, &WalkFound));
        OsFindClose(find);
    }
    *end = 0;
}

bool RemoveFolderTree(const uint16_t* folder) {
    WalkStart = OsLongPath(folder, WalkPath);
    if (WalkStart[0] == 0) return false;
    uint16_t* end = const_cast<uint16_t*>(WalkStart);
    while (*end != 0) end++;
    // A file still held open (by a process that left the job, or a scanner) is retried a while.
    for (int round = 0;; round++) {
        RemoveFolderContents(end);
        if (OsRemoveDirectoryWide(WalkStart)) return true;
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

// A new folder under the user's temporary folder, with a random name ("pvk" and eight hex
// digits), made exclusively: a name that exists already is never taken, another is drawn (as
// for any failure to make it, a few times). It becomes TempFolder and the target folder, and
// must fit the folder field. Reports a failure (entry 32 with the last name tried). Does not
// return then.
static void MakeTempFolder() {
    uint32_t length = OsGetTempPathWide(TEMP_PATH_ROOM, TempFolder);
    bool made = false;
    for (int tries = length - 1 < TEMP_PATH_ROOM - 1 ? TEMP_NAME_TRIES : 0; tries > 0 && !made; tries--) {
        uint16_t* p = TempFolder + length;
        *p++ = 'p';
        *p++ = 'v';
        *p++ = 'k';
        uint32_t random = OsRandom32();
        for (int shift = 28; shift >= 0; shift -= 4) {
            uint32_t digit = (random >> shift) & 15;
            *p++ = static_cast<uint16_t>(digit < 10 ? '0' + digit : 'a' - 10 + digit);
        }
        *p = 0;
        made = OsCreateDirectoryWide(TempFolder);
    }
    TakeTargetFolder(TempFolder);
    if (made) return;
    TempFolder[0] = 0;  // the name tried is not ours: nothing is removed at the end
    ShowErrorNaming(MSG_CANT_CREATE_FOLDER, DefaultFolder);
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
    size_t argumentsAt = 0;
    if (Utf8ToWide(StoredRunCommand, WideCommand, RUN_COMMAND_SIZE) == 0 ||
        OsMultiByteToWideChar(FolderInUtf8 ? CP_UTF8 : CP_ACP, 0, DefaultFolder, -1, WideFolder,
                              FOLDER_BUFFER_UNITS) == 0 ||
        !BuildRunLine(WideCommand, WideFolder, WideLine, WideProgram, RUN_LINE_UNITS, &argumentsAt)) {
        StartFailed(ERROR_BAD_COMMAND);
    }
    // Elevated, the system takes the arguments alone and quotes the program itself. Across
    // elevation the job takes the program only where the system lets this process reach it.
    void* runas = nullptr;
    if (SfxConfig.flags & SFX_RUN_ELEVATE) {
        runas = OsGetProcAddress(ShellLibrary, "ShellExecuteExW");
        if (runas == nullptr) StartFailed(ERROR_PROC_NOT_FOUND);
    }
    if (!OsRunInJob(Job, WideProgram, WideLine, WideLine + argumentsAt, WideFolder, runas, &ProgramExitCode)) {
        StartFailed(OsGetLastError());
    }
    ProgramRan = true;
}

void FinishInstaller() {
    if ((SfxConfig.flags & SFX_RUN_PROGRAM) != 0 && RunOutcome == OUTCOME_UNPACKED) RunProgram();
}

uint32_t CleanUpInstaller() {
    if (TempFolder[0] != 0 && !RemoveFolderTree(TempFolder)) {
        // Reported, never fatal: the exit code stays the program's. Unattended, no box waits.
        OsFormat(MessageBuffer, MESSAGE_BUFFER_SIZE, CatalogText(MSG_CLEANUP_LEFT), DefaultFolder);
        if (EchoToConsole) OsWriteConsoleLine(MessageBuffer);
        if (Attended) OsMessageBox(nullptr, MessageBuffer, SfxCaption, MB_OK | MB_ICONEXCLAMATION);
    }
    TempFolder[0] = 0;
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
