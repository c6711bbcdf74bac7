// Resource tree reading and writing, and the rebuilt resource section.
#include "tools/mksfx/pe_resources.h"

#include <algorithm>
#include <map>

namespace mksfx {
namespace {

constexpr uint32_t kDirectorySize = 16;        // IMAGE_RESOURCE_DIRECTORY
constexpr uint32_t kEntrySize = 8;             // IMAGE_RESOURCE_DIRECTORY_ENTRY
constexpr uint32_t kDataEntrySize = 16;        // IMAGE_RESOURCE_DATA_ENTRY
// Byte offsets, inside a directory, of its count of named entries and of its count of numbered
// entries; the 8-byte entries follow the 16-byte directory, named ones first.
constexpr int kDirNamedEntries = 12;
constexpr int kDirIdEntries = 14;
constexpr uint32_t kHighBit = 0x80000000u;     // entry: a name string / a subdirectory
// Each data block in a built section starts at an offset that is a multiple of this.
constexpr uint32_t kDataAlignment = 8;
constexpr int kLevels = 3;                     // type, name, language
// Where the data directories start in a PE32+ optional header; kOptDataDirectories is the PE32
// counterpart.
constexpr int kOptDataDirectories64 = 112;
// More resources than any stub carries; a tree whose entries share subdirectories could
// otherwise list millions.
constexpr size_t kMaxResources = 4096;

[[noreturn]] void Bad(const std::string& why) { throw BuildError("stub: its resources: " + why); }

// The file offset of an RVA inside a section's raw data, with at least size bytes there.
size_t OffsetOfRva(const Bytes& file, const PeImage& pe, uint32_t rva, uint32_t size) {
    // Only raw data counts: an RVA in a section's zero-filled tail past rawSize has nothing in the
    // file to copy, so it falls through to the error below.
    for (const PeSection& s : pe.sections) {
        if (rva < s.virtualAddress || rva - s.virtualAddress >= s.rawSize) continue;
        const uint64_t offset = static_cast<uint64_t>(s.rawPointer) + (rva - s.virtualAddress);
        // Checks both that the block stays inside the section's raw size and that the raw data
        // lies inside the file; the sums are 64-bit so a large size cannot wrap.
        if (static_cast<uint64_t>(rva - s.virtualAddress) + size > s.rawSize || offset + size > file.size())
            Bad("data at RVA " + std::to_string(rva) + " runs past its section");
        return static_cast<size_t>(offset);
    }
    Bad("RVA " + std::to_string(rva) + " lies in no section's data");
}

// Walks a resource tree held in one section and collects each leaf as a Resource; tree offsets
// count from base, and out fills in the order the tree is walked.
struct TreeReader {
    const Bytes& file;
    const PeImage& pe;
    size_t base;            // the section's file offset
    size_t size;            // its raw size
    std::vector<Resource> out;

    // The test is written as a subtraction so that offset + length cannot overflow.
    const uint8_t* At(uint32_t offset, uint32_t length) const {
        if (offset > size || size - offset < length) Bad("the tree runs past its section");
        return &file[base + offset];
    }

    // Without the high bit the field is a 16-bit number; with it, the rest is the section offset
    // of a length-prefixed UTF-16 string, e.g. 0x80000120 points at offset 0x120.
    ResourceId Id(uint32_t field) const {
        if (!(field & kHighBit)) {
            if (field > 0xFFFF) Bad("an entry's number is over 65535");
            return ResourceId::Number(static_cast<uint16_t>(field));
        }
        const uint32_t offset = field & ~kHighBit;
        const uint16_t length = Get16(At(offset, 2));
        const uint8_t* p = At(offset + 2, 2u * length);
        ResourceId id;
        id.named = true;
        for (uint16_t i = 0; i < length; ++i) id.name.push_back(static_cast<char16_t>(Get16(p + 2 * i)));
        return id;
    }

    // Reads the directory at offset, level 0 (types) to 2 (languages); path holds the type
    // and name chosen above it.
    void Directory(uint32_t offset, int level, Resource& path) {
        const uint8_t* d = At(offset, kDirectorySize);
        // The two 16-bit counts are added as 32-bit values, so at most 131070 entries, whose
        // 8-byte records must all fit in the section.
        const uint32_t count = static_cast<uint32_t>(Get16(d + kDirNamedEntries)) + Get16(d + kDirIdEntries);
        const uint8_t* entries = At(offset + kDirectorySize, count * kEntrySize);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t nameField = Get32(entries + i * kEntrySize);
            const uint32_t target = Get32(entries + i * kEntrySize + 4);
            const bool subdirectory = (target & kHighBit) != 0;
            // Levels 0 and 1 must point at subdirectories and level 2 at data entries; this also
            // stops the recursion at three calls deep, even when an entry points back at an
            // ancestor.
            if (subdirectory != (level < kLevels - 1)) Bad("the tree is not three levels deep");
            // path is shared and overwritten in place, so each leaf copies the type and name most
            // recently chosen above it.
            if (level == 0) path.type = Id(nameField);
            if (level == 1) path.name = Id(nameField);
            if (subdirectory) {
                Directory(target & ~kHighBit, level + 1, path);
                continue;
            }
            if (nameField & kHighBit || nameField > 0xFFFF) Bad("a language is not a number");
            const uint8_t* e = At(target, kDataEntrySize);
            // Counts leaves: a tree can reach the same language directory through many entries, so
            // without this the list could grow without bound.
            if (out.size() == kMaxResources) Bad("it lists more than " + std::to_string(kMaxResources) + " resources");
            Resource r = path;
            r.language = static_cast<uint16_t>(nameField);
            r.codePage = Get32(e + 8);
            const uint32_t dataSize = Get32(e + 4);
            // The data entry holds an RVA, not a section offset, so the data may lie in any
            // section with raw data.
            const size_t at = OffsetOfRva(file, pe, Get32(e), dataSize);
            r.data.assign(file.begin() + at, file.begin() + at + dataSize);
            out.push_back(std::move(r));
        }
    }
};

}  // namespace

bool ResourceId::operator<(const ResourceId& o) const {
    // Names compare by UTF-16 code unit, numbers numerically.
    if (named != o.named) return named;  // names come before numbers
    return named ? name < o.name : number < o.number;
}

// Each data directory is 8 bytes (RVA, size), so index 2 lies 16 bytes past where the directories
// start.
size_t ResourceDirectoryField(const PeImage& pe) {
    return pe.optionalHeader + (pe.pe32Plus ? kOptDataDirectories64 : kOptDataDirectories) +
           8 * kResourceDirectoryIndex;
}

std::vector<Resource> ReadResources(const Bytes& file, const PeImage& pe) {
    const size_t field = ResourceDirectoryField(pe);
    const uint32_t rva = Get32(&file[field]);
    const uint32_t size = Get32(&file[field + 4]);
    if (rva == 0 && size == 0) return {};
    for (const PeSection& s : pe.sections) {
        // Matching against the larger extent lets an RVA inside the zero-filled tail give its own
        // error instead of "in no section".
        if (rva < s.virtualAddress || rva - s.virtualAddress >= std::max(s.rawSize, s.virtualSize)) continue;
        if (rva - s.virtualAddress >= s.rawSize) Bad("the tree lies outside its section's data");
        const uint32_t skip = rva - s.virtualAddress;
        // The reader's window starts at the tree's root, which may lie part way into the section,
        // and ends with the section's raw data.
        TreeReader reader{file, pe, s.rawPointer + static_cast<size_t>(skip), s.rawSize - skip, {}};
        Resource path;
        reader.Directory(0, 0, path);
        return reader.out;
    }
    Bad("the resource directory lies in no section");
}

Bytes BuildResourceSection(std::vector<Resource> resources, uint32_t sectionRva) {
    // Sorting puts the flat list in the order of the nested maps below, so data entries and data
    // blocks laid out in list order follow the order the directories list them.
    std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
        if (!(a.type == b.type)) return a.type < b.type;
        if (!(a.name == b.name)) return a.name < b.name;
        return a.language < b.language;
    });
    // The tree as nested maps in directory order.
    std::map<ResourceId, std::map<ResourceId, std::map<uint16_t, const Resource*>>> tree;
    for (const Resource& r : resources) {
        const Resource*& slot = tree[r.type][r.name][r.language];
        // The nested maps give each type, name and language one slot, so a second resource for a
        // filled slot is refused.
        if (slot != nullptr) throw BuildError("two resources with the same type, name and language");
        slot = &r;
    }
    // A directory is 16 bytes plus 8 per entry. For one resource with numeric type and name: root
    // 0–24, type directory 24–48, name directory 48–72, data entry 72–88, no strings, data from
    // 88.
    auto directorySize = [](size_t entries) { return kDirectorySize + kEntrySize * static_cast<uint32_t>(entries); };
    // Layout: the root, the type directories, the name directories, the data entries, the
    // name strings, then the data.
    uint32_t at = directorySize(tree.size());
    // Keyed by the address of each inner map, which stays fixed because std::map nodes do not
    // move; writeDirectory looks children up by the same address.
    std::map<const void*, uint32_t> directoryAt;
    for (auto& type : tree) {
        directoryAt[&type.second] = at;
        at += directorySize(type.second.size());
    }
    for (auto& type : tree)
        for (auto& name : type.second) {
            directoryAt[&name.second] = at;
            at += directorySize(name.second.size());
        }
    std::map<const Resource*, uint32_t> dataEntryAt;
    for (const Resource& r : resources) {
        dataEntryAt[&r] = at;
        at += kDataEntrySize;
    }
    std::map<std::u16string, uint32_t> stringAt;
    // A string used as both a type and a name, or by several resources, is stored once and every
    // entry points at it.
    for (const Resource& r : resources)
        for (const ResourceId* id : {&r.type, &r.name})
            if (id->named && !stringAt.count(id->name)) {
                stringAt[id->name] = at;
                at += 2 + 2 * static_cast<uint32_t>(id->name.size());
            }
    std::map<const Resource*, uint32_t> dataAt;
    for (const Resource& r : resources) {
        // Strings take 2 + 2n bytes, so at may end on any even offset; it is rounded up to the
        // next multiple of 8, leaving zero padding.
        at = static_cast<uint32_t>(AlignUp(at, kDataAlignment));
        dataAt[&r] = at;
        at += static_cast<uint32_t>(r.data.size());
    }

    Bytes out(at, 0);
    // idOf turns a map key into an id and targetOf gives the entry's target field; map order
    // already puts names before numbers, matching the counts written afterwards.
    auto writeDirectory = [&](uint32_t offset, const auto& entries, auto idOf, auto targetOf) {
        uint16_t named = 0, numbered = 0;
        uint32_t e = offset + kDirectorySize;
        for (const auto& entry : entries) {
            const ResourceId id = idOf(entry.first);
            (id.named ? named : numbered)++;
            Put32(&out[e], id.named ? (stringAt.at(id.name) | kHighBit) : id.number);
            Put32(&out[e + 4], targetOf(entry.second));
            e += kEntrySize;
        }
        Put16(&out[offset + kDirNamedEntries], named);
        Put16(&out[offset + kDirIdEntries], numbered);
    };
    auto same = [](const ResourceId& id) { return id; };
    // Subdirectory targets carry the high bit; language entries point at data entries, which do
    // not.
    auto subdirectory = [&](const auto& child) { return directoryAt.at(&child) | kHighBit; };
    writeDirectory(0, tree, same, subdirectory);
    for (auto& type : tree) {
        writeDirectory(directoryAt.at(&type.second), type.second, same, subdirectory);
        for (auto& name : type.second)
            writeDirectory(directoryAt.at(&name.second), name.second,
                           [](uint16_t language) { return ResourceId::Number(language); },
                           [&](const Resource* r) { return dataEntryAt.at(r); });
    }
    for (const Resource& r : resources) {
        const uint32_t e = dataEntryAt.at(&r);
        // The block's offset is added to the section's load address, so the section is only valid
        // when placed at sectionRva.
        Put32(&out[e], sectionRva + dataAt.at(&r));
        Put32(&out[e + 4], static_cast<uint32_t>(r.data.size()));
        Put32(&out[e + 8], r.codePage);
        std::copy(r.data.begin(), r.data.end(), out.begin() + dataAt.at(&r));
    }
    for (const auto& s : stringAt) {
        // Each string is its length in characters followed by its UTF-16 characters, with no
        // terminator.
        Put16(&out[s.second], static_cast<uint16_t>(s.first.size()));
        for (size_t i = 0; i < s.first.size(); ++i) Put16(&out[s.second + 2 + 2 * i], s.first[i]);
    }
    return out;
}

// The tree must open its section: the section is the one whose start equals the directory's RVA,
// and with several such the last in the table is taken.
const PeSection& ResourceSection(const Bytes& file, const PeImage& pe) {
    const uint32_t rva = Get32(&file[ResourceDirectoryField(pe)]);
    const PeSection* found = nullptr;
    for (const PeSection& s : pe.sections)
        if (s.rawSize != 0 && s.virtualAddress == rva) found = &s;
    if (rva == 0 || found == nullptr)
        throw BuildError("stub: it has no resource section whose tree opens it, so its resources cannot be changed");
    // Resizing the section would overlap or strand any section beyond it, so it must be last both
    // in memory and in the file.
    for (const PeSection& s : pe.sections)
        if (&s != found && (s.virtualAddress > found->virtualAddress || s.rawPointer > found->rawPointer))
            throw BuildError("stub: its resource section " + found->name +
                             " is not its last section, so its resources cannot be changed");
    return *found;
}

void ReplaceResourceSection(Bytes& file, const PeImage& pe, const Bytes& section) {
    const PeSection& old = ResourceSection(file, pe);
    // The index is valid because ResourceSection returns an element of pe.sections itself.
    const size_t index = static_cast<size_t>(&old - &pe.sections[0]);
    // The raw size rounds up to the file alignment while the virtual size is exact, e.g. 0x2A8
    // bytes with 512-byte alignment gives a raw size of 0x400.
    const uint32_t rawSize = static_cast<uint32_t>(AlignUp(section.size(), pe.fileAlignment));
    const uint32_t virtualSize = static_cast<uint32_t>(section.size());
    uint8_t* header = &file[pe.sectionTable + index * kSectionHeaderSize];
    Put32(header + 8, virtualSize);
    Put32(header + 16, rawSize);
    uint8_t* opt = &file[pe.optionalHeader];
    // Only this section's share changes, so its old raw size is taken out and the new one added.
    Put32(opt + kOptSizeOfInitializedData, Get32(opt + kOptSizeOfInitializedData) - old.rawSize + rawSize);
    // Since the section is last in memory, the image ends where it ends, rounded up to the section
    // alignment.
    Put32(opt + kOptSizeOfImage,
          static_cast<uint32_t>(AlignUp(static_cast<uint64_t>(old.virtualAddress) + virtualSize, pe.sectionAlignment)));
    Put32(opt + kOptCheckSum, 0);
    Put32(&file[ResourceDirectoryField(pe) + 4], virtualSize);
    // The section is last in the file, so cutting at its start drops only its old data; the new
    // data and zero padding to rawSize take its place.
    file.resize(old.rawPointer);
    file.insert(file.end(), section.begin(), section.end());
    file.resize(static_cast<size_t>(old.rawPointer) + rawSize, 0);
}

// Matches numbered types only; for a list from ReadResources the first match is the first in tree
// order.
const Resource* FindResource(const std::vector<Resource>& resources, uint16_t type) {
    for (const Resource& r : resources)
        if (r.type == ResourceId::Number(type)) return &r;
    return nullptr;
}

}  // namespace mksfx
