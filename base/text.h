// Text helpers that every module uses: bounded copy and append into fixed buffers, and the
// parts of a path. Texts are NUL-terminated 8-bit strings in the ANSI code page; both
// separators count. Paths are walked character by character (OsCharNext), never byte by byte:
// on a double-byte code page the second byte of a character may be 0x5C, which is a '\' only
// when it stands as a character of its own (表 is 0x95 0x5C on code page 932).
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
// The end of the path component that starts at p: its first separator, or the terminator.
const char* ComponentEnd(const char* p);
// True when the last character of text is a separator; false for an empty text.
bool EndsWithSeparator(const char* text);
