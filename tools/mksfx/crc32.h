// The standard CRC-32 of the ZIP format (reflected polynomial 0xEDB88320, preset and final
// inversion), the same value zlib's crc32() gives. mksfx uses it for the self-check value it
// stores in the configuration block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mksfx {

// CRC-32 of length bytes at data, continuing from crc (0 to start), as zlib's crc32().
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0);

}  // namespace mksfx
