// Sources and sinks over POSIX descriptors and over buffers.
#include "tools/mksfx/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "tools/mksfx/file_io.h"

namespace mksfx {

// Allocates a zeroed buffer and fills it through the virtual ReadAt. A size of 0 skips ReadAt, so
// an empty read returns an empty buffer at any offset.
Bytes ByteSource::Read(uint64_t offset, size_t size) const {
    Bytes bytes(size);
    if (size != 0) ReadAt(offset, bytes.data(), size);
    return bytes;
}

void MemorySource::ReadAt(uint64_t offset, void* buffer, size_t size) const {
    // Checking offset first keeps size_ - offset from wrapping. With 10 bytes, offset 8 and size
    // 3, 3 > 2 throws.
    if (offset > bytes_.size() || size > bytes_.size() - offset)
        throw BuildError("a read ran past the end of the data");
    if (size != 0) std::memcpy(buffer, bytes_.data() + offset, size);
}

// OpenForReading fills st, and size_ keeps the size at the open. Later reads that meet an earlier
// end throw instead of returning less.
FileSource::FileSource(const std::string& path) : path_(path) {
    struct stat st;
    fd_ = OpenForReading(path, &st);
    size_ = static_cast<uint64_t>(st.st_size);
}

FileSource::~FileSource() {
    if (fd_ >= 0) close(fd_);
}

// pread may return fewer bytes than asked, so the loop keeps reading at offset + done until size
// bytes are in, retrying on EINTR.
void FileSource::ReadAt(uint64_t offset, void* buffer, size_t size) const {
    size_t done = 0;
    while (done < size) {
        const ssize_t got =
            pread(fd_, static_cast<uint8_t*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw BuildError("cannot read " + path_ + ": " + SystemCause());
        // The size was taken at the open; a file that ends earlier was changed meanwhile.
        if (got == 0) throw BuildError("cannot read " + path_ + ": it became shorter while mksfx read it");
        done += static_cast<size_t>(got);
    }
}

// The buffer for a copy or a comparison of length bytes: a small member gets a small one, so
// that an archive of many small members costs no more than their sizes.
std::unique_ptr<uint8_t[]> PieceBuffer(uint64_t length) {
    // A 300-byte member gets 301 bytes, and anything of kCopyChunk or more gets kCopyChunk + 1.
    return std::unique_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(std::min<uint64_t>(length, kCopyChunk)) + 1]);
}

// A 2.5 MiB stretch goes as 1 MiB, 1 MiB, then 0.5 MiB. Length 0 writes nothing.
void ByteSink::Copy(const ByteSource& source, uint64_t offset, uint64_t length) {
    const std::unique_ptr<uint8_t[]> buffer = PieceBuffer(length);
    while (length > 0) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(length, kCopyChunk));
        source.ReadAt(offset, buffer.get(), piece);
        Write(buffer.get(), piece);
        offset += piece;
        length -= piece;
    }
}

// Writes from a static zero array, so 10000 zeros go as 4096, 4096, 1808.
void ByteSink::Zeros(uint64_t count) {
    static const uint8_t kZeros[4096] = {};
    while (count > 0) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, sizeof kZeros));
        Write(kZeros, piece);
        count -= piece;
    }
}

void MemorySink::Write(const uint8_t* data, size_t size) {
    bytes_.insert(bytes_.end(), data, data + size);
    written_ += size;
}

// Partial writes are resumed. A zero return is reported as ENOSPC so SystemCause names a cause,
// and written_ grows only once every byte is out.
void FileSink::Write(const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd_, data + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            throw BuildError("cannot write " + shown_ + ": " + SystemCause());
        }
        done += static_cast<size_t>(put);
    }
    written_ += size;
}

// Both sides read the same piece size. It stops and returns false at the first differing piece
// without reading the rest, and length 0 gives true.
bool SameBytes(const ByteSource& a, uint64_t aOffset, const ByteSource& b, uint64_t bOffset, uint64_t length) {
    const std::unique_ptr<uint8_t[]> x = PieceBuffer(length), y = PieceBuffer(length);
    while (length > 0) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(length, kCopyChunk));
        a.ReadAt(aOffset, x.get(), piece);
        b.ReadAt(bOffset, y.get(), piece);
        if (std::memcmp(x.get(), y.get(), piece) != 0) return false;
        aOffset += piece;
        bOffset += piece;
        length -= piece;
    }
    return true;
}

}  // namespace mksfx
