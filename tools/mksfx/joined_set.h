// A spanned set read as one single-disk archive: its volumes one after another, every offset
// in the central directory and the end record counted from the beginning of the whole and
// every disk number 0 (with .EXE volumes the program is in front, as in a self-extractor of
// one file). What it holds is the rewritten directory and end record; every other byte is
// read from the volumes when it is asked for, so a reader of it (ReadZip, a comparison of
// member data) needs no more memory for a large set than for a small one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/mksfx/byte_order.h"
#include "tools/mksfx/byte_source.h"

namespace mksfx {

class JoinedSet : public ByteSource {
public:
    // Finds the end record on the last volume that holds one and rewrites the directory it
    // points to. Throws BuildError when the set's disk numbers and offsets do not describe its
    // own volumes. The volumes must outlive this.
    explicit JoinedSet(const std::vector<const ByteSource*>& volumes);

    uint64_t Size() const override { return size_; }
    void ReadAt(uint64_t offset, void* buffer, size_t size) const override;

private:
    std::vector<const ByteSource*> volumes_;
    std::vector<uint64_t> starts_;  // where each volume begins in the whole
    uint64_t size_ = 0;
    uint64_t rewrittenAt_ = 0;      // where the central directory begins in the whole
    Bytes rewritten_;               // the central directory and the end record, rewritten
};

// The set of volumes joined: a JoinedSet over them, or for volumes held in memory (the tests,
// the fuzz target) its bytes.
JoinedSet JoinSpannedSet(const std::vector<const ByteSource*>& volumes);
Bytes JoinSpannedSet(const std::vector<Bytes>& volumes);

}  // namespace mksfx
