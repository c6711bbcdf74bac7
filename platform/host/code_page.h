// UTF-8 and code page 1252 (Windows Western), from our own table: what the host's conversion
// calls simulate, and what mksfx checks member names against, so that both agree with a
// Western Windows. Also the double-byte code pages of East Asian Windows (932, 936, 949, 950):
// their lead bytes from our own ranges, their characters from the C library's iconv tables.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Decodes the code point that starts at p (before end) and steps p over it. False, p
// unchanged, for a sequence that is not well-formed UTF-8: a stray continuation byte, a
// sequence cut short, an overlong form, a surrogate, or a value above U+10FFFF.
bool NextUtf8(const char*& p, const char* end, uint32_t& code);

// Whether the whole text is well-formed UTF-8, by NextUtf8's rule.
bool IsWellFormedUtf8(const std::string& text);

// The code page 1252 byte for a code point, or -1 when the code page has none. The five
// bytes that the code page leaves undefined stand for the C1 controls of their own value.
int Cp1252FromUnicode(uint32_t code);
// The code point of a code page 1252 byte.
uint32_t UnicodeFromCp1252(uint8_t byte);

// ---- double-byte code pages ------------------------------------------------------------------

// Whether codePage is one of the four double-byte code pages the host machine knows.
bool IsDbcsCodePage(unsigned codePage);
// Whether byte opens a character of two bytes on codePage (false on every other code page).
bool IsDbcsLeadByte(unsigned codePage, uint8_t byte);
// The code point of one character of codePage: a single byte (length 1) or a lead byte and
// the byte after it (length 2). False when the code page has no character for those bytes.
bool UnicodeFromDbcs(unsigned codePage, const char* bytes, size_t length, uint32_t& code);
// The bytes of code point on codePage into out: 1 or 2, or 0 when the code page has none.
int DbcsFromUnicode(unsigned codePage, uint32_t code, char out[2]);

}  // namespace host
