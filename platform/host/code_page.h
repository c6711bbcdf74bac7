// UTF-8 and code page 1252 (Windows Western), from our own table: what the host's conversion
// calls simulate, and what mksfx checks member names against, so that both agree with a
// Western Windows.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Decodes the code point that starts at p (before end) and steps p over it. False, p
// unchanged, for a sequence that is not well-formed UTF-8: a stray continuation byte, a
// sequence cut short, an overlong form, a surrogate, or a value above U+10FFFF.
bool NextUtf8(const char*& p, const char* end, uint32_t& code);

// The code page 1252 byte for a code point, or -1 when the code page has none. The five
// bytes that the code page leaves undefined stand for the C1 controls of their own value.
int Cp1252FromUnicode(uint32_t code);
// The code point of a code page 1252 byte.
uint32_t UnicodeFromCp1252(uint8_t byte);

}  // namespace host
