// Fixtures for the builder's tests: a minimal PE32 stub built field by field, a small ZIP
// writer whose every record field a test can bend, a temporary folder, and a way to run the
// peer tools (unzip, 7z, python's zipfile) over what mksfx made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mksfx/byte_order.h"

namespace mksfx_test {

using mksfx::Bytes;

// ---- fake stub --------------------------------------------------------------------------
struct FakeStubOptions {
    uint32_t entryPoint = 0x1010;
    uint32_t sizeOfHeaders = 0x200;         // 0x180 leaves no room for another header
    uint32_t symbolPointer = 0;             // non-zero: a COFF symbol table
    int markers = 1;                        // how many configuration markers the data holds
    bool dirtySlack = false;                // a non-zero byte behind the section table
    size_t overlay = 0;                     // bytes appended after the last section
    uint16_t magic = 0;                     // 0: the kind's own (0x10B PE32, 0x20B PE32+)
    bool pe32Plus = false;                  // an x86-64 PE32+ stub with a 240-byte optional header
};
// The fake stub's headers: the optional header at 0x58, the section table behind it.
constexpr uint32_t kFakeOptionalHeader = 0x58;
constexpr uint32_t FakeSectionTable(bool pe32Plus) { return kFakeOptionalHeader + (pe32Plus ? 240 : 224); }
constexpr uint32_t kFakeMarkerOffset = 0x220;  // where the (first) marker lies
constexpr uint32_t kFakeStubSize = 0x400;

// DOS header, PE headers (PE32 i386, or PE32+ x86-64), one ".data" section at file offset
// 0x200 holding the marker and a zeroed configuration block.
Bytes MakeFakeStub(const FakeStubOptions& options = {});

// ---- icon files --------------------------------------------------------------------------
// An .ico file with one 4-bit bitmap image of each size given (square, in the order given):
// ICONDIR, the ICONDIRENTRYs, then the images one after another, each BITMAPINFOHEADER,
// 16-colour palette, colour rows and mask rows. Image i's pixels differ from every other's.
Bytes MakeIconFile(const std::vector<uint8_t>& sizes);
constexpr size_t kIconEntry0 = 6;                   // the first ICONDIRENTRY; each is 16 bytes
constexpr size_t kIconImage0 = 6 + 16;              // the first image with one image in the file
// An .ico file with one PNG image of size by size pixels (0: 256), RGBA: the signature, IHDR,
// one IDAT and IEND. In the file: IHDR's width at kPngIhdr + 8, its bit depth at + 16, its
// CRC-32 at + 21; the IDAT chunk from kPngIhdr + 25.
Bytes MakePngIconFile(uint8_t size);
constexpr size_t kPngIhdr = kIconImage0 + 8;        // IHDR's length field

// ---- ZIP writer -------------------------------------------------------------------------
enum class Descriptor { None, Signed, Unsigned };

struct TestMember {
    std::string name;
    std::string data;                       // the uncompressed content
    uint16_t method = 8;                    // 0 stored, 8 deflated; others store data as is
    uint16_t flags = 0;                     // bit 3 adds a descriptor of the kind below
    Descriptor descriptor = Descriptor::Signed;
    bool zeroLocal = false;                 // with bit 3: CRC-32 and sizes 0 in the local header
    uint16_t time = 0x6C21;                 // 13:33:02
    uint16_t date = 0x5B8C;                 // 2025-12-12
    std::string localExtra;
    std::string centralExtra;
    std::string localName;                  // empty: the same as name
    // The local header's own values where they differ from the directory's (-1: the same).
    int32_t localTime = -1, localDate = -1, localFlags = -1;
};

struct TestZipOptions {
    std::string comment;
    size_t prefix = 0;                      // junk bytes in front, offsets not counting them
    bool zip64Locator = false;              // a Zip64 end locator before the end record
    uint16_t diskNumber = 0;
    uint32_t centralSizeOverride = 0;       // 0: the true size
    uint32_t uncompressedOverride = 0;      // 0: the true size (else in both headers of member 1)
    Bytes garbageBetween;                   // bytes between the members (a gap)
};

Bytes MakeZip(const std::vector<TestMember>& members, const TestZipOptions& options = {});

// Raw Deflate (zlib, level 9) of data.
std::string Deflate(const std::string& data);
uint32_t ZlibCrc(const Bytes& data, size_t start, size_t end);

// ---- files and peer tools ---------------------------------------------------------------
// A fresh folder under the system temp folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
private:
    std::string dir_;
};

// True when no entry of folder has a name that begins with prefix (no output, no temporary).
bool NoFileStartingWith(const std::string& folder, const std::string& prefix);

void WriteBytes(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, const std::string& text);
Bytes ReadBytes(const std::string& path);

// Runs a shell command; returns its exit status, and its standard output in *out if given.
int RunCommand(const std::string& command, std::string* out = nullptr);
std::string Quote(const std::string& path);
// command run with a limit on memory far below what a size claimed in a file would take: an
// address space of limitKb where the build allows one, else (ASan reserves far more address
// space for its shadow than any such limit) the sanitizer's own limit on one allocation.
std::string MemoryLimited(const std::string& command, unsigned long limitKb = 1500000);

// The real stub (sfx.exe, PE32) or its 64-bit test twin (sfx64.exe, PE32+), when the cross
// build has made it; "" otherwise.
enum class StubKind { Product32, Twin64 };
std::string RealStubPath(StubKind kind = StubKind::Product32);

}  // namespace mksfx_test
