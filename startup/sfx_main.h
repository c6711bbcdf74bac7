// Start-up: the program's spine. SfxMain prepares the state that the whole run shares
// (base/run_state.h), has the program's own file opened and verified, answers the command line, runs
// the main dialog and releases everything afterwards. Exit code 0, or in an unattended run
// that did not unpack everything the RunOutcome code.
#pragma once

#include <stdint.h>

#include "base/run_state.h"
#include "platform/platform.h"

// Whole program. Returns 0, or RunOutcome when the run is unattended.
// tail is in the ANSI code page, or in UTF-8 when tailInUtf8 (read as UTF-16 on Windows NT).
int SfxMain(Module instance, char* tail, bool tailInUtf8 = false);
// The command tail of a command line: what follows the program name (see SfxEntry).
char* CommandTail(char* commandLine);
// Entry point body: computes the tail of the process command line and runs SfxMain.
int SfxEntry(Module instance);
// Reads the first switch of tail (AUTO, NOAUTO); may change AutoMode, DefaultFolder and
// FolderInUtf8. tail is in the ANSI code page, or in UTF-8 when inUtf8.
void ParseCommandLine(char* tail, bool inUtf8 = false);
// Replaces the last component of path by its long form when the file exists.
void UseLongFileName(char* path);
// True when "-info" stands anywhere in tail (exact bytes).
bool TailAsksForInfo(const char* tail);

// Start-up's preparation of the shared state, which the tests run as well: the text blocks
// (TitleText, InfoText, MessageBuffer) and SelfPath in its long form. False when a text block
// cannot be had (nothing can be reported then).
bool PrepareRunState();
// Releases every module's buffers and files, the texts, the catalogue and the shell library:
// the run's teardown.
void ReleaseRunState();
// For tests: every module's state back to its initial value, without releasing anything (the
// simulated machine has dropped its heap and files already).
void ResetStartupState();
