// The user interface: main dialog, meter control, password dialog, default folder and the
// hand-off to the full archiver.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// Control identifiers of the two dialog templates.
enum ControlId {
    IDC_INTRO = 101,
    IDC_OVERWRITE = 102,
    IDC_RUN_AFTER_CMD = 103,
    IDC_HELP = 104,
    IDC_FOLDER_LABEL = 105,
    IDC_FOLDER = 106,
    IDC_STATUS = 109,
    IDC_RUN_AFTER = 111,
    IDC_ABOUT = 112,
    IDC_RUN_ARCHIVER = 113,
    IDC_BROWSE = 115,
    IDC_METER = 201,
    IDC_PASSWORD_PROMPT = 401,
    IDC_PASSWORD = 402,
};

// Meter messages.
constexpr unsigned MTR_SETRANGE = 0x400;
constexpr unsigned MTR_GETRANGE = 0x401;
constexpr unsigned MTR_SETPOS = 0x402;
constexpr unsigned MTR_GETPOS = 0x403;
constexpr uintptr_t METER_TIMER = 69;

// main_dialog.cpp
intptr_t MainDlgProc(Window window, unsigned message, WParam wParam, LParam lParam);
void ShowHelp();
// meter.cpp
bool RegisterMeterClass(Module instance);
LResult MeterWndProc(Window window, unsigned message, WParam wParam, LParam lParam);
// password_dialog.cpp
extern char* Password;                      // the confirmed password, or none
bool AskPassword(Window owner);
intptr_t PasswordDlgProc(Window window, unsigned message, WParam wParam, LParam lParam);
// default_folder.cpp
bool DefaultTempFolder(char* target);
bool HasUnsupportedChars(const char* text);
void RemoveTrailingBackslash(char* text);
// archiver.cpp
bool OpenInArchiver();
unsigned RunCommand(const char* command, const char* parameters);

void ResetUiState();                        // for tests
