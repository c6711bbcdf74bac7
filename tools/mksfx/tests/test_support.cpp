// Fixture builders. Every record is written field by field, one commented line per field.
#include "test_support.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <sys/wait.h>

namespace fs = std::filesystem;
using mksfx::Append16;
using mksfx::Append32;
using mksfx::Put16;
using mksfx::Put32;

namespace mksfx_test {

Bytes MakeFakeStub(const FakeStubOptions& o) {
    Bytes f(kFakeStubSize, 0);
    // DOS header: "MZ", e_lfanew at 60.
    f[0] = 'M';
    f[1] = 'Z';
    Put32(&f[60], 0x40);
    // PE signature and file header at 0x40.
    std::memcpy(&f[0x40], "PE\0\0", 4);
    uint8_t* fh = &f[0x44];
    Put16(fh + 0, o.pe32Plus ? 0x8664 : 0x14C);  // Machine: x86-64 or i386
    Put16(fh + 2, 1);                       // NumberOfSections
    Put32(fh + 4, 0);                       // TimeDateStamp
    Put32(fh + 8, o.symbolPointer);         // PointerToSymbolTable
    Put32(fh + 12, o.symbolPointer ? 4 : 0);  // NumberOfSymbols
    Put16(fh + 16, o.pe32Plus ? 240 : 224); // SizeOfOptionalHeader
    Put16(fh + 18, o.pe32Plus ? 0x0022 : 0x0102);  // Characteristics: executable, large-address / 32-bit
    // Optional header at 0x58; the fields up to CheckSum lie at the same offsets in both kinds,
    // ImageBase apart (4 bytes at 28 in PE32, 8 bytes at 24 in PE32+).
    uint8_t* opt = &f[kFakeOptionalHeader];
    Put16(opt + 0, o.magic ? o.magic : o.pe32Plus ? 0x20B : 0x10B);  // Magic
    Put32(opt + 4, 0);                      // SizeOfCode
    Put32(opt + 8, 0x200);                  // SizeOfInitializedData
    Put32(opt + 16, o.entryPoint);          // AddressOfEntryPoint
    Put32(opt + 28, 0x400000);              // ImageBase (PE32+: its high half, left 0x400000 << 32)
    Put32(opt + 32, 0x1000);                // SectionAlignment
    Put32(opt + 36, 0x200);                 // FileAlignment
    Put16(opt + 40, 4);                     // MajorOperatingSystemVersion
    Put16(opt + 48, 4);                     // MajorSubsystemVersion
    Put32(opt + 56, 0x2000);                // SizeOfImage
    Put32(opt + 60, o.sizeOfHeaders);       // SizeOfHeaders
    Put32(opt + 64, 0x1234);                // CheckSum (mksfx clears it)
    Put16(opt + 68, 2);                     // Subsystem: Windows GUI
    Put32(opt + (o.pe32Plus ? 108 : 92), 16);  // NumberOfRvaAndSizes
    // Section table behind the optional header: ".data".
    const uint32_t table = FakeSectionTable(o.pe32Plus);
    uint8_t* s = &f[table];
    std::memcpy(s, ".data\0\0\0", 8);       // Name
    Put32(s + 8, 0x200);                    // VirtualSize
    Put32(s + 12, 0x1000);                  // VirtualAddress
    Put32(s + 16, 0x200);                   // SizeOfRawData
    Put32(s + 20, 0x200);                   // PointerToRawData
    Put32(s + 36, 0xC0000040);              // Characteristics: initialised data, read, write
    if (o.dirtySlack) f[table + 40 + 5] = 0x01;
    // The configuration markers in the section's data, each followed by a zeroed block.
    static const uint8_t marker[8] = {'K', 'V', 'D', 0x01, 's', 'f', 'x', 0x02};
    for (int i = 0; i < o.markers; ++i) std::memcpy(&f[kFakeMarkerOffset + 0x60 * i], marker, 8);
    f.insert(f.end(), o.overlay, 0xAA);
    return f;
}

Bytes MakeIconFile(const std::vector<uint8_t>& sizes) {
    Bytes f;
    Append16(f, 0);                           // ICONDIR: reserved
    Append16(f, 1);                           //          type: icon
    Append16(f, static_cast<uint16_t>(sizes.size()));
    std::vector<Bytes> images;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const uint32_t n = sizes[i];
        const uint32_t colourRow = (n * 4 + 31) / 32 * 4, maskRow = (n + 31) / 32 * 4;
        Bytes img;
        Append32(img, 40);                    // BITMAPINFOHEADER: its size
        Append32(img, n);                     // width
        Append32(img, 2 * n);                 // height: colours and mask
        Append16(img, 1);                     // planes
        Append16(img, 4);                     // bits per pixel
        for (int k = 0; k < 6; ++k) Append32(img, 0);  // BI_RGB, sizes and colour counts implied
        for (uint32_t c = 0; c < 16; ++c) Append32(img, c * 0x00101010u);  // grey palette
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < colourRow; ++x) img.push_back(static_cast<uint8_t>(x + y + 17 * i));
        img.insert(img.end(), n * maskRow, 0);
        images.push_back(img);
    }
    uint32_t offset = static_cast<uint32_t>(6 + 16 * sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        f.insert(f.end(), {sizes[i], sizes[i], 16, 0});  // width, height, colours, reserved
        Append16(f, 1);                       // planes
        Append16(f, 4);                       // bits per pixel
        Append32(f, static_cast<uint32_t>(images[i].size()));
        Append32(f, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const Bytes& img : images) f.insert(f.end(), img.begin(), img.end());
    return f;
}

namespace {

// One PNG chunk: big-endian length, type, data, CRC-32 of type and data.
void AppendPngChunk(Bytes& png, const char* type, const Bytes& data) {
    auto big32 = [&](uint32_t v) { png.insert(png.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); };
    big32(static_cast<uint32_t>(data.size()));
    const size_t from = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    big32(static_cast<uint32_t>(crc32(0, &png[from], static_cast<uInt>(png.size() - from))));
}

}  // namespace

Bytes MakePngIconFile(uint8_t size) {
    const uint32_t n = size ? size : 256;
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};  // signature
    Bytes ihdr;
    for (uint32_t v : {n, n}) ihdr.insert(ihdr.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, filter 0, no interlace
    AppendPngChunk(png, "IHDR", ihdr);
    Bytes rows;
    for (uint32_t y = 0; y < n; ++y) {
        rows.push_back(0);                    // filter: none
        for (uint32_t x = 0; x < n; ++x) rows.insert(rows.end(), {uint8_t(x), uint8_t(y), uint8_t(x ^ y), 0xFF});
    }
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    Bytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), 9) != Z_OK)
        throw std::runtime_error("zlib");
    packed.resize(packedSize);
    AppendPngChunk(png, "IDAT", packed);
    AppendPngChunk(png, "IEND", {});
    Bytes f;
    Append16(f, 0);                           // ICONDIR: reserved
    Append16(f, 1);                           //          type: icon
    Append16(f, 1);                           //          one image
    f.insert(f.end(), {size, size, 0, 0});    // width, height (0: 256), no palette, reserved
    Append16(f, 1);                           // planes
    Append16(f, 32);                          // bits per pixel
    Append32(f, static_cast<uint32_t>(png.size()));
    Append32(f, 6 + 16);                      // the image right behind the directory
    f.insert(f.end(), png.begin(), png.end());
    return f;
}

std::string Deflate(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

uint32_t ZlibCrc(const Bytes& data, size_t start, size_t end) {
    return static_cast<uint32_t>(crc32(0, data.data() + start, static_cast<uInt>(end - start)));
}

Bytes MakeZip(const std::vector<TestMember>& members, const TestZipOptions& o) {
    Bytes z(o.prefix, 'J');
    Bytes central;
    for (size_t i = 0; i < members.size(); ++i) {
        const TestMember& m = members[i];
        const std::string packed = m.method == 8 ? Deflate(m.data) : m.data;
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
        const uint32_t usize = (i == 0 && o.uncompressedOverride) ? o.uncompressedOverride
                                                                  : static_cast<uint32_t>(m.data.size());
        const uint32_t csize = static_cast<uint32_t>(packed.size());
        const std::string& localName = m.localName.empty() ? m.name : m.localName;
        const bool zero = (m.flags & 8) && m.zeroLocal;
        if (i > 0) z.insert(z.end(), o.garbageBetween.begin(), o.garbageBetween.end());
        const uint32_t localOffset = static_cast<uint32_t>(z.size() - o.prefix);
        // Local file header.
        Append32(z, 0x04034B50);            // signature
        Append16(z, 20);                    // version needed to extract
        Append16(z, static_cast<uint16_t>(m.localFlags >= 0 ? m.localFlags : m.flags));  // general purpose bit flag
        Append16(z, m.method);              // compression method
        Append16(z, static_cast<uint16_t>(m.localTime >= 0 ? m.localTime : m.time));  // last mod file time
        Append16(z, static_cast<uint16_t>(m.localDate >= 0 ? m.localDate : m.date));  // last mod file date
        Append32(z, zero ? 0 : crc);        // crc-32
        Append32(z, zero ? 0 : csize);      // compressed size
        Append32(z, zero ? 0 : usize);      // uncompressed size
        Append16(z, static_cast<uint16_t>(localName.size()));     // file name length
        Append16(z, static_cast<uint16_t>(m.localExtra.size()));  // extra field length
        z.insert(z.end(), localName.begin(), localName.end());
        z.insert(z.end(), m.localExtra.begin(), m.localExtra.end());
        z.insert(z.end(), packed.begin(), packed.end());
        if ((m.flags & 8) && m.descriptor != Descriptor::None) {
            if (m.descriptor == Descriptor::Signed) Append32(z, 0x08074B50);  // signature
            Append32(z, crc);               // crc-32
            Append32(z, csize);             // compressed size
            Append32(z, usize);             // uncompressed size
        }
        // Central directory header.
        Append32(central, 0x02014B50);      // signature
        Append16(central, 0x031E);          // version made by: Unix, 3.0
        Append16(central, 20);              // version needed to extract
        Append16(central, m.flags);         // general purpose bit flag
        Append16(central, m.method);        // compression method
        Append16(central, m.time);          // last mod file time
        Append16(central, m.date);          // last mod file date
        Append32(central, crc);             // crc-32
        Append32(central, csize);           // compressed size
        Append32(central, usize);           // uncompressed size
        Append16(central, static_cast<uint16_t>(m.name.size()));          // file name length
        Append16(central, static_cast<uint16_t>(m.centralExtra.size()));  // extra field length
        Append16(central, 0);               // file comment length
        Append16(central, 0);               // disk number start
        Append16(central, 0);               // internal file attributes
        Append32(central, 0x81A40000);      // external file attributes: -rw-r--r--
        Append32(central, localOffset);     // relative offset of local header
        central.insert(central.end(), m.name.begin(), m.name.end());
        central.insert(central.end(), m.centralExtra.begin(), m.centralExtra.end());
    }
    const uint32_t centralOffset = static_cast<uint32_t>(z.size() - o.prefix);
    z.insert(z.end(), central.begin(), central.end());
    if (o.zip64Locator) {
        Append32(z, 0x07064B50);            // Zip64 end locator signature
        Append32(z, 0);                     // disk with the Zip64 end record
        Append32(z, 0);                     // its offset, low
        Append32(z, 0);                     // its offset, high
        Append32(z, 1);                     // total disks
    }
    // End of central directory record.
    Append32(z, 0x06054B50);                // signature
    Append16(z, o.diskNumber);              // number of this disk
    Append16(z, o.diskNumber);              // disk with the central directory
    Append16(z, static_cast<uint16_t>(members.size()));  // entries on this disk
    Append16(z, static_cast<uint16_t>(members.size()));  // total entries
    Append32(z, o.centralSizeOverride ? o.centralSizeOverride : static_cast<uint32_t>(central.size()));
    Append32(z, centralOffset);             // offset of the central directory
    Append16(z, static_cast<uint16_t>(o.comment.size()));  // comment length
    z.insert(z.end(), o.comment.begin(), o.comment.end());
    return z;
}

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path p = fs::temp_directory_path() / ("mksfx-test-" + std::to_string(rd()));
        if (fs::create_directory(p)) {
            dir_ = p.string();
            return;
        }
    }
    throw std::runtime_error("no temp folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, Bytes(text.begin(), text.end()));
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool NoFileStartingWith(const std::string& folder, const std::string& prefix) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) return false;
    return true;
}

int RunCommand(const std::string& command, std::string* out) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    const int status = pclose(pipe);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::string& path) {
    std::string q = "'";
    for (char c : path) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string MemoryLimited(const std::string& command, unsigned long limitKb) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kSanitized = true;
#elif defined(__has_feature)
    constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
    constexpr bool kSanitized = false;
#endif
    if (kSanitized) return "ASAN_OPTIONS=${ASAN_OPTIONS:-}:max_allocation_size_mb=512:allocator_may_return_null=1 " + command;
    return "ulimit -v " + std::to_string(limitKb) + " && " + command;
}

std::string RealStubPath(StubKind kind) {
    // The cross build records where it put each stub; the default places stand behind.
    const bool twin = kind == StubKind::Twin64;
    const std::string build(PARVOK_BINARY_DIR);
    std::vector<std::string> candidates = {build + (twin ? "/stub64/sfx64.exe" : "/stub/sfx.exe")};
    std::ifstream recorded(build + (twin ? "/stub64_path.txt" : "/stub_path.txt"));
    std::string line;
    if (recorded && std::getline(recorded, line) && !line.empty()) candidates.insert(candidates.begin(), line);
    for (const std::string& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c;
    }
    return "";
}

}  // namespace mksfx_test
