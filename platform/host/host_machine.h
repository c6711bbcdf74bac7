// The simulated machine behind the host build of platform/platform.h, as tests see it.
//
// The host backend keeps the Win32 semantics of every Os call and simulates what the calls
// reach: a file system (Windows paths mapped onto a per-run temporary host folder), drives
// and volume labels, shares, the environment, the one registry key the program reads, the
// process facts (module name, command line, version, code page), the heaps, the shell's
// folder browser and a desktop (windows parsed from real dialog templates, a message queue,
// a modal loop driven by a test script, message boxes answered from a script, timers and
// painting, all recorded).
//
// Everything here lives in namespace host. Tests call host::Reset() in SetUp; after it the
// machine is:
//   - a fresh temporary root folder (host::Root()), drive C: fixed, mapped to <root>/C, with
//     C:\WINDOWS existing and being the Windows folder; current folder C:\;
//   - module file name C:\SETUP.EXE, command line "C:\SETUP.EXE", version 0x00000004
//     (4.0), code page 1252, no environment variables, no registry values;
//   - no windows, no classes, no timers, no message boxes, empty queue, nothing recorded;
//   - no faults armed.
// Paths given to the helpers below are Windows paths unless the name says "host". Existing
// names match without regard to case, as on Windows; new ones keep the case given.
//
// The desktop, as the dialog calls see it:
//   - OsDialogBoxIndirectParam parses the template (ParseDialogTemplate), sends WM_SETFONT
//     to the dialog procedure before any control exists (DS_SETFONT), creates the controls
//     (WM_CREATE to controls of registered classes, matched without regard to case; an
//     unregistered class fails the dialog with -1), sends WM_INITDIALOG, and runs the modal
//     loop: posted messages in order; Escape becomes IDCANCEL and Enter the default button
//     (DM_SETDEFID, else a BS_DEFPUSHBUTTON, else IDOK); WM_CLOSE left to the system posts
//     IDCANCEL; a button given BM_CLICK or WM_LBUTTONUP sends WM_COMMAND(id) to its dialog;
//     then paints for invalid, shown windows of registered classes; then the idle handler.
//   - The loop never hangs: when the queue is empty and the idle handler has nothing more to
//     do (returns false, or keeps returning true without doing anything), the dialog ends
//     with -1 and host::Stalled() becomes true.
//   - A message box is a popup window owned by its owner while it is open (so
//     OsGetLastActivePopup sees it); the box hook runs then, and the timer ticks already
//     queued are delivered as the box's own loop would; other messages wait.
//   - A dialog whose call was left by a non-local exit (longjmp out of its procedure) is
//     ended with -1 and destroyed the next time the popups are looked at.
//   - Windows stay readable (host::Info) after they are destroyed, until Reset.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace host {

// ---- reset ------------------------------------------------------------------------------

void Reset();                               // back to the machine described above
// The records that tests read back (the paint log, the file-time calls) are kept unless this
// is set off, as a long benchmark run sets it so that they do not grow with the archive; a
// reset turns them on again.
void KeepRecords(bool on);

// ---- fault injection --------------------------------------------------------------------
//
// Every failure a test can make the simulated machine give has one shape, a Fault: the
// kind of call it fails, the target that call must be on, how many matching calls still
// succeed first, and whether it then fails one call or every later one.
//
//   kind            the call that fails, and how                       target     after counts
//   Read            _lread returns -1 (HFILE_ERROR)                    file       reads
//   Write           _lwrite writes what fits and returns that count    file       bytes
//                   (a full disk); a count of 0 still sets the end
//   Open            _lopen and _lcreat return HFILE_ERROR              file       opens
//   VolumeLabel     the label call fails, and so does every file call  "A:"       label calls
//                   on the drive (no disk, or an unreadable one); the
//                   drive type stays, and InsertDisk lifts the fault
//   Allocation      OsLocalAlloc, OsGlobalAllocFixed and               -          allocations
//                   OsGlobalAllocMovable return none; with `size`,        (of that size)
//                   only blocks of that size
//   GlobalLock      OsGlobalLock returns none                          -          locks
//   ShellAllocator  SHGetMalloc returns E_FAIL                         -          calls
//   PathFromIdList  SHGetPathFromIDList returns FALSE                  -          calls
//   SetTimer        OsSetTimer returns 0 (and the timer log says so)   -          calls
//   CreateFont      OsCreateFontIndirect returns none                  -          calls
//   TextExtent      GetTextExtentPoint returns FALSE                   -          calls
//
// A call counts against a fault when it is of the fault's kind, would succeed otherwise
// (a closed handle, a missing file or an unknown window fails anyway and is not
// counted) and is on the fault's target: a file is named by a Windows path, resolved when
// the fault is armed (any spelling of the same file then matches); a drive as "A:"; an
// empty target matches every file or drive. The first `after` matching calls succeed (for
// Write: the first `after` bytes are written); from then on every matching call fails, or
// with `once` only the next one, after which the fault disarms itself. The file calls on a
// drive with a VolumeLabel fault are not counted: they fail while its label calls have run
// out (from the start when `after` is 0) and the fault is armed.
//
// Several faults may be armed at once; each counts every call it matches and a call fails
// when any of them fails it. Arming a fault of the same kind, target and size as an armed
// one replaces it. A fault stays armed until ClearFault or Reset (a once-fault until it
// fails its call; a VolumeLabel fault on a drive until InsertDisk on it).
//
//   host::InjectFault({host::FaultKind::Read, "C:\\x.txt"});        // every read of the file
//   host::InjectFault({host::FaultKind::Write, "", 1000});          // a disk full at 1000 bytes
//   host::InjectFault({host::FaultKind::Allocation, "", 2, true});  // the third allocation only
//   host::InjectFault({host::FaultKind::Allocation, "", 0, false, 600});  // every 600-byte block
enum class FaultKind {
    Read, Write, Open, VolumeLabel, Allocation, GlobalLock, ShellAllocator, PathFromIdList,
    SetTimer, CreateFont, TextExtent,
};
struct Fault {
    FaultKind kind;
    std::string target = std::string();     // Read, Write, Open: a Windows path; VolumeLabel:
                                            // a drive "A:"; "" = every one. Others: "" only
    long long after = 0;                    // matching calls (Write: bytes) that succeed first
    bool once = false;                      // fail one call and disarm, else fail every one
    uint32_t size = 0;                      // Allocation: only blocks of this size; 0 = any
};
// Arms a fault. A target for a kind that has none is refused (std::invalid_argument).
void InjectFault(const Fault& fault);
void ClearFault(FaultKind kind);            // disarms every fault of that kind

// ---- file system ------------------------------------------------------------------------

std::string Root();                         // the host folder that holds this run's files
// Maps drive `letter` to hostDir (created when missing). Types: DRIVE_FIXED,
// DRIVE_REMOVABLE, or any other GetDriveType value. Remapping keeps the label.
void MapDrive(char letter, const std::string& hostDir, unsigned type = DRIVE_FIXED);
void UnmapDrive(char letter);               // GetDriveType then gives DRIVE_NO_ROOT_DIR
void SetVolumeLabel(char letter, const std::string& label);  // read by OsGetVolumeLabel
// Swaps the disk in a (removable) drive: new contents folder and label in one step; a
// VolumeLabel fault on the drive is lifted.
void InsertDisk(char letter, const std::string& hostDir, const std::string& label);
// \\server\share\rest maps to hostDir/rest (hostDir created when missing).
void MapShare(const std::string& server, const std::string& share, const std::string& hostDir);
// The volume label that \\server\share\ answers with (a share has none until given one).
void SetShareLabel(const std::string& server, const std::string& share, const std::string& label);
// The host path of a Windows path ("" when its drive or share is not mapped). Relative
// paths are taken against the simulated current folder.
std::string HostPath(const std::string& windowsPath);
// Conveniences over HostPath, creating missing parent folders when writing.
void WriteFile(const std::string& windowsPath, const std::string& bytes);
std::string ReadFile(const std::string& windowsPath);  // "" when missing
bool Exists(const std::string& windowsPath);
bool IsFolder(const std::string& windowsPath);
void MakeFolder(const std::string& windowsPath);       // with its parents
// The file also answers to this 8.3 name (FindFirstFile then gives its long name).
void SetShortName(const std::string& windowsPath, const std::string& shortName);
// The read-only attribute: _lcreat and opening for writing then fail.
void SetReadOnly(const std::string& windowsPath, bool readOnly);
// Another program has the file open for writing: _lopen with OF_SHARE_DENY_WRITE fails.
void HoldOpenForWriting(const std::string& windowsPath, bool held);
int OpenFileCount();                        // handles open now (leak checks)
// Every SetFileTime call on a handle, by the Windows path it was opened with.
struct FileTimes {
    std::string path;
    bool hasCreation, hasAccess, hasWrite;
    OsFileTime creation, access, write;
};
std::vector<FileTimes> FileTimesOf(const std::string& windowsPath);  // in call order
void SetTimeZoneBiasMinutes(int bias);     // UTC = local + bias (Win32 Bias, e.g. -60 for CET)

// ---- process ----------------------------------------------------------------------------

void SetModuleFileName(const std::string& path);
void SetCommandLine(const std::string& commandLine);  // in the ANSI code page
// A command line given in UTF-8: GetCommandLineW has it exactly, GetCommandLineA in the code
// page with its default character for what that lacks.
void SetCommandLineUnicode(const std::string& utf8);
void SetVersion(uint32_t version);          // GetVersion's value, e.g. 0x00000004, 0x80000A03
void SetCodePage(unsigned acp);             // GetACP and the CharNext stepping (932/936/949/950)
void SetEnv(const std::string& name, const std::string& value);  // "" is set but empty
void UnsetEnv(const std::string& name);
void SetWindowsDirectory(const std::string& path);
unsigned ErrorMode();                       // the last mode set with OsSetErrorMode
// HKEY_CLASSES_ROOT\subKey default value.
void SetClassesRootValue(const std::string& subKey, const std::string& value);
void RemoveClassesRootValue(const std::string& subKey);
void SetKeyDown(int virtualKey, bool down);

// The clock of OsGetTickCount: simulated, so that tests drive time. It stands still at 0
// after Reset unless a test sets it, advances it, or gives file calls a duration: then every
// _lread and _lwrite moves it on by perCall plus perKiB for each 1,024 bytes asked for
// (microseconds, so that fast calls add up), as a disk of that speed would.
void SetTickCount(uint32_t milliseconds);
void AdvanceClock(uint32_t milliseconds);
uint32_t TickCount();
void SetFileCallTime(uint32_t perCallMicroseconds, uint32_t perKiBMicroseconds);
struct Launch {
    std::string commandLine;
    unsigned show;
};
const std::vector<Launch>& Launches();      // every OsWinExec call
void SetWinExecResult(unsigned result);     // default 33 (success)

// ---- installer mode: the program the self-extractor starts ------------------------------
// The program is scripted: whether it starts, what it writes into its folder when it runs, the
// files that it (or a child that outlives it) holds open until its job is empty, or for good.
struct ScriptedProgram {
    uint32_t startError = 0;                 // the start fails with this error; 0: it starts
    uint32_t exitCode = 0;
    std::vector<std::string> writes;         // files it writes, relative to its current folder
    std::vector<std::string> heldUntilJobEnds;  // held open (relative) until no process of the job remains
    std::vector<std::string> heldForGood;    // held open (relative) after that too
};
void SetProgram(const ScriptedProgram& program);
void SetJobObjects(bool available);          // whether the system has job objects (default yes)
void SetJobAssignmentFails(bool fails);      // the process cannot join the job (a job of its own)
struct ProgramStart {
    std::string application;                 // UTF-8
    std::string commandLine;                 // UTF-8: elevated, the parameters alone
    std::string folder;                      // its current folder, UTF-8
    bool elevated;                           // through "runas"
    bool inJob;
};
const std::vector<ProgramStart>& ProgramStarts();
// What happened, in order: "start", "job empty", "process waited", and "sleep" for each pause.
const std::vector<std::string>& ProcessEvents();
const std::string& ConsoleOutput();          // what OsWriteConsoleLine wrote
// A symbolic link at windowsPath to a host folder: a junction as the clean-up walk meets it.
void MakeFolderLink(const std::string& windowsPath, const std::string& hostTarget);

// ---- memory -----------------------------------------------------------------------------

int LiveAllocations();                      // blocks allocated and not yet freed (all heaps)
int AllocationCount();                      // allocations attempted since Reset
int LockCount();                            // GlobalLock calls minus GlobalUnlock calls
// Called with each fixed block and its size as it is freed, before its bytes go (until Reset).
void SetFreeObserver(std::function<void(const void* block, uint32_t size)> observer);

// ---- shell folder browser ---------------------------------------------------------------

void SetShellAvailable(bool available);     // OsLoadLibrary("Shell32.dll")
// Whether the system has the AES provider (OsCryptImportKey fails without); after Reset it has.
// Since the last Reset: AES blocks encrypted, and keys imported and not yet released.
void SetAesProviderAvailable(bool available);
struct CryptoCounts {
    uint64_t aesBlocks;
    uint32_t keysAlive;
};
CryptoCounts Crypto();
void RemoveShellEntry(const std::string& name);  // OsGetProcAddress gives none for it
void ScriptBrowse(const std::string& path); // the user picks this folder
// The user picks a folder named in UTF-8: SHGetPathFromIDListW gives it exactly, the ANSI
// entry in the code page with its default character.
void ScriptBrowseUnicode(const std::string& utf8);
void ScriptBrowseCancel();                  // the user cancels (the default)
struct BrowseCall {
    Window owner;
    bool rootNone;
    bool hasDisplayBuffer;
    std::string title;
    unsigned flags;
    bool hasStart;                          // a start folder was given
    std::string startFolder;                //   as given, in UTF-8
};
const std::vector<BrowseCall>& BrowseCalls();
int ShellFreeCount();                       // IMalloc::Free calls
int ShellReleaseCount();                    // IMalloc::Release calls
int ShellLibrariesLoaded();                 // LoadLibrary minus FreeLibrary

// ---- dialog templates -------------------------------------------------------------------

struct TemplateItem {
    uint32_t style, exStyle;
    int16_t x, y, cx, cy;
    uint16_t id;
    std::string className;                  // "Button", "Edit", "Static", ... or the name given
    uint16_t classAtom;                     // 0x80.. when given by atom, else 0
    std::string title;
    uint16_t creationDataSize;
};
struct DialogTemplate {
    bool valid;                             // false when the bytes end early or are extended
    std::string error;
    uint32_t style, exStyle;
    int16_t x, y, cx, cy;
    std::string menu, className, caption;
    uint16_t pointSize;                     // with DS_SETFONT
    std::string faceName;
    std::vector<TemplateItem> items;
    size_t size;                            // bytes used
};
// Parses a standard (not extended) DLGTEMPLATE; texts are given as the UTF-16 code units
// narrowed to 8 bits (units above 0xFF become '?').
DialogTemplate ParseDialogTemplate(const void* bytes, size_t size);

// ---- windows ----------------------------------------------------------------------------

struct WindowInfo {
    Window handle;
    bool isDialog;
    Window parent;                          // dialogs: their owner
    int id;                                 // controls
    std::string className;                  // as the template named it
    uint32_t style;                         // BM_SETSTYLE changes the low word's button type
    std::string text;                       // as the ANSI calls read it
    bool unicode;                           // created as a Unicode window (NT dialogs)
    bool wideSet;                           // wideText holds what a wide call or typing set
    std::u16string wideText;                //   exactly (else text is the truth)
    bool visible, enabled;
    int check;                              // BST_*
    int textLimit;                          // EM_LIMITTEXT; 0 = none set
    Font font;                              // last WM_SETFONT
    std::vector<int> buttonStyles;          // every BM_SETSTYLE, in order
    uint8_t extra[4];                       // window words
    OsRect rect;                            // screen pixels (dialog units x 2)
    bool destroyed;
    // dialogs
    DialogProc dialogProc;
    WindowProc windowProc;                  // custom-class controls
    int defaultId;                          // DM_SETDEFID; 0 = none set
    bool ended;
    intptr_t result;
    bool invalid;                           // invalidated since the last paint
    std::vector<bool> invalidations;        // the erase flag of every OsInvalidateRect
    int setWindowPosCount;
    int posX, posY;                         // the last OsSetWindowPos
    unsigned posFlags;
    Window insertAfter;
};
WindowInfo* Info(Window window);            // none for an unknown handle
// The last dialog created with this caption (ended ones too), or none.
Window FindDialog(const std::string& caption);
Window TopDialog();                         // the innermost dialog still running, or none
std::vector<Window> Dialogs();              // every dialog ever created since Reset
WindowInfo* Control(Window dialog, int id); // none when missing or destroyed
bool Stalled();                             // some modal loop ran out of script, or a menu
                                            // loop began
// Menu and move loops begun by the system's default handling: Alt tapped alone, Alt+Space
// (WM_SYSCHAR ' ', or its key down, taken as translated), SC_KEYMENU, a right button
// released (context menu). Alt+F4 and the system menu's Close reach the dialog as WM_CLOSE.
int MenuLoops();
Window ForegroundWindow();
Window ActiveWindow();
Cursor CurrentCursor();                     // the last OsSetCursor
int CursorId(Cursor cursor);                // the IDC_* it was loaded with; 0 for none

// Script. The idle handler runs whenever a modal loop's queue is empty; it may click, type
// or post input, and returns false when it has nothing more to do.
void SetIdleHandler(std::function<bool(Window dialog)> handler);
// Called at every OsPeekMessage, before the queue is looked at (to inject input while an
// extraction runs inside a handler).
void SetPeekHook(std::function<void()> hook);

// Input as the user would give it. Click posts WM_COMMAND(id) to the dialog, only when the
// control exists, is enabled and visible (returns whether it did).
bool Click(Window dialog, int id);
bool TypeText(Window dialog, int id, const std::string& text);  // replaces, honours the limit
// Types text given in UTF-8: a Unicode window (a dialog on Windows NT) keeps every character,
// an ANSI one what the code page has.
bool TypeUnicodeText(Window dialog, int id, const std::string& utf8);
void PostInput(Window window, unsigned message, WParam wParam, LParam lParam);
bool FireTimer(Window window, uintptr_t id);  // posts WM_TIMER when that timer is set
struct Timer {
    Window window;
    uintptr_t id;
    unsigned milliseconds;
};
std::vector<Timer> ActiveTimers();
struct TimerCall {
    bool set;                               // OsSetTimer, else OsKillTimer
    Window window;
    uintptr_t id;
    unsigned milliseconds;                  // OsSetTimer only
    uintptr_t result;                       // OsSetTimer: the id or 0; OsKillTimer: 1 or 0
};
const std::vector<TimerCall>& TimerLog();   // every OsSetTimer and OsKillTimer, in order
size_t QueueLength();

// ---- message boxes ----------------------------------------------------------------------

struct MessageBoxRecord {
    Window owner;
    std::string text, caption;              // ANSI, or UTF-8 when wide
    unsigned flags;
    bool wide;                              // shown through the wide call (OsMessageBoxUtf8)
    int answer;
};
// Answers taken in order; without one a box answers its first button (IDOK, IDOK, IDABORT,
// IDYES, IDYES, IDRETRY for MB_OK .. MB_RETRYCANCEL).
void ScriptMessageBoxAnswers(const std::vector<int>& answers);
const std::vector<MessageBoxRecord>& MessageBoxes();
// Called as each box is shown, before its answer is taken (it may script the answer).
void SetMessageBoxHook(std::function<void(const MessageBoxRecord& box)> hook);

// ---- classes and painting ---------------------------------------------------------------

struct ClassRecord {
    unsigned style;
    WindowProc proc;
    int classExtra, windowExtra;
    Module instance;
    Cursor cursor;
    std::string className;
};
const std::vector<ClassRecord>& RegisteredClasses();
struct PaintCall {
    std::string kind;                       // "BeginPaint", "EndPaint", "ExtTextOut", "SetBkColor",
                                            // "SetTextColor", "SetTextAlign", "SelectObject",
                                            // "DeleteObject", "GetTextExtentPoint"
    Window window;                          // Begin/EndPaint
    bool hasRect;
    OsRect rect;
    int x, y;
    unsigned options;                       // ExtTextOut options, SetTextAlign value
    std::string text;
    uint32_t bkColor, textColor, color;     // the DC's colours at the call; color = argument
    Font font;                              // the font selected at the call
};
const std::vector<PaintCall>& PaintLog();
void ClearPaintLog();
std::vector<PaintCall> TextOuts();          // the ExtTextOut entries of the log
struct FontRecord {
    Font font;
    OsFontDescription description;
    bool deleted;
};
const std::vector<FontRecord>& Fonts();     // every OsCreateFontIndirect that succeeded
void SetLogPixelsY(int dpi);                // default 96
int LiveDeviceContexts();                   // display DCs created and not deleted
Font SystemFont();                          // the stock font selected in every fresh DC
constexpr uint32_t kHighlightColor = 0x00C56A31;     // GetSysColor(COLOR_HIGHLIGHT)
constexpr uint32_t kHighlightTextColor = 0x00FFFFFF; // GetSysColor(COLOR_HIGHLIGHTTEXT)
constexpr int kCharWidth = 6;               // GetTextExtentPoint: per character
constexpr int kCharHeight = 13;

}  // namespace host
