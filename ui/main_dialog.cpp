// The main dialog: the one window of a normal run. It tells the user what will be unzipped
// and where, takes the target folder (typed or browsed) and the overwrite choice, runs the
// whole extraction inside its Unzip command, decides when the meter takes the place of the
// status line, reports the outcome, and offers Help, About and the hand-off to the full
// archiver. In unattended mode it presses Unzip by itself and closes after a success.
//
// The dialog procedure is called by the system, so no abort may leave it: its commands run
// under an abort point of their own that only relays an abort to start-up (OnCommand).
//
// Module state: PendingMeterTimer. The dialog also writes MainDialog, DefaultFolder,
// OverwriteWithoutPrompt (start-up's), MeterShown, and through StartProgress the
// extraction's counters (the member extractor's).
#include <string.h>

#include "base/abort.h"
#include "base/catalog.h"
#include "base/run_state.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "extract/member_output.h"
#include "extract/output_paths.h"
#include "extract/record_walker.h"
#include "platform/platform.h"
#include "ui/ui.h"

const char UnsupportedFolderText[] =
    "The selected folder contains unsupported\ncharacters, please choose a different folder.";

static const char IdleStatusText[] = "";  // the status line between extractions
static const char CaptionFormat[] = "%s - %s";
static const char PercentFormat[] = "%u%% - ";  // before the caption during an extraction
constexpr int CAPTION_UNITS = 320;  // the longest caption: the prefix, a full path, the title
constexpr size_t INTRO_NAME_LIMIT = 24;  // longer program names are not shown in the intro
constexpr int BROWSE_NAME_SIZE = 512;    // the browser's display-name buffer (unused after)
// Room for the longest formatted text of this file: the help text (about 300 characters)
// with a program name of PATH_CAPACITY characters.
constexpr int DIALOG_TEXT_SIZE = 1024;

// An extraction's abort code is its outcome code (RunOutcome).
static_assert(int(OUTCOME_CANCELLED) == int(ABORT_CANCELLED) && int(OUTCOME_FAILED) == int(ABORT_FATAL) &&
                  int(OUTCOME_UNPACKED) == int(ABORT_NONE),
              "the abort codes are the outcome codes");

// ---- module state ------------------------------------------------------------------------
static uintptr_t PendingMeterTimer;  // identifier of timer 69 as set, or 0 for none
static uint16_t OwnCaption[CAPTION_UNITS];  // the caption kept during an extraction
static bool CaptionKept;                 // OwnCaption holds it

void ResetUiState() {
    PendingMeterTimer = 0;
    CaptionKept = false;
    MeterShown = false;
}

// ---- small helpers -------------------------------------------------------------------------

// An item that does not exist is none, which the calls pass over.
static void ShowItem(Window dialog, int id, bool show) {
    OsShowWindow(OsGetDlgItem(dialog, id), show ? SW_SHOW : SW_HIDE);
}

static void EnableItem(Window dialog, int id, bool enable) {
    OsEnableWindow(OsGetDlgItem(dialog, id), enable);
}

static void RepaintDialogNow() {
    OsInvalidateRect(MainDialog, nullptr, false);
    OsUpdateWindow(MainDialog);
}

// Puts the meter in place of the status line for the rest of this extraction.
static void ShowMeter(Window dialog, Window meter) {
    ShowItem(dialog, IDC_STATUS, false);
    MeterShown = true;
    OsShowWindow(meter, SW_SHOW);
}

static void KillMeterTimer(Window dialog) {
    if (PendingMeterTimer) {
        OsKillTimer(dialog, METER_TIMER);
        PendingMeterTimer = 0;
    }
}

// ---- initialisation --------------------------------------------------------------------

// Runs a modal dialog from a copy of size bytes of dialogTemplate in a movable block: the system
// wants a template on a 4-byte boundary in memory it may read, which the program's inflated
// data need not be. The value the dialog ended with, or 0 when the block cannot be had.
intptr_t RunDialogFromCopy(const void* dialogTemplate, uint32_t size, Window owner, DialogProc proc) {
    MemoryHandle memory = OsGlobalAllocMovable(size);
    if (memory == nullptr) return 0;
    intptr_t result = 0;
    void* copy = OsGlobalLock(memory);
    if (copy != nullptr) {
        memcpy(copy, dialogTemplate, size);
        result = OsDialogBoxIndirectParam(Instance, copy, owner, proc, 0);
        OsGlobalUnlock(memory);
    }
    OsGlobalFree(memory);
    return result;
}

// Centres a dialog on the screen, keeping its size, at the top of the z-order and without
// activating it. A dialog whose rectangle cannot be read stays where it is.
void CentreOnScreen(Window dialog) {
    OsRect rect;
    if (!OsGetWindowRect(dialog, &rect)) return;
    int left = (OsGetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2;
    int top = (OsGetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top)) / 2;
    OsSetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

// "." stands for the folder that holds the program (start-up made it the current folder);
// an empty folder is replaced by the temporary folder, or stays empty when there is none.
// A current folder that does not fit PATH_CAPACITY leaves "." in place, which names the same
// folder for the extraction.
static void SettleDefaultFolder() {
    if (DefaultFolder[0] == 0) {
        DefaultTempFolder(DefaultFolder);
    } else if (strcmp(DefaultFolder, ".") == 0) {
        char current[PATH_CAPACITY + 1];
        GetCurrentFolder(current, sizeof current);  // terminated, or "" when it did not fit
        if (current[0]) {
            CopyText(DefaultFolder, current, sizeof DefaultFolder);
        }
    }
}

// The folder field shows DefaultFolder; one in UTF-8 goes in through the wide call, which
// keeps every character (the dialog is a Unicode window wherever the system has the call).
static void ShowFolder(Window dialog) {
    if (!FolderInUtf8) {
        OsSetDlgItemText(dialog, IDC_FOLDER, DefaultFolder);
        return;
    }
    uint16_t wide[PATH_CAPACITY + 1];
    Utf8ToWide(DefaultFolder, wide, PATH_CAPACITY + 1);
    OsSetDlgItemTextWide(dialog, IDC_FOLDER, wide);
}

// DefaultFolder from the folder field: through the wide call where the system has it.
static void ReadFolder(Window dialog) {
    if (!SystemHasWideCalls()) {
        OsGetDlgItemText(dialog, IDC_FOLDER, DefaultFolder, PATH_CAPACITY + 1);
        return;
    }
    uint16_t wide[FOLDER_BUFFER_UNITS];
    OsGetDlgItemTextWide(dialog, IDC_FOLDER, wide, PATH_CAPACITY + 1);
    TakeTargetFolder(wide);
}

static intptr_t OnInitDialog(Window dialog) {
    if (EastAsianFont) {
        OsSendMessage(dialog, WM_SETFONT, reinterpret_cast<WParam>(EastAsianFont), 1);
    }
    CentreOnScreen(dialog);
    // The folder browser needs all three shell entry points and a system of version 4 or later.
    if (!(ShBrowseForFolderEntry && ShGetMallocEntry && ShGetPathFromIdListEntry && VersionAtLeast4)) {
        Window browse = OsGetDlgItem(dialog, IDC_BROWSE);
        if (browse) {
            OsDestroyWindow(browse);
        }
    }
    OsSendDlgItemMessage(dialog, IDC_OVERWRITE, BM_SETCHECK, OverwriteWithoutPrompt, 0);
    ShowItem(dialog, IDC_METER, false);

    char text[DIALOG_TEXT_SIZE];
    const char* name = FileNamePart(SelfPath);
    const char* introName = strlen(name) > INTRO_NAME_LIMIT ? CatalogText(MSG_THIS_FILE) : name;
    OsFormat(text, sizeof text, CatalogText(MSG_INTRO), introName);
    OsSetDlgItemText(dialog, IDC_INTRO, text);
    OsFormat(text, sizeof text, CaptionFormat, SfxCaption, name);
    OsSetWindowText(dialog, text);
    if (SfxConfig.flags & SFX_TITLE_CAPTION) {
        if (TextsInUtf8 && TitleText[0] != 0) {
            uint16_t wide[TITLE_TEXT_SIZE];
            Utf8ToWide(TitleText, wide, TITLE_TEXT_SIZE);
            OsSetWindowTextWide(dialog, wide);
        } else {
            OsSetWindowText(dialog, TitleText && TitleText[0] ? TitleText : CatalogText(MSG_SETUP));
        }
    }

    OsSendDlgItemMessage(dialog, IDC_FOLDER, EM_LIMITTEXT, PATH_CAPACITY, 0);
    SettleDefaultFolder();
    ShowFolder(dialog);
    MainDialog = dialog;
    ShowItem(dialog, IDC_RUN_AFTER, false);
    OsSetDlgItemText(dialog, IDC_STATUS, IdleStatusText);
    if (AutoMode) {
        OsPostMessage(dialog, WM_COMMAND, IDOK, 0);
    }
    OsSetForegroundWindow(dialog);
    OsSetActiveWindow(dialog);
    return true;  // the system focuses the folder field
}

// Only the introduction and the status line take the East-Asian font; the font that the
// message carries is not used. The system sends this once before the controls exist.
static void OnSetFont(Window dialog) {
    if (!EastAsianFont) {
        return;
    }
    const int relayed[] = {IDC_INTRO, IDC_STATUS};
    for (int id : relayed) {
        Window item = OsGetDlgItem(dialog, id);
        if (item) {
            OsSendMessage(item, WM_SETFONT, reinterpret_cast<WParam>(EastAsianFont), 1);
        }
    }
}

// ---- Unzip ---------------------------------------------------------------------------------

// Shows a refusal of the typed folder (stop icon, OK), owned by the dialog.
static void RefuseFolder(Window dialog, const char* text) {
    OsMessageBox(dialog, text, SfxCaption, MB_OK | MB_ICONHAND);
}

// Before an extraction: meter at 0 of 100, and either the 500 ms timer that decides later
// whether the meter appears (small archives, not spanned) or the meter at once.
static void PrepareMeter(Window dialog) {
    MeterShown = false;
    Window meter = OsGetDlgItem(dialog, IDC_METER);
    if (!meter) {
        return;
    }
    OsSendMessage(meter, MTR_SETPOS, 0, 0);
    OsSendMessage(meter, MTR_SETRANGE, 100, 0);
    PendingMeterTimer = 0;
    if (static_cast<int32_t>(SfxConfig.endRecordOffset) < METER_AT_ONCE_OFFSET &&
        !(SfxConfig.flags & SFX_SPANNED)) {
        PendingMeterTimer = OsSetTimer(dialog, METER_TIMER, METER_TIMER_PERIOD);
    }
    if (!PendingMeterTimer) {
        ShowMeter(dialog, meter);
    }
}

// After an extraction: meter at 100 and hidden again. The status line comes back in its place
// so that the outcome written into it afterwards can be seen.
static void FinishMeter(Window dialog) {
    KillMeterTimer(dialog);
    OsSendDlgItemMessage(dialog, IDC_METER, MTR_SETPOS, 100, 0);
    RepaintDialogNow();
    Window meter = OsGetDlgItem(dialog, IDC_METER);
    if (meter && MeterShown) {
        OsShowWindow(meter, SW_HIDE);
        ShowItem(dialog, IDC_STATUS, true);
    }
    RepaintDialogNow();
}

// The Unzip command: checks the folder, asks for the password when one is needed, runs the
// extraction and reports its outcome. Close is the default button from here on. Leaves
// through ExtractAbort only from AskPassword's own failure (OnCommand relays it).
static void OnUnzip(Window dialog) {
    if (ExtractionActive) {
        return;  // a posted Unzip never starts a second extraction
    }
    OsSendMessage(dialog, DM_SETDEFID, IDCANCEL, 0);
    OsSendDlgItemMessage(dialog, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, 1);
    OsSendDlgItemMessage(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
    EnableItem(dialog, IDOK, false);

    OverwriteWithoutPrompt =
        OsSendDlgItemMessage(dialog, IDC_OVERWRITE, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    ReadFolder(dialog);
    if (DefaultFolder[0] == 0) {
        RefuseFolder(dialog, CatalogText(MSG_NO_FOLDER));
    } else if (!FolderInUtf8 && HasUnsupportedChars(DefaultFolder)) {
        RefuseFolder(dialog, UnsupportedFolderText);
    } else {
        OsSetDlgItemText(dialog, IDC_STATUS, IdleStatusText);
        if (!AskPassword(MainDialog)) {
            EnableItem(dialog, IDOK, true);
            return;
        }
        PrepareMeter(dialog);
        KeepCaption(dialog);
        StartProgress();
        int result = RunExtraction();
        RestoreCaption(dialog);
        // The abort codes are the outcome codes.
        RunOutcome = result != 0 ? result : MemberSkipped ? OUTCOME_SKIPPED : OUTCOME_UNPACKED;
        FinishMeter(dialog);
        // The outcome in the status line: a failure's text, or the count unzipped.
        char text[DIALOG_TEXT_SIZE];
        const char* outcome = CatalogText(MSG_UNZIP_ABORTED);
        if (result == 0) {
            OsFormat(text, sizeof text, CatalogText(MSG_UNZIPPED_COUNT), ExtractCount);
            outcome = text;
        }
        OsSetDlgItemText(dialog, IDC_STATUS, outcome);
        if (result != 0) {
            OsEndDialog(dialog, 1);
        } else if (AutoMode || (SfxConfig.flags & SFX_RUN_PROGRAM)) {
            // In installer mode the program takes over from here: the dialog closes as unattended.
            OsPostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        } else {
            OsMessageBox(dialog, text, SfxCaption, MB_OK);
        }
    }
    EnableItem(dialog, IDOK, true);
}

// ---- the caption during an extraction -----------------------------------------------------

void KeepCaption(Window dialog) {
    CaptionKept = SystemHasWideCalls() && OsGetWindowTextWide(dialog, OwnCaption, CAPTION_UNITS) != 0;
}

void ShowPercentInCaption(unsigned percent) {
    if (!CaptionKept) return;
    char prefix[16];
    int length = OsFormat(prefix, sizeof prefix, PercentFormat, percent);
    uint16_t caption[sizeof prefix + CAPTION_UNITS];
    for (int i = 0; i < length; i++) caption[i] = static_cast<uint8_t>(prefix[i]);  // ASCII
    memcpy(caption + length, OwnCaption, sizeof OwnCaption);
    OsSetWindowTextWide(MainDialog, caption);
}

void RestoreCaption(Window dialog) {
    if (CaptionKept) OsSetWindowTextWide(dialog, OwnCaption);
    CaptionKept = false;
}

// ---- the other commands --------------------------------------------------------------------

// The help text with the program's file name (whatever its length), owned by MainDialog.
void ShowHelp() {
    char text[DIALOG_TEXT_SIZE];
    OsFormat(text, sizeof text, CatalogText(MSG_HELP), FileNamePart(SelfPath));
    OsMessageBox(MainDialog, text, SfxCaption, MB_OK);
}

// The folder the browser opens at, in UTF-8 into folder (START_FOLDER_SIZE bytes): the one in
// the field, or its nearest parent that exists (a field that names a folder still to be made);
// empty when none of it exists, and on Windows 95 and 98, which keep the shell's own choice. A
// drive's root keeps its separator ("C:" alone would be the drive's current folder). Separators
// are single bytes in UTF-8, so the path is walked byte by byte.
constexpr uint32_t START_FOLDER_SIZE = 3 * PATH_CAPACITY + 1;
static void FindBrowseStart(Window dialog, char* folder) {
    uint16_t wide[FOLDER_BUFFER_UNITS];
    folder[0] = 0;
    if (!SystemHasWideCalls()) return;
    OsGetDlgItemTextWide(dialog, IDC_FOLDER, wide, PATH_CAPACITY + 1);
    if (!OsWideCharToMultiByte(CP_UTF8, 0, wide, -1, folder, START_FOLDER_SIZE, nullptr)) folder[0] = 0;
    while (folder[0]) {
        uint32_t attributes = OsGetFileAttributesUtf8(folder);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
        char* separator = nullptr;
        for (char* p = folder; *p; p++) {
            if (IsSeparator(*p)) separator = p;
        }
        char* end = separator == folder + 2 && folder[1] == ':' ? separator + 1 : separator;
        if (!end || *end == 0) folder[0] = 0;  // nothing left to take off
        else *end = 0;
    }
}

// Lets the user pick the target folder with the shell's folder browser, opened at the folder
// in the field (FindBrowseStart). Does nothing when
// the shell's allocator cannot be had; a cancelled browser, or a folder that has no file-system
// path, leaves the field as it was.
static void OnBrowse(Window dialog) {
    if (!(ShBrowseForFolderEntry && ShGetMallocEntry && ShGetPathFromIdListEntry)) {
        return;  // no Browse button: a posted command finds no shell
    }
    ShellAllocator allocator = nullptr;
    if (OsCallSHGetMalloc(ShGetMallocEntry, &allocator) != 0) {
        return;
    }
    char displayName[BROWSE_NAME_SIZE];
    OsBrowseInfo info;
    info.owner = dialog;
    info.root = nullptr;  // the desktop
    info.displayName = displayName;
    info.title = CatalogText(MSG_BROWSE_TITLE);
    info.flags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
    char start[START_FOLDER_SIZE];
    FindBrowseStart(dialog, start);
    info.startFolder = start[0] ? start : nullptr;
    ItemList chosen = OsCallSHBrowseForFolder(ShBrowseForFolderEntry, &info);
    if (chosen) {
        // The wide entry point where the system has the wide calls (see SfxMain).
        uint16_t wide[FOLDER_BUFFER_UNITS];
        if (!SystemHasWideCalls()) {
            if (OsCallSHGetPathFromIDList(ShGetPathFromIdListEntry, chosen, DefaultFolder)) {
                OsSetDlgItemText(dialog, IDC_FOLDER, DefaultFolder);
            }
        } else if (OsCallSHGetPathFromIDListWide(ShGetPathFromIdListEntry, chosen, wide)) {
            TakeTargetFolder(wide);
            OsSetDlgItemTextWide(dialog, IDC_FOLDER, wide);
        }
        OsShellFree(allocator, chosen);
    }
    OsShellRelease(allocator);
}

// Dispatches a command by the whole first parameter (identifier and a zero notification).
static void DispatchCommand(Window dialog, WParam command) {
    switch (command) {
    case IDOK:
        OnUnzip(dialog);
        break;
    case IDCANCEL:
        OsEndDialog(dialog, 1);
        break;
    case IDC_HELP:
        ShowHelp();
        break;
    case IDC_ABOUT:
        OsMessageBox(dialog, CatalogText(MSG_ABOUT), SfxCaption, MB_OK);
        break;
    case IDC_BROWSE:
        OnBrowse(dialog);
        break;
    case IDC_RUN_ARCHIVER:
        if (OpenInArchiver()) {
            OsEndDialog(dialog, 1);
        }
        break;
    default:
        break;
    }
}

// Runs a command under an abort point of its own. This is a relay, not a third catch point:
// an abort that arrives here outside an extraction (RunExtraction catches its own) belongs to
// start-up, but the system's dialog functions lie between here and start-up's frame and no
// non-local exit may cross them. So the dialog is ended, the code is left in DeferredAbort for
// SfxMain to act on once the dialog call has returned, and the procedure returns normally.
static void OnCommand(Window dialog, WParam command) {
    AbortPoint point;
    ArmAbortPoint(&point);
    if (setjmp(point.jump) == 0) {
        DispatchCommand(dialog, command);
        DisarmAbortPoint(&point);
        return;
    }
    DisarmAbortPoint(&point);
    DeferredAbort = point.code;
    OsEndDialog(dialog, 1);
}

// ---- the meter timer -----------------------------------------------------------------------

// A tick of timer 69 shows the meter when an extraction is still under way with less than a
// third of its bytes written. While a box or dialog of this dialog is up, the tick is passed
// over and the test comes again 500 ms later. The first tick that is not passed over ends the
// timer, whatever it decides.
static void OnTimer(Window dialog, WParam id) {
    if (id != METER_TIMER) {
        return;
    }
    if (OsGetLastActivePopup(dialog) != dialog) {
        return;
    }
    KillMeterTimer(dialog);
    Window meter = OsGetDlgItem(dialog, IDC_METER);
    if (!meter || !ExtractionActive || BytesDone >= SfxConfig.totalSize / 3) {
        return;
    }
    ShowMeter(dialog, meter);
    OsInvalidateRect(meter, nullptr, false);
}

// ---- the dialog procedure ------------------------------------------------------------------

intptr_t MainDlgProc(Window window, unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog(window);
    case WM_SETFONT:
        OnSetFont(window);
        return false;
    case WM_COMMAND:
        OnCommand(window, wParam);
        return true;
    case WM_TIMER:
        OnTimer(window, wParam);
        return true;
    default:
        return false;
    }
}
