// Where mksfx reads archives and programs from, and where it writes what it builds: a file on
// disk read at offsets, or bytes in memory (the tests, and the small pieces such as a stub).
// Member data goes from one to the other in pieces of kCopyChunk bytes, so that what mksfx
// holds does not grow with the archive: only records, names and the central directory are
// kept whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/mksfx/byte_order.h"

namespace mksfx {

constexpr size_t kCopyChunk = 1 << 20;  // member data is copied and compared in pieces of this

// Bytes to read at offsets.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads size bytes at offset into buffer. Requires offset + size <= Size(); throws
    // BuildError when the bytes cannot be read (a file that shrank, a read error).
    virtual void ReadAt(uint64_t offset, void* buffer, size_t size) const = 0;
    // The same into a new buffer.
    Bytes Read(uint64_t offset, size_t size) const;
};

// Bytes held by someone else, who keeps them alive while this is used.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(const Bytes& bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    void ReadAt(uint64_t offset, void* buffer, size_t size) const override;
private:
    const Bytes& bytes_;
};

// A regular file, opened once; its size is taken when it is opened. Throws BuildError naming
// the file when it cannot be opened, is a folder, or is no regular file.
class FileSource : public ByteSource {
public:
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    uint64_t Size() const override { return size_; }
    void ReadAt(uint64_t offset, void* buffer, size_t size) const override;
    const std::string& Path() const { return path_; }
private:
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Where bytes are written one after another.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Appends size bytes. Throws BuildError when they cannot be written.
    virtual void Write(const uint8_t* data, size_t size) = 0;
    void Write(const Bytes& bytes) { Write(bytes.data(), bytes.size()); }
    // Appends length bytes of source from offset, a piece at a time.
    virtual void Copy(const ByteSource& source, uint64_t offset, uint64_t length);
    // Appends count zero bytes.
    void Zeros(uint64_t count);
    uint64_t Written() const { return written_; }
protected:
    uint64_t written_ = 0;
};

// Appends to a buffer in memory.
class MemorySink : public ByteSink {
public:
    explicit MemorySink(Bytes& bytes) : bytes_(bytes) {}
    void Write(const uint8_t* data, size_t size) override;
private:
    Bytes& bytes_;
};

// Counts what would be written and keeps nothing: sizes and offsets before a real write.
class CountingSink : public ByteSink {
public:
    void Write(const uint8_t*, size_t size) override { written_ += size; }
    void Copy(const ByteSource&, uint64_t, uint64_t length) override { written_ += length; }
};

// Writes to an open file descriptor that the caller owns; shown names the file in messages.
class FileSink : public ByteSink {
public:
    FileSink(int fd, const std::string& shown) : fd_(fd), shown_(shown) {}
    void Write(const uint8_t* data, size_t size) override;
private:
    int fd_;
    std::string shown_;
};

// A buffer for pieces of a stretch of length bytes: kCopyChunk bytes, or fewer for a short one.
std::unique_ptr<uint8_t[]> PieceBuffer(uint64_t length);

// Whether two stretches of the same length hold the same bytes, compared a piece at a time.
bool SameBytes(const ByteSource& a, uint64_t aOffset, const ByteSource& b, uint64_t bOffset, uint64_t length);

}  // namespace mksfx
