// The rules for path components of stored member names that both the stub and mksfx apply,
// so that the self-extractor refuses exactly what the builder refuses. Pure and header-only:
// the builder includes it without the engine.
#pragma once

#include <stddef.h>
#include <string.h>

// Whether a path component (length bytes, no separator in them) could lead out of its folder:
// one made only of dots and blanks that holds two or more dots. That is ".." everywhere,
// "..." and longer on Windows 95 and 98 (each further dot one folder up), and forms like
// ".. " or ". ." that Windows' own name handling can turn into one of those, since it drops
// the trailing blanks and dots of a component. "." and blanks alone stay in the folder.
inline bool ComponentClimbsOut(const char* component, size_t length) {
    size_t dots = 0;
    for (size_t i = 0; i < length; i++) {
        if (component[i] == '.') {
            dots++;
        } else if (component[i] != ' ') {
            return false;
        }
    }
    return dots >= 2;
}

// Whether digit (length bytes) is the number of a COM or LPT port as Windows reads one: 1 to
// 9, or a superscript one, two or three (U+00B9, U+00B2, U+00B3), which Windows' path rules take
// for ports too. A superscript counts in UTF-8 (C2 B9, C2 B2, C2 B3) and as the single byte of
// the Western code page (B9, B2, B3), where a name stored in the code page may hold it.
inline bool IsPortNumber(const unsigned char* digit, size_t length) {
    const unsigned char last = digit[length - 1];
    const bool superscript = last == 0xB9 || last == 0xB2 || last == 0xB3;
    if (length == 2) return digit[0] == 0xC2 && superscript;
    return length == 1 && ((last >= '1' && last <= '9') || superscript);
}

// Whether a path component names a Windows device rather than a file: CON, PRN, AUX, NUL,
// CLOCK$, COM1 to COM9 and LPT1 to LPT9 (with the superscript numbers of IsPortNumber too),
// CONIN$ and CONOUT$, in any case, alone or before an extension ("nul.txt", "COM1.log",
// "COM¹.txt") and with blanks before the dot ("aux .c"), which Windows drops. Opening such a name
// reaches the device: data written there is lost, and an existing "file" of that name is
// always found. The letters are ASCII, so the second byte of a double-byte character can never
// complete a name; a port's number after them may be a byte above 0x7F, which on a double-byte
// code page of Windows 95 and 98 could also be another character: that rare name is skipped.
inline bool ComponentIsDevice(const char* component, size_t length) {
    static const char singleNames[] = "CON\0PRN\0AUX\0NUL\0CLOCK$\0CONIN$\0CONOUT$\0";
    size_t base = 0;
    while (base < length && component[base] != '.') base++;
    while (base > 0 && component[base - 1] == ' ') base--;
    if (base < 3 || base > 7) return false;
    char upper[8];
    for (size_t i = 0; i < base; i++) {
        char c = component[i];
        upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
    }
    upper[base] = 0;
    if ((base == 4 || base == 5) && IsPortNumber(reinterpret_cast<const unsigned char*>(upper) + 3, base - 3)) {
        upper[3] = 0;
        return strcmp(upper, "COM") == 0 || strcmp(upper, "LPT") == 0;
    }
    for (const char* name = singleNames; *name != 0; name += strlen(name) + 1) {
        if (strcmp(upper, name) == 0) return true;
    }
    return false;
}

// Why Windows cannot create a path component under the name it is stored with, or
// COMPONENT_OK. The stub writes each component as it stands; these are the forms that fail
// there, or that land somewhere other than the name says:
//   COMPONENT_BAD_CHARACTER  a control character (below 0x20) or one of < > " | ? * (':' names
//                            a drive or a stream and is refused before this);
//   COMPONENT_DROPPED_END    a trailing dot or blank, which Windows drops, so that "x." is "x"
//                            ("." alone is the folder itself and stays);
//   COMPONENT_DEVICE         a device name (ComponentIsDevice): opened as that device in every
//                            folder, whatever the extension.
enum ComponentFault {
    COMPONENT_OK = 0,
    COMPONENT_BAD_CHARACTER = 1,
    COMPONENT_DROPPED_END = 2,
    COMPONENT_DEVICE = 3,
};

inline int ComponentFaultOf(const char* component, size_t length) {
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = static_cast<unsigned char>(component[i]);
        if (c < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*')
            return COMPONENT_BAD_CHARACTER;
    }
    const bool selfOnly = length == 1 && component[0] == '.';
    if (length > 0 && !selfOnly && (component[length - 1] == '.' || component[length - 1] == ' '))
        return COMPONENT_DROPPED_END;
    if (ComponentIsDevice(component, length)) return COMPONENT_DEVICE;
    return COMPONENT_OK;
}
