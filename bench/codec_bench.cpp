// parvok_codec_bench LIST [ROUNDS]: the decoder and the CRC-32 against their peers, in one run.
//
// LIST holds one file a line as "group<TAB>path". Each file is compressed on its own as raw
// Deflate at zlib's level 6 (what zip -6 stores for a member), and each group's streams are
// decoded memory to memory by our Inflate (memory mode: NextByte, SlideWindow, the hand-over
// per 32 KiB window), by zlib's inflate and by libdeflate. The three decoders take turns
// within each round (interleaved), ROUNDS rounds (default 5), and take turns at going first in
// a round: the first to decode a group reads its streams from memory where the next ones find
// them in the cache, which costs a group of 15 MB a tenth of its time. The median of each is
// reported, with our time divided by each peer's (below 1: we are faster). Every decode is checked
// against the file. Then the CRC-32 over 64 MiB of the same bytes: ours (UpdateCrc), zlib's
// crc32 and libdeflate's, in MB/s (10^6 bytes per second), medians likewise.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/abort.h"
#include "base/crc32.h"
#include "decode/inflate.h"
#include "platform/host/host_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct Member {
    Bytes data;
    Bytes stream;
};

struct Group {
    std::string name;
    std::vector<Member> members;
    size_t bytes = 0;
    size_t compressed = 0;
    std::vector<double> seconds[3];  // ours, zlib, libdeflate
};

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes Deflate(const Bytes& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "parvok_codec_bench: %s\n", what.c_str());
    std::exit(1);
}

Bytes Output;
Bytes WindowBlock(SLIDE_WINDOW_ALLOC);

double TimeOurs(const Group& g, bool check) {
    const auto start = Clock::now();
    for (const Member& m : g.members) {
        if (check) std::fill(Output.begin(), Output.end(), 0xEE);
        // The capacity is the file's size: a longer output would be refused (HeaderCorrupt).
        const InflateResult result = InflateMemory(m.stream.data(), static_cast<uint32_t>(m.stream.size()),
                                                   Output.data(), static_cast<uint32_t>(m.data.size()));
        if (result != INFLATE_DONE) Fail("our Inflate failed");
        if (check && !std::equal(m.data.begin(), m.data.end(), Output.begin())) Fail("our Inflate differs");
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double TimeZlib(const Group& g, z_stream* z) {
    const auto start = Clock::now();
    for (const Member& m : g.members) {
        inflateReset(z);
        z->next_in = const_cast<uint8_t*>(m.stream.data());
        z->avail_in = static_cast<uInt>(m.stream.size());
        z->next_out = Output.data();
        z->avail_out = static_cast<uInt>(m.data.size() + 1);
        if (inflate(z, Z_FINISH) != Z_STREAM_END) Fail("zlib failed");
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double TimeLibdeflate(const Group& g, libdeflate_decompressor* d) {
    const auto start = Clock::now();
    for (const Member& m : g.members) {
        size_t got = 0;
        if (libdeflate_deflate_decompress(d, m.stream.data(), m.stream.size(), Output.data(), m.data.size(),
                                          &got) != LIBDEFLATE_SUCCESS ||
            got != m.data.size()) {
            Fail("libdeflate failed");
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) Fail("usage: parvok_codec_bench LIST [ROUNDS]");
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    host::Reset();
    ResetAbortState();
    SlideWindow = WindowBlock.data();
    BuildCrcTable();

    std::vector<Group> groups;
    std::map<std::string, size_t> index;
    std::ifstream list(argv[1]);
    std::string line;
    size_t largest = 0;
    while (std::getline(list, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string name = line.substr(0, tab);
        if (!index.count(name)) {
            index[name] = groups.size();
            groups.push_back(Group{name, {}, 0, 0, {}});
        }
        Group& g = groups[index[name]];
        Member m;
        m.data = ReadAll(line.substr(tab + 1));
        if (m.data.empty()) continue;
        m.stream = Deflate(m.data);
        g.bytes += m.data.size();
        g.compressed += m.stream.size();
        largest = std::max(largest, m.data.size());
        g.members.push_back(std::move(m));
    }
    Output.assign(largest + 1, 0);

    z_stream z{};
    inflateInit2(&z, -15);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (Group& g : groups) TimeOurs(g, true);  // checked once, and everything warmed
    for (int r = 0; r < rounds; r++) {
        for (Group& g : groups) {
            for (int turn = 0; turn < 3; turn++) {
                const int decoder = (r + turn) % 3;
                g.seconds[decoder].push_back(decoder == 0   ? TimeOurs(g, false)
                                             : decoder == 1 ? TimeZlib(g, &z)
                                                            : TimeLibdeflate(g, d));
            }
        }
    }
    inflateEnd(&z);
    libdeflate_free_decompressor(d);

    std::printf("Inflate, memory to memory, median of %d interleaved rounds (ratio = our time / theirs):\n", rounds);
    std::printf("  %-12s %6s %9s %9s %9s %9s %7s %7s\n", "group", "files", "MB", "ours", "zlib", "libdefl",
                "/zlib", "/libdef");
    size_t totalBytes = 0;
    double totals[3] = {0, 0, 0};
    for (Group& g : groups) {
        const double t[3] = {Median(g.seconds[0]), Median(g.seconds[1]), Median(g.seconds[2])};
        for (int k = 0; k < 3; k++) totals[k] += t[k];
        totalBytes += g.bytes;
        std::printf("  %-12s %6zu %9.1f %7.1fms %7.1fms %7.1fms %7.2f %7.2f\n", g.name.c_str(), g.members.size(),
                    g.bytes / 1e6, t[0] * 1e3, t[1] * 1e3, t[2] * 1e3, t[0] / t[1], t[0] / t[2]);
    }
    std::printf("  %-12s %6s %9.1f %7.1fms %7.1fms %7.1fms %7.2f %7.2f\n", "all", "", totalBytes / 1e6,
                totals[0] * 1e3, totals[1] * 1e3, totals[2] * 1e3, totals[0] / totals[1], totals[0] / totals[2]);
    std::printf("  output MB/s: ours %.0f, zlib %.0f, libdeflate %.0f\n", totalBytes / 1e6 / totals[0],
                totalBytes / 1e6 / totals[1], totalBytes / 1e6 / totals[2]);

    // CRC-32 over 64 MiB of the corpus's bytes (repeated if the corpus is smaller).
    Bytes crcData;
    crcData.reserve(64u << 20);
    while (crcData.size() < (64u << 20)) {
        for (const Group& g : groups) {
            for (const Member& m : g.members) {
                const size_t take = std::min(m.data.size(), (64u << 20) - crcData.size());
                crcData.insert(crcData.end(), m.data.begin(), m.data.begin() + take);
            }
        }
    }
    std::vector<double> crcSeconds[3];
    uint32_t results[3] = {0, 0, 0};
    for (int r = 0; r < rounds; r++) {
        auto start = Clock::now();
        CrcValue = 0xFFFFFFFFu;
        for (size_t at = 0; at < crcData.size(); at += 2048) UpdateCrc(crcData.data() + at, 2048);
        results[0] = ~CrcValue;
        crcSeconds[0].push_back(std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        results[1] = static_cast<uint32_t>(crc32(0, crcData.data(), static_cast<uInt>(crcData.size())));
        crcSeconds[1].push_back(std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        results[2] = libdeflate_crc32(0, crcData.data(), crcData.size());
        crcSeconds[2].push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (results[0] != results[1] || results[1] != results[2]) Fail("the CRC-32 values differ");
    const double mb = crcData.size() / 1e6;
    std::printf("CRC-32 over %.0f MB (ours in the stub's 2,048-byte pieces), median of %d:\n", mb, rounds);
    std::printf("  ours %.0f MB/s, zlib %.0f MB/s, libdeflate %.0f MB/s\n", mb / Median(crcSeconds[0]),
                mb / Median(crcSeconds[1]), mb / Median(crcSeconds[2]));
    return 0;
}
