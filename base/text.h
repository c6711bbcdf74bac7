// Text helpers that every module uses: bounded copy and append into fixed buffers, and the
// parts of a path. Texts are NUL-terminated 8-bit strings in the ANSI code page; both
// separators count. Paths are walked character by character (OsCharNext), never byte by byte:
// on a double-byte code page the second byte of a character may be 0x5C, which is a '\' only
// when it stands as a character of its own (表 is 0x95 0x5C on code page 932).
#pragma once

#include <stdint.h>

// Whether the name being placed, and so the paths the helpers below walk, is UTF-8 rather
// than the ANSI code page: then they step byte by byte, since no byte of a UTF-8 character is
// below 0x80 and a double-byte code page's stepping would pair its bytes wrongly. Written by
// the record walker for each member, false outside an extraction.
extern bool NameInUtf8;
// Whether the name that messages show for the current member or folder (DisplayName, and so
// the name in every box and status text that names one) is UTF-8 rather than the ANSI code
// page: then it goes to the screen through the wide calls, as the file is named on disk. Only
// ever on Windows NT (a name is UTF-8 only there). Written with DisplayName.
extern bool ShownNameInUtf8;
// The character after the one at p: OsCharNext, or the next byte while NameInUtf8.
const char* NextChar(const char* p);

// True for either path separator, '\' or '/'.
inline bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Overwrites count bytes with zeros, so that no copy of a secret (a password, a key) outlives
// its use; the stores are made through a volatile pointer, which the compiler may not drop.
void WipeBytes(void* data, uint32_t count);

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
// True when some character of text (in the ANSI code page) that is longer than one byte has
// '/' or '\' as its first or second byte: the target folder cannot take it through the ANSI
// calls. False for no text, an empty text, and on every single-byte code page.
bool HasUnsupportedChars(const char* text);

// UTF-8 text (terminated) into wide, a buffer of units UTF-16 units, terminated. Returns the
// units written with the terminator, 0 when the text does not fit.
int Utf8ToWide(const char* text, uint16_t* wide, int units);
