// Start-up: the program's spine, and the state that the whole run shares. SfxMain prepares
// that state, has the program's own file opened and verified, answers the command line, runs
// the main dialog and releases everything afterwards. Exit code 0 on every path.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

constexpr int PATH_CAPACITY = 260;          // characters in a path, terminator not counted
constexpr int TITLE_TEXT_SIZE = 65;
constexpr int INFO_TEXT_SIZE = 512;
constexpr int MESSAGE_BUFFER_SIZE = 500;
constexpr int PROMPT_TEXT_SIZE = 514;

// ---- state that start-up prepares; it lives for the whole run ---------------------------
extern Module Instance;                     // the program's module
extern char SelfPath[PATH_CAPACITY + 1];    // the program's own file, long file name
extern Font EastAsianFont;                  // only on code pages 874, 932, 936, 949, 950
extern bool VersionAtLeast4;                // the system's major version is 4 or later
extern Module ShellLibrary;                 // Shell32.dll, or none
extern void* ShBrowseForFolderEntry;        // each found in the shell library, or none
extern void* ShGetMallocEntry;
extern void* ShGetPathFromIdListEntry;
extern char* TitleText;                     // TITLE_TEXT_SIZE bytes, zero-filled
extern char* InfoText;                      // INFO_TEXT_SIZE bytes
extern char* MessageBuffer;                 // MESSAGE_BUFFER_SIZE bytes of scratch for messages
extern char* PromptText;                    // PROMPT_TEXT_SIZE bytes, or none
extern char DefaultFolder[PATH_CAPACITY + 1];  // the target folder
extern int32_t OverwriteWithoutPrompt;      // 0 or 1
extern bool AutoMode;                       // unattended: Unzip by itself, close afterwards
extern Window MainDialog;                   // owner of message boxes once it exists

// Whole program. Returns 0.
int SfxMain(Module instance, char* tail);
// The command tail of a command line: what follows the program name (see SfxEntry).
char* CommandTail(char* commandLine);
// Entry point body: computes the tail of the process command line and runs SfxMain.
int SfxEntry(Module instance);
// Reads the first switch of tail (AUTO, NOAUTO); may change AutoMode and DefaultFolder.
void ParseCommandLine(char* tail);
// Replaces the last component of path by its long form when the file exists.
void UseLongFileName(char* path);
// True when "-info" stands anywhere in tail (exact bytes).
bool TailAsksForInfo(const char* tail);

// Set by the main dialog when an abort that belongs to start-up's catch point arrived inside
// its procedure: the dialog has ended, and start-up raises the abort again once the system's
// dialog call has returned.
extern volatile int DeferredAbort;

// Releases the engine's buffers, files, texts and the shell library: the run's teardown.
void ReleaseRunState();
// For tests: every piece of start-up state back to its initial value, without releasing.
void ResetStartupState();
