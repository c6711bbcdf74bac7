// The stub's Windows resources (the PE format's resource section, ".rsrc"): reading the
// resource tree into a flat list, writing a list back as a tree, and putting a rebuilt section
// in place of the stub's.
//
// The tree has three levels of IMAGE_RESOURCE_DIRECTORY (16 bytes, then 8-byte entries: the
// named ones first, sorted by name, then the numbered ones, ascending): type, name, language.
// A language entry points at an IMAGE_RESOURCE_DATA_ENTRY (16 bytes) that gives the data by
// its RVA. Entry offsets count from the start of the section, with the high bit set for a
// subdirectory or a name string (a 16-bit length and UTF-16 characters).
//
// The resource section must be the stub's last section, in the file and in memory (the stub's
// link guarantees that: see cmake/stub/CMakeLists.txt); it can then grow or shrink without
// moving anything else. The payload section is appended behind it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mksfx/byte_order.h"
#include "tools/mksfx/pe_writer.h"

namespace mksfx {

// Resource types mksfx changes.
constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtGroupIcon = 14;
constexpr uint16_t kRtVersion = 16;
constexpr uint16_t kRtManifest = 24;
constexpr uint16_t kLanguageUsEnglish = 0x409;

constexpr int kResourceDirectoryIndex = 2;    // in the optional header's data directories
constexpr int kOptDataDirectories = 96;       // PE32; PE32+ has them at 112

// A type or name: a number, or a UTF-16 string.
struct ResourceId {
    bool named = false;
    uint16_t number = 0;
    std::u16string name;
    static ResourceId Number(uint16_t n) { return ResourceId{false, n, {}}; }
    bool operator==(const ResourceId& o) const { return named == o.named && number == o.number && name == o.name; }
    bool operator<(const ResourceId& o) const;  // the order of the directory: names, then numbers
};

struct Resource {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    Bytes data;
};

// The file offset and size of the resource data directory entry (index 2) in the headers.
size_t ResourceDirectoryField(const PeImage& pe);

// Reads the resource tree of file. An empty list when the stub has no resource section.
// Throws BuildError ("stub: ...") for a tree that runs out of its section, nests deeper than
// three levels, or points at data outside the file.
std::vector<Resource> ReadResources(const Bytes& file, const PeImage& pe);

// The resource section holding resources, for a section that starts at sectionRva. The
// directory comes first; every data block starts on an 8-byte boundary.
Bytes BuildResourceSection(std::vector<Resource> resources, uint32_t sectionRva);

// Replaces the stub's resource section with section (from BuildResourceSection at the same
// RVA) and updates its section header, SizeOfImage, SizeOfInitializedData, CheckSum (0) and
// the resource data directory. Throws BuildError unless the stub has a resource section whose
// tree opens it and that is its last section in the file and in memory.
void ReplaceResourceSection(Bytes& file, const PeImage& pe, const Bytes& section);

// The section that holds the resource tree; throws BuildError when the stub has none or it
// is not its last section.
const PeSection& ResourceSection(const Bytes& file, const PeImage& pe);

// The first resource of the given type in the list, or nullptr.
const Resource* FindResource(const std::vector<Resource>& resources, uint16_t type);

}  // namespace mksfx
