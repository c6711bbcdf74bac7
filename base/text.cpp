// Text helpers: bounded copies into fixed buffers and the file-name part of a path.
#include "base/text.h"

#include <string.h>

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
    for (size_t i = strlen(path); i > 1; i--) {
        if (IsSeparator(path[i - 1])) return path + i;
    }
    return path;
}
