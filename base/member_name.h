// The one rule for path components of stored member names that both the stub and mksfx apply,
// so that the self-extractor refuses exactly what the builder refuses. Pure and header-only:
// the builder includes it without the engine.
#pragma once

#include <stddef.h>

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

// Why Windows cannot create a path component under the name it is stored with, or
// COMPONENT_OK. The stub writes each component as it stands; these are the forms that fail
// there, or that land somewhere other than the name says:
//   COMPONENT_BAD_CHARACTER  a control character (below 0x20) or one of < > " | ? * (':' names
//                            a drive or a stream and is refused before this);
//   COMPONENT_DROPPED_END    a trailing dot or blank, which Windows drops, so that "x." is "x"
//                            ("." alone is the folder itself and stays);
//   COMPONENT_DEVICE         CON, PRN, AUX, NUL, CLOCK$, COM1 to COM9 or LPT1 to LPT9 before
//                            the first dot (blanks before the dot ignored), in any case: opened
//                            as that device in every folder, whatever the extension.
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
    size_t stem = 0;
    while (stem < length && component[stem] != '.') stem++;
    while (stem > 0 && component[stem - 1] == ' ') stem--;
    if (stem < 3 || stem > 6) return COMPONENT_OK;  // no device name is shorter or longer
    char upper[6];
    for (size_t i = 0; i < stem; i++) {
        const char c = component[i];
        upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    static const char kDevices[5][7] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    for (size_t d = 0; d < 5; d++) {
        size_t k = 0;
        while (k < stem && kDevices[d][k] == upper[k]) k++;
        if (k == stem && kDevices[d][k] == '\0') return COMPONENT_DEVICE;
    }
    const bool com = upper[0] == 'C' && upper[1] == 'O' && upper[2] == 'M';
    const bool lpt = upper[0] == 'L' && upper[1] == 'P' && upper[2] == 'T';
    if (stem == 4 && (com || lpt) && upper[3] >= '1' && upper[3] <= '9') return COMPONENT_DEVICE;
    return COMPONENT_OK;
}
