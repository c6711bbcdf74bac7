// Text helpers that every module uses: bounded copy and append into fixed buffers, and the
// file-name part of a path. Texts are NUL-terminated 8-bit strings; both separators count.
#pragma once

#include <stdint.h>

// True for either path separator, '\' or '/'.
inline bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Copies at most size - 1 bytes of source and terminates; true when all of it fitted.
bool CopyText(char* destination, const char* source, uint32_t size);
// Appends source to destination (size bytes in all); true when all of it fitted.
bool AppendText(char* destination, const char* source, uint32_t size);
// What follows the last separator of path, or path itself when it has none after its first
// character (a separator in the first position does not count).
const char* FileNamePart(const char* path);
