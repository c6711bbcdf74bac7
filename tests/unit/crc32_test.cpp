// Guards the CRC-32 of the ZIP format: the table must equal the published one, and the
// register is neither preset nor inverted by UpdateCrc.
#include <gtest/gtest.h>
#include <zlib.h>

#include "base/crc32.h"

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
