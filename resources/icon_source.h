// The stub's default icon in source form: one 16x16 picture, a box with an arrow rising out
// of it, drawn one character per pixel; make_icon turns it into stub.ico at build time
// (a 4-bit colour image with its transparency mask: 296 bytes of resource). '.' is
// transparent; every other character names a colour of IconPalette.
#pragma once

#include <cstdint>

struct IconColour {
    char key;                   // the character that paints it
    uint8_t red, green, blue;
};

// At most 15 colours: the image has 4 bits per pixel, and entry 0 stays black for the
// transparent pixels.
constexpr IconColour IconPalette[] = {
    {'K', 0x20, 0x20, 0x20},    // outline
    {'B', 0x8C, 0x5A, 0x28},    // the box's dark edges
    {'Y', 0xE6, 0xB8, 0x6E},    // the box's cardboard
    {'G', 0x1E, 0x78, 0x2D},    // the arrow's outline
    {'L', 0x6E, 0xD2, 0x6E},    // the arrow
};

constexpr int ICON_SIZE = 16;

// Top row first.
constexpr const char* IconRows[ICON_SIZE] = {
    ".......GG.......",
    "......GLLG......",
    ".....GLLLLG.....",
    "....GLLLLLLG....",
    "....GGGLLGGG....",
    "......GLLG......",
    "......GLLG......",
    ".KKKKKGLLGKKKKK.",
    "KYYYYYGGGGYYYYYK",
    "KBBBBBBBBBBBBBBK",
    "KBYYYYYYYYYYYYBK",
    "KBYYYYKKKKYYYYBK",
    "KBYYYYYYYYYYYYBK",
    "KBYYYYYYYYYYYYBK",
    "KBBBBBBBBBBBBBBK",
    "KKKKKKKKKKKKKKKK",
};
