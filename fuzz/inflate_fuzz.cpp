// Fuzz target: the Deflate decoder over arbitrary bytes, in memory mode, checked against zlib.
// Whatever the input, the decoder ends (a result, or the header-corrupt abort when the output
// would pass the block) without reading or writing outside its buffers; and whenever zlib
// decodes the same bytes as one complete raw stream that fits, the decoder must give the same
// result and exactly the same bytes. (It may accept what zlib refuses, such as a distance
// reaching before the start of the output, which it fills from the zeroed window.)
#include <setjmp.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/abort.h"
#include "decode/inflate.h"
#include "platform/host/host_machine.h"

namespace {

constexpr size_t kCapacity = 1 << 20;

// zlib's raw inflate of data: true with out filled when it ends a complete stream that fits.
bool ZlibInflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    out.assign(kCapacity, 0);
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int status = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> window(SLIDE_WINDOW_ALLOC);
    static std::vector<uint8_t> output(kCapacity);
    host::Reset();
    ResetAbortState();
    std::fill(window.begin(), window.end(), 0);
    SlideWindow = window.data();
    // The input in a block of its own size, so that a read past its end is reported.
    std::vector<uint8_t> input(data, data + size);

    InflateResult result = INFLATE_DAMAGED;
    bool aborted = false;
    AbortPoint point;
    ArmAbortPoint(&point);
    // InflateMemory's own steps, so that the output's end can be read afterwards.
    SetMemoryInput(input.data(), static_cast<uint32_t>(input.size()));
    SetMemoryOutput(output.data(), kCapacity);
    MemoryMode = true;
    if (setjmp(point.jump) == 0) {
        result = Inflate();
    } else {
        aborted = true;
    }
    DisarmAbortPoint(&point);
    MemoryMode = false;
    const size_t produced = static_cast<size_t>(MemoryOut - output.data());
    ReleaseDecodeTables();
    SlideWindow = nullptr;

    std::vector<uint8_t> expected;
    if (ZlibInflate(data, size, expected)) {
        if (aborted || result != INFLATE_DONE) std::abort();    // a valid stream refused
        if (produced != expected.size() || std::memcmp(output.data(), expected.data(), produced) != 0)
            std::abort();                                        // different bytes
    }
    return 0;
}
