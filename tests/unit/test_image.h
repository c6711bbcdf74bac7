// Test fixture: a self-extractor image for the host build. It lays out what the builder
// writes (executable headers with the entry point, a stub body holding the SfxConfig block at
// its marker, the text block, the archive), fills in SfxConfig in memory exactly as the
// loader would see it, computes ImageCrc, and installs the file as the program's own
// (host::SetModuleFileName). Start every test with host::Reset() and ResetEngine().
#pragma once

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "decode/inflate.h"
#include "extract/archive_input.h"
#include "extract/member_output.h"
#include "extract/record_walker.h"
#include "platform/host/host_machine.h"
#include "base/abort.h"
#include "startup/catalog.h"
#include "base/crc32.h"
#include "startup/self_image.h"
#include "startup/sfx_main.h"
#include "ui/ui.h"

namespace testimage {

constexpr uint32_t kLfanew = 64;
constexpr uint32_t kEntryPoint = 0x1A2B0;
constexpr uint32_t kConfigAt = 512;         // where the stub body holds SfxConfig
constexpr uint32_t kStubSize = 1024;
constexpr char kSelfPath[] = "C:\\DIST\\SETUP.EXE";

// The two start-up failures most tests meet.
constexpr char kDamaged[] =
    "Zip file is damaged, truncated, or has been changed since it was created.   If you "
    "downloaded this file, try downloading again.";
constexpr char kHeaderCorrupt[] =
    "Parvok Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

struct Options {
    uint32_t flags = 0;
    bool textBlock = true;
    std::string folder, unused, prompt, title, info;
    std::string rawTextBlock;               // used as the whole text block when not empty
    bool selfCrc = true;
    bool checkEndRecord = true;
    uint16_t completeMark = 0xFFFF;
    uint32_t totalSize = 0xFFFFFFFF;        // default: the sum of the members' sizes
    uint16_t optionalHeaderSize = 224;      // PE32; 240 makes the headers those of PE32+
    bool relocate = true;                   // the archive's offsets made to count from the file's start
};

// The texts of the message boxes shown, in order.
inline std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const host::MessageBoxRecord& b : host::MessageBoxes()) texts.push_back(b.text);
    return texts;
}

// The text of the last message box shown, or nothing.
inline std::string LastBox() {
    return host::MessageBoxes().empty() ? std::string() : host::MessageBoxes().back().text;
}

inline void Put32At(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline uint32_t Get32At(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}
inline uint16_t Get16At(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// The archive as the builder lays it into the file: its own offsets (each directory entry's
// local header offset and the end record's directory offset) moved by `by`, so that they count
// from the start of the file. An archive whose directory does not parse is left as it is.
inline std::string Relocate(const std::string& zip, uint32_t by) {
    size_t end = zip.rfind("PK\x05\x06");
    if (end == std::string::npos || end + 22 > zip.size()) return zip;
    std::string moved = zip;
    size_t at = Get32At(zip, end + 16);
    for (uint16_t i = 0, count = Get16At(zip, end + 10); i < count; i++) {
        if (at + 46 > end || zip.compare(at, 4, "PK\x01\x02") != 0) return zip;
        Put32At(moved, at + 42, Get32At(zip, at + 42) + by);
        at += 46 + Get16At(zip, at + 28) + Get16At(zip, at + 30) + Get16At(zip, at + 32);
    }
    Put32At(moved, end + 16, Get32At(zip, end + 16) + by);
    return moved;
}

// Sum of the uncompressed sizes in the archive's central directory.
inline uint32_t TotalOf(const std::string& zip) {
    uint32_t total = 0;
    for (size_t p = 0; p + 46 <= zip.size(); p++) {
        if (zip.compare(p, 4, "PK\x01\x02") == 0) {
            uint32_t v;
            std::memcpy(&v, zip.data() + p + 24, 4);
            total += v;
        }
    }
    return total;
}

// Builds the image around zip, sets SfxConfig to match, and returns the file's bytes.
inline std::string Build(const std::string& zip, const Options& o = Options()) {
    std::string file(kStubSize, '\0');
    file[0] = 'M';
    file[1] = 'Z';
    Put32At(file, 60, kLfanew);
    file.replace(kLfanew, 4, std::string("PE\0\0", 4));
    file[kLfanew + 20] = static_cast<char>(o.optionalHeaderSize & 0xFF);  // SizeOfOptionalHeader
    file[kLfanew + 21] = static_cast<char>(o.optionalHeaderSize >> 8);
    Put32At(file, kLfanew + 40, kEntryPoint);           // AddressOfEntryPoint
    Put32At(file, kLfanew + 24 + 64, 0x0BADF00D);       // optional header CheckSum field
    for (uint32_t i = kLfanew + 24 + o.optionalHeaderSize; i < kConfigAt; i++) file[i] = static_cast<char>(i * 7);

    std::string text;
    if (!o.rawTextBlock.empty()) {
        text = o.rawTextBlock;
    } else if (o.textBlock) {
        for (const std::string* s : {&o.folder, &o.unused, &o.prompt, &o.title, &o.info}) {
            text += *s;
            text.push_back('\0');
        }
    }
    SfxConfigBlock config;
    std::memcpy(&config, &SfxConfig, sizeof config);    // keeps the marker
    config.imageCrc = 0;
    config.textBlockOffset = o.textBlock || !o.rawTextBlock.empty() ? kStubSize : 0;
    config.archiveOffset = kStubSize + static_cast<uint32_t>(text.size());
    size_t end = zip.rfind("PK\x05\x06");
    config.endRecordOffset = o.checkEndRecord && end != std::string::npos
                                 ? config.archiveOffset + static_cast<uint32_t>(end) : 0;
    config.totalSize = o.totalSize != 0xFFFFFFFF ? o.totalSize : TotalOf(zip);
    config.flags = o.flags;
    std::memset(config.reserved1, 0, sizeof config.reserved1);
    config.completeMark = o.completeMark;
    std::memset(config.reserved2, 0, sizeof config.reserved2);
    config.reserved2[0] = 8;
    config.entryPoint = kEntryPoint;
    file += text;
    file += o.relocate ? Relocate(zip, config.archiveOffset) : zip;
    if (o.selfCrc) {
        std::memcpy(&file[kConfigAt], &config, sizeof config);
        uint32_t start = (o.flags & SFX_CRC_AFTER_HEADERS) ? kLfanew + 24 + o.optionalHeaderSize : 0;
        config.imageCrc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(file.data()) + start, config.archiveOffset - start));
    }
    std::memcpy(&file[kConfigAt], &config, sizeof config);
    std::memcpy(&SfxConfig, &config, sizeof config);
    return file;
}

// Writes the image as the program's own file.
inline void Install(const std::string& bytes, const std::string& path = kSelfPath) {
    host::WriteFile(path, bytes);
    host::SetModuleFileName(path);
    host::SetCommandLine(path);
}

// Resets the engine's state (not the host machine) for a fresh run. The catalogue block went
// with the machine's heap at host::Reset: it is forgotten, never freed (tests that confirm a
// password clear Password the same way themselves).
inline void ResetEngine() {
    ResetStartupState();
}

// A fresh simulated machine with drive D: mapped, the engine reset and no password: where
// every test that runs an extraction starts.
inline void FreshMachine() {
    host::Reset();
    ResetEngine();
    Password = PasswordUtf8 = nullptr;
    host::MapDrive('D', host::Root() + "/D");
}

// Prepares the engine as start-up leaves it after LoadImage on the installed image, without
// running the dialog: the catch point armed by the caller's test must be in place for
// failures. Returns false when LoadImage aborted.
inline bool LoadInstalledImage() {
    ResetEngine();
    LoadAbortCursors();
    if (!PrepareRunState()) return false;
    AbortPoint point;
    ArmAbortPoint(&point);
    if (setjmp(point.jump) == 0) LoadImage();
    DisarmAbortPoint(&point);
    return point.code == ABORT_NONE;
}

// Every file and folder under the simulated drive D:, relative to its root, '/'-separated.
inline std::set<std::string> TreeOfD() {
    std::set<std::string> tree;
    const std::filesystem::path root = host::Root() + "/D";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        tree.insert(std::filesystem::relative(entry.path(), root).generic_string());
    return tree;
}

}  // namespace testimage
