// The upper-case fold of file names, from a table of runs made by scripts/make_case_table.py.
#include "tools/mksfx/names/windows_case.h"

#include <algorithm>
#include <iterator>

#include "platform/host/code_page.h"

namespace mksfx {
namespace {

// first, first + step, ... last map to code + delta.
struct CaseRun {
    uint16_t first, last;
    uint8_t step;
    int32_t delta;
};

constexpr CaseRun kCaseRuns[] = {
#include "tools/mksfx/names/windows_case_table.inc"
};

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The name's characters: UTF-8 as it stands (a byte that does not decode stands for itself,
// with a mark above Unicode, so that it cannot equal a character), or code page 1252.
std::u32string Characters(const std::string& name, bool utf8) {
    std::u32string out;
    const char* p = name.data();
    const char* const end = p + name.size();
    while (p < end) {
        uint32_t code;
        const char* at = p;
        if (!utf8) {
            out += host::UnicodeFromCp1252(static_cast<uint8_t>(*p++));
        } else if (host::NextUtf8(p, end, code)) {
            out += code;
        } else {
            p = at + 1;
            out += 0x110000u + static_cast<uint8_t>(*at);
        }
    }
    return out;
}

}  // namespace

uint32_t WindowsUpper(uint32_t code) {
    // The runs are in order and do not overlap: the last run that starts at or before code.
    const CaseRun* run = std::upper_bound(std::begin(kCaseRuns), std::end(kCaseRuns), code,
                                          [](uint32_t c, const CaseRun& r) { return c < r.first; });
    if (run == std::begin(kCaseRuns)) return code;
    --run;
    if (code > run->last || (code - run->first) % run->step != 0) return code;
    return static_cast<uint32_t>(static_cast<int32_t>(code) + run->delta);
}

std::string WindowsKey(const std::string& name, bool utf8) {
    const std::u32string chars = Characters(name, utf8);
    std::string key;
    size_t start = 0;
    while (start < chars.size()) {
        size_t stop = chars.find_first_of(U"/\\", start);
        if (stop == std::u32string::npos) stop = chars.size();
        size_t end = stop;
        while (end > start + 1 && (chars[end - 1] == U'.' || chars[end - 1] == U' ')) --end;
        if (!key.empty()) key += '/';
        for (size_t i = start; i < end; ++i) {
            if (chars[i] > 0x10FFFF) {
                key += static_cast<char>(chars[i] - 0x110000u);
            } else {
                AppendUtf8(key, WindowsUpper(chars[i]));
            }
        }
        start = stop + 1;
    }
    return key;
}

}  // namespace mksfx
