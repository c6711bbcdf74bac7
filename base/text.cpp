// Text helpers: bounded copies into fixed buffers and the parts of a path, found by characters.
#include "base/text.h"

#include <string.h>

#include "platform/platform.h"

bool NameInUtf8;
bool ShownNameInUtf8;

// The character after the one at p, in the encoding the paths are in now.
const char* NextChar(const char* p) {
    return NameInUtf8 ? p + 1 : OsCharNext(p);
}

void WipeBytes(void* data, uint32_t count) {
    volatile uint8_t* p = static_cast<uint8_t*>(data);
    while (count-- > 0) *p++ = 0;
}

bool CopyText(char* destination, const char* source, uint32_t size) {
    size_t length = strlen(source);
    bool fits = length < size;
    if (!fits) length = size - 1;
    memcpy(destination, source, length);
    destination[length] = 0;
    return fits;
}

bool AppendText(char* destination, const char* source, uint32_t size) {
    size_t used = strlen(destination);
    return CopyText(destination + used, source, static_cast<uint32_t>(size - used));
}

const char* FileNamePart(const char* path) {
    const char* name = path;
    for (const char* p = NextChar(path); *p != 0; p = NextChar(p)) {
        if (IsSeparator(*p)) name = p + 1;
    }
    return name;
}

const char* ComponentEnd(const char* p) {
    while (*p != 0 && !IsSeparator(*p)) p = NextChar(p);
    return p;
}

bool EndsWithSeparator(const char* text) {
    const char* last = text;
    for (const char* p = text; *p != 0; p = NextChar(p)) last = p;
    return IsSeparator(*last);
}

bool HasUnsupportedChars(const char* text) {
    if (!text || !*text) {
        return false;
    }
    const char* p = text;
    while (*p) {
        const char* next = OsCharNext(p);
        if (next <= p) {  // a stepping that stands still ends the walk
            break;
        }
        if (next - p > 1 && (IsSeparator(p[0]) || IsSeparator(p[1]))) {
            return true;
        }
        p = next;
    }
    return false;
}

int Utf8ToWide(const char* text, uint16_t* wide, int units) {
    return OsMultiByteToWideChar(CP_UTF8, 0, text, -1, wide, units);
}
