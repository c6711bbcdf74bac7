// The join of a spanned set: the end record found on the last volume, the directory it points
// to read and rewritten with offsets from the beginning of the whole, everything else read
// from the volumes as asked.
#include "tools/mksfx/joined_set.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tools/mksfx/zip_format.h"

namespace mksfx {
namespace {

[[noreturn]] void Fail(const std::string& why) { throw BuildError("check of the set failed: " + why); }

// The end record of a volume: searched backwards behind a comment that ends exactly at the
// volume's end, within the last 22 + 65,535 bytes. Returns false when there is none.
bool FindEndRecord(const ByteSource& volume, uint64_t& at) {
    const uint64_t size = volume.Size();
    if (size < kEndRecordSize) return false;
    const uint64_t windowStart = size - std::min<uint64_t>(size, kEndRecordSize + kMaxCommentLength);
    const Bytes window = volume.Read(windowStart, static_cast<size_t>(size - windowStart));
    const size_t last = window.size() - kEndRecordSize;
    // A set that fits on one disk of .EXE volumes ends with the program's zero fill. The
    // window holds every end record the search may find, so zeros counted within it are enough.
    size_t zeros = 0;
    while (zeros < window.size() && window[window.size() - 1 - zeros] == 0) ++zeros;
    for (size_t p = last + 1; p-- > 0;) {
        if (Get32(&window[p]) != kSigEndRecord) continue;
        const size_t commentEnd = p + kEndRecordSize + Get16(&window[p + kEndCommentLength]);
        if (commentEnd <= window.size() && window.size() - commentEnd <= zeros) {
            at = windowStart + p;
            return true;
        }
    }
    return false;
}

}  // namespace

JoinedSet::JoinedSet(const std::vector<const ByteSource*>& volumes) : volumes_(volumes) {
    for (const ByteSource* v : volumes) {
        starts_.push_back(size_);
        size_ += v->Size();
    }
    size_t last = volumes.size();
    while (last > 0 && volumes[last - 1]->Size() == 0) --last;
    uint64_t inLast = 0;
    if (last == 0 || !FindEndRecord(*volumes[last - 1], inLast)) Fail("the last volume holds no end record");
    --last;
    const uint64_t endRecord = starts_[last] + inLast;
    uint8_t record[kEndRecordSize];
    ReadAt(endRecord, record, sizeof record);
    if (Get16(record + kEndDiskNumber) != last) Fail("the end record gives another disk number than its own");
    const size_t centralDisk = Get16(record + kEndCentralDisk);
    const uint64_t centralOffset = Get32(record + kEndCentralOffset);
    if (centralDisk >= volumes.size() || centralOffset >= volumes[centralDisk]->Size())
        Fail("the end record places the central directory outside the set");
    const uint64_t centralStart = starts_[centralDisk] + centralOffset;
    if (centralStart + Get32(record + kEndCentralSize) != endRecord)
        Fail("the central directory does not end where the end record begins");
    // Both ends lie inside the set: what is read here is never more than the set holds.
    rewritten_ = Read(centralStart, static_cast<size_t>(endRecord + kEndRecordSize - centralStart));
    rewrittenAt_ = centralStart;
    uint8_t* e = &rewritten_[static_cast<size_t>(endRecord - centralStart)];
    const size_t count = Get16(e + kEndEntriesTotal);
    size_t onLast = 0;
    uint64_t pos = centralStart;
    for (size_t i = 0; i < count; ++i) {
        // pos never passes endRecord: each entry is measured against what is left before it.
        if (endRecord - pos < kCentralHeaderSize || Get32(&rewritten_[pos - centralStart]) != kSigCentralHeader)
            Fail("central directory entry " + std::to_string(i + 1) + " is missing or cut short");
        uint8_t* c = &rewritten_[static_cast<size_t>(pos - centralStart)];
        const uint64_t length = kCentralHeaderSize + Get16(c + kCentralNameLength) +
                                Get16(c + kCentralExtraLength) + Get16(c + kCentralCommentLength);
        if (length > endRecord - pos)
            Fail("central directory entry " + std::to_string(i + 1) + " runs into the end record");
        const size_t disk = Get16(c + kCentralDiskStart);
        const uint64_t offset = Get32(c + kCentralLocalOffset);
        if (disk >= volumes.size() || offset >= volumes[disk]->Size())
            Fail("central directory entry " + std::to_string(i + 1) + " places its local header outside the set");
        const uint64_t local = starts_[disk] + offset;
        if (local > 0xFFFFFFFFull) Fail("the joined set would not fit 32-bit offsets");
        Put16(c + kCentralDiskStart, 0);
        Put32(c + kCentralLocalOffset, static_cast<uint32_t>(local));
        if (pos >= starts_[last]) ++onLast;
        pos += length;
    }
    if (pos != endRecord) Fail("the central directory holds other than the entries its end record counts");
    if (Get16(e + kEndEntriesOnDisk) != onLast)
        Fail("the end record counts another number of directory entries on its disk");
    if (centralStart > 0xFFFFFFFFull) Fail("the joined set would not fit 32-bit offsets");
    Put16(e + kEndDiskNumber, 0);
    Put16(e + kEndCentralDisk, 0);
    Put16(e + kEndEntriesOnDisk, static_cast<uint16_t>(count));
    Put32(e + kEndCentralOffset, static_cast<uint32_t>(centralStart));
}

void JoinedSet::ReadAt(uint64_t offset, void* buffer, size_t size) const {
    if (offset > size_ || size > size_ - offset) throw BuildError("a read ran past the end of the data");
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // The volumes' own bytes, from the last volume that begins at or before offset (an empty
    // volume begins where the next does and gives nothing).
    size_t k = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
    for (uint64_t at = offset, left = size; left > 0; ++k) {
        const uint64_t within = at - starts_[k - 1];
        const uint64_t here = std::min<uint64_t>(left, volumes_[k - 1]->Size() - within);
        if (here > 0) volumes_[k - 1]->ReadAt(within, out + (at - offset), static_cast<size_t>(here));
        at += here;
        left -= here;
    }
    // Over them, the rewritten directory where the two overlap.
    const uint64_t from = std::max(offset, rewrittenAt_);
    const uint64_t to = std::min(offset + size, rewrittenAt_ + rewritten_.size());
    if (from < to)
        std::memcpy(out + (from - offset), &rewritten_[static_cast<size_t>(from - rewrittenAt_)], static_cast<size_t>(to - from));
}

JoinedSet JoinSpannedSet(const std::vector<const ByteSource*>& volumes) { return JoinedSet(volumes); }

Bytes JoinSpannedSet(const std::vector<Bytes>& volumes) {
    std::vector<MemorySource> sources;
    sources.reserve(volumes.size());
    for (const Bytes& v : volumes) sources.emplace_back(v);
    std::vector<const ByteSource*> pointers;
    for (const MemorySource& s : sources) pointers.push_back(&s);
    const JoinedSet joined(pointers);
    return joined.Read(0, static_cast<size_t>(joined.Size()));
}

}  // namespace mksfx
