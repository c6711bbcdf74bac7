// The password dialog: asks for the password before an Unzip that needs one and keeps what the
// user confirmed as Password, the one password for every encrypted member of the run.
//
// Owns Password and PasswordUtf8: none at first; one fixed block of the global heap of exactly
// the texts' lengths and terminators, replaced by every confirmed dialog and wiped and released
// when the run ends (ReleasePassword).
// The dialog's template lies Deflate-compressed in the stub's data (PasswordTemplateData); it
// is inflated for each showing into a 600-byte block, copied into a movable block (a dialog
// template must start on a 4-byte boundary in memory the system may read) and released after.
//
// Fixed buffers: the 600-byte template block, and locals for the text typed (at most 254
// characters and the terminator; a longer entry is cut) in UTF-16, the code page and UTF-8.
// The password is never logged, shown or written anywhere: the local copies are wiped after
// use, and an old password is wiped before its block is released.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "base/abort.h"
#include "base/catalog.h"
#include "base/run_state.h"
#include "base/text.h"
#include "decode/inflate.h"
#include "extract/output_paths.h"
#include "extract/record_walker.h"
#include "ui/ui.h"

constexpr int PASSWORD_MAX_LENGTH = 254;
constexpr int PASSWORD_READ_SIZE = PASSWORD_MAX_LENGTH + 1;
// The field's 254 UTF-16 units in UTF-8: three bytes each at most (a pair of surrogates makes
// four of two units).
constexpr int PASSWORD_UTF8_SIZE = 3 * PASSWORD_MAX_LENGTH + 1;

// Asks for the password when one is needed (MemberEncrypted). True when the Unzip command may
// go on: no password needed, or the dialog was confirmed. False when it was cancelled or its
// template could not be set up.
// Only the low byte of the dialog's result counts: a dialog that cannot be created ends with
// -1, so the Unzip command then goes on with the password kept so far.
// Does not return when the 600-byte block cannot be had: "no memory for resources", then the
// abort, which reaches start-up's catch point through the main dialog's relay.
bool AskPassword(Window owner) {
    if (!MemberEncrypted) return true;
    uint8_t* inflated = (uint8_t*)OsLocalAlloc(PASSWORD_TEMPLATE_BLOCK);
    if (inflated == nullptr) ShowError(NoMemoryForResourcesText);
    // The template is the program's own data; the bytes after it stay zero.
    InflateMemory(PasswordTemplateData, PasswordTemplateLength, inflated, PASSWORD_TEMPLATE_BLOCK);
    intptr_t result = RunDialogFromCopy(inflated, PASSWORD_TEMPLATE_BLOCK, owner, PasswordDlgProc);
    OsLocalFree(inflated);
    return (result & 0xFF) != 0;
}

// WM_INITDIALOG: the East-Asian font goes to the dialog (whose WM_SETFONT handling passes it to
// the edit field alone), then the dialog is centred on the screen as the main dialog is: size
// kept, top of the z-order, not activated. True lets the system give the focus to the field.
static intptr_t OnPasswordInit(Window dialog) {
    if (EastAsianFont != nullptr) OsSendMessage(dialog, WM_SETFONT, (WParam)EastAsianFont, 1);
    CentreOnScreen(dialog);
    return 1;
}

// WM_SETFONT: only the edit field takes the East-Asian font, so that typed characters show;
// the prompt and the buttons keep the template's font. The font the message carries is not
// used. The system sends this once before the controls exist; the field is then not found.
static void OnPasswordSetFont(Window dialog) {
    if (EastAsianFont == nullptr) return;
    Window field = OsGetDlgItem(dialog, IDC_PASSWORD);
    if (field != nullptr) OsSendMessage(field, WM_SETFONT, (WParam)EastAsianFont, 1);
}

// Wipes the password, in both its forms, and releases its block. Does nothing without one.
void ReleasePassword() {
    if (Password == nullptr) return;
    const char* last = PasswordUtf8 != nullptr ? PasswordUtf8 : Password;  // the block's last text
    WipeBytes(Password, static_cast<uint32_t>(last + strlen(last) + 1 - Password));
    OsGlobalFreeFixed(Password);
    Password = PasswordUtf8 = nullptr;
}

// The field as read, in one place so that one wipe clears every copy.
struct TypedPassword {
    char text[PASSWORD_READ_SIZE];          // in the code page
    char utf8[PASSWORD_UTF8_SIZE];
    uint16_t wide[PASSWORD_READ_SIZE];
};

// OK: an empty field is ignored. Otherwise the old password is released first, then the new
// one takes a block of exactly its texts' lengths and terminators; when that block cannot be
// had, Password is none and the dialog stays open, so a second OK tries again.
// The field is read in the code page, and where the system has the wide calls also in UTF-16,
// which keeps every character, and so in UTF-8: archivers write either (the record walker
// tries both on an AES member).
static void OnPasswordOk(Window dialog) {
    TypedPassword typed;
    // A longer entry is cut at 254 characters: the call always leaves room for the terminator.
    // Only the length it returns is trusted: a failed read counts as an empty field.
    uint32_t size = OsGetDlgItemText(dialog, IDC_PASSWORD, typed.text, PASSWORD_READ_SIZE) + 1;
    uint32_t utf8Size = 0;  // with its terminator
    if (SystemHasWideCalls()) {
        typed.wide[0] = 0;
        OsGetDlgItemTextWide(dialog, IDC_PASSWORD, typed.wide, PASSWORD_READ_SIZE);
        utf8Size = static_cast<uint32_t>(
            OsWideCharToMultiByte(CP_UTF8, 0, typed.wide, -1, typed.utf8, sizeof typed.utf8, nullptr));
    }
    if (size > 1) {
        ReleasePassword();
        char* block = (char*)OsGlobalAllocFixed(size + utf8Size);
        if (block != nullptr) {
            memcpy(block, typed.text, size);
            if (utf8Size != 0) PasswordUtf8 = static_cast<char*>(memcpy(block + size, typed.utf8, utf8Size));
            Password = block;
        }
    }
    WipeBytes(&typed, sizeof typed);
    if (Password != nullptr && size > 1) OsEndDialog(dialog, 1);
}

// The dialog procedure: ends the dialog with 1 when confirmed, 0 when cancelled. Cancel leaves
// Password and MemberEncrypted as they are.
intptr_t PasswordDlgProc(Window window, unsigned message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnPasswordInit(window);
    case WM_SETFONT:
        OnPasswordSetFont(window);
        return 0;
    case WM_COMMAND:
        if (wParam == (WParam)IDOK) {
            OnPasswordOk(window);
            return 1;
        }
        if (wParam == (WParam)IDCANCEL) {
            OsEndDialog(window, 0);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}
