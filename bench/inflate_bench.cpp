// The Deflate decoder's throughput against zlib's inflate on the same streams, in one run.
// Both decode raw Deflate memory to memory: ours through the program's own memory mode
// (NextByte, SlideWindow, FlushWindow), zlib into one output buffer. After the runs the
// program prints, per corpus, our time divided by zlib's (above 1: we are slower).
//
//   parvok_inflate_bench [--benchmark_min_time=...]
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "decode/inflate.h"
#include "extract/archive_input.h"
#include "extract/member_output.h"
#include "platform/host/host_machine.h"
#include "base/abort.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One input for both decoders: its bytes, and the raw Deflate stream made from them, which every
// iteration decodes again; data is also what ParvokInflate's last output must equal.
struct Corpus {
    std::string name;
    Bytes data;
    Bytes stream;                           // zlib, raw, level 6
};

// Raw Deflate (windowBits -15: no zlib header or trailer) at level 6; the output is sized by
// deflateBound so that the single Z_FINISH call can finish the stream, then cut back to total_out.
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

// Text-like data (words with repeats), a binary-like mix, and incompressible bytes.
std::vector<Corpus>& Corpora() {
    // Built once, on the first call, from a fixed seed, so every run and both decoders see the
    // same bytes: 8 MiB of the twenty words drawn at random, 8 MiB that mixes 512 random bytes
    // (one time in four) with slices of 1 to 4,096 bytes of the text, and 4 MiB of random bytes.
    static std::vector<Corpus> corpora = [] {
        std::mt19937 random(2026);
        const char* words[] = {"archive ", "member ", "window ", "deflate ", "the ", "of ", "folder ",
                               "zip ", "Huffman ", "code ", "length ", "distance ", "\n", ", ", ". ",
                               "extract ", "password ", "volume ", "header ", "record "};
        Bytes text;
        while (text.size() < 8u << 20) {
            const char* w = words[random() % 20];
            text.insert(text.end(), w, w + strlen(w));
        }
        Bytes mixed;
        while (mixed.size() < 8u << 20) {
            if (random() % 4 == 0) {
                for (int i = 0; i < 512; i++) mixed.push_back(static_cast<uint8_t>(random()));
            } else {
                // from is below text.size() - 4096, and a slice is at most 4,096 bytes long, so it
                // always ends inside text: with 8,388,610 bytes of text, from is at most 8,384,513
                // and the slice ends by 8,388,609.
                const size_t from = random() % (text.size() - 4096);
                mixed.insert(mixed.end(), text.begin() + from, text.begin() + from + 1 + random() % 4096);
            }
        }
        Bytes noise(4u << 20);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
        std::vector<Corpus> list = {{"text", text, {}}, {"mixed", mixed, {}}, {"random", noise, {}}};
        for (Corpus& c : list) c.stream = Deflate(c.data);
        return list;
    }();
    return corpora;
}

// Window backs SlideWindow for our decoder; Output is shared by both benchmarks and sized to each
// corpus's data before its loop.
std::vector<uint8_t> Window(SLIDE_WINDOW_ALLOC);
Bytes Output;

// Each iteration points the memory input and output at their starts again, and MemoryMode is on
// only around Inflate, so it is off again for whatever runs next.
void ParvokInflate(benchmark::State& state, const Corpus* corpus) {
    SlideWindow = Window.data();
    Output.assign(corpus->data.size(), 0);
    for (auto _ : state) {
        SetMemoryInput(corpus->stream.data(), static_cast<uint32_t>(corpus->stream.size()));
        SetMemoryOutput(Output.data(), static_cast<uint32_t>(Output.size()));
        MemoryMode = true;
        const int result = Inflate();
        MemoryMode = false;
        // Success needs result 0 and MemoryOut exactly at Output's end: the stream produced
        // exactly as many bytes as the original has.
        if (result != 0 || MemoryOut != Output.data() + Output.size()) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(Output.data());
    }
    if (Output != corpus->data) state.SkipWithError("output differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus->data.size()));
}

// One zlib state serves every iteration; inflateReset readies it for the next stream, so each
// iteration is a single inflate call into the whole output.
void ZlibInflate(benchmark::State& state, const Corpus* corpus) {
    Output.assign(corpus->data.size(), 0);
    z_stream z{};
    inflateInit2(&z, -15);
    for (auto _ : state) {
        inflateReset(&z);
        z.next_in = const_cast<uint8_t*>(corpus->stream.data());
        z.avail_in = static_cast<uInt>(corpus->stream.size());
        z.next_out = Output.data();
        z.avail_out = static_cast<uInt>(Output.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) {
            state.SkipWithError("zlib failed");
            break;
        }
        benchmark::DoNotOptimize(Output.data());
    }
    inflateEnd(&z);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus->data.size()));
}

// Passes everything to the console and keeps each run's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps the adjusted real time of each error-free run by its name, a later run of the same
    // name replacing an earlier one, before the console prints them.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Looks up each corpus under the names main registered; a corpus that lacks either time is
    // left out. Example: 12.0 ms against zlib's 8.0 ms prints 1.50.
    void PrintRatios() const {
        std::printf("\nParvok Inflate time / zlib inflate time (same streams, this run):\n");
        for (const Corpus& c : Corpora()) {
            const auto ours = seconds_.find("Inflate/parvok/" + c.name);
            const auto theirs = seconds_.find("Inflate/zlib/" + c.name);
            if (ours == seconds_.end() || theirs == seconds_.end()) continue;
            std::printf("  %-8s %5.2f  (%zu bytes from %zu)\n", c.name.c_str(), ours->second / theirs->second,
                        c.data.size(), c.stream.size());
        }
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

// Corpora() is called before timing, so building the corpora costs no benchmark time; the names
// registered here must be the ones PrintRatios looks for.
int main(int argc, char** argv) {
    host::Reset();
    ResetAbortState();
    for (const Corpus& c : Corpora()) {
        benchmark::RegisterBenchmark(("Inflate/parvok/" + c.name).c_str(), ParvokInflate, &c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Inflate/zlib/" + c.name).c_str(), ZlibInflate, &c)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
