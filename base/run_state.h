// The state that the whole run shares: prepared by start-up before anything is checked, read
// by every module, and released by start-up's teardown (startup/sfx_main.cpp). Each item has
// one writer named beside it; the buffers' sizes are the program's limits for texts and paths.
#pragma once

#include <stdint.h>

#include "base/sfx_config.h"
#include "platform/platform.h"

constexpr int MESSAGE_BUFFER_SIZE = 500;

// ---- written by start-up; they live for the whole run -----------------------------------
extern Module Instance;                   // the program's module
extern char SelfPath[PATH_CAPACITY + 1];  // the program's own file, long file name
extern Font EastAsianFont;                // only on code pages 874, 932, 936, 949, 950
extern bool VersionAtLeast4;              // the system's major version is 4 or later
extern Module ShellLibrary;               // Shell32.dll, or none
extern void* ShBrowseForFolderEntry;      // each found in the shell library, or none
extern void* ShGetMallocEntry;
extern void* ShGetPathFromIdListEntry;
extern char* TitleText;      // TITLE_TEXT_SIZE bytes, zero-filled
extern char* InfoText;       // INFO_TEXT_SIZE bytes
extern char* MessageBuffer;  // MESSAGE_BUFFER_SIZE bytes of scratch for messages
extern char* PromptText;     // PROMPT_TEXT_SIZE bytes, or none
extern bool TextsInUtf8;     // title, prompt and info are UTF-8, shown through the wide calls
extern bool AutoMode;        // unattended: Unzip by itself, close afterwards
extern bool EchoToConsole;   // installer mode's console program under /auto: errors go there too

// ---- written by start-up and by the main dialog ----------------------------------------
// The target folder: in the ANSI code page, or in UTF-8 (FolderInUtf8) when it was read from
// the system's UTF-16 (Windows NT) and the code page lacks some of its characters. Either way
// at most PATH_CAPACITY characters; in UTF-8 a character may take three bytes.
constexpr int DEFAULT_FOLDER_SIZE = 3 * PATH_CAPACITY + 1;
extern char DefaultFolder[DEFAULT_FOLDER_SIZE];
extern bool FolderInUtf8;
extern int32_t OverwriteWithoutPrompt;         // 0 or 1
extern Window MainDialog;                      // owner of message boxes once it exists

// How the run ended, for the exit code of an unattended run (an interactive run ends with 0,
// since no caller reads it). The codes are documented in README.md; 1 and 2 are the abort
// codes of an extraction that did not complete.
enum RunOutcomeCode {
    OUTCOME_UNPACKED = 0,     // every member came out, or "-info" was shown
    OUTCOME_CANCELLED = 1,    // the user cancelled (overwrite question, start-up message)
    OUTCOME_FAILED = 2,       // the extraction stopped on an error or a confirmed abort
    OUTCOME_NOT_STARTED = 3,  // no extraction ran to its end: a start-up check failed, or the
                              //   dialog closed without one
    OUTCOME_SKIPPED = 4,      // the extraction ran to its end, but passed over members whose
                              //   names this system cannot hold
    OUTCOME_START_FAILED = 5, // installer mode: the program could not be started
};
extern int RunOutcome;  // written by start-up and the main dialog

// ---- written by the password dialog, read by the record walker --------------------------
// The confirmed password, or none: a fixed block of the global heap, replaced by every
// confirmed password dialog, that holds the text in the ANSI code page and its terminator,
// then, where the system has the wide calls, the same text in UTF-8 and its terminator.
extern char* Password;
// The password's UTF-8 bytes inside Password's block, or none where the system has no wide
// calls (Windows 95, 98 and ME).
extern char* PasswordUtf8;

// Set by the main dialog when an abort that belongs to start-up's catch point arrived inside
// its procedure: the dialog has ended, and start-up raises the abort again once the system's
// dialog call has returned.
extern volatile int DeferredAbort;

// Every item above but Password back to its initial value, without releasing anything (for
// tests; Password and PasswordUtf8 go with the password dialog's block, which its tests clear
// themselves).
void ResetSharedState();
