// The message catalogue and the two dialog layouts in source form. resources/make_catalog turns
// them into the compressed data of the stub at build time; nothing it writes is kept in the
// repository. Included by the generator only.
//
// Texts are stored in the OEM code page (these are plain ASCII); a line break is a single
// line feed; directives are those of wsprintfA. Every index 0..51 keeps its place: the program
// refers to the texts by index (base/catalog.h). Entry 52 is the main dialog template; texts
// added later take the indices after it and stand, in the catalogue, before the template.
#pragma once

#include <stdint.h>

#include "base/catalog.h"
#include "platform/constants.h"
#include "ui/ui.h"

// One text of the catalogue with the index the program looks it up by. The index is stored with
// the text rather than taken from the array position, so the list can skip one: 52 has no entry
// here, and the entry after 51 carries 53.
struct CatalogSourceText {
    int index;
    const char* text;
};

// clang-format off
static const CatalogSourceText CatalogSourceTexts[] = {
    {0,  "This is an incomplete self-extractor;\nplease re-create the file and try again."},
    {1,  "Please insert disk %d in drive %s."},
    {2,  "Please insert last disk of set in drive %s."},
    {3,  "No disk or invalid disk in drive.\nPlease insert disk number %d."},
    {4,  "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number %d."},
    {5,  "No password specified"},
    {6,  "Incorrect password specified"},
    {7,  "NOAUTO"},
    {8,  "Setup"},
    {9,  "AUTO"},
    {10, "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT"},
    {11, "Abort unzip operation?"},
    {12, "File %s is in use by the system.  Skipping ..."},
    {13, "Unzip Aborted"},
    {14, "Error %d running command %s"},
    {15, "Error changing to \"Unzip To\" folder"},
    {16, "File %s already exists.  Overwrite file?"},
    {17, "No folder specified."},
    {18, "\\TEMP"},
    {19, "This file is intended for use under Windows 95, 98, or a system with compatible long "
         "filename support.\nOn the version of Windows you are currently running, any long "
         "filenames will probably be truncated and improper operation may result.\n\n"
         "Continue anyway?"},
    {20, "TEMP="},
    {21, "%d file(s) unzipped successfully"},
    {22, "To unzip all files in %s to the specified folder press the Unzip button."},
    {23, "Parvok"},
    {24, "extensions"},
    {25, "When &done unzipping open: "},
    {26, "Member %s would be written outside the target folder; unzip operation cancelled."},
    {27, "Parvok not found on your system.\n\n"
         "Parvok is the full archiver behind this self-extractor: it creates, opens, tests and "
         "extracts Zip files, and builds self-extracting files like this one. You can obtain "
         "it from the Parvok web site, https://parvok.example/."},
    {28, "Can't create output file: %s"},
    {29, "Unsupported compression method"},
    {30, "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer error."},
    {31, "Invalid ZIP header.  Possible cause: file transfer error."},
    {32, "Could not create \"%s\" - unzip operation cancelled."},
    {33, "Error in folder name specfied on the command line."},
    {34, "Unzipping %s"},
    {35, "Error writing to %s.  Possible cause: disk full."},
    {36, "Error reading %s.  Possible cause: bad disk or file transfer error."},
    {37, "I/O error on file.  Possible cause: file transfer error."},
    {38, "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the "
         "folder specified in the \"Unzip To Folder\" field. This folder will be created if it "
         "does not exist.\n\nYou can also unzip this file with a standard zip utility like "
         "Parvok or PKUNZIP."},
    {39, "Zip file is damaged, truncated, or has been changed since it was created.   If you "
         "downloaded this file, try downloading again."},
    {40, "This self-extracting Zip file was created by\n"
         "Parvok Self-Extractor, Personal Edition, build 1.0.0\n"
         "Copyright (C) 2026 The Parvok Authors. All rights reserved.\n\n"
         "This program is distributed in the hope that it will be useful, but WITHOUT ANY "
         "WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A "
         "PARTICULAR PURPOSE. Use it at your own risk.\n\n"
         "Web: https://parvok.example/\n"
         "Post: The Parvok Authors, 1 Example Road, Exampletown"},
    {41, "This self-extractor spans several disks, which this version cannot read."},
    {42, "The output path for %s is too long; unzip operation cancelled."},
    {43, "This self-extracting Zip file was created by\n"
         "Parvok Self-Extractor, Personal Edition\n"
         "Copyright (C) 2026 The Parvok Authors"},
    {44, "This self-extracting Zip file was created by\n"
         "Parvok Self-Extractor, Personal Edition\n"
         "Copyright (C) 2026 The Parvok Authors"},
    {45, "Drive %s is not a valid drive, unzip operation cancelled."},
    {46, "Cannot use command file %s\nWindows does not have a program associated to run with it."},
    {47, "TMP="},
    {48, "Unzip to Folder:"},
    {49, "TEMP"},
    {50, "Zip contains filenames longer than are allowed by\nWindows. Parvok Self-Extractor "
         "cannot process this\nZip file."},
    {51, "this self-extractor file"},
    {53, "The name of %s cannot be written in this system's code page;\nthe member is skipped."},
    {54, "ZIP damaged: file %s holds more data than its header declares.  Possible cause: file "
         "transfer error."},
    {55, "ZIP damaged: file %s: its data are invalid or end too early.  Possible cause: file "
         "transfer error."},
    {56, "%s is the name of a Windows device, not of a file;\nthe member is skipped."},
    {57, "%s is encrypted with AES, which this version of Windows cannot decrypt."},
    {58, "%s has a name part that ends in a dot or a blank, which Windows drops;\nthe member is "
         "skipped."},
    {59, "Some files in %s could not be removed."},
};
// clang-format on

constexpr int CATALOG_SOURCE_TEXTS = CATALOG_ENTRIES - 1;
// CATALOG_ENTRIES also counts the template's entry, so there is one text fewer. Indices 0..51 and
// 53..59 make 52 + 7 = 59 texts, so this compiles only while CATALOG_ENTRIES is 60. Adding a text
// without raising CATALOG_ENTRIES, or the reverse, stops the build here. Only the count is
// compared; the indices themselves are not checked by this assertion.
static_assert(sizeof CatalogSourceTexts / sizeof CatalogSourceTexts[0] == CATALOG_SOURCE_TEXTS,
              "one text for every index but the template's");


// ---- dialog layouts -----------------------------------------------------------------------

// Predefined control classes, by the atom a DLGITEMTEMPLATE names them with.
constexpr uint16_t CLASS_BUTTON = 0x0080;
// In a DLGITEMTEMPLATE each of these atoms follows a 0xFFFF word in place of a class name string.
constexpr uint16_t CLASS_EDIT = 0x0081;
constexpr uint16_t CLASS_STATIC = 0x0082;

// One control of a layout, in the order the controls are listed. A classAtom of 0 selects
// className instead; the meter is the only control given that way, with className "meter".
struct DialogControlSource {
    uint16_t id;
    uint16_t classAtom;                     // 0: className instead
    const char* className;
    uint32_t style;
    // Dialog units, relative to the dialog's client area.
    int16_t x, y, cx, cy;                   // dialog units
    const char* text;
};

// The input for one dialog template.
struct DialogSource {
    uint32_t style;
    int16_t x, y, cx, cy;
    const char* caption;
    // Present because DIALOG_STYLE includes DS_SETFONT, which makes a dialog template carry a
    // point size and a face name after its caption.
    uint16_t pointSize;
    const char* faceName;
    const DialogControlSource* controls;
    // Taken in each source below as the sizeof ratio of its controls array, so it follows the
    // array when controls are added or removed.
    int controlCount;
    // Given as MAIN_TEMPLATE_SIZE or PASSWORD_TEMPLATE_SIZE rather than computed here, so a change
    // to a layout's texts or controls changes the template's byte count this field must match.
    uint32_t templateSize;                  // bytes of the template without the zero tail
};

// Both layouts share this style. WS_VISIBLE shows the dialog as soon as it is created, and
// DS_MODALFRAME with WS_CAPTION and WS_SYSMENU gives it a caption bar and system menu.
constexpr uint32_t DIALOG_STYLE = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                  DS_SETFONT | DS_3DLOOK;
// Every control carries these, so each appears when the dialog is created, with no separate show
// call.
constexpr uint32_t CHILD = WS_CHILD | WS_VISIBLE;

// clang-format off
static const DialogControlSource MainDialogControls[] = {
    // id                 class         name     style                                                         x    y    cx   cy  text
    {IDC_INTRO,           CLASS_STATIC, nullptr, CHILD | WS_GROUP | SS_LEFT | SS_NOPREFIX,                     6,   6,   162, 24, ""},
    {IDC_FOLDER_LABEL,    CLASS_STATIC, nullptr, CHILD | WS_GROUP | SS_LEFT,                                   6,   32,  74,  8,  "Unzip to &folder: "},
    {IDC_FOLDER,          CLASS_EDIT,   nullptr, CHILD | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,              6,   40,  108, 12, ""},
    {IDC_BROWSE,          CLASS_BUTTON, nullptr, CHILD | WS_TABSTOP | BS_PUSHBUTTON,                           118, 39,  50,  14, "&Browse..."},
    {IDC_OVERWRITE,       CLASS_BUTTON, nullptr, CHILD | WS_TABSTOP | BS_AUTOCHECKBOX,                         6,   56,  161, 10, "&Overwrite files without prompting"},
    {IDC_RUN_AFTER,       CLASS_BUTTON, nullptr, CHILD | WS_TABSTOP | BS_AUTOCHECKBOX,                         6,   70,  166, 10, ""},
    {IDOK,                CLASS_BUTTON, nullptr, CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON,                        174, 6,   50,  14, "&Unzip"},
    {IDC_RUN_ARCHIVER,    CLASS_BUTTON, nullptr, CHILD | WS_TABSTOP | BS_PUSHBUTTON,                           174, 24,  50,  14, "Run &Parvok"},
    {IDCANCEL,            CLASS_BUTTON, nullptr, CHILD | WS_TABSTOP | BS_PUSHBUTTON,                           174, 42,  50,  14, "&Close"},
    {IDC_ABOUT,           CLASS_BUTTON, nullptr, CHILD | WS_TABSTOP | BS_PUSHBUTTON,                           174, 60,  50,  14, "&About"},
    {IDC_HELP,            CLASS_BUTTON, nullptr, CHILD | WS_TABSTOP | BS_PUSHBUTTON,                           174, 78,  50,  14, "&Help"},
    {IDC_RUN_AFTER_CMD,   CLASS_STATIC, nullptr, CHILD | WS_GROUP | SS_LEFT | SS_NOPREFIX,                     17,  82,  153, 8,  ""},
    {IDC_STATUS,          CLASS_STATIC, nullptr, CHILD | WS_GROUP | SS_CENTER | SS_NOPREFIX,                   0,   101, 230, 8,  ""},
    {IDC_METER,           0,            "meter", CHILD | WS_BORDER,                                            6,   98,  218, 12, ""},
};

// The prompt has no SS_NOPREFIX, so its "&password" makes Alt+P move focus to the next control in
// order, the password edit, whose ES_PASSWORD hides the typed characters. The main layout's folder
// label works the same way for its edit. The texts marked SS_NOPREFIX show an ampersand as it
// stands.
static const DialogControlSource PasswordDialogControls[] = {
    // id                 class         name     style                                                         x    y    cx   cy  text
    {IDC_PASSWORD_PROMPT, CLASS_STATIC, nullptr, CHILD | WS_GROUP | SS_LEFT,                                   6,   6,   174, 24,
        "This self-extracting Zip file is password protected.\n\nPlease type the &password:"},
    {IDC_PASSWORD,        CLASS_EDIT,   nullptr, CHILD | WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 6,   38,  174, 12, ""},
    {IDOK,                CLASS_BUTTON, nullptr, CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON,                        35,  56,  50,  14, "OK"},
    {IDCANCEL,            CLASS_BUTTON, nullptr, CHILD | WS_TABSTOP | BS_PUSHBUTTON,                           101, 56,  50,  14, "Cancel"},
};

// Width 230: the right column of buttons starts at x 174 and is 50 wide, ending at 224, which
// leaves the same 6 units as the left margin.
static const DialogSource MainDialogSource = {
    DIALOG_STYLE, 94, 23, 230, 114, "", 8, "MS Sans Serif",
    MainDialogControls, sizeof MainDialogControls / sizeof MainDialogControls[0], MAIN_TEMPLATE_SIZE,
};

// Width 186: OK spans 35..85 and Cancel spans 101..151, which leaves 35 units on each side so the
// pair is centred. The prompt and the edit span 6..180, again with 6 units on each side.
static const DialogSource PasswordDialogSource = {
    DIALOG_STYLE, 71, 71, 186, 76, "Parvok Self-Extractor - Password", 8, "MS Sans Serif",
    PasswordDialogControls, sizeof PasswordDialogControls / sizeof PasswordDialogControls[0], PASSWORD_TEMPLATE_SIZE,
};
// clang-format on
