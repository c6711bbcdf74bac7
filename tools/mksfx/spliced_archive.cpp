// The normalised archive as kept records and noted copies.
#include "tools/mksfx/spliced_archive.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace mksfx {

// Bytes written one after another with no Copy between them go into a single kept piece, which is
// what lets Kept hand out a whole record later. For example, Write(30 bytes) then Write(16 bytes)
// gives one piece 46 bytes long, but Write, Copy, Write gives three pieces.
void SplicedArchive::Write(const uint8_t* data, size_t size) {
    // Returning before a piece is opened keeps every piece non-empty, so each piece's `at` is
    // strictly greater than the one before it, and PieceAt's search finds exactly one piece.
    if (size == 0) return;
    // Records written in a row stay one piece, so that each can be changed in place.
    if (pieces_.empty() || !pieces_.back().kept) pieces_.push_back({written_, 0, kept_.size(), true});
    kept_.insert(kept_.end(), data, data + size);
    pieces_.back().length += size;
    written_ += size;
}

// Only the offset and length are noted here; ReadAt and WriteTo later read copied pieces from
// input_, so a copy from any other source could not be served.
void SplicedArchive::Copy(const ByteSource& source, uint64_t offset, uint64_t length) {
    if (&source != &input_) throw std::logic_error("SplicedArchive copies only from its input");
    if (length == 0) return;
    pieces_.push_back({written_, length, offset, false});
    written_ += length;
}

// The pieces lie end to end in ascending `at`. upper_bound finds the first piece starting after
// offset, and the one before it holds offset. For example, with pieces at 0 (30 bytes), 30 (1000
// bytes) and 1030, offset 500 finds 1030 and steps back to 30.
std::vector<SplicedArchive::Piece>::const_iterator SplicedArchive::PieceAt(uint64_t offset) const {
    const auto next = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                       [](uint64_t at, const Piece& p) { return at < p.at; });
    return next - 1;
}

void SplicedArchive::ReadAt(uint64_t offset, void* buffer, size_t size) const {
    // The check is written as a subtraction so that offset + size cannot overflow.
    if (offset > written_ || size > written_ - offset) throw BuildError("a read ran past the end of the data");
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // A zero-size read never calls PieceAt, which needs offset < Size(). Otherwise the loop walks
    // consecutive pieces, taking at most the rest of each one.
    for (auto p = size == 0 ? pieces_.end() : PieceAt(offset); size > 0; ++p) {
        const uint64_t within = offset - p->at;
        const size_t here = static_cast<size_t>(std::min<uint64_t>(size, p->length - within));
        if (p->kept) std::memcpy(out, &kept_[static_cast<size_t>(p->from + within)], here);
        else input_.ReadAt(p->from + within, out, here);
        out += here;
        offset += here;
        size -= here;
    }
}

// The whole range must fall inside one kept piece. A range that crosses into a copied piece or
// into a neighbouring kept piece is refused, because those bytes are not contiguous in kept_.
uint8_t* SplicedArchive::Kept(uint64_t offset, size_t size) {
    if (offset < written_ && size <= written_ - offset) {
        const auto p = PieceAt(offset);
        if (p->kept && offset + size <= p->at + p->length) return &kept_[static_cast<size_t>(p->from + offset - p->at)];
    }
    throw std::logic_error("SplicedArchive: the bytes to change are not a record it kept");
}

// This makes the same walk as ReadAt, but copied pieces go to out.Copy, so member data is never
// read into memory here.
void SplicedArchive::WriteTo(ByteSink& out, uint64_t offset, uint64_t length) const {
    if (offset > written_ || length > written_ - offset) throw BuildError("a read ran past the end of the data");
    for (auto p = length == 0 ? pieces_.end() : PieceAt(offset); length > 0; ++p) {
        const uint64_t within = offset - p->at;
        const uint64_t here = std::min<uint64_t>(length, p->length - within);
        if (p->kept) out.Write(&kept_[static_cast<size_t>(p->from + within)], static_cast<size_t>(here));
        else out.Copy(input_, p->from + within, here);
        offset += here;
        length -= here;
    }
}

}  // namespace mksfx
