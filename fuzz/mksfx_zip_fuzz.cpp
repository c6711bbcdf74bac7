// Fuzz target: mksfx's ZIP reader and normaliser over arbitrary bytes. Whatever the input, the
// reader either refuses it with a BuildError or gives back an archive whose every recorded
// position lies inside the input; the normaliser then either refuses it or lays it out within
// 32-bit offsets, and the layout reads back as a ZIP with the same members, under the names the
// stub writes (a name from a Unicode Path field in the headers, the field gone).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/mksfx/zip_format.h"
#include "tools/mksfx/zip_normaliser.h"
#include "tools/mksfx/zip_reader.h"

// The name the stub writes for m, by its directory entry.
static std::string WrittenName(const mksfx::ZipMember& m) {
    const uint8_t* extra = m.central.data() + mksfx::kCentralHeaderSize + m.name.size();
    return mksfx::WrittenName(m.name, m.flags, extra, mksfx::Get16(&m.central[mksfx::kCentralExtraLength]));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const mksfx::Bytes input(data, data + size);
    mksfx::ZipArchive zip;
    try {
        zip = mksfx::ReadZip(input);
    } catch (const mksfx::BuildError&) {
        return 0;
    }
    for (const mksfx::ZipMember& m : zip.members) {
        if (m.dataPosition > size || m.compressedSize > size - m.dataPosition) std::abort();
    }
    mksfx::NormalisedZip laid;
    try {
        laid = mksfx::NormaliseZip(input, zip, 4096);
    } catch (const mksfx::BuildError&) {
        return 0;
    }
    // The laid-out archive, read back where it starts, holds the same members in the same order.
    const mksfx::Bytes placed(laid.bytes.begin(), laid.bytes.end());
    mksfx::ZipArchive again;
    try {
        mksfx::Bytes file(4096, 0);
        file.insert(file.end(), placed.begin(), placed.end());
        again = mksfx::ReadZip(file);
    } catch (const mksfx::BuildError&) {
        std::abort();                       // the normaliser wrote what the reader refuses
    }
    if (again.members.size() != zip.members.size()) std::abort();
    for (size_t i = 0; i < zip.members.size(); ++i) {
        // Under the name the stub writes: a Unicode Path field's went into the headers, and the
        // copy names every member by its headers alone.
        if (again.members[i].name != WrittenName(zip.members[i]) || WrittenName(again.members[i]) != again.members[i].name)
            std::abort();
    }
    return 0;
}
