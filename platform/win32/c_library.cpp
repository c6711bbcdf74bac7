// The C library's string functions that the program calls, so that the stub does not import
// them from the C runtime: an import costs about as much file as one of these loops. They work
// a byte at a time; the texts and paths they see are short, and member data never passes
// through them. Block copies and fills (memcpy, memset) the compiler expands inline; setjmp
// and longjmp stay msvcrt.dll's. The build's import check (cmake/stub/report.cmake) refuses any
// other function from msvcrt.dll.
//
// Built with -fno-tree-loop-distribute-patterns (cmake/stub/CMakeLists.txt): without it the
// compiler could turn these loops back into calls of the functions they implement.
#include <stddef.h>

extern "C" {

int memcmp(const void* first, const void* second, size_t count) {
    const unsigned char* a = static_cast<const unsigned char*>(first);
    const unsigned char* b = static_cast<const unsigned char*>(second);
    for (; count > 0; count--, a++, b++) {
        if (*a != *b) return *a - *b;
    }
    return 0;
}

void* memchr(const void* block, int value, size_t count) {
    const unsigned char* p = static_cast<const unsigned char*>(block);
    for (; count > 0; count--, p++) {
        if (*p == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(p);
    }
    return nullptr;
}

size_t strlen(const char* text) {
    const char* end = text;
    while (*end != 0) end++;
    return static_cast<size_t>(end - text);
}

int strncmp(const char* first, const char* second, size_t count) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(first);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(second);
    for (; count > 0; count--, a++, b++) {
        if (*a != *b || *a == 0) return *a - *b;
    }
    return 0;
}

int strcmp(const char* first, const char* second) {
    return strncmp(first, second, static_cast<size_t>(-1));
}

// The first c in text; c may be the terminator itself.
char* strchr(const char* text, int c) {
    for (;; text++) {
        if (*text == static_cast<char>(c)) return const_cast<char*>(text);
        if (*text == 0) return nullptr;
    }
}

char* strrchr(const char* text, int c) {
    const char* found = nullptr;
    for (;; text++) {
        if (*text == static_cast<char>(c)) found = text;
        if (*text == 0) return const_cast<char*>(found);
    }
}

// How many leading characters of text are none of those in reject.
size_t strcspn(const char* text, const char* reject) {
    size_t length = 0;
    while (text[length] != 0 && strchr(reject, text[length]) == nullptr) length++;
    return length;
}

char* strstr(const char* text, const char* wanted) {
    size_t length = strlen(wanted);
    for (; *text != 0; text++) {
        if (strncmp(text, wanted, length) == 0) return const_cast<char*>(text);
    }
    return length == 0 ? const_cast<char*>(text) : nullptr;
}

char* strcat(char* destination, const char* source) {
    char* end = destination + strlen(destination);
    while ((*end++ = *source++) != 0) {
    }
    return destination;
}

}  // extern "C"
