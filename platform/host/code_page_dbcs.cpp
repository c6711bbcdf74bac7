// The double-byte code pages of the simulated machine: 932 (Japanese), 936 (Simplified
// Chinese), 949 (Korean) and 950 (Traditional Chinese). Which bytes lead a character of two is
// our own table, the rule Windows' IsDBCSLeadByteEx follows; what each character is comes from
// glibc's iconv tables of the same code pages (CP932, CP936, CP949, CP950), which map the ASCII
// half as Windows does (0x5C is '\' on 932, not the yen sign). The few single bytes glibc leaves
// without a character (0x80, 0xA0 and 0xFD..0xFF on 932) count as having none here.
#include "platform/host/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <utility>

namespace host {
namespace {

const char* IconvName(unsigned codePage) {
    switch (codePage) {
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    default: return nullptr;
    }
}

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The conversion descriptors opened so far, closed at the process's end.
struct Converters {
    std::map<std::pair<unsigned, bool>, iconv_t> open;
    ~Converters() {
        for (auto& entry : open)
            if (entry.second != kNoConverter) iconv_close(entry.second);
    }
};

// One conversion descriptor per code page and direction, opened on first use and kept for the
// life of the process (iconv_open reads the tables from disk).
iconv_t Converter(unsigned codePage, bool toUnicode) {
    static Converters converters;
    std::map<std::pair<unsigned, bool>, iconv_t>& open = converters.open;
    auto it = open.find({codePage, toUnicode});
    if (it != open.end()) return it->second;
    const char* name = IconvName(codePage);
    iconv_t cd = name == nullptr ? kNoConverter
                 : toUnicode     ? iconv_open("UTF-32LE", name)
                                 : iconv_open(name, "UTF-32LE");
    open[{codePage, toUnicode}] = cd;
    return cd;
}

// Runs in through cd into out; the bytes written, or -1 when cd fails on any of in.
int Convert(iconv_t cd, const char* in, size_t inLength, char* out, size_t outSize) {
    if (cd == kNoConverter) return -1;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    char* from = const_cast<char*>(in);
    char* to = out;
    size_t fromLeft = inLength, toLeft = outSize;
    if (iconv(cd, &from, &fromLeft, &to, &toLeft) == static_cast<size_t>(-1) || fromLeft != 0) return -1;
    return static_cast<int>(to - out);
}

}  // namespace

bool IsDbcsCodePage(unsigned codePage) {
    return IconvName(codePage) != nullptr;
}

bool IsDbcsLeadByte(unsigned codePage, uint8_t byte) {
    switch (codePage) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950: return byte >= 0x81 && byte <= 0xFE;
    default: return false;
    }
}

bool UnicodeFromDbcs(unsigned codePage, const char* bytes, size_t length, uint32_t& code) {
    uint8_t out[8];
    if (Convert(Converter(codePage, true), bytes, length, reinterpret_cast<char*>(out), sizeof out) != 4) return false;
    code = out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
    return true;
}

int DbcsFromUnicode(unsigned codePage, uint32_t code, char out[2]) {
    const uint8_t in[4] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                           static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 24)};
    char bytes[8];
    int length = Convert(Converter(codePage, false), reinterpret_cast<const char*>(in), sizeof in, bytes, sizeof bytes);
    if (length < 1 || length > 2) return 0;
    out[0] = bytes[0];
    if (length == 2) out[1] = bytes[1];
    return length;
}

}  // namespace host
