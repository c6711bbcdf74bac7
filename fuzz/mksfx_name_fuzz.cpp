// Fuzz target: the name rules of mksfx's folder packer and of ZIP input, which the stub shares
// (base/member_name.h), over arbitrary names. The properties:
//   - a name the folder packer takes, ZIP input takes too;
//   - a name ZIP input takes has no component that Windows cannot create as named or that
//     climbs out of the target, no ':' and at most 200 bytes, and is not empty or absolute;
//   - a name the folder packer takes is UTF-8 without a backslash;
//   - two names that Windows would make one file have one key: the key is unchanged by case,
//     and taken ASCII names whose keys match differ only in case and the trailing '/';
//   - escaping for messages leaves no control byte and only well-formed UTF-8.
// The input is one name, or two separated by the first NUL byte (for the key property).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/member_name.h"
#include "platform/host/code_page.h"
#include "tools/mksfx/folder_pack.h"
#include "tools/mksfx/printable.h"
#include "tools/mksfx/zip_normaliser.h"
#include "tools/mksfx/zip_reader.h"

namespace {


std::string AsciiUpper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void CheckOne(const std::string& name) {
    const bool zipTakes = mksfx::NameProblem(name).empty();
    const bool packTakes = mksfx::PackNameProblem(name).empty();
    if (packTakes && !zipTakes) std::abort();
    if (zipTakes) {
        if (name.empty() || name.size() > 200 || name[0] == '/' || name[0] == '\\') std::abort();
        if (name.find(':') != std::string::npos) std::abort();
        for (size_t start = 0; start <= name.size();) {
            size_t stop = name.find_first_of("/\\", start);
            if (stop == std::string::npos) stop = name.size();
            if (ComponentFaultOf(name.data() + start, stop - start) != COMPONENT_OK) std::abort();
            if (ComponentClimbsOut(name.data() + start, stop - start)) std::abort();
            start = stop + 1;
        }
        if (mksfx::WindowsKey(name) != mksfx::WindowsKey(AsciiUpper(name))) std::abort();
    }
    if (packTakes && (!host::IsWellFormedUtf8(name) || name.find('\\') != std::string::npos)) std::abort();
    for (const std::string& shown : {mksfx::Printable(name), mksfx::QuoteUtf8Name(name), mksfx::QuoteName(name)}) {
        if (!host::IsWellFormedUtf8(shown)) std::abort();
        for (unsigned char c : shown)
            if (c < 0x20 || c == 0x7F) std::abort();
    }
}

bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Without the trailing '/' of a folder entry.
std::string Bare(const std::string& s) { return !s.empty() && s.back() == '/' ? s.substr(0, s.size() - 1) : s; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string a = input.substr(0, cut);
    CheckOne(a);
    if (cut == std::string::npos) return 0;
    const std::string b = input.substr(cut + 1);
    CheckOne(b);
    // Two taken names that differ only in ASCII case share a key; plain ASCII names share one
    // only then (beyond ASCII the upper-case table folds more).
    if (mksfx::NameProblem(a).empty() && mksfx::NameProblem(b).empty() &&
        b.find('\\') == std::string::npos && a.find('\\') == std::string::npos) {
        const bool sameUpper = AsciiUpper(Bare(a)) == AsciiUpper(Bare(b));
        for (bool utf8 : {false, true}) {
            const bool sameKey = mksfx::WindowsKey(a, utf8) == mksfx::WindowsKey(b, utf8);
            if (sameUpper && !sameKey) std::abort();
            if (IsAscii(a) && IsAscii(b) && sameKey != sameUpper) std::abort();
        }
    }
    return 0;
}
