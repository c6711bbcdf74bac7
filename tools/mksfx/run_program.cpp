// Installer mode's build-time checks, the console flag and verify's description of the run.
#include "tools/mksfx/run_program.h"

#include <algorithm>
#include <vector>

#include "base/sfx_config.h"
#include "startup/installer.h"
#include "tools/mksfx/folder_pack.h"
#include "tools/mksfx/zip_format.h"

namespace mksfx {

namespace {

// The 4-byte "PE\0\0" signature plus the 20-byte file header; the optional header begins right
// behind them.
constexpr size_t kPeSignatureAndFileHeader = 24;  // "PE\0\0" and the file header
constexpr size_t kSubsystemOffset = 68;           // in the optional header (PE32 and PE32+)
constexpr uint16_t kConsoleSubsystem = 3;         // IMAGE_SUBSYSTEM_WINDOWS_CUI

// Case folding covers ASCII letters only, so ".BAT" matches ".bat" while bytes above 0x7F must be
// equal.
bool EndsWithNoCase(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::equal(end.begin(), end.end(), text.end() - end.size(),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

// The length comes from the lead byte (110xxxxx two, 1110xxxx three, 11110xxx four); a stray
// continuation byte or an F8-FF lead gives 0 and fails, as does a sequence cut off by the string's
// end.
bool ValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = text[i];
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// text (valid UTF-8) in UTF-16, terminated.
std::vector<uint16_t> Utf16Of(const std::string& text) {
    std::vector<uint16_t> wide;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = text[i];
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        // The lead byte keeps its payload bits through 0x7F >> length (0x1F, 0x0F, 0x07); "é", C3
        // A9, gives (0x03 << 6) | 0x29 = 0xE9.
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // Code points above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D
        // and then 0xDE00.
        if (code >= 0x10000) {
            wide.push_back(static_cast<uint16_t>(0xD800 + ((code - 0x10000) >> 10)));
            code = 0xDC00 + ((code - 0x10000) & 0x3FF);
        }
        wide.push_back(static_cast<uint16_t>(code));
        i += length;
    }
    // BuildRunLine receives bare pointers, so the terminating zero is what marks the end.
    wide.push_back(0);
    return wide;
}

}  // namespace

std::string RunProgramName(const std::string& command) {
    std::string name;
    if (!command.empty() && command[0] == '"') {
        // Takes the text between the opening quote and the next one; with no closing quote, find
        // gives npos and substr keeps the rest of the command.
        name = command.substr(1, command.find('"', 1) - 1);
    } else {
        // With no blank, the whole command is the program name.
        name = command.substr(0, command.find(' '));
    }
    // Archive names use '/', so "bin\setup.exe" is compared as "bin/setup.exe".
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

void CheckRunCommand(const std::string& command) {
    const std::string what = "--run \"" + command + "\": ";
    // The limit counts bytes, not characters, and is checked before UTF-8 so an overlong command
    // is reported by size.
    if (command.size() > TEXT_RUN_CAPACITY)
        throw BuildError(what + "the command has " + std::to_string(command.size()) + " bytes; at most " +
                         std::to_string(TEXT_RUN_CAPACITY) + " are kept");
    if (!ValidUtf8(command)) throw BuildError(what + "the command is not UTF-8");
    // The stub builds its line in UTF-16, as the system takes it.
    std::vector<uint16_t> wide = Utf16Of(command), program(8192), line(8192);
    const std::vector<uint16_t> folder = Utf16Of("C:\\folder");
    size_t argumentsAt = 0;
    // Only the verdict is used; the built line, the program and argumentsAt are discarded.
    if (!BuildRunLine(wide.data(), folder.data(), line.data(), program.data(), line.size(), &argumentsAt))
        throw BuildError(what + "the self-extractor would refuse it: the program must be a path inside the archive "
                                "(no drive, no leading separator, no \"..\", quoted when it has blanks), the command "
                                "must hold no control characters and balanced quotes, and {folder} must stand "
                                "outside quotes (it is quoted when it is put in)");
    const std::string name = RunProgramName(command);
    // Compared without case, so "SETUP.CMD" and "run.Bat" are refused as well.
    if (EndsWithNoCase(name, ".bat") || EndsWithNoCase(name, ".cmd"))
        throw BuildError(what + "a batch file runs through cmd, which would read characters of the folder's name "
                                "(% and ^) as its own; run a program");
}

void CheckRunProgramIsMember(const ZipArchive& zip, const std::string& command) {
    const std::string name = RunProgramName(command);
    // Names are compared exactly, case included; the first member with the same name decides.
    for (const ZipMember& m : zip.members) {
        if (m.name != name) continue;
        // An all-ASCII name matches whether it was stored in the code page or in UTF-8; otherwise
        // the member must carry the UTF-8 flag.
        const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
        if (!ascii && !(m.flags & kFlagUtf8Name))
            throw BuildError("--run: " + QuoteUtf8Name(name) +
                             " is stored in the code page, not in UTF-8: the program cannot be named exactly");
        return;
    }
    throw BuildError("--run: the program " + QuoteUtf8Name(name) +
                     " is not a file of the archive (give its path relative to the archive's root, with '/')");
}

void SetConsoleSubsystem(Bytes& image) {
    if (image.size() < DOS_HEADER_SIZE) throw BuildError("stub: the DOS header is cut short");
    // With e_lfanew 0x80 the field lies at 128 + 24 + 68 = 220; the second bound check covers that
    // offset.
    const size_t at = Get32(&image[E_LFANEW_OFFSET]) + kPeSignatureAndFileHeader + kSubsystemOffset;
    if (at + 2 > image.size()) throw BuildError("stub: the optional header is cut short");
    Put16(&image[at], kConsoleSubsystem);
}

std::string DescribeRun(uint32_t flags, const std::string& command) {
    std::string text = "runs " + command;
    std::vector<std::string> how;
    if (flags & SFX_RUN_TEMP) how.push_back("in a new temporary folder, removed afterwards");
    if (flags & SFX_RUN_ELEVATE) how.push_back("elevated");
    if (flags & SFX_RUN_CONSOLE) how.push_back("a console program");
    // The first item opens " (", later ones are joined with "; ", and the parenthesis is closed
    // only when there is an item: TEMP with CONSOLE gives "runs X (in a new temporary folder,
    // removed afterwards; a console program)".
    for (size_t i = 0; i < how.size(); ++i) text += (i == 0 ? " (" : "; ") + how[i];
    return how.empty() ? text : text + ")";
}

}  // namespace mksfx
