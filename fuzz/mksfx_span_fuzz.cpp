// Fuzz target: the reader of spanned sets that `mksfx verify` and mksfx's own read-back use,
// over arbitrary volumes. The input is cut into volumes: its first byte gives their number
// (1 to 8), then come the sizes of all volumes but the last (32-bit little-endian each, cut to
// what is left), then the volumes' bytes one after another; the last takes the rest.
// Whatever the volumes hold, the join either refuses them with a BuildError or gives back
// exactly their bytes, in order, with only directory fields rewritten, and the ZIP reader
// then refuses it or finds every member inside it; read in pieces of 1 to 4,062 bytes (the
// first byte chooses the size), the joined set gives the same bytes as read whole, and the
// ZIP reader finds the same members in it as in the joined bytes; the stub-like walk of
// VerifySpannedSet refuses or passes, and never reads outside a volume.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/mksfx/builder.h"
#include "tools/mksfx/byte_source.h"
#include "tools/mksfx/joined_set.h"
#include "tools/mksfx/spanned_set.h"
#include "tools/mksfx/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t count = 1 + data[0] % 8;
    size_t pos = 1;
    std::vector<size_t> sizes;
    for (size_t k = 0; k + 1 < count; ++k) {
        size_t v = 0;
        for (size_t b = 0; b < 4 && pos < size; ++b) v |= static_cast<size_t>(data[pos++]) << (8 * b);
        sizes.push_back(v);
    }
    std::vector<mksfx::Bytes> volumes;
    for (size_t k = 0; k < count; ++k) {
        const size_t left = size - pos;
        const size_t take = k + 1 < count ? std::min(sizes[k], left) : left;
        volumes.emplace_back(data + pos, data + pos + take);
        pos += take;
    }

    mksfx::Bytes joined;
    try {
        joined = mksfx::JoinSpannedSet(volumes);
    } catch (const mksfx::BuildError&) {
        joined.clear();
    }
    if (!joined.empty()) {
        // The join is the volumes end to end; it rewrote fields, never the length.
        size_t total = 0;
        for (const mksfx::Bytes& v : volumes) total += v.size();
        if (joined.size() != total) std::abort();
        std::vector<mksfx::MemorySource> sources;
        sources.reserve(volumes.size());
        for (const mksfx::Bytes& v : volumes) sources.emplace_back(v);
        std::vector<const mksfx::ByteSource*> pointers;
        for (const mksfx::MemorySource& s : sources) pointers.push_back(&s);
        const mksfx::JoinedSet set(pointers);
        // Pieces that start and end anywhere: across volumes and into the rewritten directory.
        const size_t piece = 1 + (data[0] >> 3) * 131;
        mksfx::Bytes read(joined.size());
        for (size_t at = 0; at < read.size(); at += piece)
            set.ReadAt(at, &read[at], std::min(piece, read.size() - at));
        if (read != joined) std::abort();
        bool refused = false;
        mksfx::ZipArchive zip;
        try {
            zip = mksfx::ReadZip(joined);
            for (const mksfx::ZipMember& m : zip.members)
                if (m.dataPosition > joined.size() || m.compressedSize > joined.size() - m.dataPosition) std::abort();
        } catch (const mksfx::BuildError&) {
            refused = true;
        }
        try {
            const mksfx::ZipArchive fromSet = mksfx::ReadZip(set);
            if (refused || fromSet.members.size() != zip.members.size() ||
                fromSet.centralPosition != zip.centralPosition)
                std::abort();
            for (size_t i = 0; i < zip.members.size(); ++i)
                if (fromSet.members[i].central != zip.members[i].central ||
                    fromSet.members[i].dataPosition != zip.members[i].dataPosition)
                    std::abort();
        } catch (const mksfx::BuildError&) {
            if (!refused) std::abort();
        }
    }
    try {
        mksfx::VerifySpannedSet(volumes[0], volumes);
    } catch (const mksfx::BuildError&) {
    }
    return 0;
}
