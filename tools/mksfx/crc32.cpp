// Table-driven CRC-32; the table is built once on first use.
#include "tools/mksfx/crc32.h"

#include <array>

namespace mksfx {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Each of the eight steps shifts right and XORs the reflected polynomial when the low bit
        // was 1.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        table[i] = c;
    }
    return table;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc) {
    static const std::array<uint32_t, 256> table = MakeTable();
    // Inverting on entry and on return lets 0 start a sum and lets a returned value be passed back
    // to continue it.
    uint32_t c = ~crc;
    for (size_t i = 0; i < length; ++i) c = (c >> 8) ^ table[(c ^ data[i]) & 0xFF];
    return ~c;
}

}  // namespace mksfx
