// Colour and bitplane lookup tables.
#include <gtest/gtest.h>

#include "video/video.h"

namespace {

// The table is indexed by the colour word with its two bytes exchanged, so 0x0123 looks up entry
// 0x2301; `w` must fit 16 bits.
uint32_t swapped(uint32_t w) { return ((w & 0xFF) << 8) | (w >> 8); }

TEST(VideoTables, ColourWordsMapToRgb565) {
    struct Case {
        uint16_t colour;
        uint16_t rgb565;
    };
    // Bit 3 of each colour digit is its lowest bit: 8 counts 1, 7 counts 14. The top digit is
    // ignored, so 0xF123 gives the same as 0x0123.
    const Case cases[] = {
        {0x0777, 0xE71C}, {0x0FFF, 0xF79E}, {0x0700, 0xE000}, {0x0008, 0x0002}, {0x0800, 0x1000},
        {0x0080, 0x0080}, {0x0123, 0x220C}, {0xF123, 0x220C}, {0x0000, 0x0000}, {0x0070, 0x0700},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g_colourToRgb565[swapped(c.colour)], c.rgb565) << std::hex << c.colour;
}

TEST(VideoTables, MediumBitsSpreadOneByteIntoEightFields) {
    // Bit b lands at 2 * (7 - b), one higher in the odd table: bit 7 goes to 0, bit 0 to 14.
    EXPECT_EQ(g_mediumEvenBits[0x80], 0x00000001u);
    EXPECT_EQ(g_mediumEvenBits[0x01], 0x00004000u);
    EXPECT_EQ(g_mediumOddBits[0x80], 0x00000002u);
    EXPECT_EQ(g_mediumOddBits[0x01], 0x00008000u);
    EXPECT_EQ(g_mediumEvenBits[0xFF] | g_mediumOddBits[0xFF], 0xFFFFu);
}

TEST(VideoTables, RebuildingGivesTheSameTables) {
    // Read before the rebuild, so that a builder adding to old entries would show.
    const uint16_t white = g_colourToRgb565[swapped(0x0777)];
    const uint32_t medium = g_mediumOddBits[0x34];
    video_build_colour_table();
    video_build_plane_tables();
    EXPECT_EQ(g_colourToRgb565[swapped(0x0777)], white);
    EXPECT_EQ(g_mediumOddBits[0x34], medium);
}

}  // namespace
