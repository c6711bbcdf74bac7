// Fuzz target: mksfx's ZIP reader and normaliser over arbitrary bytes. Whatever the input, the
// reader either refuses it with a BuildError or gives back an archive whose every recorded
// position lies inside the input; the normaliser then either refuses it or lays it out within
// 32-bit offsets, and the layout reads back as a ZIP with the same members.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/mksfx/zip_normaliser.h"
#include "tools/mksfx/zip_reader.h"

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
        if (again.members[i].name != zip.members[i].name) std::abort();
    }
    return 0;
}
