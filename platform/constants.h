// Win32 constants the logic uses, under their Win32 names and with their Win32 values.
// They are listed once, as an X-macro, so that the Win32 backend can check every value
// against <windows.h> (platform/win32/check_constants.cpp) and the logic never needs it.
#pragma once

// Each entry is X(name, value), and whoever expands the list defines X to decide what one pair
// becomes; the expansion just below turns each pair into a constant. Every line but the last must
// end in a backslash, so a new entry after CALG_AES_256 needs one added to the line above it.
// Names must stay distinct, because each becomes one declaration, while values may repeat (MB_OK,
// CP_ACP and SW_HIDE are all 0). The order of entries carries no meaning.
#define OS_CONSTANTS(X)                                                     \
    /* _lopen modes and the file error value */                              \
    X(OF_READ, 0x0000)                                                       \
    X(OF_SHARE_DENY_WRITE, 0x0020)                                           \
    X(OF_SHARE_DENY_NONE, 0x0040)                                            \
    X(HFILE_ERROR, -1)                                                       \
    X(FILE_ATTRIBUTE_DIRECTORY, 0x10)                                        \
    X(INVALID_FILE_ATTRIBUTES, 0xFFFFFFFFu)                                  \
    X(FILE_ATTRIBUTE_REPARSE_POINT, 0x400)                                   \
    X(ERROR_PROC_NOT_FOUND, 127)                                             \
    X(ERROR_BAD_COMMAND, 22)                                                 \
    /* code pages and text conversion flags */                               \
    X(CP_ACP, 0)                                                             \
    X(CP_UTF8, 65001)                                                        \
    X(MB_ERR_INVALID_CHARS, 0x0008)                                          \
    /* drive types */                                                        \
    X(DRIVE_UNKNOWN, 0)                                                      \
    X(DRIVE_NO_ROOT_DIR, 1)                                                  \
    X(DRIVE_REMOVABLE, 2)                                                    \
    X(DRIVE_FIXED, 3)                                                        \
    /* error mode */                                                         \
    X(SEM_FAILCRITICALERRORS, 0x0001)                                        \
    X(SEM_NOOPENFILEERRORBOX, 0x8000)                                        \
    /* message box flags and results */                                     \
    X(MB_OK, 0x0000)                                                         \
    X(MB_OKCANCEL, 0x0001)                                                   \
    X(MB_ABORTRETRYIGNORE, 0x0002)                                           \
    X(MB_YESNOCANCEL, 0x0003)                                                \
    X(MB_YESNO, 0x0004)                                                      \
    X(MB_ICONHAND, 0x0010)                                                   \
    X(MB_ICONQUESTION, 0x0020)                                               \
    X(MB_ICONEXCLAMATION, 0x0030)                                            \
    X(MB_DEFBUTTON2, 0x0100)                                                 \
    X(MB_TASKMODAL, 0x2000)                                                  \
    X(IDOK, 1)                                                               \
    X(IDCANCEL, 2)                                                           \
    X(IDABORT, 3)                                                            \
    X(IDRETRY, 4)                                                            \
    X(IDIGNORE, 5)                                                           \
    X(IDYES, 6)                                                              \
    X(IDNO, 7)                                                               \
    /* window messages */                                                    \
    X(WM_CREATE, 0x0001)                                                     \
    X(WM_PAINT, 0x000F)                                                      \
    X(WM_CLOSE, 0x0010)                                                      \
    X(WM_SETCURSOR, 0x0020)                                                  \
    X(WM_SETFONT, 0x0030)                                                    \
    X(WM_VKEYTOITEM, 0x002E)                                                 \
    X(WM_GETDLGCODE, 0x0087)                                                 \
    X(WM_NCMOUSEMOVE, 0x00A0)                                                \
    X(WM_NCLBUTTONDOWN, 0x00A1)                                              \
    X(WM_NCLBUTTONDBLCLK, 0x00A3)                                            \
    X(WM_KEYDOWN, 0x0100)                                                    \
    X(WM_KEYUP, 0x0101)                                                      \
    X(WM_CHAR, 0x0102)                                                       \
    X(WM_SYSKEYDOWN, 0x0104)                                                 \
    X(WM_SYSKEYUP, 0x0105)                                                   \
    X(WM_SYSCHAR, 0x0106)                                                    \
    X(WM_SYSDEADCHAR, 0x0107)                                                \
    X(WM_SYSCOMMAND, 0x0112)                                                 \
    X(SC_CLOSE, 0xF060)                                                      \
    X(SC_KEYMENU, 0xF100)                                                    \
    X(WM_NCRBUTTONDOWN, 0x00A4)                                              \
    X(WM_NCRBUTTONUP, 0x00A5)                                                \
    X(WM_RBUTTONDOWN, 0x0204)                                                \
    X(WM_RBUTTONUP, 0x0205)                                                  \
    X(WM_INITDIALOG, 0x0110)                                                 \
    X(WM_COMMAND, 0x0111)                                                    \
    X(WM_TIMER, 0x0113)                                                      \
    X(WM_MOUSEMOVE, 0x0200)                                                  \
    X(WM_LBUTTONDOWN, 0x0201)                                                \
    X(WM_LBUTTONUP, 0x0202)                                                  \
    X(WM_LBUTTONDBLCLK, 0x0203)                                              \
    X(WM_USER, 0x0400)                                                       \
    X(DM_SETDEFID, 0x0401)                                                   \
    X(EM_LIMITTEXT, 0x00C5)                                                  \
    X(BM_GETCHECK, 0x00F0)                                                   \
    X(BM_SETCHECK, 0x00F1)                                                   \
    X(BM_SETSTYLE, 0x00F4)                                                   \
    X(BM_CLICK, 0x00F5)                                                      \
    X(BST_UNCHECKED, 0)                                                      \
    X(BST_CHECKED, 1)                                                        \
    X(DLGC_STATIC, 0x0100)                                                   \
    X(PM_REMOVE, 0x0001)                                                     \
    /* window and control styles (dialog templates) */                       \
    X(WS_POPUP, 0x80000000)                                                  \
    X(WS_CHILD, 0x40000000)                                                  \
    X(WS_VISIBLE, 0x10000000)                                                \
    X(WS_CAPTION, 0x00C00000)                                                \
    X(WS_BORDER, 0x00800000)                                                 \
    X(WS_SYSMENU, 0x00080000)                                                \
    X(WS_GROUP, 0x00020000)                                                  \
    X(WS_TABSTOP, 0x00010000)                                                \
    X(DS_SETFONT, 0x0040)                                                    \
    X(DS_MODALFRAME, 0x0080)                                                 \
    X(DS_3DLOOK, 0x0004)                                                     \
    X(BS_PUSHBUTTON, 0x0000)                                                 \
    X(BS_DEFPUSHBUTTON, 0x0001)                                              \
    X(BS_AUTOCHECKBOX, 0x0003)                                               \
    X(ES_PASSWORD, 0x0020)                                                   \
    X(ES_AUTOHSCROLL, 0x0080)                                                \
    X(SS_LEFT, 0x0000)                                                       \
    X(SS_CENTER, 0x0001)                                                     \
    X(SS_NOPREFIX, 0x0080)                                                   \
    /* show commands, window placement */                                    \
    X(SW_HIDE, 0)                                                            \
    X(SW_SHOWNORMAL, 1)                                                      \
    X(SW_SHOW, 5)                                                            \
    X(SWP_NOSIZE, 0x0001)                                                    \
    X(SWP_NOACTIVATE, 0x0010)                                                \
    X(SM_CXSCREEN, 0)                                                        \
    X(SM_CYSCREEN, 1)                                                        \
    X(VK_SHIFT, 0x10)                                                        \
    X(VK_CONTROL, 0x11)                                                      \
    X(VK_MENU, 0x12)                                                         \
    X(VK_SPACE, 0x20)                                                        \
    X(VK_F4, 0x73)                                                           \
    /* cursors (resource ids) */                                             \
    X(IDC_ARROW, 32512)                                                      \
    X(IDC_WAIT, 32514)                                                       \
    /* window class and painting */                                          \
    X(CS_VREDRAW, 0x0001)                                                    \
    X(CS_HREDRAW, 0x0002)                                                    \
    X(COLOR_HIGHLIGHT, 13)                                                   \
    X(COLOR_HIGHLIGHTTEXT, 14)                                               \
    X(TA_CENTER, 6)                                                          \
    X(ETO_OPAQUE, 0x0002)                                                    \
    X(ETO_CLIPPED, 0x0004)                                                   \
    X(LOGPIXELSY, 90)                                                        \
    X(SHIFTJIS_CHARSET, 128)                                                 \
    X(FW_DONTCARE, 0)                                                        \
    X(OUT_DEFAULT_PRECIS, 0)                                                 \
    X(CLIP_STROKE_PRECIS, 2)                                                 \
    X(CLIP_LH_ANGLES, 16)                                                    \
    X(PROOF_QUALITY, 2)                                                      \
    X(VARIABLE_PITCH, 2)                                                     \
    X(FF_DONTCARE, 0)                                                        \
    /* shell folder browser */                                               \
    X(BIF_RETURNONLYFSDIRS, 0x0001)                                          \
    X(BIF_RETURNFSANCESTORS, 0x0008)                                         \
    /* registry */                                                           \
    X(ERROR_SUCCESS, 0)                                                      \
    /* cryptography: the AES key algorithms */                               \
    X(CALG_AES_128, 0x660e)                                                  \
    X(CALG_AES_192, 0x660f)                                                  \
    X(CALG_AES_256, 0x6610)

// The logic sees them as ordinary constants. The Win32 backend never includes this part,
// because <windows.h> defines the same names as macros.
#ifndef PLATFORM_WIN32_BACKEND
#define OS_DECLARE_CONSTANT(name, value) constexpr long long name = (value);
// Expands to one constexpr long long per entry, so X(CP_UTF8, 65001) becomes constexpr long long
// CP_UTF8 = (65001);. The parentheses keep a value such as -1 whole. As long long, 0xFFFFFFFFu
// stays 4294967295 and does not wrap to -1, so INVALID_FILE_ATTRIBUTES and HFILE_ERROR remain
// different values. WS_POPUP (0x80000000) likewise stays positive. The #undef right after keeps
// the helper name from reaching any file that includes this header.
OS_CONSTANTS(OS_DECLARE_CONSTANT)
#undef OS_DECLARE_CONSTANT
#endif
