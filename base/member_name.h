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
