// make_icon: writes the stub's default icon, drawn in icon_source.h, as an .ico file that the
// stub's resource script (stub.rc) takes in.
//
// The file holds one image: a 6-byte ICONDIR, one 16-byte ICONDIRENTRY, then the image as a
// device-independent bitmap: BITMAPINFOHEADER (40 bytes, height doubled for the two masks),
// a 16-entry palette (64 bytes), the colour pixels at 4 bits each, bottom row first, and the
// 1-bit transparency mask; every row is padded to 4 bytes. Deterministic.
//
// Usage: make_icon <output.ico>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources/generator_bytes.h"
#include "resources/icon_source.h"

namespace {

constexpr int BITMAPINFOHEADER_SIZE = 40;
constexpr int PALETTE_ENTRIES = 16;
constexpr int BITS_PER_PIXEL = 4;
constexpr int COLOUR_ROW = (ICON_SIZE * BITS_PER_PIXEL + 31) / 32 * 4;
constexpr int MASK_ROW = (ICON_SIZE + 31) / 32 * 4;
constexpr int IMAGE_SIZE = BITMAPINFOHEADER_SIZE + 4 * PALETTE_ENTRIES + ICON_SIZE * (COLOUR_ROW + MASK_ROW);
constexpr int ICONDIR_SIZE = 6;
constexpr int ICONDIRENTRY_SIZE = 16;
constexpr int ICON_COLOURS = sizeof IconPalette / sizeof IconPalette[0];
static_assert(ICON_COLOURS < PALETTE_ENTRIES, "a 4-bit image has 16 colours, one of them kept for transparency");
static_assert(IMAGE_SIZE == 296, "the size the icon source promises");

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "make_icon: %s\n", why.c_str());
    std::exit(1);
}

// The palette index of the pixel at (x, y), top row 0; -1 for a transparent pixel. Entry 0 is
// black and kept for transparent pixels: the screen shows through where the mask bit is set
// and the colour bits are zero, and is inverted where they are not.
int PixelIndex(int x, int y) {
    const char* row = IconRows[y];
    if (std::strlen(row) != ICON_SIZE) Fail("row " + std::to_string(y) + " is not " + std::to_string(ICON_SIZE) + " pixels wide");
    if (row[x] == '.') return -1;
    for (size_t i = 0; i < sizeof IconPalette / sizeof IconPalette[0]; ++i)
        if (IconPalette[i].key == row[x]) return static_cast<int>(i) + 1;
    Fail(std::string("row ") + std::to_string(y) + " uses '" + row[x] + "', which names no colour");
}

Bytes Image() {
    Bytes out;
    Put32(out, BITMAPINFOHEADER_SIZE);
    Put32(out, ICON_SIZE);          // width
    Put32(out, 2 * ICON_SIZE);      // height: colour image and mask
    Put16(out, 1);                  // planes
    Put16(out, BITS_PER_PIXEL);
    for (int i = 0; i < 6; ++i) Put32(out, 0);  // no compression, sizes and colour counts implied
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
        const bool used = i >= 1 && i <= ICON_COLOURS;
        out.push_back(used ? IconPalette[i - 1].blue : 0);
        out.push_back(used ? IconPalette[i - 1].green : 0);
        out.push_back(used ? IconPalette[i - 1].red : 0);
        out.push_back(0);
    }
    for (int y = ICON_SIZE - 1; y >= 0; --y) {
        Bytes row(COLOUR_ROW, 0);
        for (int x = 0; x < ICON_SIZE; ++x) {
            const int index = PixelIndex(x, y);
            if (index > 0) row[x / 2] |= static_cast<uint8_t>(x % 2 ? index : index << 4);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = ICON_SIZE - 1; y >= 0; --y) {
        Bytes row(MASK_ROW, 0);
        for (int x = 0; x < ICON_SIZE; ++x)
            if (PixelIndex(x, y) < 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    if (out.size() != IMAGE_SIZE) Fail("the image came out at " + std::to_string(out.size()) + " bytes");
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) Fail("usage: make_icon <output.ico>");
    const Bytes image = Image();
    Bytes file;
    Put16(file, 0);                 // ICONDIR: reserved
    Put16(file, 1);                 //          type: icon
    Put16(file, 1);                 //          one image
    file.push_back(ICON_SIZE);      // ICONDIRENTRY: width
    file.push_back(ICON_SIZE);      //               height
    file.push_back(PALETTE_ENTRIES);//               colour count
    file.push_back(0);              //               reserved
    Put16(file, 1);                 //               planes
    Put16(file, BITS_PER_PIXEL);    //               bits per pixel
    Put32(file, static_cast<uint32_t>(image.size()));
    Put32(file, ICONDIR_SIZE + ICONDIRENTRY_SIZE);  // where the image starts
    file.insert(file.end(), image.begin(), image.end());
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0)
        Fail(std::string("cannot write ") + argv[1]);
    return 0;
}
