// The password dialog: asks for the password before an Unzip that needs one and keeps what the
// user confirmed as Password, the one password for every encrypted member of the run.
//
// Owns Password: none at first; a zero-filled fixed block of the global heap of exactly the
// text's length plus one, replaced by every confirmed dialog and never cleared afterwards.
// The dialog's template lies Deflate-compressed in the stub's data (PasswordTemplateData); it
// is inflated for each showing into a 600-byte block, copied into a movable block (a dialog
// template must start on a 4-byte boundary in memory the system may read) and released after.
//
// Fixed buffers: the 600-byte template block, and a 255-byte local for the text typed (at
// most 254 characters and the terminator; a longer entry is cut).
// The password is never logged, shown or written anywhere: the local copy is wiped after use,
// and an old password is wiped before its block is released.
#include <stddef.h>
#include <stdint.h>

#include "base/abort.h"
#include "base/catalog.h"
#include "base/run_state.h"
#include "decode/inflate.h"
#include "extract/record_walker.h"
#include "ui/ui.h"

constexpr int PASSWORD_MAX_LENGTH = 254;
constexpr int PASSWORD_READ_SIZE = PASSWORD_MAX_LENGTH + 1;

// Overwrites count bytes so that no copy of a password outlives its use. The volatile
// pointer keeps the compiler from dropping stores to memory that is about to die.
static void WipeBytes(char* data, size_t count) {
    volatile char* p = data;
    for (size_t i = 0; i < count; ++i) p[i] = 0;
}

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

// OK: an empty field is ignored. Otherwise the old password is released first, then the new
// one takes a block of exactly its length plus one; when that block cannot be had, Password is
// none and the dialog stays open, so a second OK tries again.
static void OnPasswordOk(Window dialog) {
    char text[PASSWORD_READ_SIZE];
    text[0] = 0;
    OsGetDlgItemText(dialog, IDC_PASSWORD, text, PASSWORD_READ_SIZE);
    text[PASSWORD_MAX_LENGTH] = 0;  // a longer entry is cut at 254 characters
    uint32_t length = 0;
    while (text[length] != 0) ++length;
    if (length == 0) return;
    if (Password != nullptr) {
        uint32_t oldLength = 0;
        while (Password[oldLength] != 0) ++oldLength;
        WipeBytes(Password, oldLength);
        OsGlobalFreeFixed(Password);
        Password = nullptr;
    }
    char* block = (char*)OsGlobalAllocFixed(length + 1);
    if (block != nullptr) {
        for (uint32_t i = 0; i < length; ++i) block[i] = text[i];
        Password = block;
    }
    WipeBytes(text, sizeof text);
    if (Password != nullptr) OsEndDialog(dialog, 1);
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
