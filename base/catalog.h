// The message catalogue as every module reads it: the program's texts by index and, at index
// 52, the main dialog template, in the MessageCatalog block that start-up inflates once
// (startup/catalog.cpp). Also the sizes of the catalogue block and of the two dialog templates,
// which the generator (resources/make_catalog.cpp) checks the source data against.
#pragma once

#include <stdint.h>

enum CatalogIndex {
    MSG_INCOMPLETE = 0,
    MSG_INSERT_DISK = 1,
    MSG_INSERT_LAST_DISK = 2,
    MSG_WRONG_DISK = 4,
    MSG_NO_PASSWORD = 5,
    MSG_BAD_PASSWORD = 6,
    MSG_NOAUTO = 7,
    MSG_SETUP = 8,
    MSG_AUTO = 9,
    MSG_NEEDS_WIN95 = 10,
    MSG_ABORT_QUESTION = 11,
    MSG_UNZIP_ABORTED = 13,
    MSG_RUN_FAILED = 14,
    MSG_OVERWRITE_QUESTION = 16,
    MSG_NO_FOLDER = 17,
    MSG_UNZIPPED_COUNT = 21,
    MSG_INTRO = 22,
    MSG_NAME_OUTSIDE_TARGET = 26,  // a stored name that would lead outside the target
    MSG_ARCHIVER_NOT_FOUND = 27,
    MSG_CANT_CREATE_FILE = 28,
    MSG_UNSUPPORTED_METHOD = 29,
    MSG_BAD_CRC = 30,
    MSG_INVALID_HEADER = 31,
    MSG_CANT_CREATE_FOLDER = 32,
    MSG_BAD_COMMAND_FOLDER = 33,  // a folder after AUTO that does not fit
    MSG_UNZIPPING = 34,
    MSG_WRITE_ERROR = 35,
    MSG_READ_ERROR = 36,
    MSG_IO_ERROR = 37,
    MSG_HELP = 38,
    MSG_DAMAGED = 39,
    MSG_PATH_TOO_LONG = 42,        // target folder and stored name joined do not fit
    MSG_ABOUT = 43,
    MSG_INVALID_DRIVE = 45,
    MSG_BROWSE_TITLE = 48,
    MSG_TEMP_SUBFOLDER = 49,
    MSG_NAME_TOO_LONG = 50,
    MSG_THIS_FILE = 51,
    MSG_MAIN_TEMPLATE = 52,
    MSG_NAME_NOT_IN_CODE_PAGE = 53,  // our own: a name the ANSI code page lacks or cannot read
    MSG_MEMBER_OVERRUN = 54,  // our own: a member's data runs past its declared size
    MSG_MEMBER_DAMAGED = 55,  // our own: invalid data, or less than the header declares
    MSG_DEVICE_NAME = 56,     // our own: a name Windows takes for a device
    MSG_NO_AES = 57,          // our own: an AES member where the system has no AES provider
    MSG_DROPPED_END = 58,     // our own: a name part ending in a dot or blank, which Windows drops
    MSG_CLEANUP_LEFT = 59,    // our own: installer mode could not remove all of its temporary folder
    CATALOG_ENTRIES = 60,
};

constexpr uint32_t CATALOG_BLOCK_SIZE = 5619;
constexpr uint32_t CATALOG_GUARD_POS = 5617;   // two guard bytes: 0xDE, 0xAD
constexpr uint32_t MAIN_TEMPLATE_COPY = 1024;  // start-up copies this much from entry 52
static_assert(CATALOG_BLOCK_SIZE <= 0x10000, "the catalogue's offsets are 16-bit");

// The two dialog templates as the generator builds them: each is followed by
// TEMPLATE_ZERO_TAIL zero bytes; the password template is inflated into a block of
// PASSWORD_TEMPLATE_BLOCK bytes for each showing.
constexpr uint32_t MAIN_TEMPLATE_SIZE = 642;
constexpr uint32_t PASSWORD_TEMPLATE_SIZE = 406;
constexpr uint32_t TEMPLATE_ZERO_TAIL = 8;
constexpr uint32_t PASSWORD_TEMPLATE_BLOCK = 600;
static_assert(PASSWORD_TEMPLATE_SIZE + TEMPLATE_ZERO_TAIL <= PASSWORD_TEMPLATE_BLOCK,
              "the password template and its zero tail fit their block");
static_assert(MAIN_TEMPLATE_SIZE + TEMPLATE_ZERO_TAIL <= MAIN_TEMPLATE_COPY,
              "the main template and its zero tail lie within the copy start-up makes");

extern uint8_t* MessageCatalog;  // the inflated catalogue, CATALOG_BLOCK_SIZE bytes

// The compressed data in the stub, generated at build time from resources/ (make_catalog).
extern const uint16_t CatalogOffsets[CATALOG_ENTRIES];  // offset of each entry in the catalogue
extern const uint8_t CatalogStream[];                  // raw Deflate: the texts, then the main template
extern const uint32_t CatalogStreamLength;
extern const uint32_t CatalogInflatedLength;  // what CatalogStream inflates to
extern const uint8_t PasswordTemplateData[];  // raw Deflate: the password dialog template
extern const uint32_t PasswordTemplateLength;
extern const uint32_t PasswordTemplateInflatedLength;

// Text of entry index (0..51, 53..58), or the main dialog template for 52. Reads MessageCatalog, which
// must be loaded; checks nothing.
const char* CatalogText(int index);
