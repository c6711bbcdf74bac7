// The message catalogue: the program's texts by index and, at index 52, the main dialog
// template. The catalogue is stored Deflate-compressed in the stub's data and inflated once at
// start-up into the MessageCatalog block.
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
    MSG_OVERWRITE_QUESTION = 16,
    MSG_NO_FOLDER = 17,
    MSG_UNZIPPED_COUNT = 21,
    MSG_INTRO = 22,
    MSG_NAME_OUTSIDE_TARGET = 26,           // free in the original table: our own safety refusal
    MSG_ARCHIVER_NOT_FOUND = 27,
    MSG_CANT_CREATE_FILE = 28,
    MSG_UNSUPPORTED_METHOD = 29,
    MSG_BAD_CRC = 30,
    MSG_INVALID_HEADER = 31,
    MSG_CANT_CREATE_FOLDER = 32,
    MSG_BAD_COMMAND_FOLDER = 33,            // a folder after AUTO that does not fit
    MSG_UNZIPPING = 34,
    MSG_WRITE_ERROR = 35,
    MSG_READ_ERROR = 36,
    MSG_IO_ERROR = 37,
    MSG_HELP = 38,
    MSG_DAMAGED = 39,
    MSG_SPANNED_UNSUPPORTED = 41,           // free in the original table: spanned sets not read yet
    MSG_PATH_TOO_LONG = 42,                 // free in the original table: joined path does not fit
    MSG_ABOUT = 43,
    MSG_INVALID_DRIVE = 45,
    MSG_BROWSE_TITLE = 48,
    MSG_TEMP_SUBFOLDER = 49,
    MSG_NAME_TOO_LONG = 50,
    MSG_THIS_FILE = 51,
    MSG_MAIN_TEMPLATE = 52,
    MSG_NAME_NOT_IN_CODE_PAGE = 53,         // our own: a UTF-8 name the ANSI code page lacks
    CATALOG_ENTRIES = 54,
};

constexpr uint32_t CATALOG_BLOCK_SIZE = 5619;
constexpr uint32_t CATALOG_GUARD_POS = 5617;  // two guard bytes: 0xDE, 0xAD
constexpr uint32_t MAIN_TEMPLATE_COPY = 1024;  // start-up copies this much from entry 52

extern uint8_t* MessageCatalog;              // the inflated catalogue, CATALOG_BLOCK_SIZE bytes

// The compressed data in the stub, generated at build time from resources/ (make_catalog).
extern const int32_t CatalogOffsets[CATALOG_ENTRIES];  // offset of each entry in the catalogue
extern const uint8_t CatalogStream[];        // raw Deflate: the texts, then the main template
extern const uint32_t CatalogStreamLength;
extern const uint32_t CatalogInflatedLength; // what CatalogStream inflates to
extern const uint8_t PasswordTemplateData[]; // raw Deflate: the password dialog template
extern const uint32_t PasswordTemplateLength;
extern const uint32_t PasswordTemplateInflatedLength;

// Inflates the catalogue into MessageCatalog; HeaderCorrupt on failure. Needs the engine's
// buffers (LoadImage allocates them first).
void LoadCatalog();
// LoadCatalog over the given stream instead of CatalogStream (the tests hand it streams that do
// not fit the block).
void LoadCatalogStream(const uint8_t* stream, uint32_t length);
// Text of entry index (0..51, 53), or the main dialog template for 52. Checks nothing.
const char* CatalogText(int index);
// Releases MessageCatalog (start-up's teardown).
void FreeCatalog();
