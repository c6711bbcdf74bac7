// The version resource (RT_VERSION, VS_VERSIONINFO): what Explorer shows as a file's
// description, product name, version and copyright. mksfx writes the default one into every
// file (the stub carries none), or a stub's own, with the texts the command line names.
//
// The resource is a tree of nodes, each: wLength (bytes of the node and its children),
// wValueLength (in characters for text values, wType 1; in bytes for binary ones, wType 0),
// wType, the key as NUL-terminated UTF-16, zero padding to 4 bytes, the value, padding to 4,
// then the children, each starting on a 4-byte boundary:
//
//   "VS_VERSION_INFO"  value: VS_FIXEDFILEINFO (52 bytes; the versions as four 16-bit numbers)
//     "StringFileInfo"
//       "040904B0"     a string table: language 0x409, code page 1200 (UTF-16)
//         "FileDescription" = text, "FileVersion" = text, ...
//     "VarFileInfo"
//       "Translation"  value: the language and code page pairs of the tables
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/mksfx/byte_order.h"

namespace mksfx {

struct VersionNode {
    std::u16string key;
    uint16_t type = 0;                  // 0 binary value, 1 text value
    Bytes value;                        // a text value with its terminating NUL
    std::vector<VersionNode> children;
};

// What the command line sets; a text left out keeps the stub's.
struct VersionTexts {
    std::optional<std::string> description;   // FileDescription
    std::optional<std::string> product;       // ProductName
    std::optional<std::string> version;       // FileVersion and ProductVersion, text and numbers
    std::optional<std::string> copyright;     // LegalCopyright
    bool Any() const { return description || product || version || copyright; }
};

constexpr size_t kVersionTextCapacity = 256;  // characters (UTF-16 units) per text

// The four numbers of a version "A[.B[.C[.D]]]", each 0 to 65535; missing ones are 0. Throws
// BuildError with the reason for anything else.
void ParseVersionNumbers(const std::string& text, uint16_t numbers[4]);

// text (UTF-8) as UTF-16. Throws BuildError naming what for invalid UTF-8, a NUL, or more than
// kVersionTextCapacity units.
std::u16string VersionText(const std::string& text, const std::string& what);

// Checks every text that is set, as the builder will take it (the exceptions above).
void CheckVersionTexts(const VersionTexts& texts);

// Decodes a version resource. Throws BuildError ("stub: its version information: ...") for a
// node that runs out of its parent or a root without VS_FIXEDFILEINFO.
VersionNode DecodeVersionInfo(const Bytes& data);

// Encodes a tree; wLength and wValueLength are computed from it.
Bytes EncodeVersionInfo(const VersionNode& root);

// A version resource with zero versions, an empty US English string table and its translation.
VersionNode NewVersionInfo();

// What every self-extractor says of itself unless told otherwise: "Self-extractor",
// "Parvok Self-Extractor", version 1.0.
VersionNode DefaultVersionInfo();

// Sets the texts in the first string table (adding a key the table lacks, at its end) and, for
// a version, the file and product version numbers of VS_FIXEDFILEINFO.
void ApplyVersionTexts(VersionNode& root, const VersionTexts& texts);

// Reading back (for the checks and the tests): a text of the first string table, without its
// terminator, as UTF-8; nullopt when the table lacks the key.
std::optional<std::string> VersionString(const VersionNode& root, const std::string& key);

// The file version numbers of VS_FIXEDFILEINFO (most significant first).
std::vector<uint16_t> FixedFileVersion(const VersionNode& root);

}  // namespace mksfx
