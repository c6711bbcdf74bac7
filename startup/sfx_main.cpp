// Start-up: takes control from the system, prepares the shared state, has the program's own
// file opened and verified, answers the command line, shows the optional start-up message,
// runs the main dialog, and releases everything when it has ended. Exit code 0, except for an
// unattended run that did not unpack everything (RunOutcome).
#include "startup/sfx_main.h"

#include <string.h>

#include "base/abort.h"
#include "base/text.h"
#include "decode/inflate.h"
#include "extract/archive_input.h"
#include "extract/member_output.h"
#include "extract/output_paths.h"
#include "extract/record_walker.h"
#include "startup/catalog.h"
#include "startup/installer.h"
#include "startup/self_image.h"
#include "ui/ui.h"

constexpr int MODULE_NAME_SIZE = 512;  // the module name that sets the current folder
constexpr unsigned ERROR_MODE = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
static_assert(ERROR_MODE == 0x8001, "no critical-error or open-file boxes");
static const char InfoSwitch[] = "-info";
static const char ShellLibraryName[] = "Shell32.dll";

// The code pages whose dialogs need the East-Asian font.
static bool IsEastAsianCodePage(unsigned codePage) {
    return codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

constexpr int EAST_ASIAN_FONT_HEIGHT = 14;

static Font CreateEastAsianFont() {
    OsFontDescription description;
    memset(&description, 0, sizeof description);
    // 14 pixels at 96 pixels per inch, as many more as the display has (21 at 150 %).
    description.height = ScaleFromStandardDpi(EAST_ASIAN_FONT_HEIGHT, DisplayPixelsPerInch());
    description.weight = FW_DONTCARE;
    description.charSet = SHIFTJIS_CHARSET;  // on each of the five code pages, not only on 932
    description.outPrecision = OUT_DEFAULT_PRECIS;
    description.clipPrecision = CLIP_STROKE_PRECIS | CLIP_LH_ANGLES;
    description.quality = PROOF_QUALITY;
    description.pitchAndFamily = VARIABLE_PITCH | FF_DONTCARE;
    CopyText(description.faceName, "Helv", sizeof description.faceName);
    return OsCreateFontIndirect(&description);
}

char* CommandTail(char* commandLine) {
    if (commandLine == nullptr || commandLine[0] == 0) return commandLine;
    char end = commandLine[0] == '"' ? '"' : ' ';
    char* p = commandLine + 1;
    while (*p != 0 && *p != end) p++;
    // No further blanks are skipped: after a quoted name the tail begins with its blank.
    return *p != 0 ? p + 1 : p;
}

// On Windows NT the command line is read in UTF-16 and taken in UTF-8, so that a folder named
// in it keeps the characters that the ANSI code page lacks. The longest line has 32,767 units,
// three bytes each at most.
static char CommandLineUtf8[3 * 32768];

int SfxEntry(Module instance) {
    bool utf8 = SystemHasWideCalls() && OsWideCharToMultiByte(CP_UTF8, 0, OsGetCommandLineWide(), -1, CommandLineUtf8,
                                                              sizeof CommandLineUtf8, nullptr) != 0;
    return SfxMain(instance, CommandTail(utf8 ? CommandLineUtf8 : const_cast<char*>(OsGetCommandLine())), utf8);
}

void UseLongFileName(char* path) {
    OsFindData found;
    if (!OsFindFirstFile(path, &found)) return;
    char* name = const_cast<char*>(FileNamePart(path));
    if (name == path && (path[0] == '\\' || path[0] == '/')) name = path + 1;
    uint32_t room = static_cast<uint32_t>(PATH_CAPACITY + 1 - (name - path));
    // A long name that does not fit keeps the name as it was rather than cutting it.
    if (strlen(found.fileName) < room) CopyText(name, found.fileName, room);
}

bool TailAsksForInfo(const char* tail) {
    return tail != nullptr && strstr(tail, InfoSwitch) != nullptr;
}

void ParseCommandLine(char* tail, bool inUtf8) {
    char* p = tail;
    while (*p != 0 && *p != '-' && *p != '/') p++;
    if (*p == 0) return;
    p++;
    const char* autoWord = CatalogText(MSG_AUTO);
    const char* noAutoWord = CatalogText(MSG_NOAUTO);
    size_t autoLength = strlen(autoWord);
    if (strlen(p) < autoLength) return;  // shorter than the shorter keyword
    // The switch word is upper-cased in place, letters only and character by character: a
    // folder written straight after the keyword (/autoZ:\tmp) keeps its colon and digits, and
    // the second byte of a double-byte character is never taken for a letter.
    NameInUtf8 = inUtf8;  // the characters are stepped in the line's encoding
    for (char* q = p; *q != 0 && *q != ' '; q = const_cast<char*>(NextChar(q))) {
        if (*q >= 'a' && *q <= 'z') *q = static_cast<char>(*q - ('a' - 'A'));
    }
    NameInUtf8 = false;
    if (strncmp(p, noAutoWord, strlen(noAutoWord)) == 0) {
        AutoMode = false;
        return;
    }
    if (strncmp(p, autoWord, autoLength) != 0) return;
    AutoMode = true;
    p += autoLength;
    while (*p == ' ') p++;
    if (*p == 0) return;
    bool quoted = *p == '"';
    if (quoted) p++;
    // The folder is the rest of the line (up to a closing quote when it was quoted). One that
    // does not fit DefaultFolder is refused rather than cut: a cut folder is another folder,
    // and an unattended run must not unpack somewhere it was not told to.
    // In UTF-8 the limit is PATH_CAPACITY UTF-16 units, as in the folder field.
    size_t length = quoted ? strcspn(p, "\"") : strlen(p);
    if (length > (inUtf8 ? sizeof DefaultFolder - 1 : PATH_CAPACITY)) ShowError(CatalogText(MSG_BAD_COMMAND_FOLDER));
    memcpy(DefaultFolder, p, length);
    DefaultFolder[length] = 0;
    if (inUtf8) {
        uint16_t wide[FOLDER_BUFFER_UNITS];
        if (Utf8ToWide(DefaultFolder, wide, PATH_CAPACITY + 1) == 0) {
            ShowError(CatalogText(MSG_BAD_COMMAND_FOLDER));
        }
        TakeTargetFolder(wide);
    }
}

// Whether text begins with the upper-case keyword, letters compared without regard to case.
static bool BeginsWithKeyword(const char* text, const char* keyword) {
    for (; *keyword != 0; text++, keyword++) {
        if ((*text & ~0x20) != *keyword) return false;
    }
    return true;
}

static bool CommandLineRead;  // ParseCommandLine has run: AutoMode is final

// Whether the run is unattended, also when it ended before the command line was read (a
// damaged file started with /auto): then the first switch decides as ParseCommandLine would,
// read without changing the tail and with keywords of its own, since the catalogue may not be
// loaded yet; without one, SFX_AUTO.
static bool RunIsUnattended(const char* tail) {
    if (CommandLineRead) return AutoMode;
    const char* p = tail + strcspn(tail, "-/");
    if (*p != 0 && BeginsWithKeyword(p + 1, "NOAUTO")) return false;
    if (*p != 0 && BeginsWithKeyword(p + 1, "AUTO")) return true;
    return (SfxConfig.flags & SFX_AUTO) != 0;
}

// Start-up's message box: no owner, since the main dialog does not exist yet. When the texts
// of the text block are UTF-8 it goes through the wide call (the catalogue's texts and the
// program's caption are ASCII, the same in UTF-8).
static int StartupBox(const char* text, unsigned flags, const char* caption = SfxCaption) {
    return TextsInUtf8 ? OsMessageBoxUtf8(nullptr, text, caption, flags) : OsMessageBox(nullptr, text, caption, flags);
}

// The optional start-up message. False when the user declined to go on.
static bool ShowPromptText() {
    if (PromptText == nullptr) return true;
    uint32_t flags = SfxConfig.flags;
    unsigned buttons = MB_OK;
    if (flags & SFX_PROMPT_BUTTONS) buttons = (flags & SFX_PROMPT_OKCANCEL) ? MB_OKCANCEL : MB_YESNO;
    const char* caption = (flags & SFX_HAS_TITLE) && TitleText[0] != 0 ? TitleText : SfxCaption;
    int answer = StartupBox(PromptText, buttons | MB_TASKMODAL, caption);
    if (answer == IDNO || answer == IDCANCEL) {
        RunOutcome = OUTCOME_CANCELLED;
        return false;
    }
    OsLocalFree(PromptText);
    PromptText = nullptr;
    return true;
}

// The main dialog, from a copy of its catalogue template: the system wants a template on a
// 4-byte boundary, which the catalogue entry is not.
static void RunMainDialog() {
    // Without the block there is no dialog, and the run goes on to its teardown.
    RunDialogFromCopy(CatalogText(MSG_MAIN_TEMPLATE), MAIN_TEMPLATE_COPY, nullptr, MainDlgProc);
    // An abort that arrived inside the dialog's procedure outside an extraction was held there,
    // since no non-local exit may cross the system's dialog code; it goes on from here to
    // start-up's catch point.
    int deferred = DeferredAbort;
    DeferredAbort = ABORT_NONE;
    if (deferred != ABORT_NONE) ExtractAbort(deferred);
}

void ReleaseRunState() {
    ReleaseDecode();
    ReleaseExtract();
    // Freeing none is allowed: the blocks that were never allocated go through the same call.
    OsLocalFree(TitleText);
    OsLocalFree(InfoText);
    OsLocalFree(MessageBuffer);
    OsLocalFree(PromptText);
    TitleText = nullptr;
    InfoText = nullptr;
    MessageBuffer = nullptr;
    PromptText = nullptr;
    FreeCatalog();
    ReleasePassword();
    if (ShellLibrary != nullptr) OsFreeLibrary(ShellLibrary);
    ShellLibrary = nullptr;
}

bool PrepareRunState() {
    TitleText = static_cast<char*>(OsLocalAlloc(TITLE_TEXT_SIZE));
    InfoText = static_cast<char*>(OsLocalAlloc(INFO_TEXT_SIZE));
    MessageBuffer = static_cast<char*>(OsLocalAlloc(MESSAGE_BUFFER_SIZE));
    if (TitleText == nullptr || InfoText == nullptr || MessageBuffer == nullptr) return false;
    uint32_t selfLength = OsGetModuleFileName(nullptr, SelfPath, sizeof SelfPath);
    if (selfLength >= sizeof SelfPath) SelfPath[0] = 0;  // cut: OpenSelf then reports it
    UseLongFileName(SelfPath);
    return true;
}

// The part of start-up that runs under its catch point: the checks of the program's
// own file and of the system, the command line, the start-up message and the main dialog.
static void CheckAndRunDialog(Module instance, char* tail, bool tailInUtf8, uint32_t version) {
    LoadImage();
    if (!CheckEntryPoint()) {
        StartupBox(CatalogText(MSG_DAMAGED), MB_OK | MB_ICONHAND);
        return;
    }
    if (TailAsksForInfo(tail)) {
        StartupBox(InfoText, MB_OK);
        RunOutcome = OUTCOME_UNPACKED;  // asked for, not a failure
        return;
    }
    bool notNt = (version & VERSION_NOT_NT) != 0;
    bool atLeast4 = (version & 0xFF) >= 4;
    VersionAtLeast4 = atLeast4;
    if (notNt && !atLeast4) {
        StartupBox(CatalogText(MSG_NEEDS_WIN95), MB_OK);
        return;
    }
    if (SfxConfig.completeMark == 0) {
        StartupBox(CatalogText(MSG_INCOMPLETE), MB_OK | MB_ICONHAND);
        return;
    }
    OverwriteWithoutPrompt = (SfxConfig.flags & SFX_OVERWRITE) ? 1 : 0;
    MemberEncrypted = (SfxConfig.flags & SFX_ASK_PASSWORD) != 0;
    RegisterMeterClass(instance);
    if (!ShowPromptText()) return;
    if (SfxConfig.flags & SFX_AUTO) AutoMode = true;
    ParseCommandLine(tail, tailInUtf8);
    CommandLineRead = true;
    PrepareInstaller();
    RunMainDialog();
    FinishInstaller();
}

int SfxMain(Module instance, char* tail, bool tailInUtf8) {
    // Preparation: nothing here is reported.
    if (IsEastAsianCodePage(OsGetACP())) EastAsianFont = CreateEastAsianFont();
    LoadAbortCursors();
    char moduleName[MODULE_NAME_SIZE];
    uint32_t nameLength = OsGetModuleFileName(nullptr, moduleName, sizeof moduleName);
    if (nameLength > 0 && nameLength < sizeof moduleName) {
        // The current folder is the program's folder: a DefaultFolder of "." means it. Its
        // last separator is found by characters, as in every path.
        char* name = const_cast<char*>(FileNamePart(moduleName));
        if (name != moduleName) {
            name[-1] = 0;
            OsSetCurrentDirectory(moduleName);
        }
    }
    Instance = instance;
    OsSetErrorMode(ERROR_MODE);
    uint32_t version = OsGetVersion();
    ShellLibrary = OsLoadLibrary(ShellLibraryName);
    if (ShellLibrary != nullptr) {
        ShBrowseForFolderEntry = OsGetProcAddress(ShellLibrary, "SHBrowseForFolder");
        ShGetMallocEntry = OsGetProcAddress(ShellLibrary, "SHGetMalloc");
        // The wide form where the system has it: the chosen folder may hold any character.
        ShGetPathFromIdListEntry =
            OsGetProcAddress(ShellLibrary, SystemHasWideCalls() ? "SHGetPathFromIDListW" : "SHGetPathFromIDList");
    }
    if (!PrepareRunState()) {
        // Without the text blocks no message can be formatted: end quietly, releasing what exists.
        ReleaseRunState();
        return 0;
    }

    // Checking and dialog: every failure shows one box and ends the program. Whatever the
    // path, the run ends through the teardown below; an unattended run that did not unpack
    // everything tells its caller how it ended, an interactive one ends with 0.
    CommandLineRead = false;
    RunOutcome = OUTCOME_NOT_STARTED;
    // A console program of installer mode, unattended, writes every message to the console
    // too, those of the start-up checks included.
    EchoToConsole = (SfxConfig.flags & SFX_RUN_CONSOLE) && RunIsUnattended(tail);
    AbortPoint point;
    ArmAbortPoint(&point);
    if (setjmp(point.jump) == 0) CheckAndRunDialog(instance, tail, tailInUtf8, version);
    DisarmAbortPoint(&point);
    // Installer mode ends with the program's exit code, or its own codes of a high range.
    int code = (SfxConfig.flags & SFX_RUN_PROGRAM) ? static_cast<int>(CleanUpInstaller())
               : RunIsUnattended(tail)              ? RunOutcome
                                                    : 0;
    ReleaseRunState();
    return code;
}

void ResetStartupState() {
    ResetAbortState();
    ResetSharedState();
    ResetCatalogState();
    ResetDecodeState();
    ResetExtractState();
    ResetUiState();
    ResetInstallerState();
}
