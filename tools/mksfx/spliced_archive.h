// The normalised archive of a spanned set before its volumes are written: what the normaliser
// writes itself (local headers with their names and extra fields, descriptors, the central
// directory, the end record and the comment) held in memory, and of the member data only
// where it lies in the input. The planner reads the records through it and gives the
// directory its disk numbers in place; each volume is then written from a stretch of it,
// the data copied from the input a piece at a time. What it holds grows with the number of
// members, never with their data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/mksfx/byte_order.h"
#include "tools/mksfx/byte_source.h"

namespace mksfx {

class SplicedArchive : public ByteSink, public ByteSource {
public:
    // input must outlive this; every Copy() must come from it.
    explicit SplicedArchive(const ByteSource& input) : input_(input) {}

    // What the normaliser writes: bytes are kept, copies only noted.
    using ByteSink::Write;
    void Write(const uint8_t* data, size_t size) override;
    void Copy(const ByteSource& source, uint64_t offset, uint64_t length) override;

    // The archive as written.
    uint64_t Size() const override { return written_; }
    void ReadAt(uint64_t offset, void* buffer, size_t size) const override;

    // The kept bytes [offset, offset + size), to be changed in place. Requires them to lie
    // in one stretch the normaliser wrote in a row (a record it wrote whole does).
    uint8_t* Kept(uint64_t offset, size_t size);

    // Writes length bytes from offset to out: kept bytes as they are, data copied from the
    // input a piece at a time.
    void WriteTo(ByteSink& out, uint64_t offset, uint64_t length) const;

private:
    // A stretch of the archive: kept bytes from kept_[from], or input bytes from input offset from.
    struct Piece {
        uint64_t at;
        uint64_t length;
        uint64_t from;
        bool kept;
    };
    // The piece that holds offset. Requires offset < Size().
    std::vector<Piece>::const_iterator PieceAt(uint64_t offset) const;

    const ByteSource& input_;
    std::vector<Piece> pieces_;
    Bytes kept_;
};

}  // namespace mksfx
