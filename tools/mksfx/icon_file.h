// Icon files (.ico) and the icon resources made from them. An .ico file opens with ICONDIR
// (reserved 0, type 1, image count), then one 16-byte ICONDIRENTRY per image (width, height,
// colour count, reserved, planes, bits per pixel, image size, image offset), then the images:
// each a device-independent bitmap (BITMAPINFOHEADER, palette, colour pixels, mask) or a PNG
// file. As resources, each image becomes an RT_ICON of its own, numbered from 1, and the
// directory an RT_GROUP_ICON whose 14-byte entries carry the image's number instead of its
// offset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mksfx/byte_order.h"
#include "tools/mksfx/pe_resources.h"

namespace mksfx {

struct IconImage {
    uint8_t width = 0;          // 0 means 256
    uint8_t height = 0;
    uint8_t colourCount = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    Bytes data;                 // the bitmap or PNG
};

constexpr size_t kMaxIconImages = 64;

// Reads an icon file. Throws BuildError "<name>: <cause>" for anything that is not an icon
// file with 1 to kMaxIconImages images, each lying inside the file and holding a bitmap
// (a 40-byte or longer BITMAPINFOHEADER with one plane and 1, 4, 8, 16, 24 or 32 bits per
// pixel, no larger than the entry says) or a PNG signature.
std::vector<IconImage> ReadIconFile(const Bytes& file, const std::string& name);

// Replaces every RT_ICON and RT_GROUP_ICON in resources with images: the group takes the
// name and language of the stub's first group icon (1 and US English without one), the
// images the numbers 1 to n in that language.
void ReplaceIcons(std::vector<Resource>& resources, const std::vector<IconImage>& images);

// The images of a group icon resource with the RT_ICON data they name (for the checks and
// the tests). Throws BuildError when the group is malformed or names a missing image.
std::vector<IconImage> IconsOfGroup(const std::vector<Resource>& resources, const Resource& group);

}  // namespace mksfx
