// Guards the memory mksfx needs: building a self-extractor or a spanned set from a ZIP
// archive or a folder, and `mksfx verify` on it, hold records and names but never the
// archive, so that a 300 MiB input is built and verified within a bound far below its size.
// The inputs are sparse files of zeros, quick to make and real bytes to every reader, and
// for the sets an archive of random bytes, which no layer can hold in less than its size.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

using namespace mksfx_test;

namespace {

constexpr uint32_t kDataSize = 300u << 20;
// Far below the input's size, and above what the program and its buffers take on a loaded
// machine. A sanitizer's shadow memory and allocator take more of their own.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kBoundKiB = 192 << 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kBoundKiB = 192 << 10;
#else
constexpr long kBoundKiB = 64 << 10;
#endif
#else
constexpr long kBoundKiB = 64 << 10;
#endif

// Runs command through the shell, which execs the last program; returns its exit status and
// sets peakKiB to the most memory the run held at once (the process and what it waited for).
int RunMeasured(const std::string& command, long& peakKiB) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
    peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct MeasuredRun {
    const char* what;
    std::string command;
};

// The run ends well and never holds kBoundKiB or more.
void ExpectWithinBound(const MeasuredRun& run) {
    long peak = 0;
    EXPECT_EQ(RunMeasured(run.command, peak), 0) << run.what;
    EXPECT_LT(peak, kBoundKiB) << run.what << ": " << peak << " KiB at most for " << (kDataSize >> 10)
                               << " KiB of data";
}

// CRC-32 of count zero bytes.
uint32_t ZerosCrc(uint64_t count) {
    static const std::vector<Bytef> zeros(1 << 20);
    uLong crc = crc32(0, nullptr, 0);
    for (; count > 0;) {
        const uInt piece = static_cast<uInt>(std::min<uint64_t>(count, zeros.size()));
        crc = crc32(crc, zeros.data(), piece);
        count -= piece;
    }
    return static_cast<uint32_t>(crc);
}

void Put(Bytes& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The records of a ZIP archive with one stored member of kDataSize bytes: the local header
// (the data follow it) and the central directory with the end record.
void StoredZipRecords(const std::string& name, uint32_t crc, Bytes& local, Bytes& tail) {
    Put(local, 0x04034B50, 4);                     // local header signature
    Put(local, 20, 2);                             // version needed
    Put(local, 0, 2);                              // flags
    Put(local, 0, 2);                              // stored
    Put(local, 0x6C21, 2);                         // time
    Put(local, 0x5B8C, 2);                         // date
    Put(local, crc, 4);
    Put(local, kDataSize, 4);                      // compressed size
    Put(local, kDataSize, 4);                      // uncompressed size
    Put(local, static_cast<uint32_t>(name.size()), 2);
    Put(local, 0, 2);                              // extra length
    local.insert(local.end(), name.begin(), name.end());
    const uint32_t central = static_cast<uint32_t>(local.size()) + kDataSize;
    Put(tail, 0x02014B50, 4);                      // central header signature
    Put(tail, 20, 2);                              // made by
    tail.insert(tail.end(), local.begin() + 4, local.begin() + 28);  // version needed to name length
    Put(tail, 0, 2);                               // extra length
    Put(tail, 0, 2);                               // comment length
    Put(tail, 0, 2);                               // disk
    Put(tail, 0, 2);                               // internal attributes
    Put(tail, 0, 4);                               // external attributes
    Put(tail, 0, 4);                               // local header offset
    tail.insert(tail.end(), name.begin(), name.end());
    const uint32_t centralSize = static_cast<uint32_t>(tail.size());
    Put(tail, 0x06054B50, 4);                      // end record signature
    Put(tail, 0, 4);                               // disk numbers
    Put(tail, 1, 2);                               // entries on this disk
    Put(tail, 1, 2);                               // entries
    Put(tail, centralSize, 4);
    Put(tail, central, 4);
    Put(tail, 0, 2);                               // comment length
}

// A ZIP archive with one stored member of kDataSize zeros, the data a hole in the file.
void WriteSparseZip(const std::string& path) {
    Bytes local, tail;
    StoredZipRecords("zeros.bin", ZerosCrc(kDataSize), local, tail);
    const uint32_t central = static_cast<uint32_t>(local.size()) + kDataSize;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, local.data(), local.size(), 0), static_cast<ssize_t>(local.size()));
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), central), static_cast<ssize_t>(tail.size()));
    close(fd);
}

// A ZIP archive with one stored member of kDataSize pseudo-random bytes (xorshift64), made a
// piece at a time: once for the CRC-32 that goes in front, once to write them.
void WriteRandomZip(const std::string& path) {
    std::vector<uint64_t> piece((1 << 20) / 8);
    const auto eachPiece = [&](const auto& use) {
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (uint32_t done = 0; done < kDataSize; done += 1 << 20) {
            for (uint64_t& word : piece) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                word = state;
            }
            use(reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(1 << 20));
        }
    };
    static_assert(kDataSize % (1 << 20) == 0, "whole pieces");
    uLong crc = crc32(0, nullptr, 0);
    eachPiece([&](const Bytef* bytes, uInt size) { crc = crc32(crc, bytes, size); });
    Bytes local, tail;
    StoredZipRecords("random.bin", static_cast<uint32_t>(crc), local, tail);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    bool written = std::fwrite(local.data(), 1, local.size(), file) == local.size();
    eachPiece([&](const Bytef* bytes, uInt size) { written = written && std::fwrite(bytes, 1, size, file) == size; });
    written = written && std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
    ASSERT_EQ(std::fclose(file), 0);
    ASSERT_TRUE(written);
}

// A file of kDataSize zeros, all of it a hole.
void WriteSparseFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kDataSize), 0);
    close(fd);
}

}  // namespace

// Building from a ZIP archive and from a folder (stored, so that the run stays short), then
// verifying the result: each within the bound, and the self-extractor as large as its data.
TEST(Memory, BuildAndVerifyDoNotGrowWithTheArchive) {
    TempDir dir;
    WriteBytes(dir.Path("stub.exe"), MakeFakeStub());
    WriteSparseZip(dir.Path("zeros.zip"));
    std::filesystem::create_directory(dir.Path("src"));
    WriteSparseFile(dir.Path("src/zeros.bin"));
    const std::string mksfx = "cd " + Quote(dir.Path("")) + " && exec " + Quote(MKSFX_PROGRAM);
    const MeasuredRun runs[] = {
        {"build from a ZIP archive", mksfx + " -q --stub stub.exe -o zip.exe zeros.zip"},
        {"verify it", mksfx + " verify zip.exe > /dev/null"},
        {"build from a folder", mksfx + " -q --stub stub.exe --level 0 -o folder.exe src"},
        {"verify that", mksfx + " verify folder.exe > /dev/null"},
    };
    for (const MeasuredRun& run : runs) ExpectWithinBound(run);
    for (const char* exe : {"zip.exe", "folder.exe"}) {
        std::error_code ec;
        EXPECT_GT(std::filesystem::file_size(dir.Path(exe), ec), kDataSize) << exe;
    }
}

// A spanned set of each kind built from 300 MiB of random bytes, and verified through its
// disk folders: each run within the bound, and the volumes together as large as the data.
TEST(Memory, SpannedSetBuildAndVerifyDoNotGrowWithTheArchive) {
    TempDir dir;
    WriteBytes(dir.Path("stub.exe"), MakeFakeStub());
    WriteRandomZip(dir.Path("random.zip"));
    std::filesystem::create_directories(dir.Path("exe"));
    std::filesystem::create_directories(dir.Path("zip"));
    const std::string mksfx = "cd " + Quote(dir.Path("")) + " && exec " + Quote(MKSFX_PROGRAM);
    const MeasuredRun runs[] = {
        {"build a set of .EXE volumes", mksfx + " -q --stub stub.exe --span 64m -o exe/SETUP.EXE random.zip"},
        {"verify it", mksfx + " verify exe/disk1/SETUP.EXE > /dev/null"},
        {"build a set of .ZIP volumes", mksfx + " -q --stub stub.exe --span 64m --span-zip -o zip/SETUP.EXE random.zip"},
        {"verify that", mksfx + " verify zip/disk1/SETUP.EXE > /dev/null"},
    };
    for (const MeasuredRun& run : runs) ExpectWithinBound(run);
    for (const char* set : {"exe", "zip"}) {
        const std::string volume = std::string(set) == "exe" ? "SETUP.EXE" : "SETUP.ZIP";
        uint64_t total = 0;
        size_t disks = 0;
        std::error_code ec;
        while (std::filesystem::exists(dir.Path(std::string(set) + "/disk" + std::to_string(disks + 1)), ec))
            total += std::filesystem::file_size(dir.Path(std::string(set) + "/disk" + std::to_string(++disks) + "/" + volume), ec);
        EXPECT_EQ(disks, 5u) << set;
        EXPECT_GT(total, kDataSize) << set;
    }
}
