// Lookup tables of the renderer: palette words to host colours, and the
// medium-resolution plane bytes to 2-bit pixel fields.
#include "video/video.h"

uint16_t g_colourToRgb565[65536];
uint32_t g_hostPalette[16];
uint32_t g_mediumEvenBits[256];
uint32_t g_mediumOddBits[256];

namespace {

// STE component order: bit 3 is the lowest bit of the 4-bit level, so the ST's
// 3-bit values land on the even levels.
constexpr uint32_t level(uint32_t c) { return ((c & 7) << 1) | (c >> 3); }

// Each table is built once: the start-up builds them before anything can draw,
// and the display set-up's call then finds them ready.
bool g_colourTableBuilt = false;
bool g_planeTablesBuilt = false;

}  // namespace

// Indexed by the colour word with its bytes exchanged (a big-endian palette word
// read as a host word).
void video_build_colour_table() {
    if (g_colourTableBuilt) return;
    g_colourTableBuilt = true;
    for (uint32_t index = 0; index < 65536; ++index) {
        const uint32_t w = ((index & 0xFF) << 8) | (index >> 8);
        const uint32_t r = (w >> 8) & 0xF, g = (w >> 4) & 0xF, b = w & 0xF;
        g_colourToRgb565[index] = uint16_t(level(r) << 12 | level(g) << 7 | level(b) << 1);
    }
}

void video_build_plane_tables() {
    if (g_planeTablesBuilt) return;
    g_planeTablesBuilt = true;
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t even = 0;
        for (int k = 0; k < 8; ++k) even |= ((b >> (7 - k)) & 1) << (2 * k);
        g_mediumEvenBits[b] = even;
        g_mediumOddBits[b] = even << 1;
    }
}

namespace {

// Built at start, so that a frame rendered before the host set-up (tests,
// headless tools) never sees empty tables.
[[maybe_unused]] const bool s_tablesReady = [] {
    video_build_colour_table();
    video_build_plane_tables();
    return true;
}();

}  // namespace
