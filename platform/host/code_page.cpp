// UTF-8 decoding and the code page 1252 table.
#include "platform/host/code_page.h"

namespace host {
namespace {

// Bytes 0x80..0x9F of code page 1252; the rest of the code page is Latin-1 (U+00A0..U+00FF)
// above and ASCII below.
// clang-format off
constexpr uint16_t kCp1252High[32] = {
    // 0x80..0x8F
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    // 0x90..0x9F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

}  // namespace

bool NextUtf8(const char*& p, const char* end, uint32_t& code) {
    const uint8_t lead = static_cast<uint8_t>(*p);
    int more;
    uint32_t value, least;
    if (lead < 0x80) {
        code = lead;
        ++p;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        more = 1, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3, value = lead & 0x07, least = 0x10000;
    } else {
        return false;  // a continuation byte, or a lead byte no code point uses
    }
    if (end - p <= more) return false;
    for (int i = 1; i <= more; ++i) {
        const uint8_t next = static_cast<uint8_t>(p[i]);
        if ((next & 0xC0) != 0x80) return false;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    code = value;
    p += more + 1;
    return true;
}

bool IsWellFormedUtf8(const std::string& text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    uint32_t code;
    while (p < end)
        if (!NextUtf8(p, end, code)) return false;
    return true;
}

int Cp1252FromUnicode(uint32_t code) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<int>(code);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == code) return 0x80 + i;
    return -1;
}

uint32_t UnicodeFromCp1252(uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte;
}

}  // namespace host
