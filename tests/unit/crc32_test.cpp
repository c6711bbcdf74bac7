// Guards the CRC-32 of the ZIP format: the table must equal the published one, the register is
// neither preset nor inverted by UpdateCrc, and the sixteen-bytes-per-step loop agrees with zlib.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "base/crc32.h"
#include "test_zip.h"

TEST(Crc32, TableEqualsThePublishedTable) {
    BuildCrcTable();
    const z_crc_t* published = get_crc_table();
    for (int i = 0; i < 256; i++) EXPECT_EQ(Crc32Table[i], published[i]) << "entry " << i;
    EXPECT_EQ(Crc32Table[1], 0x77073096u);
    EXPECT_EQ(Crc32Table[255], 0x2D02EF8Du);
}

TEST(Crc32, UpdateNeitherPresetsNorInverts) {
    BuildCrcTable();
    const uint8_t text[] = "123456789";
    CrcValue = 0xFFFFFFFFu;
    UpdateCrc(text, 9);
    EXPECT_EQ(~CrcValue, 0xCBF43926u);      // the check value of CRC-32
    CrcValue = 0;
    UpdateCrc(text, 0);
    EXPECT_EQ(CrcValue, 0u);
}

// The sixteen-bytes-per-step loop against zlib's crc32: every length from 0 to 80 at every start
// offset 0 to 7 (tails of 0 to 15 bytes behind the steps, words read across any alignment), a
// register carried from one piece to the next, and lengths around the 2,048-byte buffers.
TEST(Crc32, SlicedUpdateAgreesWithZlibOverLengthsAndAlignments) {
    BuildCrcTable();
    const std::string noise = testzip::Noise(4200, 12345);
    const std::vector<uint8_t> data(noise.begin(), noise.end());
    for (uint32_t offset = 0; offset < 8; offset++) {
        for (uint32_t length = 0; length <= 80; length++) {
            CrcValue = 0xFFFFFFFFu;
            UpdateCrc(data.data() + offset, length);
            EXPECT_EQ(~CrcValue, crc32(0, data.data() + offset, length)) << "offset " << offset << " length " << length;
        }
    }
    for (uint32_t length : {2047u, 2048u, 2049u, 4096u, 4191u}) {
        CrcValue = 0xFFFFFFFFu;
        UpdateCrc(data.data() + 3, length);
        EXPECT_EQ(~CrcValue, crc32(0, data.data() + 3, length)) << "length " << length;
    }
    // In pieces of 1 to 13 bytes: the register alone carries the state between calls.
    CrcValue = 0xFFFFFFFFu;
    uint32_t at = 0;
    for (uint32_t piece = 1; at + piece <= data.size(); piece = piece % 13 + 1) {
        UpdateCrc(data.data() + at, piece);
        at += piece;
    }
    EXPECT_EQ(~CrcValue, crc32(0, data.data(), at));
}
