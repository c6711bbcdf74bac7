// Icon files and icon resources.
#include "tools/mksfx/icon_file.h"

#include <algorithm>
#include <cstring>

#include "tools/mksfx/crc32.h"

namespace mksfx {
namespace {

// Six bytes of reserved word, type and image count, 16 bits each; the file's directory and the
// group resource share this header, so ReadIconFile and IconsOfGroup both measure their entries
// from it.
constexpr size_t kIconDirSize = 6;              // ICONDIR and GRPICONDIR
constexpr size_t kIconDirEntrySize = 16;        // ICONDIRENTRY
// The 16-byte file entry less its 4-byte offset plus a 2-byte image number: 16 - 4 + 2 = 14, as
// ReplaceIcons writes it.
constexpr size_t kGroupEntrySize = 14;          // GRPICONDIRENTRY
constexpr uint16_t kTypeIcon = 1;
constexpr uint16_t kTypeCursor = 2;
constexpr uint32_t kBitmapHeaderSize = 40;      // BITMAPINFOHEADER
constexpr uint32_t kBiRgb = 0;                  // no compression
// ReadIconFile compares an image's first eight bytes with this to choose between CheckPng and
// CheckBitmap.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Checks one image's bitmap: header, palette, colour rows and mask rows all inside it.
// Returns the bits per pixel; throws BuildError with the reason, which the caller prefixes.
uint16_t CheckBitmap(const Bytes& data, const std::string& image) {
    // Every field read below lies within the first 40 bytes, so this check must come before them.
    if (data.size() < kBitmapHeaderSize) throw BuildError(image + " is neither a bitmap nor a PNG image");
    const uint32_t headerSize = Get32(&data[0]);
    const int32_t width = static_cast<int32_t>(Get32(&data[4]));
    const int32_t height = static_cast<int32_t>(Get32(&data[8]));
    const uint16_t planes = Get16(&data[12]);
    const uint16_t bits = Get16(&data[14]);
    const uint32_t compression = Get32(&data[16]);
    const uint32_t coloursUsed = Get32(&data[32]);
    // A header larger than the image leaves no room for palette or pixels; a smaller one is not a
    // BITMAPINFOHEADER.
    if (headerSize < kBitmapHeaderSize || headerSize > data.size())
        throw BuildError(image + " is neither a bitmap nor a PNG image");
    if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        throw BuildError(image + " has " + std::to_string(bits) + " bits per pixel in " + std::to_string(planes) +
                         " planes; an icon has 1, 4, 8, 16, 24 or 32 in one");
    if (compression != kBiRgb) throw BuildError(image + " is a compressed bitmap; icons are not compressed");
    // The height counts colour rows and mask rows together, so a 32 by 32 icon stores 64 here; an
    // odd height cannot split evenly.
    if (width <= 0 || width > 256 || height <= 0 || height % 2 != 0 || height / 2 > 256)
        throw BuildError(image + " is " + std::to_string(width) + " by " + std::to_string(height) +
                         " pixels; an icon bitmap is 1 to 256 wide, with twice its height for the colours and the mask");
    // Without a stated count, a palette has 2^bits entries for 8 bits or fewer (4 bits gives 16
    // entries, 64 bytes) and none above.
    const uint64_t paletteEntries = coloursUsed != 0 ? coloursUsed : (bits <= 8 ? 1u << bits : 0);
    // Rows are padded to 32 bits: 33 pixels at 24 bits is 792 bits, rounded up to 25 words, 100
    // bytes; the 1-bit mask row of 33 pixels takes 8.
    const uint64_t colourRow = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    const uint64_t maskRow = (static_cast<uint64_t>(width) + 31) / 32 * 4;
    // For 32 by 32 at 8 bits: 40 + 4 * 256 + 32 * (32 + 4) = 2216 bytes; 64-bit arithmetic keeps a
    // huge coloursUsed from wrapping.
    const uint64_t needed = headerSize + 4 * paletteEntries + static_cast<uint64_t>(height / 2) * (colourRow + maskRow);
    if (needed > data.size())
        throw BuildError(image + " is cut short: its bitmap needs " + std::to_string(needed) + " bytes, the file gives " +
                         std::to_string(data.size()));
    return bits;
}

// PNG stores its numbers big-endian, the reverse of Get32's byte order.
uint32_t GetBig32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Checks one PNG image: the signature, then chunks of a 4-byte big-endian length, a 4-byte type,
// the data and the CRC-32 of type and data, up to IEND; the first is IHDR (13 bytes: width, height,
// bit depth, colour type, compression, filter, interlace), with a size of 1 to 256 pixels each way
// that matches the icon directory's (where 0 stands for 256), and at least one IDAT holds the
// pixels. The pixel data are not decoded. Throws BuildError with the reason, which the caller
// prefixes.
void CheckPng(const Bytes& data, const std::string& image, unsigned directoryWidth, unsigned directoryHeight) {
    constexpr size_t kChunkOverhead = 12;       // length, type, CRC-32
    constexpr size_t kIhdrSize = 13;
    // The caller has already matched the signature, so data.size() is at least pos and the
    // subtraction below cannot wrap.
    size_t pos = sizeof kPngSignature;
    bool idat = false;
    for (size_t index = 0;; ++index) {
        // pos only moves past chunks whose length passed the check below, so it never exceeds
        // data.size().
        if (data.size() - pos < kChunkOverhead)
            throw BuildError(image + " is a PNG image cut short (it ends without an IEND chunk)");
        const uint32_t length = GetBig32(&data[pos]);
        const std::string type(reinterpret_cast<const char*>(&data[pos + 4]), 4);
        // The first chunk is tested before its length is bounded, so a wrong first chunk is
        // reported as a missing header rather than as a cut-short file.
        if (index == 0 && (type != "IHDR" || length != kIhdrSize))
            throw BuildError(image + " is a PNG image without its IHDR header");
        // Written as a subtraction so that a length near 2^32 cannot overflow pos + length.
        if (length > data.size() - pos - kChunkOverhead)
            throw BuildError(image + " is a PNG image cut short (a chunk runs past its end)");
        const uint8_t* body = &data[pos + 8];
        // The CRC covers type and data but not the length, and sits right after the data.
        if (Crc32(&data[pos + 4], 4 + length) != GetBig32(body + length))
            throw BuildError(image + " is a damaged PNG image: a chunk fails its CRC-32");
        if (index == 0) {
            const uint32_t width = GetBig32(body), height = GetBig32(body + 4);
            const uint8_t depth = body[8], colour = body[9];
            if (width == 0 || height == 0 || width > 256 || height > 256)
                throw BuildError(image + " is a PNG image of " + std::to_string(width) + " by " + std::to_string(height) +
                                 " pixels; an icon image is 1 to 256 pixels each way");
            // A directory entry of 0 stands for 256, so an entry of 0 with an IHDR of 256 passes.
            const unsigned wantWidth = directoryWidth ? directoryWidth : 256;
            const unsigned wantHeight = directoryHeight ? directoryHeight : 256;
            if (width != wantWidth || height != wantHeight)
                throw BuildError(image + " is a PNG image of " + std::to_string(width) + " by " + std::to_string(height) +
                                 " pixels, but the icon directory gives " + std::to_string(wantWidth) + " by " +
                                 std::to_string(wantHeight));
            // Bit depths by colour type: greyscale, RGB, palette, grey with alpha, RGBA.
            const bool depthFits = (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                                   (colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                                   ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
            // Bytes 10 and 11 (compression and filter method) must be 0, byte 12 (interlace) 0 or
            // 1.
            if (!depthFits || body[10] != 0 || body[11] != 0 || body[12] > 1)
                throw BuildError(image + " is a PNG image with a header no PNG decoder takes (bit depth " +
                                 std::to_string(depth) + ", colour type " + std::to_string(colour) + ")");
        }
        if (type == "IDAT") idat = true;
        pos += kChunkOverhead + length;
        // Anything after IEND is never examined.
        if (type == "IEND") break;
    }
    if (!idat) throw BuildError(image + " is a PNG image without pixel data (no IDAT chunk)");
}

}  // namespace

std::vector<IconImage> ReadIconFile(const Bytes& file, const std::string& name) {
    // The lambda returns the error rather than throwing, so each use is written as throw bad(...).
    auto bad = [&](const std::string& why) -> BuildError { return BuildError(name + ": " + why); };
    if (file.size() < kIconDirSize)
        throw bad("not an icon file: " + std::to_string(file.size()) + " bytes are too few for its directory");
    const uint16_t type = Get16(&file[2]);
    // A cursor's type is accepted here only so that the next line can name it as a cursor.
    if (Get16(&file[0]) != 0 || (type != kTypeIcon && type != kTypeCursor))
        throw bad("not an icon file: it does not open with an icon directory");
    if (type == kTypeCursor) throw bad("a cursor file, not an icon file");
    const size_t count = Get16(&file[4]);
    if (count == 0) throw bad("the icon file holds no images");
    if (count > kMaxIconImages)
        throw bad("the icon file holds " + std::to_string(count) + " images; at most " +
                  std::to_string(kMaxIconImages) + " are taken");
    // With count at most 64 the directory ends by byte 6 + 64 * 16 = 1030, so this sum cannot
    // overflow.
    if (kIconDirSize + count * kIconDirEntrySize > file.size())
        throw bad("the icon file is cut short inside its directory of " + std::to_string(count) + " images");
    std::vector<IconImage> images;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = &file[kIconDirSize + i * kIconDirEntrySize];
        const std::string image = "image " + std::to_string(i + 1) + " of " + std::to_string(count);
        const uint32_t size = Get32(e + 8);
        const uint32_t offset = Get32(e + 12);
        // An image may not start inside the directory; offset is bounded before file.size() -
        // offset so the subtraction cannot wrap.
        if (size == 0 || offset < kIconDirSize + count * kIconDirEntrySize || offset > file.size() ||
            file.size() - offset < size)
            throw bad(image + " lies outside the file (" + std::to_string(size) + " bytes at offset " +
                      std::to_string(offset) + ", the file has " + std::to_string(file.size()) + ")");
        IconImage img;
        // A width or height byte of 0 stands for 256.
        img.width = e[0];
        img.height = e[1];
        img.colourCount = e[2];
        img.planes = Get16(e + 4);
        img.bitCount = Get16(e + 6);
        img.data.assign(file.begin() + offset, file.begin() + offset + size);
        // The size test keeps memcmp within the copied bytes.
        const bool png = size >= sizeof kPngSignature && std::memcmp(img.data.data(), kPngSignature, 8) == 0;
        if (png) {
            try {
                CheckPng(img.data, image, img.width, img.height);
            } catch (const BuildError& error) {  // the reason, to be named with the file
                // CheckPng's message names only the image; bad adds the file's name in front.
                throw bad(error.what());
            }
        } else {
            try {
                const uint16_t bits = CheckBitmap(img.data, image);
                // Many icon files leave these 0; the system picks an image by them.
                if (img.planes == 0) img.planes = 1;
                if (img.bitCount == 0) img.bitCount = bits;
            } catch (const BuildError& error) {  // the reason, to be named with the file
                throw bad(error.what());
            }
        }
        images.push_back(std::move(img));
    }
    return images;
}

void ReplaceIcons(std::vector<Resource>& resources, const std::vector<IconImage>& images) {
    // Used when the resources hold no group icon: name 1 in US English with code page 0.
    ResourceId groupName = ResourceId::Number(1);
    uint16_t language = kLanguageUsEnglish;
    uint32_t codePage = 0;
    if (const Resource* group = FindResource(resources, kRtGroupIcon)) {
        groupName = group->name;
        language = group->language;
        codePage = group->codePage;
    }
    // Every old icon goes, so none of the stub's numbered images can clash with the new numbers 1
    // to n or linger unused.
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [](const Resource& r) {
                                       return r.type == ResourceId::Number(kRtIcon) ||
                                              r.type == ResourceId::Number(kRtGroupIcon);
                                   }),
                    resources.end());
    // The group's data is a directory of its own: reserved 0, type icon, then the image count.
    Resource group{ResourceId::Number(kRtGroupIcon), groupName, language, codePage, {}};
    Append16(group.data, 0);
    Append16(group.data, kTypeIcon);
    Append16(group.data, static_cast<uint16_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& img = images[i];
        const uint16_t number = static_cast<uint16_t>(i + 1);
        // The fourth byte is the entry's reserved byte, always 0.
        group.data.insert(group.data.end(), {img.width, img.height, img.colourCount, 0});
        Append16(group.data, img.planes);
        Append16(group.data, img.bitCount);
        Append32(group.data, static_cast<uint32_t>(img.data.size()));
        // The image number replaces the file entry's offset and matches the name of the RT_ICON
        // pushed just below.
        Append16(group.data, number);
        resources.push_back(Resource{ResourceId::Number(kRtIcon), ResourceId::Number(number), language, codePage,
                                     img.data});
    }
    // The group goes in after its images, as the last resource.
    resources.push_back(std::move(group));
}

std::vector<IconImage> IconsOfGroup(const std::vector<Resource>& resources, const Resource& group) {
    const Bytes& g = group.data;
    // Checks that the header and all its counted 14-byte entries fit before any entry is read.
    if (g.size() < kIconDirSize || Get16(&g[2]) != kTypeIcon ||
        g.size() < kIconDirSize + Get16(&g[4]) * kGroupEntrySize)
        throw BuildError("a group icon resource is malformed");
    std::vector<IconImage> images;
    for (size_t i = 0; i < Get16(&g[4]); ++i) {
        const uint8_t* e = &g[kIconDirSize + i * kGroupEntrySize];
        IconImage img{e[0], e[1], e[2], Get16(e + 4), Get16(e + 6), {}};
        const uint16_t number = Get16(e + 12);
        const Resource* found = nullptr;
        // No break: when several RT_ICON resources carry the number, the last one is taken.
        for (const Resource& r : resources)
            if (r.type == ResourceId::Number(kRtIcon) && r.name == ResourceId::Number(number)) found = &r;
        // The size in the group entry must equal the named image's data, byte for byte in count.
        if (found == nullptr || found->data.size() != Get32(e + 8))
            throw BuildError("a group icon names an icon image " + std::to_string(number) +
                             " that is missing or of another size");
        img.data = found->data;
        images.push_back(std::move(img));
    }
    return images;
}

}  // namespace mksfx
