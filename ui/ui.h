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
constexpr unsigned METER_TIMER_PERIOD = 500;  // milliseconds between two ticks
// Archives whose end record lies below this offset (and that are not spanned) wait for the
// first timer tick before the meter may appear; larger ones show it at once.
constexpr int32_t METER_AT_ONCE_OFFSET = 0x80000;

// The meter's window extra bytes: two 16-bit words.
constexpr int METER_WORD_RANGE = 0;
constexpr int METER_WORD_POSITION = 2;
constexpr int METER_EXTRA_BYTES = 4;
extern const char MeterClassName[];  // "Meter"

// The text the main dialog shows when a typed or browsed folder holds a double-byte
// character with a separator byte.
extern const char UnsupportedFolderText[];

// main_dialog.cpp
intptr_t MainDlgProc(Window window, unsigned message, WParam wParam, LParam lParam);
void ShowHelp();
void CentreOnScreen(Window dialog);  // both dialogs open centred
intptr_t RunDialogFromCopy(const void* dialogTemplate, uint32_t size, Window owner, DialogProc proc);
// The caption during an extraction: the percentage done before the dialog's own caption,
// which KeepCaption keeps and RestoreCaption puts back. Windows NT only (the wide calls keep
// every character of the caption); elsewhere these do nothing.
void KeepCaption(Window dialog);
void ShowPercentInCaption(unsigned percent);
void RestoreCaption(Window dialog);
// meter.cpp
// The display's pixels per inch (LOGPIXELSY of a display DC): 96 at 100 %, 144 at 150 %, 192
// at 200 % once the program is DPI-aware (stub.manifest); 0 when it cannot be measured.
int DisplayPixelsPerInch();
// pixels, a size made for 96 pixels per inch, at pixelsPerInch, rounded to the nearest
// pixel; unchanged when pixelsPerInch is not known (0).
int ScaleFromStandardDpi(int pixels, int pixelsPerInch);
// "Unzipping " and the longest file name, in UTF-8 (four bytes a character at most).
constexpr int STATUS_TEXT_SIZE = 816;  // checked in meter.cpp
extern bool MeterShown;  // the meter stands in place of the status line
// The progress text ("Unzipping" and DisplayName's file name) into buffer, STATUS_TEXT_SIZE
// bytes: what the status line and the meter show.
void FormatStatusText(char* buffer);
// The same text in UTF-16 into wide (STATUS_TEXT_SIZE units), read in the encoding of
// ShownNameInUtf8; the units written with the terminator, 0 on failure.
int FormatStatusTextWide(uint16_t* wide);
// The whole-number percentage part * 100 / whole (whole above 0), rounded down, exact for every
// pair of 32-bit values and kept modulo 2^32, in 32-bit arithmetic only.
uint32_t WholePercent(uint32_t part, uint32_t whole);
// The progress the user sees is redrawn when it changes and PROGRESS_REDRAW_MS have passed:
// a few times a second is what the eye needs, and every redraw under a real window system
// costs round trips to it.
constexpr uint32_t PROGRESS_REDRAW_MS = 200;
// Before an extraction, with the meter at 0: the counters at 0, the first progress drawn at
// once, the first abort poll due at the first output. Writes BytesDone, ProgressMark,
// ExtractCount and the meter's own state.
void StartProgress();
bool RegisterMeterClass(Module instance);
LResult MeterWndProc(Window window, unsigned message, WParam wParam, LParam lParam);
// create true: makes the meter's font, selects it into dc and returns the font that was
// selected before (none when the font cannot be made). create false: selects oldFont back
// and deletes the font that comes out; returns none.
void* SelectDialogFont(DeviceContext dc, void* oldFont, bool create);
// password_dialog.cpp
bool AskPassword(Window owner);
void ReleasePassword();
intptr_t PasswordDlgProc(Window window, unsigned message, WParam wParam, LParam lParam);
// default_folder.cpp (buffers and targets hold PATH_CAPACITY characters and the terminator)
bool DefaultTempFolder(char* target);
void RemoveTrailingBackslash(char* text);
bool EnvFolder(const char* name, char* buffer);
bool WindowsTempFolder(char* buffer);
// archiver.cpp
constexpr int REGISTRY_VALUE_SIZE = 261;  // the archiver's open command as read
// The longest command line built: a value of 260 characters, a blank, the program's path of
// 260 characters in quotes, and the terminator (524), rounded up.
constexpr int COMMAND_LINE_SIZE = 600;
static_assert(COMMAND_LINE_SIZE >= (REGISTRY_VALUE_SIZE - 1) + 1 + (260 + 2) + 1,
              "a whole registry value, a blank and the quoted program path must fit");
extern const char ArchiverKey[];  // the archiver's open command, under HKEY_CLASSES_ROOT
bool OpenInArchiver();
unsigned RunCommand(const char* command, const char* parameters);

void ResetUiState();  // for tests
