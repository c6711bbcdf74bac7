// Escaping for the terminal.
#include "tools/mksfx/printable.h"

#include <cstdint>
#include <cstdio>

#include "platform/host/code_page.h"

namespace mksfx {
namespace {

// Writes each byte of [from, to) as \xNN in upper-case hex; the 8-byte buffer holds the four
// characters and the terminator.
void AppendHex(std::string& out, const char* from, const char* to) {
    for (const char* b = from; b < to; ++b) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(*b));
        out += hex;
    }
}

}  // namespace

std::string Printable(const std::string& text, bool keepLineBreaks) {
    std::string out;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* const start = p;
        uint32_t code = 0;
        // On a failed decode only the first byte is escaped and the scan resumes right after it,
        // so a well-formed sequence behind a stray byte still passes through unchanged.
        if (!host::NextUtf8(p, end, code)) {
            AppendHex(out, start, start + 1);
            p = start + 1;
        } else if ((code < 0x20 && !(keepLineBreaks && code == '\n')) || (code >= 0x7F && code <= 0x9F)) {
            AppendHex(out, start, p);
        } else {
            out.append(start, p);
        }
    }
    return out;
}

}  // namespace mksfx
