// Colour and bitplane lookup tables: the renderer's inner loops only index these.
#include "video/video.h"

uint16_t g_colourToRgb565[65536];
uint32_t g_hostPalette[16];
uint32_t g_planeToPixels[65536][2];
uint32_t g_mediumEvenBits[256];
uint32_t g_mediumOddBits[256];

namespace {

// STE component order: bit 3 is the lowest bit of the 4-bit level, so the ST's
// 3-bit values land on the even levels.
constexpr uint32_t level(uint32_t c) { return ((c & 7) << 1) | (c >> 3); }

}  // namespace

// Indexed by the colour word with its bytes exchanged (a big-endian palette word
// read as a host word).
void video_build_colour_table() {
    for (uint32_t index = 0; index < 65536; ++index) {
        const uint32_t w = ((index & 0xFF) << 8) | (index >> 8);
        const uint32_t r = (w >> 8) & 0xF, g = (w >> 4) & 0xF, b = w & 0xF;
        g_colourToRgb565[index] = uint16_t(level(r) << 12 | level(g) << 7 | level(b) << 1);
    }
}

void video_build_plane_tables() {
    for (uint32_t p = 0; p < 65536; ++p) {
        uint32_t first = 0, second = 0;
        for (int k = 0; k < 8; ++k) {
            first |= ((p >> (15 - k)) & 1) << (4 * k);
            second |= ((p >> (7 - k)) & 1) << (4 * k);
        }
        g_planeToPixels[p][0] = first;
        g_planeToPixels[p][1] = second;
    }
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t even = 0;
        for (int k = 0; k < 8; ++k) even |= ((b >> (7 - k)) & 1) << (2 * k);
        g_mediumEvenBits[b] = even;
        g_mediumOddBits[b] = even << 1;
    }
}

namespace {

// Built once at start as well, so that a frame rendered before the host set-up
// (tests, headless tools) never sees empty tables.
[[maybe_unused]] const bool s_tablesReady = [] {
    video_build_colour_table();
    video_build_plane_tables();
    return true;
}();

}  // namespace
