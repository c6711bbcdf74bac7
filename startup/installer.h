// Installer mode (SFX_RUN_PROGRAM): after a complete, verified extraction the program named by
// the stored command runs in a job object, the self-extractor waits until no process of the
// job remains, removes the temporary folder it unpacked into (SFX_RUN_TEMP), and ends with the
// program's exit code. Its own failures end with codes of a fixed high range (OWN_EXIT_BASE),
// which a program's usual 0-255 cannot be mistaken for.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/sfx_config.h"

// The stored command, text block string 2 (UTF-8), read only in installer mode.
extern char StoredRunCommand[RUN_COMMAND_SIZE];

// Exit codes of installer mode when the program did not run: OWN_EXIT_BASE + the outcome
// (RunOutcomeCode), OUTCOME_START_FAILED included.
constexpr uint32_t OWN_EXIT_BASE = 0x20500000u;

// The process exit code of an installer-mode run: the program's own when it ran; otherwise 0
// for "-info" (OUTCOME_UNPACKED without a run) and OWN_EXIT_BASE + outcome for the rest.
uint32_t InstallerExitCode(int outcome, bool programRan, uint32_t programExitCode);

// Builds the command line from the stored command (UTF-16) and the folder: the program's full
// path (folder, a backslash, the program with '/' turned into '\\') in double quotes, then the
// arguments with every {folder} replaced by the folder in double quotes (a backslash before
// the closing quote doubled, so that it stays a backslash); program receives the full path
// alone. line and program hold size units each. False, with nothing to run, for a command that
// could run something else than it says: a control character, an empty or unterminated quoted
// program, a program that is not a plain relative path (a drive, a leading separator, a "..",
// a quote), a quote in the folder, {folder} inside quotes, unbalanced quotes in the arguments,
// or a line that does not fit. *argumentsAt is where the arguments begin in line (its end when
// there are none).
bool BuildRunLine(const uint16_t* command, const uint16_t* folder, uint16_t* line, uint16_t* program, size_t size,
                  size_t* argumentsAt);

// Removes every file and folder below folder (a whole path, no trailing separator) and then
// folder itself, never entering a link to a folder elsewhere (it removes the link). What cannot
// be removed is retried CLEANUP_ROUNDS times, CLEANUP_PAUSE_MS apart. False when something
// stays.
constexpr int CLEANUP_ROUNDS = 10;
constexpr uint32_t CLEANUP_PAUSE_MS = 300;
bool RemoveFolderTree(const uint16_t* folder);

// Start-up's two calls. PrepareInstaller, after the command line was read and before the main
// dialog: makes the job and, with SFX_RUN_TEMP, the new temporary folder, which becomes the
// target folder of an unattended run; reports a failure and ends through ExtractAbort.
// FinishInstaller, after the dialog, under start-up's catch point: runs the program when
// everything was unpacked. CleanUpInstaller, after the catch point, on every path: removes the
// temporary folder, closes the job, and returns the exit code.
void PrepareInstaller();
void FinishInstaller();
uint32_t CleanUpInstaller();

// For tests: the module's state back to its initial value.
void ResetInstallerState();
