// The run's shared state (see run_state.h for each item's writer).
#include "base/run_state.h"

#include "base/abort.h"

Module Instance;
char SelfPath[PATH_CAPACITY + 1];
Font EastAsianFont;
bool VersionAtLeast4;
Module ShellLibrary;
void* ShBrowseForFolderEntry;
void* ShGetMallocEntry;
void* ShGetPathFromIdListEntry;
char* TitleText;
char* InfoText;
char* MessageBuffer;
char* PromptText;
bool TextsInUtf8;
bool AutoMode;
bool EchoToConsole;
char DefaultFolder[DEFAULT_FOLDER_SIZE];
bool FolderInUtf8;
int32_t OverwriteWithoutPrompt;
Window MainDialog;
char* Password;
char* PasswordUtf8;
volatile int DeferredAbort;
int RunOutcome;

// Puts each listed item back to its start value: null pointers and handles, false flags, zero
// counts, DeferredAbort to ABORT_NONE and RunOutcome to OUTCOME_NOT_STARTED.
void ResetSharedState() {
    Instance = nullptr;
    // Zeroing only the first byte empties the string; bytes after it keep their old contents,
    // which a reader stopping at the terminator never sees.
    SelfPath[0] = 0;
    EastAsianFont = nullptr;
    VersionAtLeast4 = false;
    ShellLibrary = nullptr;
    ShBrowseForFolderEntry = ShGetMallocEntry = ShGetPathFromIdListEntry = nullptr;
    TitleText = InfoText = MessageBuffer = PromptText = nullptr;
    TextsInUtf8 = false;
    AutoMode = false;
    EchoToConsole = false;
    DefaultFolder[0] = 0;
    FolderInUtf8 = false;
    OverwriteWithoutPrompt = 0;
    MainDialog = nullptr;
    // Set to ABORT_NONE, the same "nothing raised" code that AbortPoint::code starts with.
    DeferredAbort = ABORT_NONE;
    RunOutcome = OUTCOME_NOT_STARTED;
}
